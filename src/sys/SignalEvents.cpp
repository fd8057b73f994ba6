/*
 * Turns signals into Qt events through file-level state, because a handler cannot reach an object.
 * The handler increments atomics and writes the signal number as one byte into a non-blocking
 * socket pair. The notifier on the other end wakes the event loop, and Drain calls OnSignal once
 * per byte. taken lets one watcher at a time own this state, and the destructor restores the
 * previous handlers before closing the pair.
 */
#include "SignalEvents.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What the handler may touch: plain descriptors and lock-free atomics.
int wakeFds[2] = {-1, -1};
std::atomic<int> caught{0};
std::atomic<int> lastSignal{0};
std::atomic<bool> taken{false};

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free counters");

void OnSignal(int signal) {
    // write may change errno under code that the signal interrupted, so errno is saved here.
    const int savedErrno = errno;
    caught.fetch_add(1);
    lastSignal.store(signal);
    const auto byte = static_cast<unsigned char>(signal);
    // The write end never blocks: when the pair is full a wake-up is on its way anyway.
    [[maybe_unused]] const ssize_t n = ::write(wakeFds[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

TSignalEvents::TSignalEvents(std::initializer_list<int> which, QObject* parent) : QObject(parent) {
    // A second watcher keeps notifier_ null, so Count and Last give 0 and its destructor does
    // nothing.
    if (taken.exchange(true))
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0) {
        taken = false;
        return;
    }
    caught = 0;
    lastSignal = 0;
    notifier_ = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TSignalEvents::Drain);
    struct sigaction sa = {};
    sa.sa_handler = ::OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    watching_ = true;
    for (const int s : which) {
        struct sigaction old = {};
        // A failure clears watching_ but the loop continues; only the handlers that were installed
        // are restored later.
        if (::sigaction(s, &sa, &old) != 0) {
            watching_ = false;
            continue;
        }
        previous_.emplace_back(s, old);
    }
}

TSignalEvents::~TSignalEvents() {
    if (!notifier_)
        return;
    for (const auto& [s, old] : previous_)
        ::sigaction(s, &old, nullptr);
    delete notifier_;
    ::close(wakeFds[0]);
    ::close(wakeFds[1]);
    wakeFds[0] = wakeFds[1] = -1;
    taken = false;
}

int TSignalEvents::Count() const {
    return notifier_ ? caught.load() : 0;
}

int TSignalEvents::Last() const {
    return notifier_ ? lastSignal.load() : 0;
}

void TSignalEvents::Drain() {
    unsigned char buf[64];
    for (;;) {
        // The read end is non-blocking, so an empty pair ends the loop instead of blocking the
        // event loop.
        const ssize_t n = ::read(wakeFds[1], buf, sizeof buf);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            if (OnSignal)
                OnSignal(buf[i]);
        }
    }
}
