/*
 * Starts zconfig-cli: creates a QCoreApplication, answers --version and general help itself, and
 * hands the remaining words, without the command word, to the matching Run function with stdout
 * and stderr as its streams. The value that function returns becomes the process exit code.
 */
#include "CliCommands.h"
#include "FleetCommands.h"
#include "SerialCommand.h"
#include "UpgradeCommand.h"

#include <QCoreApplication>

#include <cstdio>

// Printed to stderr when no command or an unknown one is given and to stdout for help; its
// exit-code list describes the Exit constants that the commands return.
static const char* const Usage =
    "usage: zconfig-cli COMMAND [options]\n"
    "       zconfig-cli --help | --version\n"
    "\n"
    "commands:\n"
    "  search [--wait MS] [--json]          list every module that answers a search (exit 2: none)\n"
    "  read MAC [--json] [--wait MS] [--user U] [--password-file FILE]\n"
    "                                       print a module's parameters (login default admin / lumen)\n"
    "  set MAC KEY=VALUE... [--dry-run] [--user U] [--password-file FILE]\n"
    "                                       change settings (keys as read prints them; RegType=0..3);\n"
    "                                       --dry-run prints the datagrams instead of sending them\n"
    "  apply MAC PROFILE.json [--only K,...] [--except K,...] [--dry-run] [--json]\n"
    "                                       write a profile's settings (identity keys only with --only);\n"
    "                                       nothing is sent when the module holds them already\n"
    "  batch PLAN.csv [--parallel N] [--verify] [--dry-run] [--json]\n"
    "                                       a row per module: MAC, then keys or a profile column;\n"
    "                                       N modules at a time (8), --verify reads them back\n"
    "  upgrade --ip A --mac MAC [--local A] FILE\n"
    "                                       load the firmware FILE into the module at A\n"
    "  upgrade --batch LIST.csv FILE        the same for every row (columns MAC, IP), one after another\n"
    "  serial read|set PORT ...             read or set a module over a serial port (serial --help)\n"
    "  serial list                          the serial ports the window offers, one per line\n"
    "\n"
    "password of read and set: the first line of --password-file FILE, else the\n"
    "  ZCONFIG_PASSWORD environment variable, else a prompt without echo when standard\n"
    "  input is a terminal (Enter alone: the default), else the default lumen.\n"
    "  --password P works too, but every user of this machine can read P in the process list.\n"
    "\n"
    "exit codes: 0 done, 1 bad arguments, 2 no answer, 3 wrong user name or password,\n"
    "            4 refused or not configurable, 5 sockets or port unavailable,\n"
    "            6 a batch in which not every row succeeded,\n"
    "            130 or 143 stopped by Ctrl+C or SIGTERM during set, apply, batch or upgrade\n"
    "            (a write sequence under way ends first; a second Ctrl+C stops it at once)\n";

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // mid(1) drops the program path, so args[0] is the command word.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs(Usage, stderr);
        return ExitUsage;
    }
    // Recognised only as the first word, so "read --version" reaches RunRead.
    if (args[0] == QLatin1String("--version")) {
        std::printf("zconfig-cli %s\n", ZC_VERSION_TEXT);
        return ExitOk;
    }
    // -h counts only as the first word and --help anywhere, so "read AA --help" prints this usage
    // and exits 0, while "serial --help" is passed on so that serial can show its own.
    const bool help = args[0] == QLatin1String("-h") || args.contains(QLatin1String("--help"));
    if (help && args[0] != QLatin1String("serial")) {
        std::fputs(Usage, stdout);
        return ExitOk;
    }
    // takeFirst removes the command, so each Run function sees only its own options.
    const QString command = args.takeFirst();
    if (command == QLatin1String("search"))
        return RunSearch(args, stdout, stderr);
    if (command == QLatin1String("read"))
        return RunRead(args, stdout, stderr);
    if (command == QLatin1String("upgrade"))
        return RunUpgrade(args, stdout, stderr);
    if (command == QLatin1String("set"))
        return RunSet(args, stdout, stderr);
    if (command == QLatin1String("apply"))
        return RunApply(args, stdout, stderr);
    if (command == QLatin1String("batch"))
        return RunBatch(args, stdout, stderr);
    if (command == QLatin1String("serial"))
        return RunSerial(args, stdout, stderr);
    // An unknown command gets the message and the usage on stderr, with exit ExitUsage.
    std::fprintf(stderr, "zconfig-cli: unknown command '%s'\n\n%s", qPrintable(command), Usage);
    return ExitUsage;
}
