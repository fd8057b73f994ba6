// Upgrade timer benchmark: the engine with the protocol's own waits against
// loopback peers in a private namespace. It measures how long after Program
// the first wait (10 s) ends with no loader, and the spacing of the
// retransmissions (2 s) and the final time-out when a loader asks for the
// image and never acknowledges. --coarse puts the engine's timer back to a
// coarse one, to compare.
//   bench-timers [ROUNDS] [--coarse]
#include "AppLang.h"
#include "InterfaceUdpSocket.h"
#include "NetnsLab.h"
#include "UpgradeEngine.h"
#include "UpgradeProtocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The engine runs on one loopback address and the simulated module on another, so the test loader
// below can bind the module's address.
const QString LocalIP = QStringLiteral("127.0.0.1");
const QString TargetIP = QStringLiteral("127.0.0.2");
const char* const MacText = "025A43000001";
constexpr int ImageLen = 4096;
constexpr int RoundLimitMs = 60000;
constexpr int DefaultRounds = 3;

struct Stats {
    double min = 0, median = 0, max = 0;
};

// Takes a copy and sorts it; with an even count the median is the upper middle value (index 2 of
// 4). Every caller passes at least one sample.
Stats Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// The reported error is taken from whichever extreme lies further from the target, keeping its
// sign: target 2000 with min 1998.5 and max 2003.1 gives +3.10.
void Report(const char* what, double targetMs, const std::vector<double>& samples) {
    const Stats s = Summarise(samples);
    std::printf(
        "%-34s target %6.0f ms  min %9.2f  median %9.2f  max %9.2f  (worst error %+.2f ms, %zu samples)\n",
        what, targetMs, s.min, s.median, s.max,
        std::abs(s.min - targetMs) > std::abs(s.max - targetMs) ? s.min - targetMs : s.max - targetMs,
        samples.size());
}

// Succeeds only if the whole buffer of FirmwareIdLen + ImageLen bytes of 0x11 is written.
bool WriteFirmware(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray b(FirmwareIdLen + ImageLen, '\x11');
    return f.write(b) == b.size();
}

class Bench {
public:
    // --coarse changes the first QTimer child of the engine; only the first settling status sets
    // end_, and later ones are ignored.
    Bench(const QString& firmware, bool coarse) : firmware_(firmware) {
        if (coarse)
            engine_.findChild<QTimer*>()->setTimerType(Qt::CoarseTimer);
        QObject::connect(&engine_, &UpgradeEngine::StatusChanged, [this](const UpgradeStatus& s) {
            if (UpgradeStatusSettles(s.Stage) && !end_)
                end_ = clock_.nsecsElapsed() / 1e6;
        });
    }

    // Milliseconds from Program to the time-out with nobody answering.
    std::optional<double> FirstWait() {
        // Each measurement restarts the clock and clears end_; Stop afterwards leaves the engine
        // idle for the next Program.
        end_.reset();
        clock_.start();
        // Returns nothing if Program refuses the job or if nothing settles within RoundLimitMs.
        if (!engine_.Program(Job()))
            return std::nullopt;
        WaitUntil([this] { return end_.has_value(); }, RoundLimitMs);
        engine_.Stop();
        return end_;
    }

    // Gaps between the ten sends of block 1, and from the last one to the time-out.
    bool BlockWaits(std::vector<double>& gaps, std::vector<double>& lastToEnd) {
        // Open and SendTo signal failure with a true result, as both checks read them; this socket
        // acts as the loader on the module's data port.
        InterfaceUdpSocket loader;
        if (loader.Open(TargetIP, PortLoaderData))
            return false;
        end_.reset();
        clock_.start();
        // The read request asks for the image, but nothing ever acknowledges, so the engine keeps
        // retransmitting until it times out.
        if (!engine_.Program(Job()) || loader.SendTo(LocalIP, PortReadRequest, BuildReadRequest()))
            return false;
        std::vector<double> arrivals;
        WaitUntil(
            [&] {
                // Each check drains every waiting datagram and stamps only those that parse as
                // data blocks, on the same clock as end_.
                while (const std::optional<UdpArrival> d = loader.Receive())
                    if (ParseDataBlock(d->Bytes))
                        arrivals.push_back(clock_.nsecsElapsed() / 1e6);
                return end_.has_value();
            },
            RoundLimitMs);
        engine_.Stop();
        // At least two arrivals are needed to get one gap; n arrivals add n − 1 gaps and one
        // last-to-end sample.
        if (!end_ || arrivals.size() < 2)
            return false;
        for (size_t i = 1; i < arrivals.size(); ++i)
            gaps.push_back(arrivals[i] - arrivals[i - 1]);
        lastToEnd.push_back(*end_ - arrivals.back());
        return true;
    }

private:
    UpgradeJob Job() const { return UpgradeJob{TargetIP, QLatin1String(MacText), LocalIP, firmware_}; }

    QString firmware_;
    UpgradeEngine engine_;
    QElapsedTimer clock_;
    std::optional<double> end_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = DefaultRounds;
    bool coarse = false;
    // --coarse sets the flag, any positive integer sets the number of rounds, and anything else is
    // ignored.
    for (const QString& a : app.arguments().mid(1)) {
        if (a == QLatin1String("--coarse"))
            coarse = true;
        else if (a.toInt() > 0)
            rounds = a.toInt();
    }
    if (!InPrivateNetns()) {
        std::fprintf(stderr, "bench-timers: run it through bench/timers/run (a private network namespace)\n");
        return 1;
    }
    // The language table is filled before the Bench builds its engine.
    LangList = std::make_unique<TLangList>();
    FillBuiltInTable(*LangList);
    QTemporaryDir dir;
    const QString firmware = dir.filePath(QStringLiteral("fw.bin"));
    if (!dir.isValid() || !WriteFirmware(firmware)) {
        std::fprintf(stderr, "bench-timers: cannot write the firmware file\n");
        return 1;
    }

    Bench bench(firmware, coarse);
    std::printf("timer type: %s, %d round(s)\n", coarse ? "coarse" : "precise (as built)", rounds);
    std::vector<double> first, gaps, lastToEnd;
    // A round runs both measurements in order; if either fails, the benchmark exits with 1 without
    // reporting.
    for (int i = 0; i < rounds; ++i) {
        const std::optional<double> ms = bench.FirstWait();
        if (!ms || !bench.BlockWaits(gaps, lastToEnd)) {
            std::fprintf(stderr, "bench-timers: round %d did not end as expected\n", i + 1);
            return 1;
        }
        first.push_back(*ms);
    }
    // The retransmission spacing and the final time-out are both compared against BlockWaitMs.
    Report("first wait (no loader)", LoaderWaitMs, first);
    Report("retransmission spacing", BlockWaitMs, gaps);
    Report("last retransmission to time-out", BlockWaitMs, lastToEnd);
    return 0;
}
