// Modules that answer the sender's address and modules that answer by limited
// broadcast, on the PC's subnet and on one the PC has no address in: every main
// path works, and each reply is taken by the binding whose port it was sent to.
#include "Convert.h"
#include "NetnsLab.h"
#include "ParamLayout.h"
#include "UdpSvr.h"

#include <QHostAddress>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// One veth pair to a namespace holding a Z2 (4017, with the extended blocks) and a Z3.
struct Segment {
    const char* name; // the namespace, and the interface on the PC's side
    const char* pcAddr;
    const char* secondPcAddr; // a second address on the same interface, or empty
    const char* moduleAddr;
    const char* reply;
    bool defaultRoute; // lets a module on a foreign subnet reach the PC by unicast
    const char* macZ2;
    const char* macZ3;
};

void PrintTo(const Segment& s, std::ostream* os) {
    *os << s.name << " (" << s.reply << ")";
}

const Segment Segments[] = {
    {"zcsu", "10.77.11.1/24", "10.77.11.3/24", "10.77.11.2/24", "unicast", false, "02 5A 43 11 00 01",
     "02 5A 43 11 00 02"},
    {"zcsb", "10.77.12.1/24", "10.77.12.3/24", "10.77.12.2/24", "broadcast", false, "02 5A 43 12 00 01",
     "02 5A 43 12 00 02"},
    {"zcfu", "10.77.13.1/24", "", "10.77.14.2/24", "unicast", true, "02 5A 43 13 00 01", "02 5A 43 13 00 02"},
    // No route back at all: only a broadcast reaches the PC, as with a factory-default module.
    {"zcfb", "10.77.15.1/24", "", "10.77.16.2/24", "broadcast", false, "02 5A 43 15 00 01",
     "02 5A 43 15 00 02"},
};

// A thousand Z2 modules behind one veth pair, in each reply mode.
struct BurstSegment {
    const char* name;
    const char* pcAddr;
    const char* moduleAddr;
    const char* reply;
};
const BurstSegment Bursts[] = {
    {"zcbu", "10.77.17.1/24", "10.77.17.2/24", "unicast"},
    {"zcbb", "10.77.18.1/24", "10.77.19.2/24", "broadcast"},
};
constexpr int BurstModules = 1000;

QString Ip(const char* withPrefix) {
    return QString::fromLatin1(withPrefix).section('/', 0, 0);
}

NetnsLab* lab = nullptr;
bool labReady = false;

// Built at the first test that needs it, taken down after the last one: the
// namespaces and simulators take a moment to start.
void BuildLab() {
    if (lab || !InPrivateNetns())
        return;
    lab = new NetnsLab;
    labReady = true;
    const QString sim = BuiltProgram("zconfig-modsim");
    for (const Segment& s : Segments) {
        labReady = labReady && lab->AddSegment(s.name, s.name, s.pcAddr, s.moduleAddr);
        if (labReady && *s.secondPcAddr)
            labReady = RunCommand("ip", {"addr", "add", s.secondPcAddr, "dev", s.name});
        if (labReady && s.defaultRoute)
            labReady = RunCommand("ip", {"-n", s.name, "route", "add", "default", "dev", "eth0"});
        labReady = labReady && lab->Start(s.name, sim,
                                          {"--module", "z2:4017:Z2-" + QString(s.name), "--module",
                                           "z3:3021:Z3-" + QString(s.name), "--mac", s.macZ2, "--ip",
                                           Ip(s.moduleAddr), "--reply", s.reply},
                                          "modsim: ready");
    }
    for (const BurstSegment& b : Bursts) {
        labReady = labReady && lab->AddSegment(b.name, b.name, b.pcAddr, b.moduleAddr) &&
                   lab->Start(b.name, sim,
                              {"--count", QString::number(BurstModules), "--mac", "02 5A 43 20 00 00", "--ip",
                               Ip(b.moduleAddr), "--reply", b.reply},
                              "modsim: ready");
    }
}

class LabEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        delete lab;
        lab = nullptr;
    }
};
const ::testing::Environment* const labEnvironment = ::testing::AddGlobalTestEnvironment(new LabEnvironment);

struct DeviceSeen {
    QString mac, name;
    int model = -1;
    int ipIndex = -1;
};

