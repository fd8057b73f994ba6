// The simulator over real sockets in the private namespace: a client on
// 127.0.0.1 sends the tool's datagrams and checks what the modules answer.
#include "SimClient.h"

#include "Convert.h"
#include "Datagram.h"
#include "ExtBlocks.h"
#include "LanOptions.h"
#include "ModuleSimulator.h"
#include "NetnsLab.h"
#include "ParamBlocks.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

SimModuleConfig Config(int model, int version, uint8_t macLast, const QString& name = QString()) {
    SimModuleConfig s;
    s.Model = model;
    s.Version = version;
    s.Mac = {0x02, 0x5A, 0x43, 0x00, 0x00, macLast};
    s.Ip = 0xC0A80000u | (10u + macLast); // 192.168.0.(10 + macLast)
    s.Name = name.isEmpty() ? QStringLiteral("Mod-%1").arg(macLast) : name;
    return s;
}

QString MacText(const SimModuleConfig& s) {
    return BytesToMacText(s.Mac.data());
}

// Wraps n raw bytes so they can be compared with the bytes of a received datagram.
QByteArray Block(const uint8_t* p, int n) {
    return QByteArray(reinterpret_cast<const char*>(p), n);
}

// The exact four-byte result reply expected for a command: the start mark, the result length byte,
// the echoed command, and the result code.
QByteArray Result(uint8_t command, uint8_t result) {
    const char r[] = {char(StartMark), char(ResultReplyLenByte), char(command), char(result)};
    return QByteArray(r, sizeof r);
}

const uint8_t* U8(const QByteArray& b) {
    return reinterpret_cast<const uint8_t*>(b.constData());
}

// Reply sizes in arrival order, so one assertion checks both how many replies came and the order
// they came in.
std::vector<int> Lengths(const std::vector<SimReply>& replies) {
    std::vector<int> n;
    for (const SimReply& r : replies)
        n.push_back(static_cast<int>(r.Bytes.size()));
    return n;
}

// A block of n bytes that differs from every factory block.
QByteArray Pattern(int n, uint8_t seed) {
    // Byte i is seed + 7*i modulo 256. Seed 1 gives 1, 8, 15, and so on, so a different seed, here
    // the command code, gives each written block its own content.
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(uint8_t(seed + 7 * i));
    return b;
}

class ModuleSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override { ZC_REQUIRE_PRIVATE_NETNS(); }

    // A fresh simulator with these modules on the standard ports, and a fresh client.
    void Start(const std::vector<SimModuleConfig>& configs, const SimFaults& faults = {}) {
        // The old simulator is destroyed before the new one is made, so its sockets free the
        // standard ports. The other order would make Start fail, as a second simulator does in its
        // own test.
        sim.reset();
        sim = std::make_unique<ModuleSimulator>();
        for (const SimModuleConfig& s : configs)
            ASSERT_TRUE(sim->AddModule(s).Module) << s.Name.toStdString();
        sim->SetFaults(faults);
        ASSERT_TRUE(sim->Start()) << sim->ErrorText().toStdString();
        client = std::make_unique<SimClient>();
        ASSERT_TRUE(client->IsBound());
    }

    // Sends and returns every reply that arrives within the bound; n are waited for (0 to show silence).
    std::vector<SimReply> Exchange(const std::function<void()>& send, size_t n, int settleMs = 150) {
        // Drops replies left over from earlier exchanges, so the result holds only the answers to
        // this send.
        client->Take();
        send();
        // WaitFor returns once n replies have arrived. Settle then keeps listening for settleMs,
        // so extra or unexpected replies are caught too. With n at 0 this is a plain silence
        // window.
        client->WaitFor(n);
        client->Settle(settleMs);
        return client->Take();
    }

    // The decoded search replies, keyed by MAC text.
    std::map<QString, std::pair<TSearchReply, uint16_t>> SearchAll(size_t expected) {
        std::map<QString, std::pair<TSearchReply, uint16_t>> found;
        for (const SimReply& r : Exchange([&] { client->Search(); }, expected)) {
            const std::optional<TSearchReply> d = DecodeSearchReply(r.Bytes, r.FromPort);
            // Replies that do not decode as search replies are skipped. When two replies carry the
            // same MAC, the later one replaces the earlier.
            if (d)
                found[d->Mac] = {*d, r.FromPort};
        }
        return found;
    }

    std::unique_ptr<ModuleSimulator> sim;
    std::unique_ptr<SimClient> client;
};

