// The PC namespace joined by veth pairs to namespaces that hold simulated
// modules, one subnet each: a search finds every module behind its own
// binding, reads return what the simulator holds, and writes stick.
#include "Convert.h"
#include "NetnsLab.h"
#include "ParamBlocks.h"
#include "UdpSvr.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

namespace {

// Kept with its spaces, since a read reports UserMAC in this spaced form and the tests compare it
// directly; commands are given the MAC after StripSpaces.
const QString MacA = "02 5A 43 00 01 01";
// Started with --model z3, so it is searched and read like a Z3 (SendCommandZ3) while answering on
// the same lab.
const QString MacB = "02 5A 43 00 02 01";
// A Z2 whose cloud and heartbeat/registration replies never arrive after a read.
const QString MacD = "02 5A 43 00 04 01";
// Milliseconds allowed for simulator D to start and to print its ready line, and for each wait on
// its exit during teardown.
constexpr int StartMs = 10000;

// One search reply as OnDevice reports it; ipIndex is the binding it came through, and -1 stays
// only if no reply filled it.
struct Found {
    QString ip, name, version;
    int model = -1;
    int ipIndex = -1;
};

// The lab is built once: namespaces and simulators take a moment to start.
class TwoSubnets : public ::testing::Test {
protected:
    // Runs once before the first test; outside a private network namespace it returns early,
    // leaving ready false so every SetUp skips. Each AddSegment takes the namespace, the PC-side
    // interface, the PC's address and the module's, and the && chain stops at the first one that
    // fails.
    static void SetUpTestSuite() {
        if (!InPrivateNetns())
            return;
        // Created before any segment is added, so TearDownTestSuite deletes it even when building
        // failed partway.
        lab = new NetnsLab;
        ready = lab->AddSegment("zcsimA", "zca", "10.77.1.1/24", "10.77.1.2/24") &&
                lab->AddSegment("zcsimB", "zcb", "10.77.2.1/24", "10.77.2.2/24") &&
                lab->AddSegment("zcsimC", "zcc", "10.77.3.1/24", "10.77.3.2/24") &&
                lab->AddSegment("zcsimD", "zcd", "10.77.4.1/24", "10.77.4.2/24");
        const QString sim = BuiltProgram("zconfig-modsim");
        // A is a Z2 at version 4017, B a Z3 at 3010, C a thousand modules started from one MAC;
        // each Start is given the line its simulator prints once it is ready.
        ready =
            ready &&
            lab->Start("zcsimA", sim,
                       {"--mac", MacA, "--ip", "10.77.1.2", "--version", "4017", "--name", "SimA"},
                       "modsim: ready") &&
            lab->Start(
                "zcsimB", sim,
                {"--model", "z3", "--mac", MacB, "--ip", "10.77.2.2", "--version", "3010", "--name", "SimB"},
                "modsim: ready") &&
            lab->Start("zcsimC", sim, {"--count", "1000", "--mac", "02 5A 43 10 00 00", "--ip", "10.77.3.10"},
                       "modsim: ready");
        // Its log of the commands it handled shows what a set sent it.
        if (ready) {
            // Run as its own QProcess so SimDLog can read its standard error; the two faults make
            // a read end without the cloud and heartbeat/registration blocks, and --verbose makes
            // it log each command it handled.
            simD = new QProcess;
            simD->start("ip", {"netns", "exec", "zcsimD", sim, "--mac", MacD, "--ip", "10.77.4.2",
                               "--version", "4017", "--name", "SimD", "--fault", "no-cloud", "--fault",
                               "no-heartreg", "--verbose"});
            // Output is collected across polls, so the ready line is found even if it arrives
            // split over several reads.
            QByteArray out;
            const auto announced = [&] {
                out += simD->readAllStandardOutput();
                return out.contains("modsim: ready");
            };
            // Kept apart from ready: if D fails to start, only the test that asserts simDReady
            // fails, and the other tests still run.
            simDReady = simD->waitForStarted(StartMs) && WaitUntil(announced, StartMs);
        }
    }
    // Asks D to stop, kills it if it has not exited within StartMs, then waits again so the
    // process is reaped before the QProcess is deleted.
    static void TearDownTestSuite() {
        if (simD) {
            simD->terminate();
            if (!simD->waitForFinished(StartMs))
                simD->kill();
            simD->waitForFinished(StartMs);
            delete simD;
            simD = nullptr;
        }
        delete lab;
        lab = nullptr;
    }

