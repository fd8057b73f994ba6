// The programs as scripts use them: zconfig-cli upgrade against zconfig-modsim
// loader processes behind veth pairs, with the dialog's status texts and the
// exit codes of the other commands; and the loader's usage mistakes.
#include "NetnsLab.h"
#include "UpgradeTestUtil.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

using namespace upgradetest;

// Bound on each run of a program and on each wait for the stored file.
constexpr int RunLimitMs = 30000;

class UpgradePrograms : public ::testing::Test {
protected:
    // Three segments with one loader each: A stores what it receives, B reports another firmware
    // identifier and retries every 100 ms, C acknowledges slowly. ready is true only if every step
    // succeeded; && stops at the first failure, so nothing after it runs.
    static void SetUpTestSuite() {
        if (!InPrivateNetns())
            return;
        dir = new QTemporaryDir;
        lab = new NetnsLab;
        const QString sim = BuiltProgram("zconfig-modsim");
        ready = dir->isValid() && lab->AddSegment("zcpgA", "zcpa", "10.77.61.1/24", "10.77.61.2/24") &&
                lab->AddSegment("zcpgB", "zcpb", "10.77.62.1/24", "10.77.62.2/24") &&
                lab->Start("zcpgA", sim,
                           {"loader", "--mac", LoaderMacText, "--ip", "10.77.61.2", "--firmware-id",
                            LoaderIdText, "--store", StoredPath()},
                           "modsim: loader ready") &&
                lab->Start("zcpgB", sim,
                           {"loader", "--mac", LoaderMacText, "--ip", "10.77.62.2", "--firmware-id",
                            LoaderIdText, "--report-id", "5A330001", "--relay", "0.0.1.0", "--retry", "100"},
                           "modsim: loader ready") &&
                lab->AddSegment("zcpgC", "zcpc", "10.77.63.1/24", "10.77.63.2/24") &&
                // Slow to acknowledge, so an upgrade is still under way when it is interrupted.
                lab->Start("zcpgC", sim,
                           {"loader", "--mac", LoaderMacText, "--ip", "10.77.63.2", "--firmware-id",
                            LoaderIdText, "--ack-delay", "30"},
                           "modsim: loader ready");
    }
    static void TearDownTestSuite() {
        delete lab;
        lab = nullptr;
        delete dir;
        dir = nullptr;
    }
    // Valid only once SetUpTestSuite has made dir.
    static QString StoredPath() { return dir->filePath(QStringLiteral("stored.bin")); }

    void SetUp() override {
        ZC_REQUIRE_PRIVATE_NETNS();
        // ready is false outside a private namespace, but the macro above skips first in that
        // case.
        if (!ready)
            GTEST_SKIP() << "could not build the veth namespaces and loaders here";
    }

    static NetnsLab* lab;
    static QTemporaryDir* dir;
    static bool ready;
};

NetnsLab* UpgradePrograms::lab = nullptr;
QTemporaryDir* UpgradePrograms::dir = nullptr;
bool UpgradePrograms::ready = false;