// An endpoint whose events are recorded together with the binding each reply came through.
class Recorder {
public:
    explicit Recorder(const QStringList& addresses) {
        svr.SetAddressSource([addresses] { return addresses; });
        svr.OnDevice = [this](const QString&, const QString& name, const QString& mac, const QString&,
                              int model, int ipIndex) {
            devices.push_back({mac, name, model, ipIndex});
        };
        svr.OnBasePort = [this](const TBaseParam& b, const TarrComParam&, int, int model) {
            base = b;
            baseModel = model;
            origins.push_back(svr.CurrentOrigin().IpIndex);
        };
        svr.OnCloud = [this](const TarrCloudParam&, int, int) {
            ++extended;
            origins.push_back(svr.CurrentOrigin().IpIndex);
        };
        svr.OnHeartReg = [this](const std::array<uint8_t, HeartRegBlockLen>&, int, int) {
            ++extended;
            origins.push_back(svr.CurrentOrigin().IpIndex);
        };
        svr.OnHttpd = [this](const QString&, const QString&) {
            ++extended;
            origins.push_back(svr.CurrentOrigin().IpIndex);
        };
        svr.OnStatus = [this](int code, const QString&) {
            if (code == StatusSearchSent)
                return;
            statuses.push_back(code);
            origins.push_back(svr.CurrentOrigin().IpIndex);
        };
    }

    int IndexOf(const QString& address) const {
        for (int i = 0; i < svr.BindingCount(); ++i)
            if (svr.BindingAddress(i) == address)
                return i;
        return -1;
    }

    int Count(const QString& mac, int ipIndex) const {
        return int(std::count_if(devices.begin(), devices.end(),
                                 [&](const DeviceSeen& d) { return d.mac == mac && d.ipIndex == ipIndex; }));
    }

    TUdpSvr svr;
    std::vector<DeviceSeen> devices;
    std::optional<TBaseParam> base;
    int baseModel = -1;
    int extended = 0;
    std::vector<int> statuses;
    std::vector<int> origins; // the binding of every reply handled after the search
};

class ReplyModes : public ::testing::TestWithParam<Segment> {
protected:
    void SetUp() override {
        ZC_REQUIRE_PRIVATE_NETNS();
        BuildLab();
        if (!labReady)
            GTEST_SKIP() << "could not build the veth namespaces here";
        const Segment& s = GetParam();
        QStringList addresses{"127.0.0.1", Ip(s.pcAddr)};
        if (*s.secondPcAddr)
            addresses << Ip(s.secondPcAddr);
        rec = std::make_unique<Recorder>(addresses);
    }

    // Searches until both modules are listed through every binding of the segment.
    bool SearchFindsBoth() {
        rec->svr.Search();
        const Segment& s = GetParam();
        return WaitUntil(
            [&] {
                for (int i = 1; i < rec->svr.BindingCount(); ++i)
                    if (rec->Count(s.macZ2, i) == 0 || rec->Count(s.macZ3, i) == 0)
                        return false;
                return true;
            },
            3000);
    }

    std::unique_ptr<Recorder> rec;
};

TEST_P(ReplyModes, SearchListsBothModelsOnceThroughEachBindingOfTheirSegmentAndNowhereElse) {
    const Segment& s = GetParam();
    ASSERT_TRUE(SearchFindsBoth());
    WaitUntil([] { return false; }, 200); // late duplicates would show now
    EXPECT_EQ(rec->svr.BindingAddress(0), "127.0.0.1");
    for (const char* mac : {s.macZ2, s.macZ3}) {
        SCOPED_TRACE(mac);
        EXPECT_EQ(rec->Count(mac, 0), 0); // the loopback binding hears nothing from the veth
        for (int i = 1; i < rec->svr.BindingCount(); ++i)
            EXPECT_EQ(rec->Count(mac, i), 1) << rec->svr.BindingAddress(i).toStdString();
    }
    for (const DeviceSeen& d : rec->devices) {
        EXPECT_EQ(d.model, d.mac == s.macZ2 ? ModelZ2 : ModelZ3);
        EXPECT_EQ(d.name, (d.mac == s.macZ2 ? "Z2-" : "Z3-") + QString(s.name));
    }
}