    // What the simulator of module D logged so far.
    static QString SimDLog() {
        // The never-true predicate is a 200 ms pause that gives the simulator time to log the
        // command just sent.
        WaitUntil([] { return false; }, 200);
        // Appends to a static string, so an offset taken from its size earlier stays valid across
        // later calls, as the mid(before) checks need.
        simDLog += QString::fromLocal8Bit(simD->readAllStandardError());
        return simDLog;
    }

    // Runs before every test with a fresh svr and empty records; the callbacks fill only this
    // fixture's members.
    void SetUp() override {
        ZC_REQUIRE_PRIVATE_NETNS();
        if (!ready)
            GTEST_SKIP() << "could not build the veth namespaces here";
        svr.OnDevice = [this](const QString& ip, const QString& name, const QString& mac,
                              const QString& version, int model, int ipIndex) {
            // Keyed by MAC and binding: a module heard through two bindings gives two entries,
            // while a repeat through the same binding overwrites one, e.g. "02 5A 43 00 01 01@1".
            devices[mac + "@" + QString::number(ipIndex)] = {ip, name, version, model, ipIndex};
        };
        // Only the first port block is kept, along with the model the read reported.
        svr.OnBasePort = [this](const TBaseParam& b, const TarrComParam& p, int, int model) {
            base = b;
            port = p.at(0);
            readModel = model;
        };
        svr.OnCloud = [this](const TarrCloudParam& c, int, int) { cloud = c.at(0); };
        svr.OnHeartReg = [this](const std::array<uint8_t, HeartRegBlockLen>&, int, int) { ++heartRegs; };
        svr.OnHttpd = [this](const QString& url, const QString&) { httpdUrl = url; };
        svr.OnStatus = [this](int code, const QString&) { statuses.push_back(code); };
    }

    // Returns the first entry for this MAC whose binding has the given local address, or nullopt
    // if the module was not heard there.
    std::optional<Found> FindOn(const QString& mac, const QString& localAddress) {
        for (const auto& [key, f] : devices)
            if (key.startsWith(mac + "@") && svr.BindingAddress(f.ipIndex) == localAddress)
                return f;
        return std::nullopt;
    }

    // Succeeds as soon as any binding has reported the MAC, within 3000 ms.
    bool SearchFinds(const QString& mac) {
        svr.Search();
        return WaitUntil(
            [&] {
                for (const auto& kv : devices)
                    if (kv.first.startsWith(mac + "@"))
                        return true;
                return false;
            },
            3000);
    }

    // Clearing base first means only the reply to this read can satisfy the wait; a Z3 needs
    // SendCommandZ3. Only the base reply is awaited, so callers wait for extended blocks
    // themselves.
    bool Read(const Found& f, const QString& mac) {
        base.reset();
        if (f.model == ModelZ3)
            svr.SendCommandZ3(f.ipIndex, StripSpaces(mac), CmdRead, "admin", "lumen");
        else
            svr.SendCommand(f.ipIndex, StripSpaces(mac), CmdRead, "admin", "lumen");
        return WaitUntil([&] { return base.has_value(); }, 3000);
    }

    // Counts every acknowledgement since statuses was last cleared, so callers clear it before the
    // writes they count.
    int Acks() const { return int(std::count(statuses.begin(), statuses.end(), StatusAck)); }

