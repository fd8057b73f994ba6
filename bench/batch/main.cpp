// Fleet benchmark: a plan giving each of 200 simulated modules a new address
// and name, run with batch --parallel 8 --verify, against the sequential
// bound: 200 times the same run for one module. Every module answers from its
// own address, as real ones do, so none has to wait for another.
// Target: 0 failures, every module verified, at most a sixth of the bound.
//   bench-batch [PARALLEL] [MODULES]
#include "NetnsLab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int DefaultModules = 200;
constexpr int DefaultParallel = 8;
constexpr int SingleRounds = 3;
constexpr int RunLimitMs = 600000;
const QString Ns = "zcbatch";
// The simulator numbers its modules from here; the plan moves them to the next /24 up.
constexpr int FirstHost = 10;

QString OldIp(int i) {
    return QStringLiteral("10.77.1.%1").arg(FirstHost + i);
}
QString NewIp(int i, int round = 0) {
    return QStringLiteral("10.77.%1.%2").arg(2 + round).arg(FirstHost + i);
}
QString Mac(int i) {
    return QStringLiteral("02:5A:43:00:%1:%2")
        .arg((i + 1) >> 8, 2, 16, QLatin1Char('0'))
        .arg((i + 1) & 0xFF, 2, 16, QLatin1Char('0'));
}

struct Result {
    qint64 ms = -1;
    int exitCode = -1;
    QJsonObject doc;
};

Result Batch(const QString& plan, int parallel) {
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    p.start(BuiltProgram("zconfig-cli"),
            {"batch", plan, "--parallel", QString::number(parallel), "--verify", "--json"});
    Result r;
    if (!p.waitForFinished(RunLimitMs)) {
        p.kill();
        p.waitForFinished(2000);
        return r;
    }
    r.ms = clock.elapsed();
    r.exitCode = p.exitCode();
    r.doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    return r;
}

void Count(const QJsonObject& doc, int& written, int& verified, int& failed) {
    written = verified = failed = 0;
    for (const QJsonValue& v : doc["modules"].toArray()) {
        const QJsonObject m = v.toObject();
        written += m["outcome"].toString() == "written" ? 1 : 0;
        verified += m["verified"].toBool() ? 1 : 0;
        failed += m["outcome"].toString() == "written" || m["outcome"].toString() == "unchanged" ? 0 : 1;
    }
}

bool WritePlan(const QString& path, const std::vector<int>& modules, int round) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write("MAC,StaticIP,ModName\n");
    for (int i : modules)
        f.write(
            QStringLiteral("%1,%2,Line-%3-%4\n").arg(Mac(i), NewIp(i, round)).arg(i + 1).arg(round).toUtf8());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int parallel = argc > 1 ? std::max(1, std::atoi(argv[1])) : DefaultParallel;
    const int modules = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 240) : DefaultModules;
    if (!InPrivateNetns()) {
        std::fprintf(stderr, "bench-batch: run it through bench/batch/run (private namespace)\n");
        return 2;
    }
    // One more module than the fleet, for timing a single module's run.
    const int single = modules;
    NetnsLab lab;
    QTemporaryDir dir;
    bool ready = lab.AddSegment(Ns, "zcbt", "10.77.0.1/16", "10.77.0.2/16");
    // Each module's old and new addresses live on the simulator's interface, so it can answer from them.
    QFile batch(dir.filePath("addresses"));
    ready = ready && batch.open(QIODevice::WriteOnly);
    for (int i = 0; ready && i <= modules; ++i)
        for (const QString& a : {OldIp(i), NewIp(i, 0), NewIp(i, 1), NewIp(i, 2), NewIp(i, 3)})
            batch.write(QStringLiteral("addr add %1/16 dev eth0\n").arg(a).toUtf8());
    batch.close();
    ready = ready && RunCommand("ip", {"-n", Ns, "-batch", batch.fileName()}, 60000) &&
            lab.Start(Ns, BuiltProgram("zconfig-modsim"),
                      {"--count", QString::number(modules + 1), "--mac", Mac(0), "--ip", OldIp(0),
                       "--reply-from", "module"},
                      "modsim: ready");
    if (!ready) {
        std::fprintf(stderr, "bench-batch: could not set up the veth pair, addresses and simulator\n");
        return 2;
    }

    // One module's run, a few times (its address moves each time), the median taken.
    std::vector<qint64> singles;
    for (int round = 0; round < SingleRounds; ++round) {
        const QString plan = dir.filePath(QStringLiteral("single%1.csv").arg(round));
        WritePlan(plan, {single}, round + 1);
        const Result r = Batch(plan, 1);
        int written = 0, verified = 0, failed = 0;
        Count(r.doc, written, verified, failed);
        std::printf("one module, round %d: %lld ms, exit %d, verified %d\n", round + 1,
                    static_cast<long long>(r.ms), r.exitCode, verified);
        if (r.exitCode != 0 || verified != 1)
            return 1;
        singles.push_back(r.ms);
    }
    std::sort(singles.begin(), singles.end());
    const qint64 one = singles[singles.size() / 2];
    const qint64 bound = one * modules;

    std::vector<int> fleet(static_cast<size_t>(modules));
    for (int i = 0; i < modules; ++i)
        fleet[size_t(i)] = i;
    const QString plan = dir.filePath("fleet.csv");
    WritePlan(plan, fleet, 0);
    const Result r = Batch(plan, parallel);
    int written = 0, verified = 0, failed = 0;
    Count(r.doc, written, verified, failed);
    const double share = r.ms > 0 ? double(bound) / double(r.ms) : 0.0;
    std::printf("fleet of %d, --parallel %d: %lld ms, exit %d; written %d, verified %d, failures %d\n",
                modules, parallel, static_cast<long long>(r.ms), r.exitCode, written, verified, failed);
    std::printf("sequential bound: %d x %lld ms = %lld ms; the fleet run took 1/%.1f of it "
                "(target: at most 1/6, 0 failures, all verified)\n",
                modules, static_cast<long long>(one), static_cast<long long>(bound), share);
    return r.exitCode == 0 && failed == 0 && verified == modules && share >= 6.0 ? 0 : 1;
}
