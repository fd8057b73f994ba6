// Another program holding a serial port: a child process that opens the
// device and keeps it with TIOCEXCL, with flock, or with both, until the
// object ends. The child can be asked whether its exclusive flag still holds.
#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

class ForeignHold {
public:
    ForeignHold(const QString& device, bool exclusive, bool flockHeld);
    ~ForeignHold();
    ForeignHold(const ForeignHold&) = delete;
    ForeignHold& operator=(const ForeignHold&) = delete;

    // The child has the device open and its holds taken.
    bool Holding() const { return holding_; }
    // TIOCGEXCL as the child sees it on its own descriptor; nothing when it does not answer.
    std::optional<bool> ExclusiveStillSet();

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool holding_ = false;
};

// Whether a new open of the device can take flock LOCK_EX now (another's lock refuses it).
bool CanTakeFlock(const QString& device);
