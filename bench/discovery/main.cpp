// Discovery benchmark: one search answered by 1000 simulated modules behind a
// veth pair; reports the time from the search to the last decoded reply and
// how many replies were lost. Target: 0 lost, under 1 s.
//   bench-discovery [gui] [broadcast] [ROUNDS]
//     gui        through the main window: rows listed, every datagram in the hex stream
//     broadcast  the modules sit on a subnet the PC has no address in and answer by broadcast
#include "MainWindow.h"
#include "NetnsLab.h"
#include "UdpSvr.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int Modules = 1000;
constexpr int RoundLimitMs = 10000;

struct Round {
    int got = 0;
    qint64 lastMs = 0;
};

// Runs the rounds; start() begins a search, count() says how many answers are in.
int RunRounds(int rounds, const char* what, const std::function<void()>& start, const std::function<int()>& count) {
    std::vector<qint64> times;
    int worstLost = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        start();
        Round round;
        WaitUntil(
            [&] {
                const int n = count();
                if (n > round.got) {
                    round.got = n;
                    round.lastMs = clock.elapsed();
                }
                return n >= Modules;
            },
            RoundLimitMs);
        // Let stragglers and duplicates show before counting.
        WaitUntil([] { return false; }, 200);
        round.got = std::max(round.got, count());
        const int lost = Modules - std::min(round.got, Modules);
        worstLost = std::max(worstLost, lost);
        times.push_back(round.lastMs);
        std::printf("%s round %d: %d/%d listed, lost %d, last after %lld ms\n", what, r + 1, round.got, Modules,
                    lost, static_cast<long long>(round.lastMs));
    }
    std::sort(times.begin(), times.end());
    const qint64 median = times[times.size() / 2];
    std::printf("%s: median time to the last reply %lld ms; worst lost %d (target: 0 lost, under 1000 ms)\n",
                what, static_cast<long long>(median), worstLost);
    return worstLost == 0 && median < 1000 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool gui = false;
    bool broadcast = false;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "gui") == 0)
            gui = true;
        else if (std::strcmp(argv[i], "broadcast") == 0)
            broadcast = true;
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }

    if (!InPrivateNetns()) {
        std::fprintf(stderr, "bench-discovery: run it through bench/discovery/run (private namespace)\n");
        return 2;
    }
    NetnsLab lab;
    const QString moduleNet = broadcast ? "10.77.10" : "10.77.9";
    if (!lab.AddSegment("zcbench", "zcd", "10.77.9.1/24", moduleNet + ".2/24") ||
        !lab.Start("zcbench", BuiltProgram("zconfig-modsim"),
                   {"--count", QString::number(Modules), "--ip", moduleNet + ".10", "--reply",
                    broadcast ? "broadcast" : "unicast"},
                   "modsim: ready")) {
        std::fprintf(stderr, "bench-discovery: could not set up the veth pair and simulator\n");
        return 2;
    }
    const auto addresses = [] { return QStringList{"10.77.9.1"}; };

    if (!gui) {
        TUdpSvr svr;
        svr.SetAddressSource(addresses);
        int got = 0;
        svr.OnDevice = [&](const QString&, const QString&, const QString&, const QString&, int, int) { ++got; };
        return RunRounds(
            rounds, "endpoint",
            [&] {
                got = 0;
                svr.Search();
            },
            [&] { return got; });
    }

    QTemporaryDir dir;
    TFrm_Main win(dir.path());
    win.Endpoint().SetAddressSource(addresses);
    win.show();
    auto* search = win.findChild<QPushButton*>(QStringLiteral("btn_Search"));
    const int result = RunRounds(
        rounds, "window", [&] { search->click(); }, [&] { return win.DeviceList().RowCount(); });
    win.HexLog().Flush();
    std::printf("hex stream lines after the last round: %d\n", win.HexLog().LineCount());
    return result;
}