    // These statics are shared by all tests of the suite; the members from svr on are per test.
    static inline NetnsLab* lab = nullptr;
    static inline bool ready = false;
    static inline QProcess* simD = nullptr;
    static inline bool simDReady = false;
    static inline QString simDLog;
    TUdpSvr svr;
    std::map<QString, Found> devices;
    std::optional<TBaseParam> base;
    std::optional<TPortParam> port;
    std::optional<TCloudParam> cloud;
    int readModel = -1;
    int heartRegs = 0;
    QString httpdUrl;
    std::vector<int> statuses;
};

TEST_F(TwoSubnets, OneSearchFindsTheModuleBehindEachInterfaceWithItsBinding) {
    ASSERT_TRUE(SearchFinds(MacA));
    // B's reply can come after A's has satisfied SearchFinds, so it is waited for separately.
    ASSERT_TRUE(WaitUntil([&] { return FindOn(MacB, "10.77.2.1").has_value(); }, 3000));
    const std::optional<Found> a = FindOn(MacA, "10.77.1.1");
    const std::optional<Found> b = FindOn(MacB, "10.77.2.1");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->ip, "10.77.1.2");
    EXPECT_EQ(a->name, "SimA");
    EXPECT_EQ(a->version, "4017");
    EXPECT_EQ(a->model, ModelZ2);
    EXPECT_EQ(b->ip, "10.77.2.2");
    EXPECT_EQ(b->model, ModelZ3);
    // Different bindings, since A and B sit behind different interfaces.
    EXPECT_NE(a->ipIndex, b->ipIndex);
    // Each module was heard only through the interface that leads to it.
    EXPECT_FALSE(FindOn(MacA, "10.77.2.1"));
    EXPECT_FALSE(FindOn(MacB, "10.77.1.1"));
}

TEST_F(TwoSubnets, ReadReturnsWhatTheSimulatorHoldsAndAWriteSticks) {
    ASSERT_TRUE(SearchFinds(MacA));
    const Found a = *FindOn(MacA, "10.77.1.1");
    ASSERT_TRUE(Read(a, MacA));
    EXPECT_EQ(readModel, ModelZ2);
    EXPECT_EQ(base->UserMAC, MacA);
    EXPECT_EQ(base->StaticIP, "10.77.1.2");
    EXPECT_EQ(base->ModName, "SimA");
    // A 4017 module follows the read with its extended blocks.
    ASSERT_TRUE(WaitUntil([&] { return cloud && heartRegs == 1 && !httpdUrl.isNull(); }, 3000));

    // Change the name and the baud rate, keeping everything else as read.
    TBaseZ2Fields bf;
    // Every field is copied from the read so that only the name and the baud rate differ from what
    // the module holds.
    bf.AddrTypeIndex = base->AddrType;
    bf.LocationURLPort = QString::number(base->LocationURLPort);
    bf.HTTPServerPort = QString::number(base->HTTPServerPort);
    bf.StaticIP = base->StaticIP;
    bf.GatewayIP = base->GatewayIP;
    bf.SubnetMask = base->SubnetMask;
    bf.ModName = "Renamed";
    bf.UserName = base->UserName;
    bf.Password = base->Password;
    // Only the upper four bits are carried over, e.g. 0x3A becomes 0x30.
    bf.FuncFlags = uint8_t(base->FuncFlags & 0xF0);
    bf.UserMAC = base->UserMAC;
    bf.Dns = base->Dns;
    bf.ShortTime = QString::number(base->ShortTime);
    bf.ShortEnable = base->ShortEnable;
    bf.ClearBuffer = base->ClearBuffer;
    // Encoding goes into svr's own image buffers, and SendPayload below sends those same Base()
    // and Port() buffers.
    TParamImage& image = svr.Image();
    ASSERT_TRUE(EncodeBaseZ2(bf, image.LastBaseFlags, image.Base()).ok());

    TPortZ2Fields pf;
    pf.BaudRate = "9600";
    // The read values are turned back into indices: 8 data bits gives 3, parity 1 and stop bits 1
    // give 0, flow control 3 gives 1, 5 gives 2 and anything else 0, and one TCP server gives 0.
    pf.DataBitsIndex = port->DataBits - 5;
    pf.ParityIndex = port->Parity - 1;
    pf.StopBitsIndex = port->StopBits - 1;
    pf.FlowControlIndex = port->FlowControl == 3 ? 1 : port->FlowControl == 5 ? 2 : 0;
    pf.LocalPort = QString::number(port->LocalPort);
    pf.RemotePort = QString::number(port->RemotePort);
    pf.RemoteIP = port->RemoteIP;
    pf.WorkModeIndex = port->WorkMode;
    pf.TCPSvrCountIndex = port->TCPSvrCount - 1;
    pf.ResetTimeout = QString::number(port->ResetTimeout);
    ASSERT_TRUE(EncodePortZ2(pf, image.LastPortFlags, image.Port()).ok());

    statuses.clear();
    svr.SendPayload(a.ipIndex, StripSpaces(MacA), CmdWriteBase, "admin", "lumen", image.Base(), BaseBlockLen);
    svr.SendPayload(a.ipIndex, StripSpaces(MacA), CmdWritePort, "admin", "lumen", image.Port(), PortBlockLen);
    // Both writes must be acknowledged before the re-read, or it could return the old values.
    ASSERT_TRUE(WaitUntil([&] { return Acks() == 2; }, 3000));

    ASSERT_TRUE(Read(a, MacA));
    EXPECT_EQ(base->ModName, "Renamed");
    EXPECT_EQ(port->BaudRate, 9600);
    // The address was written back as read, so it must come back unchanged.
    EXPECT_EQ(base->StaticIP, "10.77.1.2");

    // A wrong login is refused and changes nothing.
    statuses.clear();
    // A read with a wrong password; the first status it brings must be the login error.
    svr.SendCommand(a.ipIndex, StripSpaces(MacA), CmdRead, "admin", "wrong");
    ASSERT_TRUE(WaitUntil([&] { return !statuses.empty(); }, 3000));
    EXPECT_EQ(statuses[0], StatusLoginError);
}

