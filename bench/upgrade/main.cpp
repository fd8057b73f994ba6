// Upgrade benchmark: zconfig-cli loads a 1 MiB image into the loader simulator
// behind a veth pair. Prints the seconds, blocks and retransmissions of each
// round, and the target: twice the blocks times the measured round trip of a
// request and its answer through a simulator process over the same pair.
//   bench-upgrade [ROUNDS]
#include "NetnsLab.h"
#include "UpgradeProtocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The payload is 1 MiB of pseudo-random bytes. The firmware file written below holds the firmware
// id before it, so the file is longer than the image that the loader should store.
constexpr int ImageLen = 1024 * 1024;
// This single limit serves two waits: how long the cli process may run, and how long the stored
// file may take to reach the image's size.
constexpr int RunLimitMs = 120000;
// The first EchoWarmUp exchanges are timed but discarded. The next EchoSamples are kept, and a
// single lost or failed exchange among all of them makes the measurement fail.
constexpr int EchoWarmUp = 50;
constexpr int EchoSamples = 300;
constexpr int EchoWaitMs = 1000;
const char* const PcAddress = "10.77.20.1";
const char* const ModuleAddress = "10.77.20.2";
const char* const MacText = "025A43000001";
const char* const IdText = "5A320001";
const FirmwareId Id = {0x5A, 0x32, 0x00, 0x01};

