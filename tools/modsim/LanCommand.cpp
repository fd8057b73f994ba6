/*
 * Runs the simulator's lan subcommand: options are parsed, one simulated module is added per
 * configuration, faults named by MAC are attached to the matching modules, and the global faults,
 * reply mode, source and verbosity are set before the sockets start. Diagnostics go to stderr;
 * once started, datagrams are served in the Qt event loop until a termination signal ends it.
 * Option and module errors exit with 2, failures to handle signals or to start exit with 1.
 */
#include "LanOptions.h"
#include "ModuleSimulator.h"
#include "SignalQuit.h"
#include "Subcommands.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// Bad usage exits with 2, runtime failures with 1.
constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;

void PrintErr(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace

int RunLan(QCoreApplication& app, const QStringList& args) {
    const LanOptionsResult parsed = ParseLanOptions(args);
    if (!parsed.Options) {
        // The parse error is followed by the full usage text.
        PrintErr(QStringLiteral("zconfig-modsim lan: %1\n%2").arg(parsed.Error, LanUsage()));
        return ExitUsage;
    }
    const LanOptions& o = *parsed.Options;
    if (o.Help) {
        std::fputs(LanUsage().toLocal8Bit().constData(), stdout);
        return 0;
    }

    ModuleSimulator sim;
    for (const SimModuleConfig& cfg : o.Modules) {
        const SimModuleResult r = sim.AddModule(cfg);
        if (!r.Module) {
            PrintErr(QStringLiteral("zconfig-modsim lan: module %1: %2\n").arg(cfg.Name, r.Error));
            return ExitUsage;
        }
    }
    // A MAC-specific fault goes to every module carrying that MAC, since the search does not stop
    // at the first match; a MAC that matches no module is a usage error.
    for (const auto& [mac, faults] : o.ModuleFaults) {
        bool found = false;
        for (int i = 0; i < sim.ModuleCount(); ++i) {
            if (sim.Module(i).Config.Mac == mac) {
                sim.Module(i).Faults = faults;
                found = true;
            }
        }
        if (!found) {
            PrintErr(QStringLiteral("zconfig-modsim lan: no module has the MAC %1 a --fault names\n")
                         .arg(BytesToMacText(mac.data())));
            return ExitUsage;
        }
    }
    sim.SetFaults(o.Faults);
    sim.SetReplyMode(o.Reply);
    sim.SetReplySource(o.Source);
    sim.SetVerbose(o.Verbose);
    // Simulator notes are echoed to stderr line by line, keeping stdout for the ready line.
    QObject::connect(&sim, &ModuleSimulator::Note,
                     [](const QString& line) { PrintErr(line + QLatin1Char('\n')); });

    if (!QuitOnTerminationSignals(app)) {
        PrintErr(QStringLiteral("zconfig-modsim lan: cannot handle termination signals\n"));
        return ExitFailure;
    }
    if (!sim.Start(o.Bind, o.PortZ2, o.PortZ3)) {
        PrintErr(QStringLiteral("zconfig-modsim lan: %1\n").arg(sim.ErrorText()));
        return ExitFailure;
    }
    // The ports printed are the ones actually bound, which can differ from those asked for when
    // port 0 was given; stdout is flushed so a reader sees the line at once.
    std::printf("modsim: ready, %d modules on %s ports %u/%u\n", sim.ModuleCount(),
                o.Bind.toString().toLocal8Bit().constData(), unsigned(sim.BoundPortZ2()),
                unsigned(sim.BoundPortZ3()));
    std::fflush(stdout);
    const int status = app.exec();
    // Runs after the event loop returns, once a quit has been requested.
    sim.Stop();
    return status;
}