TEST_F(ModuleSimulatorTest, SearchIsAnsweredByEveryModuleFromItsModelsPort) {
    struct Row {
        SimModuleConfig cfg;
        uint16_t port;
        int model;
        QString shownName;
    };
    // The rows show that a name is cut to 14 characters ("Sixteen-chars-XY" becomes
    // "Sixteen-chars-"). They also show that a version 2001 module reports ModelNone yet still
    // answers from the Z2 port.
    const Row rows[] = {
        {Config(ModelZ2, 4017, 1, "Z2-new"), PortZ2, ModelZ2, "Z2-new"},
        {Config(ModelZ2, 2005, 2, "Z2-old"), PortZ2, ModelZ2, "Z2-old"},
        {Config(ModelZ3, 3021, 3, "Sixteen-chars-XY"), PortZ3, ModelZ3, "Sixteen-chars-"},
        {Config(ModelZ2, 2001, 4, "too-old"), PortZ2, ModelNone, "too-old"},
    };
    std::vector<SimModuleConfig> configs;
    for (const Row& r : rows)
        configs.push_back(r.cfg);
    Start(configs);

    const std::vector<SimReply> replies = Exchange([&] { client->Search(); }, std::size(rows));
    ASSERT_EQ(replies.size(), std::size(rows)) << "each module answers once";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cfg.Name.toStdString());
        std::optional<TSearchReply> got;
        uint16_t from = 0;
        // Each row finds its reply by MAC, because replies from several modules arrive in no fixed
        // order.
        for (const SimReply& r : replies) {
            const std::optional<TSearchReply> d = DecodeSearchReply(r.Bytes, r.FromPort);
            ASSERT_TRUE(d) << "not a search reply";
            if (d->Mac == MacText(row.cfg)) {
                got = d;
                from = r.FromPort;
            }
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(from, row.port);
        EXPECT_EQ(got->Model, row.model);
        EXPECT_EQ(got->Ip, Ipv4Text(row.cfg.Ip));
        EXPECT_EQ(got->Version, row.cfg.Version);
        EXPECT_EQ(got->Name, row.shownName);
    }

    // The search belongs to the search port; the Z3 port does not answer it.
    EXPECT_TRUE(
        Exchange([&] { client->SendTo(BuildSearchRequest(), PortZ3, QHostAddress::Broadcast); }, 0).empty());
}

TEST_F(ModuleSimulatorTest, ASecondSimulatorOnTheSamePortsRefusesToStartAndNamesThePort) {
    Start({Config(ModelZ2, 4017, 1)});
    ModuleSimulator second;
    // The first simulator still holds the ports, so this Start must fail, and its error text must
    // name port 1500.
    EXPECT_FALSE(second.Start());
    EXPECT_FALSE(second.IsRunning());
    EXPECT_TRUE(second.ErrorText().contains("port 1500")) << second.ErrorText().toStdString();
    // The first one is not disturbed.
    EXPECT_EQ(SearchAll(1).size(), 1u);
}

