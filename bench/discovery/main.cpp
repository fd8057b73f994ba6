// Discovery benchmark: one search answered by 1000 simulated modules behind a
// veth pair; reports the time from the search to the last decoded reply and
// how many replies were lost. Target: 0 lost, under 1 s.
#include "NetnsLab.h"
#include "UdpSvr.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    constexpr int Modules = 1000;
    constexpr int RoundLimitMs = 5000;

    if (!InPrivateNetns()) {
        std::fprintf(stderr, "bench-discovery: run it through bench/discovery/run (private namespace)\n");
        return 2;
    }
    NetnsLab lab;
    if (!lab.AddSegment("zcbench", "zcd", "10.77.9.1/24", "10.77.9.2/24") ||
        !lab.Start("zcbench", BuiltProgram("zconfig-modsim"),
                   {"--count", QString::number(Modules), "--ip", "10.77.9.10"}, "modsim: ready")) {
        std::fprintf(stderr, "bench-discovery: could not set up the veth pair and simulator\n");
        return 2;
    }

    TUdpSvr svr;
    svr.SetAddressSource([] { return QStringList{"10.77.9.1"}; });
    int got = 0;
    qint64 lastMs = 0;
    QElapsedTimer clock;
    svr.OnDevice = [&](const QString&, const QString&, const QString&, const QString&, int, int) {
        ++got;
        lastMs = clock.elapsed();
    };

    std::vector<qint64> times;
    int worstLost = 0;
    for (int r = 0; r < rounds; ++r) {
        got = 0;
        lastMs = 0;
        clock.start();
        svr.Search();
        WaitUntil([&] { return got >= Modules; }, RoundLimitMs);
        // Let stragglers and duplicates show before counting.
        WaitUntil([] { return false; }, 200);
        const int lost = Modules - std::min(got, Modules);
        worstLost = std::max(worstLost, lost);
        times.push_back(lastMs);
        std::printf("round %d: %d/%d replies, lost %d, last reply after %lld ms\n", r + 1, got, Modules, lost,
                    static_cast<long long>(lastMs));
    }
    std::sort(times.begin(), times.end());
    std::printf("median time to last reply: %lld ms; worst lost: %d (target: 0 lost, under 1000 ms)\n",
                static_cast<long long>(times[times.size() / 2]), worstLost);
    return worstLost == 0 && times[times.size() / 2] < 1000 ? 0 : 1;
}