// Takes a copy, sorts it and returns the element at size/2. For an even count this is the upper of
// the two middle values, so {1,2,3,4} gives 3. Callers here pass at least one element: transfers
// has one per round and rounds is at least 1, and samples is checked to hold EchoSamples.
template <typename T> T Median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median microseconds from a search request to its answer, through the module simulator.
std::optional<double> MeasureRoundTripUs() {
    // Binding to the PC address makes the request leave through the PC end of the veth pair, the
    // same path the cli uses.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, PcAddress, &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1500);
    inet_pton(AF_INET, ModuleAddress, &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // The request goes to port 1500 of the module address, where the "lan" simulator answers. Any
    // datagram received counts as the answer; its content is not checked.
    const unsigned char search[] = {0xFF, 0x01, 0x01, 0x02};
    std::vector<double> samples;
    // Each sample spans sendto through recv. A send error, a poll without data within EchoWaitMs,
    // or a recv error ends the loop early, which leaves too few samples.
    for (int i = 0; i < EchoWarmUp + EchoSamples; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (::sendto(fd, search, sizeof search, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, EchoWaitMs) != 1)
            break;
        char buf[512];
        if (::recv(fd, buf, sizeof buf, 0) < 0)
            break;
        if (i >= EchoWarmUp)
            samples.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    ::close(fd);
    if (samples.size() != size_t(EchoSamples))
        return std::nullopt;
    return Median(samples);
}

// transferS is the time the cli reports for the transfer itself; wallS spans process start to
// exit, including setup around the transfer.
struct Round {
    double transferS = 0;
    double wallS = 0;
    int blocks = 0;
    int sent = 0;
    int retransmissions = 0;
    bool intact = false;
};

std::optional<Round> RunRound(const QString& firmware, const QString& stored, const QByteArray& image) {
    // Removing the stored file first means the size wait and the comparison below only see what
    // this round wrote.
    QFile::remove(stored);
    QProcess cli;
    QElapsedTimer wall;
    wall.start();
    cli.start(BuiltProgram("zconfig-cli"), {"upgrade", "--ip", ModuleAddress, "--mac", MacText, firmware});
    // A timeout and a nonzero exit are treated alike: the cli's output is printed and the round
    // fails.
    if (!cli.waitForFinished(RunLimitMs) || cli.exitCode() != 0) {
        std::fprintf(stderr, "bench-upgrade: the upgrade failed:\n%s%s",
                     cli.readAllStandardOutput().constData(), cli.readAllStandardError().constData());
        return std::nullopt;
    }
    Round r;
    r.wallS = double(wall.nsecsElapsed()) / 1e9;
    // The cli's summary line supplies the counters. If it is absent, the round fails even though
    // the upgrade itself succeeded.
    static const QRegularExpression summary(
        QStringLiteral("blocks (\\d+), sent (\\d+), retransmissions (\\d+), transfer ([0-9.]+) s"));
    const QRegularExpressionMatch m = summary.match(QString::fromLocal8Bit(cli.readAllStandardOutput()));
    if (!m.hasMatch())
        return std::nullopt;
    r.blocks = m.captured(1).toInt();
    r.sent = m.captured(2).toInt();
    r.retransmissions = m.captured(3).toInt();
    r.transferS = m.captured(4).toDouble();
    // The stored file may still be growing after the cli exits, so this waits until its size
    // equals the image's. The wait's own result is not used; whatever the file holds afterwards is
    // compared below.
    WaitUntil([&] { return QFile(stored).size() == image.size(); }, RunLimitMs);
    QFile f(stored);
    // The comparison is against the bare image, without the firmware id that the firmware file
    // carries in front of it.
    r.intact = f.open(QIODevice::ReadOnly) && f.readAll() == image;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // atoi turns a non-numeric argument into 0, which max raises to 1 round; with no argument, 5
    // rounds run.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!InPrivateNetns()) {
        std::fprintf(stderr, "bench-upgrade: run it through bench/upgrade/run (private namespace)\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString firmware = dir.filePath(QStringLiteral("fw.bin"));
    const QString stored = dir.filePath(QStringLiteral("stored.bin"));
    QByteArray image(ImageLen, '\0');
    // A fixed seed gives the same image in every run. Each byte is the low byte of one generator
    // output.
    std::mt19937 rng(1);
    for (char& c : image)
        c = char(rng() & 0xFF);
    QFile fw(firmware);
    // The write must report ImageLen + 4 bytes: the id followed by the image.
    if (!dir.isValid() || !fw.open(QIODevice::WriteOnly) ||
        fw.write(QByteArray(reinterpret_cast<const char*>(Id.data()), FirmwareIdLen) + image) !=
            ImageLen + 4) {
        std::fprintf(stderr, "bench-upgrade: cannot write the firmware file\n");
        return 2;
    }
    fw.close();

    NetnsLab lab;
    const QString sim = BuiltProgram("zconfig-modsim");
    // One veth segment carries two simulators. The loader stores what it receives into stored, and
    // the "lan" simulator answers the search requests used for the round trip. Start returns once
    // the given ready line appears.
    if (!lab.AddSegment("zcbenchup", "zcbu", QStringLiteral("%1/24").arg(PcAddress),
                        QStringLiteral("%1/24").arg(ModuleAddress)) ||
        !lab.Start(
            "zcbenchup", sim,
            {"loader", "--mac", MacText, "--ip", ModuleAddress, "--firmware-id", IdText, "--store", stored},
            "modsim: loader ready") ||
        !lab.Start("zcbenchup", sim, {"lan", "--count", "1", "--ip", ModuleAddress}, "modsim: ready")) {
        std::fprintf(stderr, "bench-upgrade: could not set up the veth pair and simulators\n");
        return 2;
    }
    // The machine's load may change between rounds, so each round has its own round trip.
    std::vector<double> transfers;
    std::vector<double> roundTrips;
    bool allIntact = true;
    int blocks = 0;
    for (int i = 0; i < rounds; ++i) {
        const std::optional<double> rttUs = MeasureRoundTripUs();
        if (!rttUs) {
            std::fprintf(stderr, "bench-upgrade: the round trip could not be measured\n");
            return 2;
        }
        const std::optional<Round> r = RunRound(firmware, stored, image);
        if (!r)
            return 1;
        // Only the last round's block count feeds the final bound, which assumes every round sends
        // the same number of blocks.
        blocks = r->blocks;
        allIntact = allIntact && r->intact;
        transfers.push_back(r->transferS);
        roundTrips.push_back(*rttUs);
        // Per-round target = 2 × blocks × round trip. For example, 1024 blocks at 100.0 us give
        // 0.205 s.
        std::printf("round %d: %.3f s transfer (%.3f s for the whole command), %d blocks, %d sent, "
                    "%d retransmissions, image %s; round trip %.1f us, target %.3f s\n",
                    i + 1, r->transferS, r->wallS, r->blocks, r->sent, r->retransmissions,
                    r->intact ? "intact" : "CORRUPT", *rttUs, 2 * r->blocks * *rttUs / 1e6);
    }
    const double median = Median(transfers);
    const double rttUs = Median(roundTrips);
    const double bound = blocks * rttUs / 1e6;
    const double target = 2 * bound;
    // Success needs the median transfer within twice the median-round-trip bound and every round
    // intact. Exit codes are 0 for met, 1 for missed or a failed round, and 2 for setup or
    // measurement failures.
    const bool met = median <= target && allIntact;
    std::printf("median transfer %.3f s; bound %d blocks x %.1f us (median round trip) = %.3f s; "
                "target (twice) %.3f s: %s\n",
                median, blocks, rttUs, bound, target, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
