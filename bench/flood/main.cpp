// Flood benchmark: the main window searches once so its bindings exist, then
// 200 000 random datagrams (random lengths 1 to 1024, random bytes) arrive at
// a binding within about 4.8 s. Reports the window's memory (VmRSS) before, at
// its peak and after, and how long the event loop was kept from answering
// during the flood, while the backlog drains, and once it has drained.
// Target: under 200 MB after the flood; the window answers within 100 ms.
//   bench-flood [MODE] [COUNT] [MS] [MAXLEN]   (MAXLEN 1024 unless given)
//     loopback  (default) a second process sends to the window's 127.0.0.1 binding
//     veth      a process in another namespace sends over a veth pair to 10.77.8.1
//     direct    no sockets: the datagrams are dispatched on the window's thread in
//               slices, which shows the window's own share without the endpoint's
//   bench-flood send ADDRESS PORT COUNT MS SEED MAXLEN   (the sending side)
#include "MainWindow.h"
#include "NetnsLab.h"
#include "UdpSvr.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

namespace {

// With the defaults, 200 000 datagrams over 4800 ms come to about 41.7 per millisecond, one every
// 24 µs; every one of these can be overridden from the command line.
constexpr int DefaultCount = 200000;
constexpr int DefaultFloodMs = 4800;
constexpr int DefaultMaxLength = 1024;
// The sending process and the direct mode both seed their DatagramSource with this value, so for
// the same maximum length they produce the same datagrams in the same order.
constexpr unsigned Seed = 20240607;
// Bounds on every wait, so the benchmark always ends.
constexpr int SenderGraceMs = 10000;
// The drain phase gives up after two minutes at most; QuietMs is how long the received count must
// stay unchanged before the flood counts as drained.
constexpr int DrainLimitMs = 120000;
constexpr int QuietMs = 1000;
constexpr int SettleMs = 2000;
// The watch timer expects a tick every 10 ms, so a tick gap well above that means the loop was
// busy; the watcher thread posts a probe and samples RSS every 20 ms.
constexpr int TickMs = 10;
constexpr int ProbeEveryMs = 20;
constexpr double TargetMb = 200.0;
// Checked against both the tick gaps and the probe waits of the flood, draining and after phases;
// the idle phase only serves as a baseline.
constexpr qint64 TargetAnswerMs = 100;

double RssMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// A monotonic clock that both the watcher thread and the main thread read, so a probe's posting
// time and its running time can be compared.
qint64 NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The same random datagrams on every run.
class DatagramSource {
public:
    // Lengths are uniform over 1 to maxLength inclusive; Next draws the length and then every byte
    // from the one engine, so the whole stream depends only on the seed and maxLength.
    DatagramSource(unsigned seed, int maxLength) : rng_(seed), length_(1, maxLength) {}
    QByteArray Next() {
        QByteArray b(length_(rng_), '\0');
        for (char& c : b)
            c = static_cast<char>(byte_(rng_));
        return b;
    }

private:
    std::mt19937 rng_;
    std::uniform_int_distribution<int> length_;
    std::uniform_int_distribution<int> byte_{0, 255};
};

// The sending side: count datagrams spread evenly over ms, bounded in time.
int Send(const char* address, int port, int count, int ms, unsigned seed, int maxLength) {
    // Returns 2 if the socket or the dotted address fails; otherwise it sends and returns 0,
    // whatever the number of failed sends.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || ::inet_pton(AF_INET, address, &to.sin_addr) != 1) {
        std::fprintf(stderr, "flood: no socket or bad address\n");
        return 2;
    }
    DatagramSource source(seed, maxLength);
    // The ready line is flushed at once because the parent waits for it before the flood starts;
    // the 200 ms pause that follows lets the parent begin timing first.
    std::printf("flood: ready\n");
    std::fflush(stdout);
    QThread::msleep(200);
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    int failed = 0;
    // The flood stops at count datagrams or at ms + SenderGraceMs, whichever comes first (14.8 s
    // by default), so a sender that falls behind still ends.
    for (int i = 0; i < count && clock.elapsed() < ms + SenderGraceMs; ++i) {
        // Keep to the schedule: datagram i leaves at i * ms / count.
        while (clock.nsecsElapsed() < qint64(i) * ms * 1000000 / count)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Datagram 1000 is due at 1000 × 4800 × 1 000 000 / 200 000 ns = 24 ms; the product is
        // taken in 64 bits, and even 200 000 × 4800 × 10⁶ fits.
        const QByteArray b = source.Next();
        // A send counts only if the whole datagram went out; short or failed sends are counted as
        // failed.
        if (::sendto(fd, b.constData(), size_t(b.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
            b.size())
            ++sent;
        else
            ++failed;
    }
    ::close(fd);
    // The parent keeps only the last line of this output as its sender report.
    std::printf("flood: sent %d (%d failed) in %lld ms\n", sent, failed,
                static_cast<long long>(clock.elapsed()));
    std::fflush(stdout);
    return 0;
}

// What the event loop and the memory did in one phase.
struct Phase {
    // Each phase has its own record; Watch only writes into the one passed to the latest Begin.
    const char* name;
    qint64 longestTickGapMs = 0;
    qint64 longestProbeMs = 0;
    double peakMb = 0;
};

// Watches the event loop from two sides: a 10 ms timer on it (the gap between
// ticks) and probes posted to it from another thread (their wait); samples RSS.
class Watch {
public:
    // The tick handler and the queued probe both run on the thread that created the Watch, so
    // phase_ is touched only there; the worker thread touches only the atomics.
    Watch() {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(TickMs);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            phase_->longestTickGapMs = std::max(phase_->longestTickGapMs, sinceTick_.restart());
        });
        thread_ = std::thread([this] {
            while (!stop_) {
                const double mb = RssMb();
                double peak = peakMb_.load();
                // Raises the shared peak only upward: a failed compare_exchange_weak reloads peak,
                // and the loop ends once mb no longer exceeds it.
                while (mb > peak && !peakMb_.compare_exchange_weak(peak, mb)) {
                }
                // Only one probe is in the queue at a time, so a blocked loop shows up as one long
                // wait instead of a pile of queued probes.
                if (!probePending_.exchange(true)) {
                    const qint64 posted = NowNs();
                    QMetaObject::invokeMethod(
                        &receiver_,
                        [this, posted] {
                            // The wait runs from posting to running, so it includes any time the
                            // loop was busy; a probe posted in one phase and run after the next
                            // Begin counts toward the later phase.
                            const qint64 ms = (NowNs() - posted) / 1000000;
                            if (phase_)
                                phase_->longestProbeMs = std::max(phase_->longestProbeMs, ms);
                            probePending_ = false;
                        },
                        Qt::QueuedConnection);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(ProbeEveryMs));
            }
        });
    }
    // Setting stop_ ends the worker loop within one 20 ms sleep plus one RSS read, and join waits
    // for that.
    ~Watch() {
        stop_ = true;
        thread_.join();
    }
    // The peak is reset to the current RSS, so each phase reports its own peak; the first tick gap
    // is measured from this moment.
    void Begin(Phase& phase) {
        peakMb_ = RssMb();
        phase_ = &phase;
        sinceTick_.start();
        tick_.start();
    }
    // The final reading covers phases shorter than one sampling period; once phase_ is cleared,
    // late probes and ticks are no longer recorded anywhere.
    void End() {
        tick_.stop();
        if (phase_)
            phase_->peakMb = std::max(peakMb_.load(), RssMb());
        phase_ = nullptr;
    }

private:
    // receiver_ gives the posted probes a context object on the constructing thread, so with a
    // queued connection they run in that thread's event loop.
    QObject receiver_;
    QTimer tick_;
    QElapsedTimer sinceTick_;
    Phase* phase_ = nullptr;
    std::atomic<double> peakMb_{0};
    std::atomic<bool> probePending_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Runs an event loop, as the program's own, until done() holds or ms pass.
void Spin(int ms, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || clock.elapsed() >= ms)
            loop.quit();
    });
    check.start();
    loop.exec();
}

} // namespace