TEST_F(ModuleSimulatorTest, ReadAnswersWithTheStoredImageAndTheExtendedBlocksFrom4017) {
    struct Row {
        SimModuleConfig cfg;
        uint16_t port;
        std::vector<int> lengths;
    };
    // Only the Z2 module at version 4017 follows its read image with the cloud, heartbeat and
    // httpd blocks. The 4016 Z2 and the Z3 send the image alone.
    const std::vector<Row> rows = {
        {Config(ModelZ2, 4017, 1), PortZ2, {ReadImageLen, CloudBlockLen, HeartRegBlockLen, HttpdReplyLen}},
        {Config(ModelZ2, 4016, 2), PortZ2, {ReadImageLen}},
        {Config(ModelZ3, 3021, 3), PortZ3, {ReadImageLen}},
    };
    Start({rows[0].cfg, rows[1].cfg, rows[2].cfg});

    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.cfg.Name.toStdString());
        // Module(i) follows the order in which the configs were added, which is the row order
        // here.
        const SimModule& m = sim->Module(int(i));
        const auto replies =
            Exchange([&] { client->Command(MacText(row.cfg), CmdRead, row.port); }, row.lengths.size());
        ASSERT_EQ(Lengths(replies), row.lengths);
        for (const SimReply& r : replies)
            EXPECT_EQ(r.FromPort, row.port);
        const QByteArray image = replies[0].Bytes;
        // The first reply must equal the module's stored read image byte for byte.
        EXPECT_EQ(image, Block(m.Stored.Read.data(), ReadImageLen));

        // The factory image decodes to the settings a fresh module has.
        const TBaseParam b = DecodeBaseParam(U8(image), m.Config.Model);
        EXPECT_EQ(b.UserMAC, MacText(row.cfg));
        EXPECT_EQ(b.StaticIP, Ipv4Text(row.cfg.Ip));
        EXPECT_EQ(b.GatewayIP, "192.168.0.1");
        EXPECT_EQ(b.SubnetMask, "255.255.255.0");
        EXPECT_EQ(b.AddrType, 1);
        EXPECT_EQ(b.ModName, row.cfg.Name);
        EXPECT_EQ(b.UserName, "admin");
        EXPECT_EQ(b.Password, "lumen");
        // The port block starts right after the base block within the read image.
        const TPortParam p = DecodePortParam(U8(image) + BaseBlockLen, m.Config.Model);
        EXPECT_EQ(p.BaudRate, 115200);
        EXPECT_EQ(p.DataBits, 8);
        EXPECT_EQ(p.Parity, 1);
        EXPECT_EQ(p.StopBits, 1);
        EXPECT_EQ(p.LocalPort, 8234);
        EXPECT_EQ(p.WorkMode, WorkModeTcpServer);

        // Bytes the tool does not interpret carry values, so tests can see them come back.
        const uint8_t* base = U8(image);
        const uint8_t* port = base + BaseBlockLen;
        // Offsets the tool does not decode must hold nonzero factory values. A write path that
        // zeroes or drops them then shows up when the block is read back.
        for (int off : {0, 1, 2, BaseOpaqueByteOff, 49, 50, 51, 64, 65, 66})
            EXPECT_NE(base[off], 0) << "base byte " << off;
        for (int off : {46, 47, 48, 49, 59, 60, 61, 62})
            EXPECT_NE(port[off], 0) << "port byte " << off;
        // Every bit in the kept masks must be set in the factory flag bytes.
        EXPECT_EQ(base[BaseFlagsOff] & BaseKeptBits, BaseKeptBits);
        EXPECT_EQ(port[PortFlagsOff] & PortKeptBits, PortKeptBits);

        // Only the row that expects extended blocks decodes them; each must carry a non-empty id,
        // data or URL.
        if (row.lengths.size() > 1) {
            EXPECT_FALSE(DecodeCloudParam(U8(replies[1].Bytes), ModelZ2).DeviceId.isEmpty());
            const THeartReg h = DecodeHeartReg(U8(replies[2].Bytes));
            EXPECT_EQ(h.Interval, 30);
            EXPECT_FALSE(h.HeartData.isEmpty());
            EXPECT_FALSE(SplitHttpdReply(U8(replies[3].Bytes)).Url.isEmpty());
        }
    }
}

