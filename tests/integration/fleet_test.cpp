// Profiles and plans against simulated modules behind veth pairs: apply and
// batch write only what differs, attribute replies by sender, let modules
// that share an address take turns, and report modules that vanish or do not
// keep what they were given. Every main path runs with unicast replies from
// each module's own address and with broadcast replies from a shared one.
#include "NetnsLab.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// StartMs bounds simulator start-up and stop; RunLimitMs bounds each CLI run.
constexpr int StartMs = 10000;
constexpr int RunLimitMs = 60000;

// A simulator whose log of handled commands the test reads.
struct Sim {
    std::unique_ptr<QProcess> proc;
    QString log;

    // Runs the simulator inside the namespace with --verbose and succeeds once "modsim: ready"
    // appears within StartMs. `out` accumulates across polls because the banner may arrive in
    // pieces.
    bool Start(const QString& ns, const QStringList& args) {
        proc = std::make_unique<QProcess>();
        proc->start("ip", QStringList{"netns", "exec", ns, BuiltProgram("zconfig-modsim")} + args +
                              QStringList{"--verbose"});
        QByteArray out;
        return proc->waitForStarted(StartMs) && WaitUntil(
                                                    [&] {
                                                        out += proc->readAllStandardOutput();
                                                        return out.contains("modsim: ready");
                                                    },
                                                    StartMs);
    }
    // Write commands handled since the last call.
    int NewWrites() {
        // Waits 100 ms, then consumes all stderr since the last call. Each call resets the count,
        // so tests call it to discard writes they do not want counted.
        WaitUntil([] { return false; }, 100);
        const QString fresh = QString::fromLocal8Bit(proc->readAllStandardError());
        log += fresh;
        return int(fresh.count(QLatin1String("  write ")));
    }
    // Asks the simulator to stop, kills it if it has not exited within StartMs, then waits again.
    // A Sim that was never started has no process and is skipped.
    ~Sim() {
        if (proc) {
            proc->terminate();
            if (!proc->waitForFinished(StartMs))
                proc->kill();
            proc->waitForFinished(StartMs);
        }
    }
};

// One segment of the lab: its namespace, the PC's side and the simulated modules.
struct Segment {
    const char* ns;
    const char* pcAddr;
    const char* simAddr;
    // These addresses are added to the simulator's eth0 by BuildLab; the batch test moves the Own
    // modules to .20 and .21.
    QStringList moduleAddrs; // held by the simulator's interface, to answer from
    QStringList simArgs;
    // MACs in the spaced form that the CLI prints and accepts; Mac(i) indexes this list.
    QStringList macs;
};

// Two Z2 modules and one Z3, each answering from an address of its own.
const Segment OwnAddresses{"zcfo",
                           "10.77.31.1/24",
                           "10.77.31.2/24",
                           {"10.77.31.10", "10.77.31.11", "10.77.31.12", "10.77.31.20", "10.77.31.21"},
                           {"--module", "z2:4017:Own-1", "--module", "z2:4017:Own-2", "--module",
                            "z3:3021:Own-3", "--mac", "02:5A:43:31:00:01", "--ip", "10.77.31.10",
                            "--reply-from", "module"},
                           {"02 5A 43 31 00 01", "02 5A 43 31 00 02", "02 5A 43 31 00 03"}};
// Fresh modules on a foreign subnet, all at one address, answering by broadcast.
const Segment SharedAddress{"zcfs",
                            "10.77.33.1/24",
                            "10.77.34.2/24",
                            {},
                            {"--module", "z2:4017:Sh-1", "--module", "z2:4017:Sh-2", "--module",
                             "z3:3021:Sh-3", "--mac", "02:5A:43:33:00:01", "--ip", "10.77.34.2", "--reply",
                             "broadcast"},
                            {"02 5A 43 33 00 01", "02 5A 43 33 00 02", "02 5A 43 33 00 03"}};

// Shared by every test and built once on first use. `labReady` stays false after any failed step,
// so every later test skips.
NetnsLab* lab = nullptr;
QTemporaryDir* dir = nullptr;
std::map<std::string, Sim*> sims;
bool labReady = false;