TEST_F(TwoSubnets, TheZ3ModuleIsReadOnItsOwnPort) {
    ASSERT_TRUE(SearchFinds(MacB));
    const std::optional<Found> b = FindOn(MacB, "10.77.2.1");
    ASSERT_TRUE(b);
    ASSERT_TRUE(Read(*b, MacB));
    EXPECT_EQ(readModel, ModelZ3);
    EXPECT_EQ(base->ModName, "SimB");
}

TEST_F(TwoSubnets, AThousandModulesAnsweringOneSearchAreAllReported) {
    svr.Search();
    auto countC = [&] {
        int n = 0;
        for (const auto& kv : devices)
            if (svr.BindingAddress(kv.second.ipIndex) == "10.77.3.1")
                ++n;
        return n;
    };
    EXPECT_TRUE(WaitUntil([&] { return countC() == 1000; }, 10000));
    // Checked again after the wait so a failure reports the actual count.
    EXPECT_EQ(countC(), 1000);
}

// The CLI over the same lab: what a field engineer would script.
ProgramRun RunCli(const QStringList& args) {
    // Runs the built command-line program as a separate process against the same lab, so it does
    // its own search rather than using svr.
    return RunProgram(BuiltProgram("zconfig-cli"), args);
}

TEST_F(TwoSubnets, CliSearchAndReadShowTheModulesAndTheirFields) {
    const ProgramRun search = RunCli({"search", "--wait", "1000", "--json"});
    ASSERT_EQ(search.exitCode, 0) << search.err.constData();
    const QJsonArray rows = QJsonDocument::fromJson(search.out).array();
    // At least 1002: C's thousand plus A and B, with D's reply allowed on top.
    EXPECT_GE(rows.size(), 1002);
    bool sawA = false, sawB = false;
    for (const QJsonValue& v : rows) {
        const QJsonObject o = v.toObject();
        // A row counts only if the module was heard through the address of its own subnet.
        if (o["mac"].toString() == MacA && o["localAddress"].toString() == "10.77.1.1")
            sawA = o["model"].toInt() == ModelZ2 && o["name"].toString() == "SimA";
        if (o["mac"].toString() == MacB && o["localAddress"].toString() == "10.77.2.1")
            sawB = o["model"].toInt() == ModelZ3;
    }
    EXPECT_TRUE(sawA);
    EXPECT_TRUE(sawB);

    // The MAC is given with colons here, and the CLI finds B by its own search before reading it.
    const ProgramRun read = RunCli({"read", "02:5A:43:00:02:01", "--json"});
    ASSERT_EQ(read.exitCode, 0) << read.err.constData();
    const QJsonObject doc = QJsonDocument::fromJson(read.out).object();
    EXPECT_EQ(doc["base"].toObject()["ModName"].toString(), "SimB");
    EXPECT_EQ(doc["base"].toObject()["StaticIP"].toString(), "10.77.2.2");
    EXPECT_TRUE(doc["port"].toObject().contains("BaudRate"));

    // Plain-text output of a 4017 module shows its extended blocks as named sections.
    const ProgramRun text = RunCli({"read", MacA});
    ASSERT_EQ(text.exitCode, 0) << text.err.constData();
    EXPECT_TRUE(text.out.contains("[heartReg]"));
    EXPECT_TRUE(text.out.contains("[httpd]"));
}