TEST_F(ModuleSimulatorTest, WritesAreAcknowledgedStoredAndReadBack) {
    const SimModuleConfig cfg = Config(ModelZ2, 4017, 1, "Before");
    Start({cfg});
    const QString mac = MacText(cfg);
    struct Row {
        const char* name;
        uint8_t command;
        int len;
    };
    const Row rows[] = {
        {"base", CmdWriteBase, BaseBlockLen},
        {"port", CmdWritePort, PortBlockLen},
        {"cloud", CmdWriteCloud, CloudBlockLen},
        {"heartbeat and registration", CmdWriteHeartReg, HeartRegBlockLen},
        {"httpd url", CmdWriteHttpdUrl, HttpdUrlBlockLen},
        {"httpd header", CmdWriteHttpdHeader, HttpdHeaderBlockLen},
    };
    // Each written block, keyed by its command, so the read-back can be checked against it.
    std::map<uint8_t, QByteArray> written;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray block = Pattern(row.len, row.command);
        written[row.command] = block;
        const auto replies = Exchange([&] { client->Payload(mac, row.command, PortZ2, block); }, 1);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].Bytes, Result(row.command, ResultAck));
        EXPECT_EQ(replies[0].FromPort, PortZ2);
    }

    const auto read = Exchange([&] { client->Command(mac, CmdRead, PortZ2); }, 4);
    ASSERT_EQ(read.size(), 4u);
    // The read image is the base block followed by the port block, and the httpd reply is the URL
    // block followed by the header block. Each must come back exactly as written.
    EXPECT_EQ(read[0].Bytes, written[CmdWriteBase] + written[CmdWritePort]);
    EXPECT_EQ(read[1].Bytes, written[CmdWriteCloud]);
    EXPECT_EQ(read[2].Bytes, written[CmdWriteHeartReg]);
    EXPECT_EQ(read[3].Bytes, written[CmdWriteHttpdUrl] + written[CmdWriteHttpdHeader]);

    // Until a restart the module still answers as it did: the written MAC and name are not in use.
    const auto found = SearchAll(1);
    ASSERT_EQ(found.count(mac), 1u);
    EXPECT_EQ(found.at(mac).first.Name, "Before");
}

TEST_F(ModuleSimulatorTest, BadDatagramsAreRefusedOrIgnored) {
    const SimModuleConfig z2 = Config(ModelZ2, 4017, 1);
    const SimModuleConfig old = Config(ModelZ2, 4016, 2);
    const SimModuleConfig z3 = Config(ModelZ3, 3021, 3);
    Start({z2, old, z3});

    // A valid read command that the lines below copy and corrupt in one way each.
    const QByteArray read = BuildCommand(MacText(z2), CmdRead, "admin", "lumen").value();
    QByteArray badSum = read;
    // The last byte is the checksum. Adding 1 makes it wrong while the length stays right.
    badSum[CommandLen - 1] = char(uint8_t(read[CommandLen - 1]) + 1);
    QByteArray badLength = read;
    // Changes the length byte and then recomputes the checksum over bytes 1 to CommandLen-2. The
    // length mismatch is therefore the only fault, and it must be met with silence rather than a
    // checksum error.
    badLength[LengthByteOffset] = char(EnvelopeLenByte + 1);
    badLength[CommandLen - 1] = char(Checksum8(U8(badLength) + 1, CommandLen - 2));
    const QByteArray shortBase(BaseBlockLen - 1, '\x01');
    const auto payload = [](const SimModuleConfig& s, uint8_t cmd, const QByteArray& p) {
        return BuildPayload(MacText(s), cmd, "admin", "lumen", U8(p), int(p.size())).value();
    };
    const auto command = [](const SimModuleConfig& s, uint8_t cmd, const QString& user = "admin",
                            const QString& password = "lumen") {
        return BuildCommand(MacText(s), cmd, user, password).value();
    };
    // An empty expected reply means no datagram at all.
    const QByteArray silence;

    struct Row {
        const char* name;
        QByteArray datagram;
        uint16_t port;
        QByteArray expected;
    };
    // A wrong login gets a login-error result. A bad checksum gets "E" followed by the checksum
    // byte that was received. A short block, an unknown command, or a block or command the
    // module's model or version does not take gets other-error. An unknown MAC, a command on the
    // wrong model's port, a wrong length byte and a cut datagram get no reply.
    const Row rows[] = {
        {"wrong password", command(z2, CmdRead, "admin", "wrong"), PortZ2, Result(CmdRead, ResultLoginError)},
        {"wrong user name", command(z3, CmdRead, "root", "lumen"), PortZ3, Result(CmdRead, ResultLoginError)},
        {"bad checksum", badSum, PortZ2, QByteArray("E") + read[CommandLen - 1]},
        {"base block one byte short", payload(z2, CmdWriteBase, shortBase), PortZ2,
         Result(CmdWriteBase, ResultOtherError)},
        {"unknown command", command(z2, 0x7F), PortZ2, Result(0x7F, ResultOtherError)},
        {"heartbeat block to a 4016 module", payload(old, CmdWriteHeartReg, Pattern(HeartRegBlockLen, 1)),
         PortZ2, Result(CmdWriteHeartReg, ResultOtherError)},
        {"Z3 commit to a Z2 module", command(z2, CmdCommitZ3), PortZ2, Result(CmdCommitZ3, ResultOtherError)},
        {"cloud block to a Z3 module", payload(z3, CmdWriteCloud, Pattern(CloudBlockLen, 1)), PortZ3,
         Result(CmdWriteCloud, ResultOtherError)},
        {"MAC of no module", BuildCommand("02 5A 43 00 00 7F", CmdRead, "admin", "lumen").value(), PortZ2,
         silence},
        {"Z2 command on the Z3 port", command(z2, CmdRead), PortZ3, silence},
        {"Z3 read on the search port", command(z3, CmdRead), PortZ2, silence},
        {"length byte that does not match", badLength, PortZ2, silence},
        {"datagram cut short", read.left(CommandLen - 1), PortZ2, silence},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto replies =
            Exchange([&] { client->SendTo(row.datagram, row.port); }, row.expected.isEmpty() ? 0 : 1);
        if (row.expected.isEmpty()) {
            EXPECT_TRUE(replies.empty());
            continue;
        }
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].Bytes, row.expected);
        EXPECT_EQ(replies[0].FromPort, row.port);
    }
    // None of the refused writes touched a stored block.
    for (int i = 0; i < sim->ModuleCount(); ++i) {
        const SimModule& m = sim->Module(i);
        EXPECT_EQ(m.Stored.Read, m.Factory.Read);
        EXPECT_EQ(m.Stored.HeartReg, m.Factory.HeartReg);
        EXPECT_EQ(m.Stored.Cloud, m.Factory.Cloud);
    }
}