void BuildLab() {
    // Returns at once if the lab exists or the process is outside a private namespace; in the
    // second case `lab` stays null and `labReady` false.
    if (lab || !InPrivateNetns())
        return;
    lab = new NetnsLab;
    dir = new QTemporaryDir;
    labReady = dir->isValid();
    for (const Segment* s : {&OwnAddresses, &SharedAddress}) {
        // `&&` stops running commands after the first failure, while each Sim is still created and
        // registered so TearDown deletes it.
        labReady = labReady && lab->AddSegment(s->ns, s->ns, s->pcAddr, s->simAddr);
        for (const QString& a : s->moduleAddrs)
            labReady = labReady && RunCommand("ip", {"-n", s->ns, "addr", "add", a + "/24", "dev", "eth0"});
        auto* sim = new Sim;
        sims[s->ns] = sim;
        labReady = labReady && sim->Start(s->ns, s->simArgs);
    }
    // One module vanishes after its read, another acknowledges writes and keeps its blocks.
    labReady = labReady && lab->AddSegment("zcff", "zcff", "10.77.35.1/24", "10.77.35.2/24");
    // Three modules: the second disappears after its read and the third acknowledges writes but
    // keeps its old blocks.
    auto* faulty = new Sim;
    sims["zcff"] = faulty;
    labReady = labReady && faulty->Start("zcff", {"--count", "3", "--mac", "02:5A:43:35:00:01", "--ip",
                                                  "10.77.35.10", "--fault", "vanish=02:5A:43:35:00:02",
                                                  "--fault", "ignore-writes=02:5A:43:35:00:03"});
}

class LabEnvironment : public ::testing::Environment {
public:
    // Deletes the simulators, which stops their processes, before the namespaces and the temporary
    // directory.
    void TearDown() override {
        for (auto& [name, sim] : sims)
            delete sim;
        sims.clear();
        delete lab;
        lab = nullptr;
        delete dir;
        dir = nullptr;
    }
};
// Registering at static initialisation makes gtest call TearDown once, after all tests.
const ::testing::Environment* const labEnvironment = ::testing::AddGlobalTestEnvironment(new LabEnvironment);

ProgramRun RunCli(const QStringList& args) {
    return RunProgram(BuiltProgram("zconfig-cli"), args, RunLimitMs);
}

// Truncates so names used twice, such as bad.csv, are replaced. The path is returned even if
// opening failed, and the CLI then reports the file.
QString WriteFile(const QString& name, const QByteArray& content) {
    const QString path = dir->filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
    return path;
}

// A module's profile with some settings changed.
QString ProfileOf(const QString& mac, const QJsonObject& changes, const QString& name) {
    // Takes the module's whole current profile from the CLI and overlays only the given keys, so
    // the rest matches that module exactly.
    QJsonObject doc = RunCli({"read", mac, "--json"}).json();
    QJsonObject settings = doc["settings"].toObject();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        settings[it.key()] = it.value();
    doc["settings"] = settings;
    return WriteFile(name, QJsonDocument(doc).toJson());
}

QJsonObject Settings(const QString& mac) {
    return RunCli({"read", mac, "--json"}).json()["settings"].toObject();
}

class Fleet : public ::testing::TestWithParam<const Segment*> {
protected:
    void SetUp() override {
        ZC_REQUIRE_PRIVATE_NETNS();
        BuildLab();
        if (!labReady)
            GTEST_SKIP() << "could not build the veth namespaces and simulators here";
        sim = sims[GetParam()->ns];
        // Discards writes left over from earlier tests before this one counts its own.
        sim->NewWrites();
    }
    QString Mac(int i) const { return GetParam()->macs[i]; }
    Sim* sim = nullptr;
};

