// zconfig-modsim: plays the peers of the zconfig tool for tests and for
// trying the tool without hardware. The first argument names the peer.
#include "Subcommands.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

// The name is matched against the first argument; Run gets the arguments left after it; Summary is
// shown in the usage.
struct Subcommand {
    const char* Name;
    int (*Run)(QCoreApplication&, const QStringList&);
    const char* Summary;
};

// The listing in the usage follows this order.
constexpr Subcommand Subcommands[] = {
    {"lan", RunLan, "Z2/Z3 modules answering on the LAN (the default)"},
    {"loader", RunLoader, "one module's firmware loader, for the upgrade"},
    {"serial", RunSerial, "one module on a pseudo-terminal, its CFG pin grounded"},
};
constexpr const char* DefaultSubcommand = "lan";
constexpr int ExitUsage = 2;

void PrintSubcommands(std::FILE* to) {
    std::fputs("usage: zconfig-modsim [SUBCOMMAND] [options]   (SUBCOMMAND --help for its options)\n"
               "       zconfig-modsim [SUBCOMMAND] --help | --version\n",
               to);
    for (const Subcommand& s : Subcommands)
        std::fprintf(to, "  %-8s %s\n", s.Name, s.Summary);
}

bool IsHelp(const QString& a) {
    return a == QLatin1String("--help") || a == QLatin1String("-h") || a == QLatin1String("help");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Alone, --version is the program's; "lan --version V" is the simulated firmware's.
    if (args.size() == 1 && IsHelp(args[0])) {
        PrintSubcommands(stdout);
        return 0;
    }
    QString name = QLatin1String(DefaultSubcommand);
    // A first argument not starting with '-' names the subcommand; otherwise lan runs with all the
    // arguments, e.g. "--port 5".
    if (!args.isEmpty() && !args.first().startsWith(QLatin1Char('-')))
        name = args.takeFirst();
    // A lone --version, with or without a subcommand name, prints the program's version; followed
    // by a value it goes on to the subcommand.
    if (args == QStringList{QStringLiteral("--version")}) {
        std::printf("zconfig-modsim %s\n", ZC_VERSION_TEXT);
        return 0;
    }
    for (const Subcommand& s : Subcommands) {
        if (name == QLatin1String(s.Name))
            return s.Run(app, args);
    }
    // An unknown name gets the listing on stderr and exit status 2.
    std::fprintf(stderr, "zconfig-modsim: unknown subcommand '%s'\n", name.toLocal8Bit().constData());
    PrintSubcommands(stderr);
    return ExitUsage;
}
