// zconfig-cli set and batch interrupted with real signals while it writes a simulated
// module behind a veth pair: the first signal lets the write sequence end, so
// the module gets every step; a second one stops it at once and names the
// steps that went out. Both exit with 128 and the signal's number.
#include "NetnsLab.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

const QString Mac = QStringLiteral("02 5A 43 00 07 01");
constexpr int LimitMs = 20000;

class CliInterrupt : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!InPrivateNetns())
            return;
        lab = new NetnsLab;
        if (!lab->AddSegment("zcsig", "zcg", "10.77.71.1/24", "10.77.71.2/24"))
            return;
        // Its log of the commands it handled shows what reached the module.
        sim = lab->Start(
            "zcsig", BuiltProgram("zconfig-modsim"),
            {"--mac", Mac, "--ip", "10.77.71.2", "--version", "4017", "--name", "SigSim", "--verbose"},
            "modsim: ready", LimitMs, QProcess::SeparateChannels);
        ready = sim != nullptr;
    }
    static void TearDownTestSuite() {
        delete lab; // ends the simulator too
        lab = nullptr;
        sim = nullptr;
    }

    void SetUp() override {
        ZC_REQUIRE_PRIVATE_NETNS();
        if (!ready)
            GTEST_SKIP() << "could not build the veth namespace and the simulator here";
        SimLog(300); // forget what earlier tests left
        simLog.clear();
    }

    // What the simulator logged since the test began; its lines come through the event loop.
    static QString SimLog(int settleMs = 0) {
        WaitUntil([] { return false; }, settleMs);
        simLog += QString::fromLocal8Bit(sim->readAllStandardError());
        return simLog;
    }

    // Starts a set and returns once the module has taken its first step.
    std::unique_ptr<QProcess> StartSet(const QString& name) {
        auto cli = std::make_unique<QProcess>();
        cli->start(BuiltProgram("zconfig-cli"), {"set", Mac, "ModName=" + name});
        EXPECT_TRUE(cli->waitForStarted(LimitMs));
        EXPECT_TRUE(WaitUntil(
            [&] { return SimLog().contains("write base to") || cli->state() == QProcess::NotRunning; },
            LimitMs))
            << SimLog().toStdString();
        return cli;
    }

    static QString ModName() {
        QProcess read;
        read.start(BuiltProgram("zconfig-cli"), {"read", Mac, "--json"});
        if (!read.waitForFinished(LimitMs))
            return QString();
        return QJsonDocument::fromJson(read.readAllStandardOutput())
            .object()["base"]
            .toObject()["ModName"]
            .toString();
    }

    static inline NetnsLab* lab = nullptr;
    static inline QProcess* sim = nullptr;
    static inline bool ready = false;
    static inline QString simLog;
};

TEST_F(CliInterrupt, TheFirstSignalLetsTheWriteSequenceEnd) {
    const struct {
        const char* name;
        int signal;
        int exitCode;
    } rows[] = {{"SIGINT", SIGINT, 130}, {"SIGTERM", SIGTERM, 143}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SimLog(300);
        simLog.clear();
        auto cli = StartSet(QString::fromLatin1(row.name));
        ASSERT_EQ(cli->state(), QProcess::Running) << cli->readAllStandardError().toStdString();
        ::kill(pid_t(cli->processId()), row.signal);
        ASSERT_TRUE(cli->waitForFinished(LimitMs));
        const QString err = QString::fromLocal8Bit(cli->readAllStandardError());
        EXPECT_EQ(cli->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli->exitCode(), row.exitCode) << err.toStdString();
        EXPECT_TRUE(
            err.contains("interrupted; the write sequence to module " + Mac +
                         " ended first: 4 of 4 steps sent (base, port, heartbeat/registration, restart)"))
            << err.toStdString();
        // Every step reached the module, in order, and the new name stuck.
        const QString log = SimLog(300);
        int at = 0;
        for (const char* step : {"write base", "write port", "write heartbeat/registration", "restart"}) {
            const int found = int(log.indexOf(QLatin1String(step), at));
            EXPECT_GE(found, at) << step << " missing from:\n" << log.toStdString();
            at = std::max(at, found);
        }
        EXPECT_EQ(ModName(), QString::fromLatin1(row.name));
    }
}

