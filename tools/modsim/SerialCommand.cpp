/*
 * Parses the arguments of the serial subcommand and then runs one simulated module on a
 * pseudo-terminal until the application's event loop returns. Parse reads the arguments once and
 * stops at the first bad option with a message. On that message RunSerial prints it with the usage
 * and returns 2; on help it prints the usage alone. Otherwise it configures the simulator,
 * installs termination-signal handling, starts the simulator, optionally makes the link, prints
 * the ready line and blocks in app.exec(). After the loop ends it stops the simulator and removes
 * the link.
 */
#include "SerialModuleSimulator.h"
#include "SignalQuit.h"
#include "Subcommands.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <optional>

namespace {

// Exit status for a bad command line. ExitFailure is for any failure after parsing.
constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;

const char* const SerialUsage =
    "usage: zconfig-modsim serial [--model z1|z2|z3] [--read-requests own|both] [--fault split|checksum]...\n"
    "                             [--link PATH] [--verbose]\n"
    "  plays one module with its CFG pin grounded on a new pseudo-terminal and prints\n"
    "  \"modsim: serial ready on DEVICE\"; runs until SIGTERM or SIGINT.\n"
    "  --model      the module's model (default z2)\n"
    "  --read-requests  which read requests a Z1 or Z3 answers: own, only 55 BC (default);\n"
    "               both, 55 BD too, with its 32-byte reply\n"
    "  --fault      split: every reply in two parts with a pause longer than 50 ms between;\n"
    "               checksum: the Z1 read reply carries a wrong checksum\n"
    "  --link PATH  also make PATH a symbolic link to the device (removed at the end)\n"
    "  --verbose    one line on standard error per frame and reply\n";

// The defaults are model Z2 and AnswersZ2Request false, which is the same as "--read-requests
// own".
struct SerialOptions {
    int Model = ModelZ2;
    SerialSimFaults Faults;
    QString Link;
    bool AnswersZ2Request = false;
    bool Verbose = false;
    bool Help = false;
};

// Only the exact lowercase names match, so "Z2" yields nullopt and a usage error.
std::optional<int> ModelFromName(const QString& name) {
    if (name == QLatin1String("z1"))
        return ModelZ1;
    if (name == QLatin1String("z2"))
        return ModelZ2;
    if (name == QLatin1String("z3"))
        return ModelZ3;
    return std::nullopt;
}

// Empty error text: parsed.
QString Parse(const QStringList& args, SerialOptions& o) {
    // A repeated option overwrites the earlier value, except --fault, which accumulates: "--fault
    // split --fault checksum" sets both. --help does not stop the loop, so "--help --bogus" still
    // ends in a usage error.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.Help = true;
        } else if (a == QLatin1String("--verbose")) {
            o.Verbose = true;
        } else if (a == QLatin1String("--model")) {
            // An option's value is consumed only when one exists. "--model" as the last argument
            // gives the same message as an unknown name, and "--model --verbose" consumes
            // "--verbose" as the value and fails.
            const std::optional<int> m = hasValue ? ModelFromName(args[++i]) : std::nullopt;
            if (!m)
                return QStringLiteral("--model takes z1, z2 or z3");
            o.Model = *m;
        } else if (a == QLatin1String("--read-requests")) {
            const QString which = hasValue ? args[++i] : QString();
            if (which != QLatin1String("own") && which != QLatin1String("both"))
                return QStringLiteral("--read-requests takes own or both");
            o.AnswersZ2Request = which == QLatin1String("both");
        } else if (a == QLatin1String("--fault")) {
            const QString f = hasValue ? args[++i] : QString();
            if (f == QLatin1String("split"))
                o.Faults.Split = true;
            else if (f == QLatin1String("checksum"))
                o.Faults.BadChecksum = true;
            else
                return QStringLiteral("--fault takes split or checksum");
        } else if (a == QLatin1String("--link")) {
            // The next argument is checked before it is consumed so that an empty path is refused.
            // A value starting with "--" is still taken as the path.
            if (!hasValue || args[i + 1].isEmpty())
                return QStringLiteral("--link needs a path");
            o.Link = args[++i];
        } else {
            return QStringLiteral("unknown option %1").arg(a);
        }
    }
    return {};
}

// Flushes after every write so each line shows at once, even when stderr is buffered.
void PrintErr(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace

int RunSerial(QCoreApplication& app, const QStringList& args) {
    SerialOptions o;
    const QString error = Parse(args, o);
    if (!error.isEmpty()) {
        PrintErr(QStringLiteral("zconfig-modsim serial: %1\n%2").arg(error, QLatin1String(SerialUsage)));
        return ExitUsage;
    }
    if (o.Help) {
        std::fputs(SerialUsage, stdout);
        return 0;
    }

    // Faults, the read-request choice and the note hook are set before Start, so the worker thread
    // sees them from the first frame.
    SerialModuleSimulator sim(o.Model);
    sim.SetFaults(o.Faults);
    sim.SetAnswersZ2Request(o.AnswersZ2Request);
    if (o.Verbose)
        sim.SetNote([](const QString& line) { PrintErr(line + QLatin1Char('\n')); });
    if (!QuitOnTerminationSignals(app)) {
        PrintErr(QStringLiteral("zconfig-modsim serial: cannot handle termination signals\n"));
        return ExitFailure;
    }
    if (!sim.Start()) {
        PrintErr(QStringLiteral("zconfig-modsim serial: %1\n").arg(sim.ErrorText()));
        return ExitFailure;
    }
    // QFile::link does not replace an existing file, so an existing PATH fails here. The simulator
    // is then stopped by its destructor on return.
    if (!o.Link.isEmpty() && !QFile::link(sim.DevicePath(), o.Link)) {
        PrintErr(QStringLiteral("zconfig-modsim serial: cannot make the link %1\n").arg(o.Link));
        return ExitFailure;
    }
    // The ready line is flushed before exec blocks, so a process reading stdout gets the device
    // path right away.
    std::printf("modsim: serial ready on %s\n", sim.DevicePath().toLocal8Bit().constData());
    std::fflush(stdout);
    const int status = app.exec();
    // Stop joins the worker thread before the link to the device is removed.
    sim.Stop();
    if (!o.Link.isEmpty())
        QFile::remove(o.Link);
    return status;
}
