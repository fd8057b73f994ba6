/*
 * Names the commands of a write sequence for messages and turns a caught signal into an exit
 * status. TCliInterrupt passes each SIGINT or SIGTERM that its TSignalEvents reports on to
 * OnInterrupt.
 */
#include "CliInterrupt.h"

#include "Codes.h"

#include <QStringList>

namespace {

constexpr int SignalExitBase = 128;

// A command without a name prints as two zero-filled hex digits, so command 7 gives "command
// 0x07".
QString StepName(uint8_t command) {
    switch (command) {
    case CmdWriteBase:
        return QStringLiteral("base");
    case CmdWritePort:
        return QStringLiteral("port");
    case CmdWriteCloud:
        return QStringLiteral("cloud");
    case CmdWriteHeartReg:
        return QStringLiteral("heartbeat/registration");
    case CmdWriteHttpdUrl:
        return QStringLiteral("httpd URL");
    case CmdWriteHttpdHeader:
        return QStringLiteral("httpd header");
    case CmdRestart:
        return QStringLiteral("restart");
    case CmdCommitZ3:
        return QStringLiteral("commit");
    default:
        return QStringLiteral("command 0x%1").arg(command, 2, 16, QLatin1Char('0'));
    }
}

} // namespace

int InterruptedExit(int signal) {
    return SignalExitBase + signal;
}

TCliInterrupt::TCliInterrupt() : events_({SIGINT, SIGTERM}) {
    // OnInterrupt is checked at each signal, so it may be assigned after construction. The signal
    // number itself is read back through events_ by ExitCode.
    events_.OnSignal = [this](int) {
        if (OnInterrupt)
            OnInterrupt();
    };
}

QString StepNames(const std::vector<TWriteStep>& steps, std::size_t count) {
    QStringList names;
    // A count past the end of steps stops at steps.size(), so asking for 9 names of a 3-step
    // sequence gives all 3.
    for (std::size_t i = 0; i < count && i < steps.size(); ++i)
        names << StepName(steps[i].Command);
    return names.isEmpty() ? QStringLiteral("none") : names.join(QLatin1String(", "));
}
