// The two programs on the serial path as scripts use them: the simulator
// announces its device and answers, and "zconfig-cli serial" reads and sets
// over it, refusing bad input before anything reaches the line.
#include "NetnsLab.h"
#include "ParamBlocks.h"
#include "SerialModuleSimulator.h"
#include "SerialPorts.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Exit codes of "zconfig-cli serial" as the tests below expect them: success, bad arguments, a
// module that stays silent, a reply refused as the wrong model, and a port that cannot be opened.
constexpr int ExitOk = 0;
constexpr int ExitUsage = 1;
constexpr int ExitNoAnswer = 2;
constexpr int ExitRefused = 4;
constexpr int ExitPortUnavailable = 5;
// The simulator reports a bad argument with its own code, which differs from the CLI's usage code.
constexpr int ModsimExitUsage = 2;
// Time limit in milliseconds handed to RunProgram for each CLI run.
constexpr int RunMs = 15000;

// Every run goes through the "serial" subcommand of the built CLI, so rows give only the words
// after it.
ProgramRun RunCli(const QStringList& args) {
    return RunProgram(BuiltProgram("zconfig-cli"), QStringList{"serial"} + args, RunMs);
}

TEST(SerialPrograms, ModsimAnnouncesItsDeviceTheCliReadsItAndSigtermEndsIt) {
    QProcess sim;
    sim.start(BuiltProgram("zconfig-modsim"), {"serial", "--model", "z1", "--read-requests", "both"});
    ASSERT_TRUE(sim.waitForStarted(5000));
    QByteArray out;
    // The simulator's first line names the pseudo-terminal it serves; the device path is whatever
    // follows this prefix, up to the newline.
    const QByteArray ready = "modsim: serial ready on ";
    QDeadlineTimer deadline(10000);
    // Polls in 50 ms steps until a whole line has arrived, ten seconds have passed or the
    // simulator has quit, so a simulator that dies early fails the assertion below instead of
    // hanging the test.
    while (!out.contains('\n') && !deadline.hasExpired() && sim.state() == QProcess::Running) {
        sim.waitForReadyRead(50);
        out += sim.readAllStandardOutput();
    }
    ASSERT_TRUE(out.startsWith(ready)) << out.constData();
    const QString device = QString::fromLocal8Bit(out.mid(ready.size()).trimmed());
    EXPECT_TRUE(device.startsWith("/dev/pts/")) << device.toStdString();

    // With --json the output holds the model and a "z1" object of decoded fields.
    const ProgramRun read = RunCli({"read", device, "--json"});
    ASSERT_EQ(read.exitCode, ExitOk) << read.err.constData();
    // The model comes back upper-case in the JSON, although the simulator was started with "z1".
    EXPECT_EQ(QJsonDocument::fromJson(read.out).object().value("model").toString(), "Z1");
    const QJsonObject z1 = QJsonDocument::fromJson(read.out).object().value("z1").toObject();
    EXPECT_EQ(z1.value("ModuleIP").toString(), "192.168.0.7");
    EXPECT_EQ(z1.value("BaudRate").toInt(), 115200);
    EXPECT_EQ(z1.value("DataBits").toInt(), 8);

    // terminate() sends SIGTERM; the simulator must treat it as a normal end with exit code 0.
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);

    // An unknown model is a usage error whose stderr names the offending option.
    QProcess bad;
    bad.start(BuiltProgram("zconfig-modsim"), {"serial", "--model", "z9"});
    ASSERT_TRUE(bad.waitForFinished(5000));
    EXPECT_EQ(bad.exitCode(), ModsimExitUsage);
    EXPECT_TRUE(bad.readAllStandardError().contains("--model"));
}