TEST_F(UpgradePrograms, TheCliUpgradesWithTheDialogsTextsAndExitsAsTheOtherCommandsDo) {
    // 100 full blocks and one of 17 bytes: the 101 blocks named in the summary line below.
    const QByteArray image = Image(100 * 512 + 17, 3);
    const QString firmware = dir->filePath(QStringLiteral("fw.bin"));
    ASSERT_TRUE(WriteFirmware(firmware, image));
    const QString tooShort = dir->filePath(QStringLiteral("short.bin"));
    // Two bytes, too few for a firmware identifier.
    ASSERT_TRUE(WriteFirmware(tooShort, QByteArray()));
    ASSERT_TRUE(QFile::resize(tooShort, 2));

    struct Row {
        const char* name;
        QStringList args;
        int exitCode;
        QStringList outLines; // each must appear as a whole line
        const char* errText;
    };
    const QString mac = QStringLiteral("02:5A:43:00:00:01");
    // Exit codes in the rows: 0 upgraded, 2 time-out with nobody answering, 4 another firmware
    // reported, 1 for a bad file, a bad MAC or no file, 5 when no local address shares the
    // client's segment.
    const Row rows[] = {
        {"upgraded",
         {"--ip", "10.77.61.2", "--mac", mac, firmware},
         0,
         {" Searching device...", " Find Device,Ready to upgrade...", " Upgrade progress...10%",
          " Upgrade progress...100%", " Upgrade successful.please restore factory default."},
         ""},
        {"nobody at the address",
         {"--ip", "10.77.61.9", "--mac", mac, "--loader-wait", "300", firmware},
         2,
         {" Searching device...", " Upgrade time out!"},
         ""},
        {"the module takes another firmware",
         {"--ip", "10.77.62.2", "--mac", mac, "--loader-wait", "600", firmware},
         4,
         {" Firmware does not match with hardware!", " Upgrade time out!"},
         ""},
        {"file without an identifier", {"--ip", "10.77.61.2", "--mac", mac, tooShort}, 1, {}, "too short"},
        {"MAC text too short", {"--ip", "10.77.61.2", "--mac", "025A43", firmware}, 1, {}, "MAC"},
        {"no local address on the segment",
         {"--ip", "10.77.99.2", "--mac", mac, firmware},
         5,
         {},
         "same network segment"},
        {"no file", {"--ip", "10.77.61.2", "--mac", mac}, 1, {}, "firmware file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removed before each row, so a successful row reads only the image written by this run.
        QFile::remove(StoredPath());
        const ProgramRun r = RunProgram(BuiltProgram("zconfig-cli"),
                                        QStringList{QStringLiteral("upgrade")} + row.args, RunLimitMs);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.outText().toStdString() << r.errText().toStdString();
        // Split into lines, so each expected text must match a whole line, not part of one.
        const QStringList lines = r.outText().split(QLatin1Char('\n'));
        for (const QString& line : row.outLines)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << " not in:\n"
                                              << r.outText().toStdString();
        EXPECT_TRUE(r.errText().contains(QLatin1String(row.errText))) << r.errText().toStdString();
        if (row.exitCode == 0) {
            // Nothing lost on the veth pair: 101 blocks sent once each.
            EXPECT_TRUE(
                r.outText().contains(QStringLiteral("blocks 101, sent 101, retransmissions 0, transfer ")))
                << r.outText().toStdString();
            ASSERT_TRUE(WaitUntil([] { return QFileInfo(StoredPath()).size() > 0; }, RunLimitMs));
            QFile stored(StoredPath());
            ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
            EXPECT_EQ(stored.readAll(), image);
        }
    }
}

TEST_F(UpgradePrograms, ABatchUpgradesOneModuleAfterTheOtherAndSummarisesEach) {
    const QByteArray image = Image(20 * 512, 5);
    const QString firmware = dir->filePath(QStringLiteral("fw-batch.bin"));
    ASSERT_TRUE(WriteFirmware(firmware, image));
    const QString list = dir->filePath(QStringLiteral("list.csv"));
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("IP;MAC\n10.77.61.9;02:5A:43:00:00:09\n10.77.61.2;") + LoaderMacText + "\n");
    f.close();
    QFile::remove(StoredPath());
    const ProgramRun r =
        RunProgram(BuiltProgram("zconfig-cli"),
                   {"upgrade", "--batch", list, "--loader-wait", "300", firmware}, RunLimitMs);
    // Exit 6 goes with a batch in which one module was not found and one was upgraded.
    EXPECT_EQ(r.exitCode, 6) << r.outText().toStdString() << r.errText().toStdString();
    const QStringList lines = r.outText().split(QLatin1Char('\n'));
    for (const char* line :
         {"1/2 02 5A 43 00 00 09 10.77.61.9: not found (its loader did not answer)",
          "2/2 02 5A 43 00 00 01 10.77.61.2: upgraded", "2 modules: 1 not found, 1 upgraded"})
        EXPECT_TRUE(lines.contains(QLatin1String(line))) << line << " not in:\n" << r.outText().toStdString();
    ASSERT_TRUE(WaitUntil([] { return QFileInfo(StoredPath()).size() > 0; }, RunLimitMs));
    QFile stored(StoredPath());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), image);

    // A list that names a module twice is refused before any module is woken.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The second list uses ',' and puts MAC first. The header is row 1, so the second listing of
    // the same MAC is row 3, column A, as the message says.
    f.write(QByteArray("MAC,IP\n") + LoaderMacText + ",10.77.61.2\n" + LoaderMacText + ",10.77.61.3\n");
    f.close();
    const ProgramRun twice =
        RunProgram(BuiltProgram("zconfig-cli"), {"upgrade", "--batch", list, firmware}, RunLimitMs);
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_TRUE(
        twice.errText().contains(QLatin1String("row 3, column A (MAC): 02 5A 43 00 00 01 is listed twice")))
        << twice.errText().toStdString();
}