TEST_F(ModuleSimulatorTest, RestartOrCommitMakesTheStoredSettingsTheRunningIdentity) {
    struct Row {
        const char* name;
        SimModuleConfig cfg;
        uint16_t port;
        uint8_t finish;
        uint16_t finishPort;
    };
    const Row rows[] = {
        {"Z2 restart", Config(ModelZ2, 4017, 1), PortZ2, CmdRestart, PortZ2},
        {"Z3 commit", Config(ModelZ3, 3021, 2), PortZ3, CmdCommitZ3, PortZ3},
        {"Z3 restart on the search port", Config(ModelZ3, 3021, 3), PortZ3, CmdRestart, PortZ2},
    };
    Start({rows[0].cfg, rows[1].cfg, rows[2].cfg});

    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const QString oldMac = MacText(row.cfg);
        const QString newMac = QStringLiteral("02 AA BB CC DD 0%1").arg(i + 1);
        const QString newIp = QStringLiteral("10.1.2.%1").arg(i + 20);
        const QString newName = QStringLiteral("Renamed-%1").arg(i + 1);

        // Starts from the stored base block, so only the name, IP, password and MAC change.
        QByteArray base = Block(sim->Module(int(i)).Stored.Base(), BaseBlockLen);
        uint8_t* b = reinterpret_cast<uint8_t*>(base.data());
        ASSERT_TRUE(PutText(newName, BaseModNameLen, b + BaseModNameOff));
        ASSERT_TRUE(IpTextToReversedBytes(newIp, b + BaseStaticIPOff));
        ASSERT_TRUE(PutText("secret", BasePasswordLen, b + BasePasswordOff));
        const MacBytes nm = MacTextToBytes(newMac).value();
        std::copy(nm.begin(), nm.end(), b + BaseUserMACOff);
        // The port block is written back unchanged, so the read-back can be checked as base plus
        // port.
        const QByteArray port = Block(sim->Module(int(i)).Stored.Port(), PortBlockLen);

        // The whole sequence goes to the old MAC with the old login, as the tool sends it.
        auto r = Exchange([&] { client->Payload(oldMac, CmdWriteBase, row.port, base); }, 1);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].Bytes, Result(CmdWriteBase, ResultAck));
        r = Exchange([&] { client->Payload(oldMac, CmdWritePort, row.port, port); }, 1);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].Bytes, Result(CmdWritePort, ResultAck));
        // Once both writes are acknowledged, search still shows the old MAC; the written settings
        // are not yet running.
        EXPECT_EQ(SearchAll(3).count(oldMac), 1u);

        // The third row sends a restart to a Z3 module on the search port, and the acknowledgement
        // must come from that port.
        r = Exchange([&] { client->Command(oldMac, row.finish, row.finishPort); }, 1);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].Bytes, Result(row.finish, ResultAck));
        EXPECT_EQ(r[0].FromPort, row.finishPort);

        // After the restart or commit, the new MAC answers with the new IP and name, still from
        // its model's port.
        const auto found = SearchAll(3);
        EXPECT_EQ(found.count(oldMac), 0u);
        ASSERT_EQ(found.count(newMac), 1u);
        EXPECT_EQ(found.at(newMac).first.Ip, newIp);
        EXPECT_EQ(found.at(newMac).first.Name, newName);
        EXPECT_EQ(found.at(newMac).second, row.port);

        // The old MAC no longer answers, not even with the new password.
        EXPECT_TRUE(
            Exchange([&] { client->Command(oldMac, CmdRead, row.port, "admin", "secret"); }, 0).empty());
        // The new password is in force: the old one gets a login error from the new MAC.
        r = Exchange([&] { client->Command(newMac, CmdRead, row.port, "admin", "lumen"); }, 1);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].Bytes, Result(CmdRead, ResultLoginError));
        r = Exchange([&] { client->Command(newMac, CmdRead, row.port, "admin", "secret"); }, 1);
        ASSERT_FALSE(r.empty());
        // ASSERT_FALSE is used because further replies may follow; only the first is checked, and
        // it must be the written base and port blocks.
        EXPECT_EQ(r[0].Bytes, base + port);
    }
}