// Without --model the reply tells the model, whichever read request the module answers.
TEST(SerialPrograms, TheCliReadTakesWhicheverModuleAnswersAndSaysWhichItIs) {
    struct Row {
        const char* name;
        int model;
        bool answersZ2Request;
        const char* printed;
    };
    const Row rows[] = {
        {"Z2", ModelZ2, false, "module Z2 on "},
        {"Z1 answering only 55 BC", ModelZ1, false, "module Z1 on "},
        {"Z1 answering 55 BD too", ModelZ1, true, "module Z1 on "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SerialModuleSimulator sim(row.model);
        sim.SetAnswersZ2Request(row.answersZ2Request);
        ASSERT_TRUE(sim.Start());
        const ProgramRun read = RunCli({"read", sim.DevicePath()});
        ASSERT_EQ(read.exitCode, ExitOk) << read.err.constData();
        EXPECT_TRUE(read.out.startsWith(row.printed)) << read.out.constData();
        EXPECT_TRUE(read.out.contains(row.model == ModelZ2 ? "[base]" : "[z1]")) << read.out.constData();
        // Without --model the CLI asks with the Z2 request 55 BD first, whichever module is on the
        // line.
        EXPECT_EQ(sim.Frames().front().Bytes, QByteArray("\x55\xBD"));
    }

    // Asked as a Z2 only, a Z1's reply to 55 BD is named, not taken for a Z2.
    SerialModuleSimulator z1(ModelZ1);
    z1.SetAnswersZ2Request(true);
    ASSERT_TRUE(z1.Start());
    // With --model z2, the Z1 reply to 55 BD is reported and refused rather than decoded as Z2
    // pages.
    const ProgramRun wrong = RunCli({"read", z1.DevicePath(), "--model", "z2"});
    EXPECT_EQ(wrong.exitCode, ExitRefused);
    EXPECT_TRUE(wrong.err.contains("answered with the Z1/Z3 reply")) << wrong.err.constData();
}

TEST(SerialPrograms, TheCliListsThePortsTheWindowOffers) {
    const ProgramRun list = RunCli({"list"});
    ASSERT_EQ(list.exitCode, ExitOk) << list.err.constData();
    QString expected;
    // The expected output is ListSerialPorts() one per line, so the CLI and the window offer the
    // same list.
    for (const QString& port : ListSerialPorts())
        expected += port + "\n";
    EXPECT_EQ(QString::fromLocal8Bit(list.out), expected);
    EXPECT_TRUE(list.err.isEmpty());
}

TEST(SerialPrograms, TheCliSetWritesOnlyTheKeysGiven) {
    struct Row {
        const char* name;
        int model;
        bool answersZ2Request;
        QStringList args;
    };
    const Row rows[] = {
        {"Z2", ModelZ2, false, {"ModName=cli-set", "LocalPort=4100", "RegType=3"}},
        {"Z1 named", ModelZ1, false, {"--model", "z1", "ModuleIP=10.1.2.3", "ID=258", "Parity=3"}},
        {"Z1 answering only 55 BC", ModelZ1, false, {"ModuleIP=10.1.2.3", "ID=258", "Parity=3"}},
        {"Z1 answering 55 BD too", ModelZ1, true, {"ModuleIP=10.1.2.3", "ID=258", "Parity=3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SerialModuleSimulator sim(row.model);
        sim.SetAnswersZ2Request(row.answersZ2Request);
        ASSERT_TRUE(sim.Start());
        // Both images are kept so each row can check that the other model's block, and every field
        // not given, stay as they were.
        const auto z2Before = sim.Z2Image();
        const auto z1Before = sim.Z1Block();
        const ProgramRun set = RunCli(QStringList{"set", sim.DevicePath()} + row.args);
        ASSERT_EQ(set.exitCode, ExitOk) << set.err.constData();
        EXPECT_TRUE(set.out.contains("setup success"));
        // All keys given go out in a single set operation.
        EXPECT_EQ(sim.SetCount(), 1);
        if (row.model == ModelZ2) {
            const auto image = sim.Z2Image();
            const TBaseParam b = DecodeBaseParam(image.data(), ModelZ2);
            const TPortParam p = DecodePortParam(image.data() + BaseBlockLen, ModelZ2);
            EXPECT_EQ(b.ModName, "cli-set");
            EXPECT_EQ(p.LocalPort, 4100);
            // The row gives RegType=3 and no CloudEnable, yet the decoded port block is expected
            // to carry CloudEnable 1.
            EXPECT_EQ(p.CloudEnable, 1);
            // A key not given keeps the value the module already had.
            EXPECT_EQ(b.StaticIP, DecodeBaseParam(z2Before.data(), ModelZ2).StaticIP);
            EXPECT_EQ(sim.Z1Block(), z1Before);
        } else {
            const TZ1Fields f = DecodeZ1Block(sim.Z1Block().data());
            EXPECT_EQ(f.ModuleIP, "10.1.2.3");
            EXPECT_EQ(f.ID, "258");
            // Parity=3 on the command line is expected back as ParityIndex 2 in the decoded block.
            EXPECT_EQ(f.ParityIndex, 2);
            EXPECT_EQ(f.Gateway, DecodeZ1Block(z1Before.data()).Gateway);
            EXPECT_EQ(sim.Z2Image(), z2Before);
        }
    }
}

TEST(SerialPrograms, TheCliRefusesBadInputBeforeAnythingReachesTheLine) {
    SerialModuleSimulator sim(ModelZ2);
    ASSERT_TRUE(sim.Start());
    struct Row {
        QStringList args;
        const char* message;
    };
    // Each row is an invalid argument list and a fragment its stderr must contain; every row must
    // end as a usage error.
    const Row rows[] = {
        {{"Foo=1"}, "unknown key Foo"},
        {{"StaticIP=1.2.3"}, "StaticIP=1.2.3"},
        {{"LocalPort=70000"}, "LocalPort=70000"},
        {{"ModName=a-name-longer-than-16"}, "ModName"},
        {{"CloudEnable=1"}, "RegType"},
        {{"TCPStyle=2"}, "not written by the serial set"},
        {{"FuncFlags=1"}, "FuncFlags"},
        {{"ModName=a", "ModName=b"}, "given twice"},
        {{"--model", "z1", "StaticIP=10.0.0.1"}, "StaticIP is not a setting of a Z1 module"},
        {{"Colour=blue"}, "unknown key Colour"},
        {{"DeIP=10.0.0"}, "DeIP=10.0.0"},
        {{"--baud", "fast", "ModName=a"}, "--baud"},
        {{}, "at least one KEY=VALUE"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.join(' ').toStdString());
        const ProgramRun o = RunCli(QStringList{"set", sim.DevicePath()} + row.args);
        EXPECT_EQ(o.exitCode, ExitUsage);
        EXPECT_TRUE(o.err.contains(row.message)) << o.err.constData();
    }
    // Checked once after all rows: no row may have put a single frame on the line.
    EXPECT_EQ(sim.FrameCount(), 0);
}

TEST(SerialPrograms, TheCliTellsAPortItCannotOpenFromAModuleThatDoesNotAnswer) {
    // A path that does not exist fails at the open, before any request, with its own exit code.
    const ProgramRun missing = RunCli({"read", "/dev/zc-no-such-port"});
    EXPECT_EQ(missing.exitCode, ExitPortUnavailable);
    EXPECT_TRUE(missing.err.contains("Error opening serial port")) << missing.err.constData();

    // A Z1 module does not answer the Z2 read request.
    SerialModuleSimulator sim(ModelZ1);
    ASSERT_TRUE(sim.Start());
    // A Z1 simulator ignores 55 BD; with --model z2 the CLI does not go on to 55 BC and reports
    // that no reply came.
    const ProgramRun silent = RunCli({"read", sim.DevicePath(), "--model", "z2"});
    EXPECT_EQ(silent.exitCode, ExitNoAnswer);
    EXPECT_TRUE(silent.err.contains("no reply")) << silent.err.constData();
}

} // namespace
