/*
 * ForeignHold stands in for another program that holds a serial device. It forks a child that
 * opens the device, optionally sets TIOCEXCL and takes an exclusive flock, then reports ready or
 * failed with one byte. Two pipes link the two processes: the parent writes questions down, the
 * child answers up, and closing the down pipe ends the child's loop so it clears its exclusive
 * flag and exits. The constructor waits for the first byte, ExclusiveStillSet asks the child to
 * read the flag, and the destructor closes the question pipe and reaps the child. CanTakeFlock
 * tries a flock from a separate descriptor.
 */
#include "ForeignHold.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int AnswerWaitMs = 5000;
// 200 tries with 10 ms pauses give the child about two seconds to exit before it is killed.
constexpr int ReapTries = 200;
constexpr useconds_t ReapPauseUs = 10000;
constexpr char AskExclusive = 'q';
constexpr char Ready = 'R';
constexpr char Failed = 'F';

// Gives nullopt on timeout, poll error or a failed read, including end of file, where poll reports
// the hang-up and read returns 0.
std::optional<char> ReadByte(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1)
        return std::nullopt;
    char c = 0;
    return ::read(fd, &c, 1) == 1 ? std::optional<char>(c) : std::nullopt;
}

// The child: only calls that are safe after fork in a threaded process.
[[noreturn]] void Hold(const char* path, bool exclusive, bool flockHeld, int in, int out) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    bool ok = fd >= 0;
    if (ok && exclusive)
        ok = ::ioctl(fd, TIOCEXCL) == 0;
    if (ok && flockHeld)
        ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const char state = ok ? Ready : Failed;
    (void)::write(out, &state, 1);
    char c = 0;
    // Each byte read is a question. The loop ends when the parent closes its end and read returns
    // 0, and it is skipped when setup failed.
    while (ok && ::read(in, &c, 1) == 1) {
        int set = 0;
        const char answer = ::ioctl(fd, TIOCGEXCL, &set) == 0 && set ? '1' : '0';
        (void)::write(out, &answer, 1);
    }
    // A well-behaved holder clears what it set: the pseudo-terminal outlives this descriptor.
    if (fd >= 0 && exclusive)
        (void)::ioctl(fd, TIOCNXCL);
    ::_exit(0);
}

} // namespace

ForeignHold::ForeignHold(const QString& device, bool exclusive, bool flockHeld) {
    const QByteArray path = QFile::encodeName(device);
    int down[2] = {-1, -1};
    int up[2] = {-1, -1};
    if (::pipe2(down, O_CLOEXEC) != 0)
        return;
    if (::pipe2(up, O_CLOEXEC) != 0) {
        ::close(down[0]);
        ::close(down[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // Its own input's write end would keep the end of input from ever coming.
        ::close(down[1]);
        ::close(up[0]);
        Hold(path.constData(), exclusive, flockHeld, down[0], up[1]);
    }
    ::close(down[0]);
    ::close(up[1]);
    toChild_ = down[1];
    fromChild_ = up[0];
    if (pid_ > 0)
        holding_ = ReadByte(fromChild_, AnswerWaitMs) == Ready;
}

ForeignHold::~ForeignHold() {
    // End of input tells the child to let go and leave.
    if (toChild_ >= 0)
        ::close(toChild_);
    if (pid_ > 0) {
        // Waits, bounded by AnswerWaitMs, for the child's end of the answer pipe to close before
        // polling waitpid.
        ReadByte(fromChild_, AnswerWaitMs);
        int status = 0;
        pid_t done = 0;
        for (int i = 0; i < ReapTries && done == 0; ++i) {
            done = ::waitpid(pid_, &status, WNOHANG);
            if (done == 0)
                ::usleep(ReapPauseUs);
        }
        if (done == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    if (fromChild_ >= 0)
        ::close(fromChild_);
}

std::optional<bool> ForeignHold::ExclusiveStillSet() {
    if (!holding_ || ::write(toChild_, &AskExclusive, 1) != 1)
        return std::nullopt;
    const std::optional<char> c = ReadByte(fromChild_, AnswerWaitMs);
    if (!c)
        return std::nullopt;
    return *c == '1';
}

bool CanTakeFlock(const QString& device) {
    // O_CLOEXEC keeps this probe descriptor out of any forked child; closing it at once releases a
    // lock it has just taken.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return taken;
}