// The same executable serves as the sender: "send" needs argv[2] to argv[7] and runs without a
// QApplication.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "send") == 0) {
        if (argc < 8)
            return 2;
        return Send(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                    unsigned(std::strtoul(argv[6], nullptr, 10)), std::max(1, std::atoi(argv[7])));
    }
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("loopback");
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : DefaultCount;
    const int floodMs = argc > 3 ? std::max(1, std::atoi(argv[3])) : DefaultFloodMs;
    // 65507 is the largest UDP payload over IPv4: 65535 minus the 8-byte UDP header and the
    // 20-byte IP header.
    const int maxLength = argc > 4 ? std::clamp(std::atoi(argv[4]), 1, 65507) : DefaultMaxLength;
    if (mode != "loopback" && mode != "veth" && mode != "direct") {
        std::fprintf(stderr, "usage: bench-flood [loopback|veth|direct] [COUNT] [MS] [MAXLEN]\n");
        return 2;
    }
    if (!InPrivateNetns()) {
        std::fprintf(stderr, "bench-flood: run it through bench/flood/run (private namespace)\n");
        return 2;
    }

    NetnsLab lab;
    QStringList addresses{"127.0.0.1"};
    if (mode == "veth") {
        if (!lab.AddSegment("zcflood", "zcf", "10.77.8.1/24", "10.77.8.2/24")) {
            std::fprintf(stderr, "bench-flood: could not set up the veth pair\n");
            return 2;
        }
        addresses << "10.77.8.1";
    }

    QTemporaryDir dir;
    TFrm_Main win(dir.path());
    // The lambda returns its own copy of the list.
    win.Endpoint().SetAddressSource([addresses] { return addresses; });
    win.show();
    std::atomic<int> received{0};
    {
        // The window's own handler is copied first and called after counting, so the window still
        // handles every datagram while received counts them.
        auto shown = win.Endpoint().OnReceive;
        win.Endpoint().OnReceive = [&received, shown](const QByteArray& bytes, const QString& sender,
                                                      const QString& local, uint16_t senderPort,
                                                      uint16_t localPort) {
            ++received;
            shown(bytes, sender, local, senderPort, localPort);
        };
    }
    // One search, so the bindings exist; nothing answers it.
    win.findChild<QPushButton*>(QStringLiteral("btn_Search"))->click();
    // Gives the search half a second to create the bindings.
    Spin(500, [] { return false; });
    const int target = addresses.size() - 1;
    const uint16_t port = win.Endpoint().BindingPort(target);
    // There must be exactly one binding per address and a real port on the target, or there is
    // nothing to flood.
    if (win.Endpoint().BindingCount() != addresses.size() || port == 0) {
        std::fprintf(stderr, "bench-flood: the window has no binding on %s\n", qPrintable(addresses.last()));
        return 2;
    }

    Phase idle{"idle before"};
    Phase flood{"flood"};
    Phase drain{"draining"};
    Phase after{"after"};
    Watch watch;
    watch.Begin(idle);
    Spin(1000, [] { return false; });
    watch.End();
    // Read after a second of idling, so start-up effects are already included.
    const double beforeMb = RssMb();

    // The arguments follow Send's parameter order: address, port, count, ms, seed, maxLength.
    const QStringList sendArgs{"send",
                               addresses.last(),
                               QString::number(port),
                               QString::number(count),
                               QString::number(floodMs),
                               QString::number(Seed),
                               QString::number(maxLength)};
    QProcess local;
    QProcess* sender = nullptr;
    // Uses the sender's seed and maximum length, so direct mode dispatches the same bytes a sender
    // would send.
    DatagramSource direct(Seed, maxLength);
    QTimer directTimer;
    int dispatched = 0;
    QElapsedTimer floodClock;
    // lab.Start runs this executable inside the zcflood namespace and waits for its ready line; a
    // null result is caught below.
    if (mode == "veth") {
        sender = lab.Start("zcflood", QCoreApplication::applicationFilePath(), sendArgs, "flood: ready");
    } else if (mode == "loopback") {
        // stderr goes straight to the terminal, while stdout is captured for the report.
        local.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        local.start(QCoreApplication::applicationFilePath(), sendArgs);
        if (local.waitForStarted(5000))
            sender = &local;
    } else {
        // Datagrams as they become due, at most 10 ms of dispatching per turn.
        directTimer.setInterval(0);
        // With an interval of 0 the timer fires on every turn of the loop, so dispatching is
        // spread across turns instead of done in one go.
        QObject::connect(&directTimer, &QTimer::timeout, [&] {
            QElapsedTimer slice;
            slice.start();
            // At 2400 ms with the defaults, 2400 × 200 000 / 4800 + 1 = 100 001 are due, capped at
            // count; the +1 sends the first datagram at time zero.
            const qint64 due = std::min<qint64>(count, floodClock.elapsed() * count / floodMs + 1);
            // Each turn stops after a 10 ms slice, so if dispatching falls behind it catches up
            // over later turns.
            while (dispatched < due && slice.elapsed() < 10) {
                TIncomingDatagram d;
                d.Bytes = direct.Next();
                d.SenderAddr = QStringLiteral("127.0.0.2");
                d.SenderPort = 40000;
                d.LocalAddr = addresses.last();
                d.LocalPort = port;
                d.IpIndex = target;
                win.Endpoint().Dispatch(d);
                ++dispatched;
            }
            if (dispatched >= count)
                directTimer.stop();
        });
    }
    // In loopback and veth mode, a missing sender ends the benchmark before any measuring starts.
    if (mode != "direct" && !sender) {
        std::fprintf(stderr, "bench-flood: the sender did not start\n");
        return 2;
    }

    QElapsedTimer clock;
    clock.start();
    // floodClock drives the direct-mode schedule; clock measures the flood and the draining.
    floodClock.start();
    watch.Begin(flood);
    if (mode == "direct") {
        directTimer.start();
        Spin(floodMs + SenderGraceMs, [&] { return dispatched >= count; });
    } else {
        // The extra second beyond the sender's own limit of floodMs + SenderGraceMs lets a sender
        // finish normally before it is treated as stuck.
        Spin(floodMs + SenderGraceMs + 1000, [&] { return sender->state() == QProcess::NotRunning; });
    }
    const qint64 floodEndMs = clock.elapsed();
    QString senderReport;
    // A sender still running at this point is killed, and at most a second is spent waiting for it
    // to exit.
    if (sender) {
        if (sender->state() != QProcess::NotRunning) {
            sender->kill();
            sender->waitForFinished(1000);
        }
        senderReport = QString::fromLocal8Bit(sender->readAllStandardOutput()).trimmed().split('\n').last();
    }
    watch.End();

    // Draining: until nothing new arrives for a while and both panes have written everything.
    watch.Begin(drain);
    // Starting at -1 makes the first check restart the quiet clock.
    int seen = -1;
    QElapsedTimer quiet;
    quiet.start();
    // Draining ends after a second with no new arrivals, once both panes have nothing pending, or
    // after DrainLimitMs at the latest.
    Spin(DrainLimitMs, [&] {
        if (received != seen) {
            seen = received;
            quiet.restart();
        }
        return quiet.elapsed() >= QuietMs && win.HexLog().PendingLineCount() == 0 &&
               win.OpLog().PendingLineCount() == 0;
    });
    // Subtracting the quiet time gives the moment of the last observed change in received: ending
    // at 9000 ms after 1000 ms of quiet gives 8000 ms.
    const qint64 drainedMs = clock.elapsed() - quiet.elapsed();
    watch.End();

    // The after phase settles for two seconds, and afterMb is read only once it is over.
    watch.Begin(after);
    Spin(SettleMs, [] { return false; });
    watch.End();
    const double afterMb = RssMb();

    std::printf("mode %s, %d datagrams of 1 to %d random bytes in %d ms: %s\n", qPrintable(mode), count,
                maxLength, floodMs,
                mode == "direct" ? qPrintable(QStringLiteral("dispatched %1 datagrams").arg(dispatched))
                                 : qPrintable(senderReport));
    std::printf("window: %d datagrams received; the flood took %lld ms, all shown after %lld ms\n",
                int(received), static_cast<long long>(floodEndMs), static_cast<long long>(drainedMs));
    std::printf(
        "panes: hex stream %d lines (limit %d lines, %lld characters), operation log %d lines (limit %d)\n",
        win.HexLog().LineCount(), win.HexLog().Limits().Lines,
        static_cast<long long>(win.HexLog().Limits().Chars), win.OpLog().LineCount(),
        win.OpLog().Limits().Lines);
    std::printf("device list: %d rows (random datagrams of the search reply's length)\n",
                win.DeviceList().RowCount());
    for (const Phase* p : {&idle, &flood, &drain, &after})
        std::printf(
            "%-12s longest event-loop block %5lld ms (timer), longest wait of a posted probe %5lld ms, "
            "peak RSS %.1f MB\n",
            p->name, static_cast<long long>(p->longestTickGapMs), static_cast<long long>(p->longestProbeMs),
            p->peakMb);
    std::printf("RSS before the flood %.1f MB, after %.1f MB\n", beforeMb, afterMb);
    // The worst answer time combines both views of the loop (timer gaps and probe waits) over
    // every phase except idle.
    const qint64 worstAnswer =
        std::max({flood.longestProbeMs, drain.longestProbeMs, after.longestProbeMs, flood.longestTickGapMs,
                  drain.longestTickGapMs, after.longestTickGapMs});
    // Both conditions must hold; a zero RSS from an unreadable status file would count as under
    // target.
    const bool met = afterMb < TargetMb && worstAnswer < TargetAnswerMs;
    std::printf("target: under %.0f MB after the flood and answers within %lld ms: %s (worst %lld ms)\n",
                TargetMb, static_cast<long long>(TargetAnswerMs), met ? "met" : "NOT MET",
                static_cast<long long>(worstAnswer));
    return met ? 0 : 1;
}
