// Ctrl+C (SIGINT) or SIGTERM while the CLI changes a module. The first asks
// the command to stop where the module is left whole: a write sequence runs
// to its end first. The second asks it to stop at once.
#pragma once

#include "SignalEvents.h"
#include "WriteFlows.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

// The exit status after an interruption: 128 and the signal's number, as a
// shell reports a program that a signal ended (130 after Ctrl+C, 143 after SIGTERM).
int InterruptedExit(int signal);

class TCliInterrupt {
public:
    // Catches SIGINT and SIGTERM while it lives; outside it they end the program as usual.
    TCliInterrupt();
    TCliInterrupt(const TCliInterrupt&) = delete;
    TCliInterrupt& operator=(const TCliInterrupt&) = delete;

    // Counted as they arrive, also while no event loop runs.
    bool Requested() const { return events_.Count() >= 1; }
    bool Urgent() const { return events_.Count() >= 2; }
    int ExitCode() const { return InterruptedExit(events_.Last()); }

    // Runs on the event loop for each signal.
    std::function<void()> OnInterrupt;

private:
    TSignalEvents events_;
};

// The first count steps of a write sequence by name: "base, port, restart"; "none" when count is 0.
QString StepNames(const std::vector<TWriteStep>& steps, std::size_t count);