TEST_P(ReplyModes, ReadWriteRestartAndFactoryResetWorkForBothModelsThroughTheirBinding) {
    const Segment& s = GetParam();
    ASSERT_TRUE(SearchFindsBoth());
    const int binding = rec->IndexOf(Ip(s.pcAddr));
    ASSERT_GE(binding, 1);
    struct Row {
        const char* mac;
        int model;
        int extendedBlocks;
    };
    const Row rows[] = {{s.macZ2, ModelZ2, 3}, {s.macZ3, ModelZ3, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mac);
        TUdpSvr& svr = rec->svr;
        const QString mac = StripSpaces(row.mac);
        const bool z3 = row.model == ModelZ3;
        const auto command = [&](uint8_t code) {
            if (z3)
                svr.SendCommandZ3(binding, mac, code, "admin", "lumen");
            else
                svr.SendCommand(binding, mac, code, "admin", "lumen");
        };
        const auto read = [&] {
            rec->base.reset();
            rec->extended = 0;
            command(CmdRead);
            return WaitUntil([&] { return rec->base && rec->extended == row.extendedBlocks; }, 3000);
        };
        const auto acks = [&](size_t n) {
            const bool ok = WaitUntil([&] { return rec->statuses.size() >= n; }, 3000);
            return ok && std::all_of(rec->statuses.begin(), rec->statuses.end(),
                                     [](int code) { return code == StatusAck; });
        };
        rec->origins.clear();

        ASSERT_TRUE(read());
        EXPECT_EQ(rec->baseModel, row.model);
        const QString factoryName = rec->base->ModName;
        EXPECT_EQ(rec->base->UserMAC, row.mac);

        // Rename through the base block as read; the Z3 takes it with its commit.
        std::array<uint8_t, BaseBlockLen> block;
        std::memcpy(block.data(), svr.Image().Base(), BaseBlockLen);
        std::fill(block.begin() + BaseModNameOff, block.begin() + BaseModNameOff + BaseModNameLen, 0);
        std::memcpy(block.data() + BaseModNameOff, "Renamed", 7);
        rec->statuses.clear();
        if (z3) {
            svr.SendPayloadZ3(binding, mac, CmdWriteBase, "admin", "lumen", block.data(), BaseBlockLen);
            command(CmdCommitZ3);
        } else {
            svr.SendPayload(binding, mac, CmdWriteBase, "admin", "lumen", block.data(), BaseBlockLen);
        }
        ASSERT_TRUE(acks(z3 ? 2 : 1));
        ASSERT_TRUE(read());
        EXPECT_EQ(rec->base->ModName, "Renamed");

        // A restart goes to the search port whatever the model.
        rec->statuses.clear();
        svr.SendCommand(binding, mac, CmdRestart, "admin", "lumen");
        EXPECT_TRUE(acks(1));

        rec->statuses.clear();
        command(CmdFactoryReset);
        EXPECT_TRUE(acks(1));
        ASSERT_TRUE(read());
        EXPECT_EQ(rec->base->ModName, factoryName);

        for (int origin : rec->origins)
            EXPECT_EQ(origin, binding);
    }
}

INSTANTIATE_TEST_SUITE_P(Segments, ReplyModes, ::testing::ValuesIn(Segments),
                         [](const ::testing::TestParamInfo<Segment>& info) {
                             return std::string(info.param.name) + "_" + info.param.reply;
                         });

class ReplyModesLab : public ::testing::Test {
protected:
    void SetUp() override {
        ZC_REQUIRE_PRIVATE_NETNS();
        BuildLab();
        if (!labReady)
            GTEST_SKIP() << "could not build the veth namespaces here";
    }
};

TEST_F(ReplyModesLab, AThousandRepliesToOneSearchAreAllListedInEitherMode) {
    for (const BurstSegment& b : Bursts) {
        SCOPED_TRACE(b.reply);
        Recorder rec({Ip(b.pcAddr)});
        rec.svr.Search();
        EXPECT_TRUE(WaitUntil([&] { return rec.devices.size() >= size_t(BurstModules); }, 10000));
        WaitUntil([] { return false; }, 200);
        EXPECT_EQ(rec.devices.size(), size_t(BurstModules));
        EXPECT_EQ(rec.svr.DroppedDatagrams(), 0u);
    }
}