TEST_P(Fleet, ApplyWritesOnlyWhatDiffersKeepsIdentityAndChecksEverythingFirst) {
    // The profile changes BaudRate and ModName, but only BaudRate is expected to be written;
    // ModName is held back as identity.
    const QString profile = ProfileOf(Mac(0), {{"BaudRate", 57600}, {"ModName", "Copied"}}, "p.json");
    const QJsonObject before = Settings(Mac(1));

    const ProgramRun dry = RunCli({"apply", Mac(1), profile, "--json", "--dry-run"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err.constData();
    EXPECT_EQ(dry.json()["status"].toString(), "would change");
    EXPECT_EQ(sim->NewWrites(), 0);

    const ProgramRun first = RunCli({"apply", Mac(1), profile, "--json"});
    ASSERT_EQ(first.exitCode, 0) << first.err.constData();
    EXPECT_TRUE(first.json()["changed"].toBool());
    EXPECT_EQ(first.json()["keys"].toArray(), QJsonArray{"BaudRate"});
    EXPECT_EQ(first.json()["status"].toString(), "written");
    EXPECT_GT(sim->NewWrites(), 0);
    const QJsonObject after = Settings(Mac(1));
    EXPECT_EQ(after["BaudRate"].toInt(), 57600);
    for (const char* identity : {"ModName", "StaticIP", "UserMAC"})
        EXPECT_EQ(after[identity], before[identity]) << identity;

    // Applying the same profile again finds no difference and sends no write.
    const ProgramRun again = RunCli({"apply", Mac(1), profile, "--json"});
    ASSERT_EQ(again.exitCode, 0) << again.err.constData();
    EXPECT_FALSE(again.json()["changed"].toBool());
    EXPECT_EQ(again.json()["status"].toString(), "unchanged");
    EXPECT_EQ(sim->NewWrites(), 0);

    // --only ModName writes the identity key that the plain apply held back.
    const ProgramRun named = RunCli({"apply", Mac(1), profile, "--json", "--only", "ModName"});
    ASSERT_EQ(named.exitCode, 0) << named.err.constData();
    EXPECT_EQ(named.json()["keys"].toArray(), QJsonArray{"ModName"});
    EXPECT_EQ(Settings(Mac(1))["ModName"].toString(), "Copied");
    // Discards the writes of the named apply, so the final check counts only the refused runs.
    sim->NewWrites();

    struct Refused {
        const char* name;
        QStringList args;
        int exitCode;
        const char* message;
    };
    // 70000 is above 65535, so the profile is refused before anything is sent.
    const QString bad = ProfileOf(Mac(0), {{"LocalPort", 70000}}, "bad.json");
    const Refused refused[] = {
        {"bad value", {"apply", Mac(1), bad}, 1, "LocalPort: expected a whole number from 0 to 65535"},
        {"other model", {"apply", Mac(2), profile}, 1, "the profile is of a Z2 module"},
        {"unknown key", {"apply", Mac(1), profile, "--only", "Colour"}, 1, "unknown key 'Colour'"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        const ProgramRun run = RunCli(r.args);
        EXPECT_EQ(run.exitCode, r.exitCode);
        EXPECT_TRUE(run.err.contains(r.message)) << run.err.constData();
    }
    // None of the refused runs may have written anything.
    EXPECT_EQ(sim->NewWrites(), 0);
}

TEST_P(Fleet, ABatchWritesEveryRowOnceAndVerifiesAndABadCellStopsItBeforeAnySend) {
    const bool own = GetParam() == &OwnAddresses;
    // Modules at their own addresses move; those sharing one keep it.
    const QByteArray plan = QByteArray("MAC;ModName;StaticIP;BaudRate\n") + Mac(0).toLatin1() + ";Row-2;" +
                            (own ? "10.77.31.20" : "") + ";\n" + Mac(1).toLatin1() + ";Row-3;" +
                            (own ? "10.77.31.21" : "") + ";38400\n" + Mac(2).toLatin1() + ";Row-4;;\n";

    // Each plan is refused whole, naming the row (the header is row 1) and the column letter. The
    // third repeats a MAC differing only in case.
    const QString badPlans[][2] = {
        {"MAC,ModName,StaticIP\n" + Mac(0) + ",ok,\n" + Mac(1) + ",ok,10.77.3\n",
         "row 3, column C (StaticIP): '10.77.3' is not a dotted IPv4 address"},
        {"MAC,RegType\n" + Mac(0) + ",1\n" + Mac(2) + ",1\n",
         "row 3, column B (RegType): RegType is not a setting of a Z3 module; nothing was sent to any "
         "module"},
        {"MAC,ModName\n" + Mac(0) + ",a\n" + Mac(0).toLower() + ",b\n", "row 3, column A (MAC)"},
    };
    for (const auto& [content, message] : badPlans) {
        SCOPED_TRACE(message.toStdString());
        const ProgramRun r = RunCli({"batch", WriteFile("bad.csv", content.toUtf8())});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(message.toUtf8())) << r.err.constData();
    }
    EXPECT_EQ(sim->NewWrites(), 0);

    const QString path = WriteFile("plan.csv", plan);
    const ProgramRun first = RunCli({"batch", path, "--verify", "--json"});
    ASSERT_EQ(first.exitCode, 0) << first.out.constData() << first.err.constData();
    const QJsonArray modules = first.json()["modules"].toArray();
    ASSERT_EQ(modules.size(), 3);
    for (const QJsonValue& v : modules) {
        EXPECT_EQ(v["outcome"].toString(), "written") << v["mac"].toString().toStdString();
        EXPECT_TRUE(v["verified"].toBool());
        // `sharedAddress` appears only on modules answering from a shared address, and the whole
        // run reports one such group.
        EXPECT_EQ(v["sharedAddress"].isUndefined(), own);
    }
    EXPECT_EQ(first.json()["sharedAddresses"].toArray().size(), own ? 0 : 1);
    EXPECT_EQ(Settings(Mac(1))["BaudRate"].toInt(), 38400);
    EXPECT_EQ(Settings(Mac(2))["ModName"].toString(), "Row-4");

    sim->NewWrites();
    // A second run of the same plan finds all three unchanged and sends no write.
    const ProgramRun again = RunCli({"batch", path});
    ASSERT_EQ(again.exitCode, 0) << again.out.constData() << again.err.constData();
    EXPECT_TRUE(again.out.contains("3 modules: 3 unchanged")) << again.out.constData();
    if (!own) {
        EXPECT_TRUE(again.out.contains("3 modules answer from 10.77.34.2 via 10.77.33.1: written one after "
                                       "another, never at once"))
            << again.out.constData();
    }
    EXPECT_EQ(sim->NewWrites(), 0);
}

INSTANTIATE_TEST_SUITE_P(ReplyModes, Fleet, ::testing::Values(&OwnAddresses, &SharedAddress),
                         [](const auto& info) {
                             return std::string(info.param == &OwnAddresses ? "OwnAddressesUnicast"
                                                                            : "SharedAddressBroadcast");
                         });

TEST(FleetFaults, AModuleThatVanishesOrIgnoresWritesIsReportedAndTheOthersFinish) {
    ZC_REQUIRE_PRIVATE_NETNS();
    BuildLab();
    if (!labReady)
        GTEST_SKIP() << "could not build the veth namespaces and simulators here";
    const QString path = WriteFile("faults.csv", "MAC,ModName\n02:5A:43:35:00:01,Kept-1\n"
                                                 "02:5A:43:35:00:02,Gone-2\n02:5A:43:35:00:03,Lost-3\n");
    // Exit code 6 is what the CLI is expected to return when some rows failed while others
    // finished.
    const ProgramRun r = RunCli({"batch", path, "--verify"});
    EXPECT_EQ(r.exitCode, 6) << r.out.constData() << r.err.constData();
    const QStringList lines = QString::fromUtf8(r.out).split('\n');
    // Returns the first output line containing the spaced MAC, or an empty string, which makes the
    // check below fail and print the output.
    auto line = [&](const char* mac) {
        for (const QString& l : lines)
            if (l.contains(QLatin1String(mac)))
                return l;
        return QString();
    };
    EXPECT_TRUE(line("02 5A 43 35 00 01").contains("written      ModName (verified)")) << r.out.constData();
    EXPECT_TRUE(line("02 5A 43 35 00 02").contains("failed       0 of 4 steps were acknowledged"))
        << r.out.constData();
    EXPECT_TRUE(line("02 5A 43 35 00 03")
                    .contains("failed       verify: ModName is \"Z2-0003\", was given \"Lost-3\""))
        << r.out.constData();
    EXPECT_TRUE(r.out.contains("3 modules: 1 written, 2 failed, 1 verified")) << r.out.constData();
}

} // namespace