TEST_F(CliInterrupt, ASecondSignalStopsAtOnceAndNamesTheStepsSent) {
    auto cli = StartSet(QStringLiteral("Half"));
    ASSERT_EQ(cli->state(), QProcess::Running);
    // Both within the pause after the base block.
    ::kill(pid_t(cli->processId()), SIGINT);
    WaitUntil([] { return false; }, 30);
    ::kill(pid_t(cli->processId()), SIGINT);
    ASSERT_TRUE(cli->waitForFinished(LimitMs));
    const QString err = QString::fromLocal8Bit(cli->readAllStandardError());
    EXPECT_EQ(cli->exitCode(), 130) << err.toStdString();
    EXPECT_TRUE(err.contains("stopped at once by a second interrupt: 1 of 4 steps sent (base)"))
        << err.toStdString();
    EXPECT_TRUE(err.contains("module " + Mac + " may hold part of the new settings")) << err.toStdString();
    // Nothing follows the base block.
    const QString log = SimLog(1500);
    EXPECT_TRUE(log.contains("write base")) << log.toStdString();
    for (const char* step : {"write port", "write heartbeat/registration", "restart"})
        EXPECT_FALSE(log.contains(QLatin1String(step))) << step << " reached the module:\n"
                                                        << log.toStdString();
}

// A batch interrupted while it writes: the module under way ends its
// sequence, the rows after it are not started, and the summary says so.
class BatchInterrupt : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!InPrivateNetns())
            return;
        lab = new NetnsLab;
        if (!lab->AddSegment("zcsigb", "zcgb", "10.77.72.1/24", "10.77.72.2/24"))
            return;
        // Three modules behind one address, so a batch writes them one after another;
        // its log of the commands it handled shows what reached which.
        sim = lab->Start("zcsigb", BuiltProgram("zconfig-modsim"),
                         {"--count", "3", "--mac", "02 5A 43 00 08 01", "--ip", "10.77.72.2", "--version",
                          "4016", "--verbose"},
                         "modsim: ready", LimitMs, QProcess::SeparateChannels);
        ready = sim != nullptr;
    }
    static void TearDownTestSuite() {
        delete lab; // ends the simulator too
        lab = nullptr;
        sim = nullptr;
    }
    void SetUp() override {
        ZC_REQUIRE_PRIVATE_NETNS();
        if (!ready)
            GTEST_SKIP() << "could not build the veth namespace and the simulator here";
    }

    static inline NetnsLab* lab = nullptr;
    static inline QProcess* sim = nullptr;
    static inline bool ready = false;
};

TEST_F(BatchInterrupt, TheModuleUnderWayEndsItsSequenceAndTheRestAreNotStarted) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile plan(dir.filePath("plan.csv"));
    ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
    plan.write("MAC,ModName\n025A43000801,Cut-1\n025A43000802,Cut-2\n025A43000803,Cut-3\n");
    plan.close();

    QString log;
    QProcess cli;
    cli.start(BuiltProgram("zconfig-cli"), {"batch", plan.fileName(), "--parallel", "1"});
    ASSERT_TRUE(cli.waitForStarted(LimitMs));
    ASSERT_TRUE(WaitUntil(
        [&] {
            log += QString::fromLocal8Bit(sim->readAllStandardError());
            return log.contains("write base to 02 5A 43 00 08 01") || cli.state() == QProcess::NotRunning;
        },
        LimitMs));
    ASSERT_EQ(cli.state(), QProcess::Running);
    ::kill(pid_t(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(LimitMs));
    const QString out = QString::fromLocal8Bit(cli.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
    EXPECT_EQ(cli.exitCode(), 130) << err.toStdString();
    EXPECT_TRUE(err.contains("interrupted")) << err.toStdString();
    EXPECT_TRUE(out.contains("not started: interrupted")) << out.toStdString();

    WaitUntil([] { return false; }, 300);
    log += QString::fromLocal8Bit(sim->readAllStandardError());
    EXPECT_TRUE(log.contains("restart to 02 5A 43 00 08 01")) << log.toStdString();
    for (const char* other : {"02 5A 43 00 08 02", "02 5A 43 00 08 03"})
        EXPECT_FALSE(log.contains(QStringLiteral("write base to ") + QLatin1String(other)))
            << log.toStdString();
}

} // namespace