// The calling thread without any effective capability, as an ordinary user's
// program runs; threads it starts meanwhile inherit that.
class WithoutCapabilities {
public:
    WithoutCapabilities() {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct none[2];
        std::memcpy(none, saved_, sizeof none);
        none[0].effective = none[1].effective = 0;
        dropped_ = ::syscall(SYS_capset, &header_, none) == 0;
    }
    ~WithoutCapabilities() {
        if (dropped_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    bool Dropped() const { return dropped_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool dropped_ = false;
};

TEST_F(ReplyModesLab, WithoutCapabilitiesModulesOnAForeignSubnetAreFoundAndRead) {
    const Segment& s = Segments[3];
    const BurstSegment& burst = Bursts[1];
    WithoutCapabilities ordinary;
    ASSERT_TRUE(ordinary.Dropped());
    {
        // The drop took: what needs a capability is refused now.
        const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int size = 1 << 22;
        EXPECT_NE(::setsockopt(probe, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size), 0);
        ::close(probe);
    }
    Recorder rec({"127.0.0.1", Ip(s.pcAddr), Ip(burst.pcAddr)});
    rec.svr.Search();
    const int binding = rec.IndexOf(Ip(s.pcAddr));
    ASSERT_TRUE(WaitUntil(
        [&] { return rec.Count(s.macZ2, binding) == 1 && rec.Count(s.macZ3, binding) == 1; }, 3000));
    EXPECT_TRUE(WaitUntil([&] { return rec.devices.size() >= size_t(BurstModules + 2); }, 10000));
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(rec.devices.size(), size_t(BurstModules + 2));

    rec.svr.SendCommand(binding, StripSpaces(s.macZ2), CmdRead, "admin", "lumen");
    ASSERT_TRUE(WaitUntil([&] { return rec.base && rec.extended == 3; }, 3000));
    EXPECT_EQ(rec.base->UserMAC, s.macZ2);
}

// Datagrams shaped by hand on a module's side: each binding takes what was sent to
// its own address and port, or to 255.255.255.255 at its port through its interface.
TEST_F(ReplyModesLab, EachBindingTakesOnlyWhatWasSentToItsAddressOrByBroadcastThroughItsInterface) {
    const Segment& s = Segments[1];     // two PC addresses on one interface
    const Segment& other = Segments[0]; // another interface of the PC
    const QString a = Ip(s.pcAddr), b = Ip(s.secondPcAddr);
    Recorder rec({"127.0.0.1", a, b, Ip(other.pcAddr)});
    std::vector<std::pair<QByteArray, int>> heard;
    rec.svr.OnReceive = [&](const QByteArray& bytes, const QString&, const QString&, uint16_t, uint16_t) {
        heard.push_back({bytes, rec.svr.CurrentOrigin().IpIndex});
    };
    rec.svr.Search();
    const int lo = rec.IndexOf("127.0.0.1"), ia = rec.IndexOf(a), ib = rec.IndexOf(b),
              io = rec.IndexOf(Ip(other.pcAddr));
    ASSERT_TRUE(lo >= 0 && ia >= 0 && ib >= 0 && io >= 0);
    WaitUntil([] { return false; }, 300); // the modules' answers to the search pass
    heard.clear();

    const int fd = NetnsLab::UdpSocketIn(s.name);
    ASSERT_GE(fd, 0);
    QUdpSocket module;
    ASSERT_TRUE(module.setSocketDescriptor(fd, QAbstractSocket::BoundState));
    const QHostAddress all(QHostAddress::Broadcast);
    struct Row {
        const char* name;
        QHostAddress to;
        int portOf;
        int takenBy; // -1: nobody
    };
    const Row rows[] = {
        {"to the first address, at the loopback binding's port", QHostAddress(a), lo, -1},
        {"by broadcast, at the loopback binding's port", all, lo, -1},
        {"to the second address, at the first binding's port", QHostAddress(b), ia, -1},
        {"by broadcast, at the port of a binding on another interface", all, io, -1},
        {"by broadcast, at the second binding's port", all, ib, ib},
        {"to the first address, at its binding's port", QHostAddress(a), ia, ia},
    };
    // Ignored lengths that carry their row number, so what was taken names itself.
    for (size_t i = 0; i < std::size(rows); ++i)
        module.writeDatagram(QByteArray(IgnoredReplyLen, char('A' + i)), rows[i].to,
                             rec.svr.BindingPort(rows[i].portOf));
    WaitUntil([&] { return heard.size() >= 2; }, 3000);
    WaitUntil([] { return false; }, 200);

    std::vector<std::pair<char, int>> got;
    for (const auto& [bytes, index] : heard)
        got.push_back({bytes.at(0), index});
    std::sort(got.begin(), got.end());
    std::vector<std::pair<char, int>> expected;
    for (size_t i = 0; i < std::size(rows); ++i)
        if (rows[i].takenBy >= 0)
            expected.push_back({char('A' + i), rows[i].takenBy});
    EXPECT_EQ(got, expected);
}

} // namespace