TEST_F(UpgradePrograms, WithoutTheRightToBindPrivilegedPortsTheCliNamesThePortAndTheRemedy) {
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        GTEST_SKIP() << "setpriv is not installed";
    const QString firmware = dir->filePath(QStringLiteral("fw-cap.bin"));
    ASSERT_TRUE(WriteFirmware(firmware, Image(600)));
    // setpriv drops CAP_NET_BIND_SERVICE from the bounding set, so the CLI cannot bind its
    // privileged ports; it must exit 5, print the dialog's failure line, and name port 9 with the
    // EACCES text and the capability as remedy.
    const ProgramRun r = RunProgram(setpriv,
                                    {"--bounding-set", "-net_bind_service", BuiltProgram("zconfig-cli"),
                                     "upgrade", "--ip", "10.77.61.2", "--mac", LoaderMacText, firmware},
                                    RunLimitMs);
    EXPECT_EQ(r.exitCode, 5) << r.outText().toStdString() << r.errText().toStdString();
    EXPECT_TRUE(r.outText().split(QLatin1Char('\n')).contains(QStringLiteral(" Upgrade failed!")))
        << r.outText().toStdString();
    EXPECT_TRUE(
        r.errText().contains(QStringLiteral("port 9: ") + QString::fromLocal8Bit(std::strerror(EACCES))))
        << r.errText().toStdString();
    EXPECT_TRUE(r.errText().contains(QLatin1String("CAP_NET_BIND_SERVICE"))) << r.errText().toStdString();
}

// Ctrl+C stops the upgrade where it stands and names the last block the module acknowledged.
TEST_F(UpgradePrograms, AnInterruptedCliUpgradeNamesTheLastAcknowledgedBlock) {
    const QString firmware = dir->filePath(QStringLiteral("fw-slow.bin"));
    // 200 full blocks and one of 100 bytes: 201 blocks, with loader C acknowledging each after 30
    // ms, so the transfer is still running when interrupted.
    ASSERT_TRUE(WriteFirmware(firmware, Image(200 * 512 + 100, 5)));
    QProcess cli;
    cli.start(BuiltProgram("zconfig-cli"),
              {"upgrade", "--ip", "10.77.63.2", "--mac", LoaderMacText, firmware});
    ASSERT_TRUE(cli.waitForStarted(RunLimitMs));
    QString out;
    ASSERT_TRUE(WaitUntil(
        [&] {
            out += QString::fromLocal8Bit(cli.readAllStandardOutput());
            // The loop also ends if the CLI quits early; the next assertion then reports that with
            // the output.
            return out.contains(QLatin1String("progress...20%")) || cli.state() == QProcess::NotRunning;
        },
        RunLimitMs));
    ASSERT_EQ(cli.state(), QProcess::Running) << out.toStdString();
    ::kill(pid_t(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(RunLimitMs));
    out += QString::fromLocal8Bit(cli.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 130) << err.toStdString();

    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("the last block acknowledged was block (\\d+) of 201")).match(err);
    ASSERT_TRUE(said.hasMatch()) << err.toStdString();
    const int acknowledged = said.captured(1).toInt();
    // 201 / 5 - 2 = 38: 20% shows near block 40, less two for rounding and output that was not yet
    // read.
    EXPECT_GE(acknowledged, 201 / 5 - 2);
    EXPECT_LT(acknowledged, 201);
    // With nothing lost, the block after it is the one that was outstanding.
    EXPECT_TRUE(out.contains(QStringLiteral("blocks 201, sent %1, retransmissions 0").arg(acknowledged + 1)))
        << out.toStdString();
    EXPECT_FALSE(out.contains(QLatin1String("successful"))) << out.toStdString();
}

TEST(UpgradeLoaderProgram, UsageMistakesExitWithStatus2AndNameTheOption) {
    struct Row {
        QStringList args;
        const char* message;
    };
    const QStringList base = {"loader", "--mac", LoaderMacText, "--ip", "127.0.0.2"};
    // Each row makes one mistake: the identifier missing, too short or with non-hex text, a bad
    // --drop-ack, a negative delay, a relay with three fields, a MAC that is too short, an unknown
    // option.
    const Row rows[] = {
        {base, "--firmware-id"},
        {base + QStringList{"--firmware-id", "5A32"}, "--firmware-id"},
        {base + QStringList{"--firmware-id", LoaderIdText, "--report-id", "XYZXYZXY"}, "--report-id"},
        {base + QStringList{"--firmware-id", LoaderIdText, "--drop-ack", "3:0"}, "--drop-ack"},
        {base + QStringList{"--firmware-id", LoaderIdText, "--ack-delay", "-5"}, "--ack-delay"},
        {base + QStringList{"--firmware-id", LoaderIdText, "--relay", "1.2.3"}, "--relay"},
        {{"loader", "--mac", "02 5A 43", "--ip", "127.0.0.2", "--firmware-id", LoaderIdText}, "--mac"},
        {base + QStringList{"--firmware-id", LoaderIdText, "--frobnicate", "1"}, "--frobnicate"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.join(QLatin1Char(' ')).toStdString());
        const ProgramRun r = RunProgram(BuiltProgram("zconfig-modsim"), row.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.errText().contains(QLatin1String(row.message))) << r.errText().toStdString();
    }
    // help exits 0 and names the loader command.
    const ProgramRun help = RunProgram(BuiltProgram("zconfig-modsim"), {"help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.outText().contains(QLatin1String("loader"))) << help.outText().toStdString();
}

} // namespace