TEST_F(ModuleSimulatorTest, FactoryResetRestoresTheBlocksAndTheIdentityFollowsAtTheNextRestart) {
    struct Row {
        const char* name;
        SimModuleConfig cfg;
        uint16_t port;
    };
    const Row rows[] = {
        {"Z2", Config(ModelZ2, 4017, 1, "Factory-1"), PortZ2},
        {"Z3", Config(ModelZ3, 3021, 2, "Factory-2"), PortZ3},
    };
    Start({rows[0].cfg, rows[1].cfg});

    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const QString mac = MacText(row.cfg);
        const SimModule& m = sim->Module(int(i));
        // A copy of the stored base block with only the name changed, so the restart makes
        // "Changed" the running name.
        QByteArray base = Block(m.Stored.Base(), BaseBlockLen);
        ASSERT_TRUE(
            PutText("Changed", BaseModNameLen, reinterpret_cast<uint8_t*>(base.data()) + BaseModNameOff));
        const auto ack = [&](uint8_t cmd, uint16_t port, const std::function<void()>& send) {
            const auto r = Exchange(send, 1);
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0].Bytes, Result(cmd, ResultAck));
            EXPECT_EQ(r[0].FromPort, port);
        };
        ack(CmdWriteBase, row.port, [&] { client->Payload(mac, CmdWriteBase, row.port, base); });
        // Both models take the restart on the search port, and the acknowledgement comes from
        // there too.
        ack(CmdRestart, PortZ2, [&] { client->Command(mac, CmdRestart, PortZ2); });
        ASSERT_EQ(SearchAll(2).at(mac).first.Name, "Changed");

        // A factory reset restores the stored blocks at once, so the next read returns the factory
        // image.
        ack(CmdFactoryReset, row.port, [&] { client->Command(mac, CmdFactoryReset, row.port); });
        const auto read = Exchange([&] { client->Command(mac, CmdRead, row.port); }, 1);
        ASSERT_FALSE(read.empty());
        EXPECT_EQ(read[0].Bytes, Block(m.Factory.Read.data(), ReadImageLen));
        // The running name is still "Changed", because the identity changes only at a restart.
        EXPECT_EQ(SearchAll(2).at(mac).first.Name, "Changed");

        ack(CmdRestart, PortZ2, [&] { client->Command(mac, CmdRestart, PortZ2); });
        // After this restart the module answers again with its configured factory name.
        EXPECT_EQ(SearchAll(2).at(mac).first.Name, row.cfg.Name);
    }
}

