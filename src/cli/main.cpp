#include "CliCommands.h"
#include "SerialCommand.h"
#include "UpgradeCommand.h"

#include <QCoreApplication>

#include <cstdio>

static const char* const Usage =
    "usage: zconfig-cli COMMAND [options]\n"
    "\n"
    "commands:\n"
    "  search [--wait MS] [--json]          list every module that answers a search\n"
    "  read MAC [--json] [--wait MS] [--user U] [--password P]\n"
    "                                       print a module's parameters (login default admin / lumen)\n"
    "  set MAC KEY=VALUE... [--dry-run] [--user U] [--password P]\n"
    "                                       change settings (keys as read prints them; RegType=0..3);\n"
    "                                       --dry-run prints the datagrams instead of sending them\n"
    "  upgrade --ip A --mac MAC [--local A] FILE\n"
    "                                       load the firmware FILE into the module at A\n"
    "  serial read|set PORT ...             read or set a module over a serial port (serial --help)\n";

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
        std::fputs(Usage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? ExitUsage : ExitOk;
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("search"))
        return RunSearch(args, stdout, stderr);
    if (command == QLatin1String("read"))
        return RunRead(args, stdout, stderr);
    if (command == QLatin1String("upgrade"))
        return RunUpgrade(args, stdout, stderr);
    if (command == QLatin1String("set"))
        return RunSet(args, stdout, stderr);
    if (command == QLatin1String("serial"))
        return RunSerial(args, stdout, stderr);
    std::fprintf(stderr, "zconfig-cli: unknown command '%s'\n\n%s", qPrintable(command), Usage);
    return ExitUsage;
}