TEST_F(TwoSubnets, CliFailuresAreClearAndNonZero) {
    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        const char* message;
    };
    // The exit codes separate bad input (1), no answer to the search (2) and refused credentials
    // (3), and each case also checks the message on standard error.
    const Case cases[] = {
        {"bad MAC text", {"read", "ZZ 11 22 33 44 55"}, 1, "is not a MAC address"},
        {"nobody answers", {"read", "02 5A 43 7F 7F 7F"}, 2, "answered the search"},
        {"wrong credentials", {"read", MacA, "--password", "nope"}, 3, "user name or password"},
        {"unknown option", {"search", "--fast"}, 1, "unknown option"},
        {"a key of a block the sequence leaves out",
         {"set", MacA, "DeviceId=X", "RegType=0"},
         1,
         "DeviceId is written only with the cloud registration type (RegType=3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = RunCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
    }
}

} // namespace

namespace {

TEST_F(TwoSubnets, CliSetChangesOnlyWhatWasAskedAndChecksEverythingFirst) {
    // A dry run shows the sequence and changes nothing.
    const ProgramRun dry = RunCli({"set", MacB, "ModName=Dry", "--dry-run"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err.constData();
    // The dry run must list the commands it would send, and the read afterwards shows the name
    // still SimB.
    EXPECT_TRUE(dry.out.contains("command 0x05")) << dry.out.constData();
    EXPECT_TRUE(dry.out.contains("command 0x06"));
    EXPECT_TRUE(dry.out.contains("command 0x04"));
    EXPECT_EQ(QJsonDocument::fromJson(RunCli({"read", MacB, "--json"}).out)
                  .object()["base"]
                  .toObject()["ModName"]
                  .toString(),
              "SimB");

    // Values that do not fit are refused before anything is sent.
    struct Bad {
        const char* name;
        QStringList args;
        const char* message;
    };
    const Bad bad[] = {
        {"port out of range", {"set", MacB, "LocalPort=70000"}, "nothing was sent"},
        {"address", {"set", MacB, "StaticIP=10.77.2"}, "IPv4"},
        {"unknown key", {"set", MacB, "Colour=blue"}, "unknown key"},
        {"Z2 setting on a Z3", {"set", MacB, "RegType=1"}, "not a setting of a Z3"},
        {"name too long", {"set", MacB, "ModName=ABCDEFGHIJKLMNOPQ"}, "at most 16 bytes"},
    };
    // Each bad value must end with exit code 1 and a message saying why.
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const ProgramRun r = RunCli(b.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(b.message)) << r.err.constData();
    }

    // A real write, then a read shows the new values and everything else as before.
    const QJsonObject before = QJsonDocument::fromJson(RunCli({"read", MacB, "--json"}).out).object();
    // The key is given in lowercase, so key matching must ignore case for this to pass.
    const ProgramRun set = RunCli({"set", MacB, "modname=Line-B", "BaudRate=57600", "WorkMode=3"});
    ASSERT_EQ(set.exitCode, 0) << set.err.constData();
    const QJsonObject after = QJsonDocument::fromJson(RunCli({"read", MacB, "--json"}).out).object();
    EXPECT_EQ(after["base"].toObject()["ModName"].toString(), "Line-B");
    EXPECT_EQ(after["port"].toObject()["BaudRate"].toInt(), 57600);
    EXPECT_EQ(after["port"].toObject()["WorkMode"].toInt(), 3);
    // Fields not named in the set must read back exactly as before.
    for (const char* unchanged : {"StaticIP", "GatewayIP", "SubnetMask", "UserMAC", "UserName"})
        EXPECT_EQ(after["base"].toObject()[unchanged], before["base"].toObject()[unchanged]) << unchanged;
    EXPECT_EQ(after["port"].toObject()["LocalPort"], before["port"].toObject()["LocalPort"]);
}

} // namespace

namespace {

TEST_F(TwoSubnets, CliSetWritesOnlyTheBlocksThatArrivedAndTheModuleKeepsItsOwnRest) {
    // Fails only this test if simulator D did not start.
    ASSERT_TRUE(simDReady) << "the simulator of module D did not start";
    const ProgramRun read = RunCli({"read", MacD, "--json"});
    ASSERT_EQ(read.exitCode, 0) << read.err.constData();
    const QJsonObject held = QJsonDocument::fromJson(read.out).object();
    // D's faults leave cloud and heartReg null while httpd still arrives, and the read warns about
    // the missing blocks on standard error.
    EXPECT_TRUE(held["cloud"].isNull());
    EXPECT_TRUE(held["heartReg"].isNull());
    EXPECT_TRUE(held["httpd"].isObject());
    EXPECT_TRUE(read.err.contains("the cloud block, the heartbeat and registration block did not arrive"))
        << read.err.constData();

    // A key of a block that did not arrive is refused, not dropped; nothing is sent.
    const int before = int(SimDLog().size());
    struct Refused {
        QStringList args;
        const char* message;
    };
    const Refused refused[] = {
        {{"set", MacD, "DeviceId=NEW-ID", "RegType=3"},
         "DeviceId cannot be changed: the cloud block did not arrive"},
        {{"set", MacD, "ModName=x", "Interval=30"},
         "Interval cannot be changed: the heartbeat and registration block did not arrive"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        const ProgramRun run = RunCli(r.args);
        // A key whose block did not arrive ends with exit code 2, not a silent drop.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(r.message)) << run.err.constData();
    }
    // No write at all may reach the module after a refusal.
    EXPECT_FALSE(SimDLog().mid(before).contains("  write ")) << SimDLog().mid(before).toStdString();

    // Base, port and the httpd blocks that did arrive are written; one line names each block left out.
    const QStringList change = {"set",       MacD,         "ModName=Kept",
                                "RegType=3", "WorkMode=4", "Url=http://10.77.4.9/"};
    const char* const skippedLines[] = {
        "the cloud block not written: it did not arrive from this module after its read, so the module keeps "
        "its own settings",
        "the heartbeat and registration block not written"};
    const ProgramRun dry = RunCli(change + QStringList{"--dry-run"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err.constData();
    // Five commands: base, port, URL, header and restart, with no cloud or heartbeat/registration
    // write.
    EXPECT_EQ(dry.out.count("command 0x"), 5) << dry.out.constData(); // base, port, URL, header, restart
    const ProgramRun set = RunCli(change);
    ASSERT_EQ(set.exitCode, 0) << set.err.constData();
    // Both the dry run and the real set must print one line for each block left out.
    for (const ProgramRun* run : {&dry, &set})
        for (const char* line : skippedLines)
            EXPECT_TRUE(run->err.contains(line)) << run->err.constData();

    const QString log = SimDLog().mid(before);
    for (const char* sent : {"write base", "write port", "write httpd url", "write httpd header", "restart"})
        EXPECT_TRUE(log.contains(sent)) << sent;
    // The simulator's log must show no write to the blocks that never arrived.
    EXPECT_FALSE(log.contains("write cloud")) << log.toStdString();
    EXPECT_FALSE(log.contains("write heartbeat/registration")) << log.toStdString();

    const QJsonObject after = QJsonDocument::fromJson(RunCli({"read", MacD, "--json"}).out).object();
    EXPECT_EQ(after["base"].toObject()["ModName"].toString(), "Kept");
    EXPECT_EQ(after["port"].toObject()["WorkMode"].toInt(), 4);
    EXPECT_EQ(after["httpd"].toObject()["Url"].toString(), "http://10.77.4.9/");
    // The static address was not part of the change, so it must read back as it was held.
    EXPECT_EQ(after["base"].toObject()["StaticIP"], held["base"].toObject()["StaticIP"]);
}

} // namespace