TEST_F(ModuleSimulatorTest, FaultSwitchesChangeEveryAnswer) {
    const SimModuleConfig cfg = Config(ModelZ2, 4016, 1);
    const QByteArray read = BuildCommand(MacText(cfg), CmdRead, "admin", "lumen").value();
    // The factory read image, used as the expected first reply of the junk row.
    const QByteArray image = Block(MakeModule(cfg).Module->Factory.Read.data(), ReadImageLen);
    struct Row {
        const char* name;
        SimFaults faults;
        std::vector<QByteArray> expected; // an empty entry: any bytes of that length
        std::vector<int> lengths;
    };
    SimFaults wrongLogin, badChecksum, otherSeries, junk, dropAll;
    wrongLogin.WrongLogin = true;
    badChecksum.BadChecksum = true;
    otherSeries.OtherSeries = true;
    junk.Junk = true;
    dropAll.DropPercent = 100;
    // With wrong-login or bad-checksum set, a correct read gets that error. other-series answers
    // with a reply of its own length. junk sends the real image followed by a 37-byte reply and an
    // IgnoredReplyLen reply. drop=100 sends nothing.
    const Row rows[] = {
        {"wrong-login", wrongLogin, {Result(CmdRead, ResultLoginError)}, {ResultReplyLen}},
        {"bad-checksum", badChecksum, {QByteArray("E") + read[CommandLen - 1]}, {ChecksumErrorReplyLen}},
        {"other-series", otherSeries, {QByteArray()}, {OtherSeriesReplyLenA}},
        {"junk", junk, {image, QByteArray(), QByteArray()}, {ReadImageLen, 37, IgnoredReplyLen}},
        {"drop=100", dropAll, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts a new simulator, so one row's faults never carry over to the next.
        Start({cfg}, row.faults);
        const auto replies = Exchange([&] { client->SendTo(read, PortZ2); }, row.lengths.size());
        ASSERT_EQ(Lengths(replies), row.lengths);
        for (size_t i = 0; i < replies.size(); ++i) {
            if (!row.expected[i].isEmpty()) {
                EXPECT_EQ(replies[i].Bytes, row.expected[i]) << "reply " << i;
            }
        }
    }
    // The lengths the junk uses are ones the tool reports as unknown or ignores.
    EXPECT_EQ(RecognizeReply(QByteArray(37, '\xEE')), ReplyKind::Unknown);
    EXPECT_EQ(RecognizeReply(QByteArray(IgnoredReplyLen, '\xEE')), ReplyKind::Ignored);
}

TEST_F(ModuleSimulatorTest, DroppedRepliesFollowTheSeed) {
    constexpr int Modules = 200;
    // Builds 200 module configs from a --count option, the way the lan options are given.
    const LanOptionsResult opts = ParseLanOptions({"--count", QString::number(Modules)});
    ASSERT_TRUE(opts.Options);
    // Returns the MACs that answered one search with 50 percent drop and the given seed. Every
    // module is either among them or counted as dropped, so the two add up to 200.
    const auto survivors = [&](uint32_t seed) {
        SimFaults f;
        f.DropPercent = 50;
        f.Seed = seed;
        Start(opts.Options->Modules, f);
        std::set<QString> macs;
        // Waits for only 50 replies; the settle window then gathers the rest.
        for (const auto& kv : SearchAll(Modules / 4))
            macs.insert(kv.first);
        EXPECT_EQ(int(macs.size() + sim->DroppedCount()), Modules);
        return macs;
    };
    const std::set<QString> first = survivors(7);
    // Expects between 50 and 150 survivors: roughly half, without depending on an exact count.
    EXPECT_GT(first.size(), size_t(Modules / 4));
    EXPECT_LT(first.size(), size_t(3 * Modules / 4));
    // The same seed must give the same set of survivors, and a different seed a different set.
    EXPECT_EQ(survivors(7), first);
    EXPECT_NE(survivors(8), first);
}

TEST_F(ModuleSimulatorTest, AThousandModulesAnswerOneSearch) {
    constexpr size_t Modules = 1000;
    const LanOptionsResult opts = ParseLanOptions({"--count", QString::number(Modules)});
    ASSERT_TRUE(opts.Options);
    Start(opts.Options->Modules);
    client->Search();
    // Up to 10 seconds for 1000 replies. The settle that follows would catch extras, so the count
    // must come out exactly 1000.
    EXPECT_TRUE(client->WaitFor(Modules, 10000));
    client->Settle();
    std::set<QString> macs;
    for (const SimReply& r : client->Replies) {
        const std::optional<TSearchReply> d = DecodeSearchReply(r.Bytes, r.FromPort);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->Model, ModelZ2);
        macs.insert(d->Mac);
    }
    EXPECT_EQ(client->Replies.size(), Modules);
    // As many distinct MACs as replies shows that each module answered exactly once.
    EXPECT_EQ(macs.size(), Modules);
    EXPECT_EQ(sim->DroppedCount(), 0u);
}

} // namespace

namespace {

TEST_F(ModuleSimulatorTest, InBroadcastModeEveryAnswerGoesToTheLimitedBroadcastAtTheSendersPort) {
    Start({Config(ModelZ2, 4017, 1), Config(ModelZ3, 3021, 2)});
    // Switched on after Start; every later answer goes out as a broadcast.
    sim->SetReplyMode(SimReplyMode::Broadcast);
    // Only a socket on the wildcard address hears a limited broadcast.
    QUdpSocket peer;
    // Port 0 lets the system pick a free port. Replies must come back to that port.
    ASSERT_TRUE(peer.bind(QHostAddress::AnyIPv4, 0));
    std::vector<QNetworkDatagram> got;
    const auto exchange = [&](const QByteArray& request, uint16_t port, size_t n) {
        got.clear();
        peer.writeDatagram(request, QHostAddress::LocalHost, port);
        // Drains the socket until at least n datagrams have arrived or 3000 ms pass.
        WaitUntil(
            [&] {
                while (peer.hasPendingDatagrams())
                    got.push_back(peer.receiveDatagram());
                return got.size() >= n;
            },
            3000);
        // Only exactly n datagrams count as success, so a surplus reply also fails the row.
        return got.size() == n;
    };
    struct Row {
        const char* name;
        QByteArray request;
        uint16_t port;
        std::vector<int> lengths;
        std::vector<uint16_t> from;
    };
    const Row rows[] = {
        {"search", BuildSearchRequest(), PortZ2, {SearchReplyLen, SearchReplyLen}, {PortZ2, PortZ3}},
        {"Z2 read with its extended blocks",
         *BuildCommand(MacText(Config(ModelZ2, 4017, 1)), CmdRead, "admin", "lumen"),
         PortZ2,
         {ReadImageLen, CloudBlockLen, HeartRegBlockLen, HttpdReplyLen},
         {PortZ2, PortZ2, PortZ2, PortZ2}},
        {"Z3 factory reset",
         *BuildCommand(MacText(Config(ModelZ3, 3021, 2)), CmdFactoryReset, "admin", "lumen"),
         PortZ3,
         {ResultReplyLen},
         {PortZ3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(exchange(row.request, row.port, row.lengths.size()));
        std::vector<int> lengths;
        std::vector<uint16_t> from;
        for (const QNetworkDatagram& d : got) {
            EXPECT_EQ(d.destinationAddress(), QHostAddress(QHostAddress::Broadcast));
            EXPECT_EQ(d.destinationPort(), peer.localPort());
            lengths.push_back(int(d.data().size()));
            from.push_back(uint16_t(d.senderPort()));
        }
        // Sorted on both sides, because the lengths are compared regardless of arrival order.
        std::sort(lengths.begin(), lengths.end());
        std::vector<int> expected = row.lengths;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lengths, expected);
        std::sort(from.begin(), from.end());
        EXPECT_EQ(from, row.from);
    }
}

} // namespace
