// The endpoint over real sockets on loopback, inside a private namespace: what
// it sends through each binding and how it dispatches what comes back.
#include "Convert.h"
#include "Datagram.h"
#include "NetnsLab.h"
#include "UdpSvr.h"

#include <QNetworkDatagram>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Each callback of the endpoint becomes one Event. `kind` names the callback and `text` packs its
// fields joined with "|". `code` is filled only by status, `ipIndex` only by device, and `model`
// by device, baseport, cloud and heartreg; the -1 defaults mark fields a callback does not supply.
struct Event {
    QString kind;
    QString text;
    int code = 0;
    int ipIndex = -1;
    int model = -1;
};

// A stand-in module: plain sockets on the module ports that record what
// arrives and answer from whichever port is asked for.
class Peer {
public:
    // Binds both module ports on every IPv4 address of the namespace. A failed bind is not
    // reported here; SetUp checks it through Bound() so no test runs against a half-bound peer.
    Peer() {
        z2.bind(QHostAddress::AnyIPv4, PortZ2);
        z3.bind(QHostAddress::AnyIPv4, PortZ3);
    }
    bool Bound() const { return z2.state() == QAbstractSocket::BoundState && z3.state() == QAbstractSocket::BoundState; }
    // Drains only the datagrams already queued and never waits, so an empty result means nothing
    // has arrived yet; callers poll it inside WaitUntil.
    std::vector<QNetworkDatagram> Take(QUdpSocket& s) {
        std::vector<QNetworkDatagram> out;
        while (s.hasPendingDatagrams())
            out.push_back(s.receiveDatagram());
        return out;
    }
    QUdpSocket z2, z3;
};

class EndpointTest : public ::testing::Test {
protected:
    // Every callback appends to `sent` or `events` in the order the endpoint calls it, and the
    // dispatch test relies on that order. The test is skipped outside a private namespace so real
    // interfaces never see the broadcasts.
    void SetUp() override {
        ZC_REQUIRE_PRIVATE_NETNS();
        ASSERT_TRUE(peer.Bound());
        // The lambda reads the member at call time, so a test changes the bindings simply by
        // assigning `addresses` before calling Search.
        svr.SetAddressSource([this] { return addresses; });
        // The last argument, the local port, is not recorded; the tests check destination, local
        // address and destination port only.
        svr.OnSend = [this](const QByteArray& b, const QString& dest, const QString& local, uint16_t destPort,
                            uint16_t) {
            sent.push_back({b, dest, local, destPort});
        };
        // Only the size is kept, which is enough to match each receive event against the row of
        // the dispatch test that caused it.
        svr.OnReceive = [this](const QByteArray& b, const QString&, const QString&, uint16_t, uint16_t) {
            events.push_back({"receive", QString::number(b.size())});
        };
        svr.OnDevice = [this](const QString& ip, const QString& name, const QString& mac, const QString& version,
                              int model, int ipIndex) {
            events.push_back({"device", ip + "|" + name + "|" + mac + "|" + version, 0, ipIndex, model});
        };
        svr.OnBasePort = [this](const TBaseParam& b, const TarrComParam& p, int, int model) {
            events.push_back({"baseport", b.ModName + "|" + QString::number(p.size()), 0, -1, model});
        };
        svr.OnCloud = [this](const TarrCloudParam& c, int, int model) {
            events.push_back({"cloud", c.at(0).DeviceId, 0, -1, model});
        };
        svr.OnHeartReg = [this](const std::array<uint8_t, HeartRegBlockLen>& b, int, int model) {
            // Only the first five bytes are kept; the dispatch test fills the block with 1, 2, 3…
            // and expects "0102030405".
            events.push_back({"heartreg", BytesToHexText(b.data(), 5, ""), 0, -1, model});
        };
        svr.OnHttpd = [this](const QString& url, const QString& header) {
            events.push_back({"httpd", url + "|" + header});
        };
        svr.OnStatus = [this](int code, const QString& text) { events.push_back({"status", text, code}); };
    }

    // The endpoint's binding port as seen by the peer after one search.
    uint16_t SearchAndLearnPort() {
        // The request is left pending on peer.z2. EXPECT rather than ASSERT lets the port still be
        // returned on a timeout, possibly as 0, which callers check.
        svr.Search();
        EXPECT_TRUE(WaitUntil([&] { return peer.z2.hasPendingDatagrams(); }, 2000));
        return svr.BindingPort(0);
    }

    // Copies the matching events in arrival order so callers can index into the result and compare
    // counts.
    std::vector<Event> Only(const QString& kind) const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }

    struct Sent {
        QByteArray bytes;
        QString dest, local;
        uint16_t destPort;
    };
    // One loopback address by default, so a test that does not set the list gets exactly one
    // binding, index 0.
    QStringList addresses{"127.0.0.1"};
    // Declared before `svr`, so the module ports are bound before the endpoint exists, and the
    // endpoint is destroyed first.
    Peer peer;
    TUdpSvr svr;
    std::vector<Sent> sent;
    std::vector<Event> events;
};

// Builds a search reply of SearchReplyLen zero bytes with the header FF 24 01. The IPv4 bytes are
// placed at SearchIpOffset and a MAC whose last byte is chosen at SearchMacOffset. The version is
// stored low byte first, so 4017 (0x0FB1) becomes B1 0F. The name is written unterminated and
// relies on the zero fill after it.
QByteArray SearchReply(const QByteArray& ip4, uint8_t macLast, uint16_t version, const QByteArray& name) {
    QByteArray r(SearchReplyLen, '\0');
    r[0] = char(0xFF);
    r[1] = 0x24;
    r[2] = 0x01;
    r.replace(SearchIpOffset, 4, ip4);
    const char mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, char(macLast)};
    r.replace(SearchMacOffset, 6, QByteArray(mac, 6));
    r[SearchVersionOffset] = char(version & 0xFF);
    r[SearchVersionOffset + 1] = char(version >> 8);
    r.replace(SearchNameOffset, name.size(), name);
    return r;
}

// Each address gets its own binding and its own broadcast to PortZ2. Only one status is reported
// per search, however many bindings there are.
TEST_F(EndpointTest, SearchGoesOutThroughEveryBindingAndAnswersCarryTheirBinding) {
    addresses = {"127.0.0.1", "127.0.0.2"};
    svr.Search();
    ASSERT_EQ(sent.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[i].bytes, BuildSearchRequest());
        EXPECT_EQ(sent[i].dest, "255.255.255.255");
        EXPECT_EQ(sent[i].local, addresses[i]);
        EXPECT_EQ(sent[i].destPort, PortZ2);
    }
    ASSERT_EQ(Only("status").size(), 1u);
    EXPECT_EQ(Only("status")[0].code, StatusSearchSent);

    // The peer hears both requests, each from its binding's address, and answers each.
    std::vector<QNetworkDatagram> got;
    // Take drains the socket, so datagrams are collected across polls until both requests are in.
    ASSERT_TRUE(WaitUntil([&] {
        for (auto& d : peer.Take(peer.z2))
            got.push_back(d);
        return got.size() == 2;
    }, 2000));
    QStringList from;
    for (const QNetworkDatagram& d : got) {
        from << d.senderAddress().toString();
        // Each reply goes back to the sender's address and port, that is, to the binding socket
        // that sent the request. The device event should therefore carry that binding's index.
        peer.z2.writeDatagram(SearchReply(QByteArray("\xC0\xA8\x00\x07", 4), 0x5E, 4017, "ABC"),
                              d.senderAddress(), quint16(d.senderPort()));
    }
    // Sorting makes the check independent of which request arrived first; `addresses` is already
    // in ascending order.
    from.sort();
    EXPECT_EQ(from, addresses);
    ASSERT_TRUE(WaitUntil([&] { return Only("device").size() == 2; }, 2000));
    std::vector<int> indexes;
    for (const Event& e : Only("device")) {
        EXPECT_EQ(e.text, "192.168.0.7|ABC|00 1A 2B 3C 4D 5E|4017");
        EXPECT_EQ(e.model, ModelZ2);
        indexes.push_back(e.ipIndex);
    }
    // The two replies may be dispatched in either order, so only the set of indexes {0, 1} is
    // checked.
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (std::vector<int>{0, 1}));

    // Same addresses again: the sockets stay.
    const int opened = svr.SocketsOpened();
    svr.Search();
    EXPECT_EQ(svr.SocketsOpened(), opened);
    EXPECT_EQ(sent.size(), 4u);
    // A changed list rebuilds them.
    addresses = {"127.0.0.1"};
    // Dropping to one address leaves one binding and adds exactly one send, 5 in all.
    svr.Search();
    EXPECT_EQ(svr.BindingCount(), 1);
    EXPECT_EQ(sent.size(), 5u);
}

// With no address there is no binding to send through, yet the search status is still reported
// exactly once.
TEST_F(EndpointTest, NoAddressSendsNothingButStillReportsTheSearch) {
    addresses = {};
    svr.Search();
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(Only("status").size(), 1u);
    EXPECT_EQ(Only("status")[0].code, StatusSearchSent);
}

// Binding fails on an address the namespace does not own; the single status is StatusPortInUse
// rather than StatusSearchSent.
TEST_F(EndpointTest, AnAddressThatCannotBeBoundReportsPortInUseAndSendsNothing) {
    addresses = {"10.99.99.99"}; // not an address of this namespace
    svr.Search();
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(Only("status").size(), 1u);
    EXPECT_EQ(Only("status")[0].code, StatusPortInUse);
    EXPECT_EQ(Only("status")[0].text, "port is used");
}

// SendCommand targets PortZ2, SendCommandZ3 targets PortZ3, and SendPayload appends the block
// after the command, giving CommandLen + BaseBlockLen bytes.
TEST_F(EndpointTest, CommandsGoToTheirPortsAndBadTargetsSendNothing) {
    svr.Search();
    sent.clear();
    svr.SendCommand(0, "001A2B3C4D5E", CmdRead, "admin", "lumen");
    // The spaced, mixed-case MAC must produce the same bytes as the plain upper-case form; the
    // check on sent[1] below proves it.
    svr.SendCommandZ3(0, "00 1a 2B 3c 4D 5e", CmdRead, "admin", "lumen");
    const uint8_t block[BaseBlockLen] = {};
    svr.SendPayload(0, "001A2B3C4D5E", CmdWriteBase, "admin", "lumen", block, BaseBlockLen);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].destPort, PortZ2);
    EXPECT_EQ(sent[1].destPort, PortZ3);
    EXPECT_EQ(sent[1].bytes, *BuildCommand("001A2B3C4D5E", CmdRead, "admin", "lumen"));
    EXPECT_EQ(sent[2].bytes.size(), CommandLen + BaseBlockLen);

    // With one binding, index 1 and -1 are both out of range, and a MAC that does not convert also
    // stops the send, so the count stays at 3.
    svr.SendCommand(1, "001A2B3C4D5E", CmdRead, "admin", "lumen");   // no binding 1
    svr.SendCommand(-1, "001A2B3C4D5E", CmdRead, "admin", "lumen");
    svr.SendCommand(0, "ZZ 11 22 33 44 55", CmdRead, "admin", "lumen"); // MAC does not convert
    EXPECT_EQ(sent.size(), 3u);

    // Checks that the Z3 command really crossed the socket, not only that OnSend saw it.
    ASSERT_TRUE(WaitUntil([&] { return peer.z3.hasPendingDatagrams(); }, 2000));
    EXPECT_EQ(peer.z3.receiveDatagram().data(), *BuildCommand("001A2B3C4D5E", CmdRead, "admin", "lumen"));
}

TEST_F(EndpointTest, RepliesAreDispatchedByLengthInArrivalOrder) {
    const uint16_t port = SearchAndLearnPort();
    ASSERT_NE(port, 0);
    // Clears the search status so only events caused by the rows below remain.
    events.clear();

    // The read image has flag bytes at their offsets and "MOD" at byte 21, which the baseport
    // event reports as the module name.
    QByteArray read(ReadImageLen, '\0');
    read[ImageBaseFlagsOff] = char(0x82);
    read[ImagePortFlagsOff] = char(0x81);
    read.replace(21, 3, "MOD");
    QByteArray cloud(CloudBlockLen, '\0');
    cloud.replace(2, 4, "DEV1");
    QByteArray heart(HeartRegBlockLen, '\0');
    for (int i = 0; i < HeartRegBlockLen; ++i)
        heart[i] = char(i + 1);
    // The first HttpdUrlBlockLen bytes form the URL block: count 5, then "http:". The rest is the
    // header block: count 2, then "H1". The 'x' filler beyond each count must not show up in
    // "http:|H1".
    QByteArray httpd(HttpdReplyLen, 'x');
    httpd[0] = 5;
    httpd.replace(1, 5, "http:");
    httpd[HttpdUrlBlockLen] = 2;
    httpd.replace(HttpdUrlBlockLen + 1, 2, "H1");

    struct Row {
        const char* name;
        QByteArray bytes;
        bool fromZ3;
        QString expect; // kind:text/code, "" for nothing after the receive
    };
    // The length and the leading bytes of each datagram choose its handler. Rows with an empty
    // `expect` must produce nothing but the receive event. The two reads carry identical bytes and
    // differ only in the peer port they come from, which alone changes the reported model.
    const std::vector<Row> rows = {
        {"checksum error", QByteArray("\x45\x7A", 2), false, "status:269:7A"},
        {"2 bytes not E", QByteArray("\x46\x7A", 2), false, ""},
        {"ack", QByteArray("\xFF\x01\x03\x4B", 4), false, "status:275:ACK"},
        {"other error", QByteArray("\xFF\x01\x05\x45", 4), false, "status:469:Other Error"},
        {"login error", QByteArray("\xFF\x01\x03\x50", 4), false, "status:480:UsrName or Password Error"},
        {"result X ignored", QByteArray("\xFF\x01\x03\x58", 4), false, ""},
        {"36 bytes FF 24 02", QByteArray("\xFF\x24\x02", 3) + QByteArray(33, '\0'), false, ""},
        {"40 bytes", QByteArray(40, '\x11'), false, ""},
        {"37 bytes", QByteArray(37, '\x11'), false, "status:555555:37"},
        {"41 bytes", QByteArray(41, '\x11'), false, "status:555555:41"},
        {"193 bytes", QByteArray(193, '\0'), false, "status:193256:Read Q8/Q72"},
        {"256 bytes", QByteArray(256, '\0'), false, "status:193256:Read Q8/Q72"},
        {"read from 1500", read, false, "baseport:MOD|1:2"},
        {"read from 1901", read, true, "baseport:MOD|1:36"},
        {"cloud", cloud, false, "cloud:DEV1:2"},
        {"heartreg", heart, true, "heartreg:0102030405:36"},
        {"httpd", httpd, false, "httpd:http:|H1"},
    };
    // All rows are sent before any waiting, so the endpoint handles them back to back; the walk
    // below expects them handled in row order.
    for (const Row& r : rows)
        (r.fromZ3 ? peer.z3 : peer.z2).writeDatagram(r.bytes, QHostAddress::LocalHost, port);
    // Waits on receive events, one per datagram, because several rows produce no second event.
    ASSERT_TRUE(WaitUntil([&] { return Only("receive").size() == rows.size(); }, 3000));

    // Every datagram is first reported as received, then handled, one at a time.
    size_t e = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_LT(e, events.size());
        EXPECT_EQ(events[e].kind, "receive");
        EXPECT_EQ(events[e].text, QString::number(r.bytes.size()));
        ++e;
        if (r.expect.isEmpty())
            continue;
        ASSERT_LT(e, events.size());
        const Event& ev = events[e++];
        QString got = ev.kind + ":";
        if (ev.kind == "status")
            got += QString::number(ev.code) + ":" + ev.text;
        else if (ev.kind == "httpd")
            got += ev.text;
        else
            got += ev.text + ":" + QString::number(ev.model);
        EXPECT_EQ(got, r.expect);
    }
    EXPECT_EQ(e, events.size());

    // The replies the write flows need are kept in the image.
    EXPECT_EQ(svr.Image().LastBaseFlags, 0x82);
    EXPECT_EQ(svr.Image().LastPortFlags, 0x81);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(svr.Image().Read.data()), ReadImageLen), read);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(svr.Image().HeartReg.data()), HeartRegBlockLen), heart);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(svr.Image().HttpdUrl.data()), HttpdUrlBlockLen),
              httpd.left(HttpdUrlBlockLen));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(svr.Image().HttpdHeader.data()), HttpdHeaderBlockLen),
              httpd.mid(HttpdUrlBlockLen));
}

// Both the version and the sender's port decide the model. Version 2001 gives ModelNone even from
// PortZ2, and 2002 gives ModelZ2 or ModelZ3 according to the source port. A sender on port 1600
// gives ModelNone.
TEST_F(EndpointTest, SearchReplyVersionAndSourcePortGiveTheModel) {
    const uint16_t port = SearchAndLearnPort();
    events.clear();
    QUdpSocket other;
    // Binding port 1600 fails if something already holds it, and the test stops there instead of
    // sending from an unknown port.
    ASSERT_TRUE(other.bind(QHostAddress::LocalHost, 1600));
    peer.z2.writeDatagram(SearchReply(QByteArray(4, 1), 1, 2001, "old"), QHostAddress::LocalHost, port);
    peer.z2.writeDatagram(SearchReply(QByteArray(4, 1), 2, 2002, "z2"), QHostAddress::LocalHost, port);
    peer.z3.writeDatagram(SearchReply(QByteArray(4, 1), 3, 2002, "z3"), QHostAddress::LocalHost, port);
    other.writeDatagram(SearchReply(QByteArray(4, 1), 4, 2002, "elsewhere"), QHostAddress::LocalHost, port);
    ASSERT_TRUE(WaitUntil([&] { return Only("device").size() == 4; }, 2000));
    const auto devices = Only("device");
    EXPECT_EQ(devices[0].model, ModelNone);
    EXPECT_EQ(devices[1].model, ModelZ2);
    EXPECT_EQ(devices[2].model, ModelZ3);
    EXPECT_EQ(devices[3].model, ModelNone);
}

// Every reply has a distinct name; the MAC's last byte wraps every 256, so the test relies on
// nothing being merged by MAC.
TEST_F(EndpointTest, ABurstOfAThousandSearchRepliesLosesNone) {
    const uint16_t port = SearchAndLearnPort();
    events.clear();
    constexpr int Count = 1000;
    for (int i = 0; i < Count; ++i) {
        const QByteArray r = SearchReply(QByteArray(4, 1), uint8_t(i), 4017, QByteArray::number(i));
        // A full send queue is retried briefly: the receiving side is what is under test.
        for (int tries = 0; tries < 100 && peer.z2.writeDatagram(r, QHostAddress::LocalHost, port) < 0; ++tries)
            QThread::usleep(200);
    }
    EXPECT_TRUE(WaitUntil([&] { return Only("device").size() == Count; }, 10000));
    // Repeats the count as an equality so a timeout prints how many devices arrived.
    EXPECT_EQ(Only("device").size(), size_t(Count));
}

} // namespace

namespace {

TEST_F(EndpointTest, AFailedReceiveIsReportedWithTheBindingsAddressAndTheBindingIsRebuiltAtTheNextSearch) {
    // With the destination set to loopback, requests go to the closed PortZ2 and the kernel
    // refuses them.
    peer.z2.close(); // nobody on the search port: a datagram sent there is refused
    svr.SetDestination("127.0.0.1");
    svr.Search();
    const uint16_t before = svr.BindingPort(0);
    const int opened = svr.SocketsOpened();
    // ReportIcmpErrorsOn enables error reporting on the binding's port; the test asserts it
    // succeeded before relying on a refused-connection error.
    ASSERT_TRUE(ReportIcmpErrorsOn(before));
    events.clear();

    svr.SendCommand(0, "001A2B3C4D5E", CmdRead, "admin", "lumen");
    // Keeps only the status events with code StatusReceiveFailed.
    const auto failures = [&] {
        std::vector<Event> out;
        for (const Event& e : Only("status"))
            if (e.code == StatusReceiveFailed)
                out.push_back(e);
        return out;
    };
    ASSERT_TRUE(WaitUntil([&] { return !failures().empty(); }, 3000));
    // The failure text names the binding's local address and gives the system message for
    // ECONNREFUSED.
    const TReceiveFailure f = ParseReceiveFailure(failures()[0].text);
    EXPECT_EQ(f.LocalAddr, "127.0.0.1");
    EXPECT_EQ(f.Reason, QString::fromLocal8Bit(std::strerror(ECONNREFUSED)));
    // A condition that never holds makes this a plain 100 ms wait, after which the failure must
    // still have been reported only once.
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(failures().size(), 1u);

    // The next search, with the same addresses, gives the binding a new socket that hears again.
    events.clear();
    // One new socket replaces the failed one while the address list stays the same; a reply to its
    // new port is heard with no fresh failure.
    svr.Search();
    EXPECT_EQ(svr.SocketsOpened(), opened + 1);
    EXPECT_EQ(svr.BindingCount(), 1);
    peer.z3.writeDatagram(QByteArray("\xFF\x01\x03\x4B", 4), QHostAddress::LocalHost, svr.BindingPort(0));
    ASSERT_TRUE(WaitUntil([&] { return !Only("receive").empty(); }, 2000));
    EXPECT_TRUE(failures().empty());
    // An untroubled binding is left alone.
    svr.Search();
    EXPECT_EQ(svr.SocketsOpened(), opened + 1);
}

TEST_F(EndpointTest, AFloodIsBoundedCountedAndDispatchedInOrderInSlicesThatLetTheEventLoopIn) {
    const uint16_t port = SearchAndLearnPort();
    struct Row {
        const char* name;
        int size;
        int count;
        int limit; // what the hand-over may hold
    };
    constexpr int Large = 1400;
    // The first row meets the count limit with short datagrams, the second the byte limit with
    // 1400-byte ones; each sends 1000 to 4000 more than the limit, so drops are certain.
    const Row rows[] = {
        {"small datagrams meet the count limit", SearchReplyLen, TUdpSvr::MaxQueuedDatagrams + 4000,
         TUdpSvr::MaxQueuedDatagrams},
        {"large datagrams meet the byte limit", Large, TUdpSvr::MaxQueuedBytes / Large + 1000,
         TUdpSvr::MaxQueuedBytes / Large},
    };
    int received = 0;
    uint32_t lastSequence = 0;
    bool inOrder = true;
    // The sequence sits in the first four bytes in host order, as memcpy wrote it. `inOrder` turns
    // false for good once any sequence is not above the previous one.
    svr.OnReceive = [&](const QByteArray& b, const QString&, const QString&, uint16_t, uint16_t) {
        uint32_t sequence = 0;
        std::memcpy(&sequence, b.constData(), sizeof sequence);
        inOrder = inOrder && (received == 0 || sequence > lastSequence);
        lastSequence = sequence;
        ++received;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        received = 0;
        events.clear();
        const uint64_t droppedBefore = svr.DroppedDatagrams();
        // `taken` counts the datagrams the listener has pulled in since this row began, whether
        // queued or dropped.
        const auto taken = [&] {
            return svr.QueuedDatagrams() + int(svr.DroppedDatagrams() - droppedBefore);
        };

        // The main thread dispatches nothing while it sends. Every few hundred datagrams it lets
        // the listener catch up, so the system's own queue never overflows.
        QByteArray d(row.size, '\x5A');
        for (uint32_t i = 0; i < uint32_t(row.count); ++i) {
            std::memcpy(d.data(), &i, sizeof i);
            for (int tries = 0; tries < 100 && peer.z2.writeDatagram(d, QHostAddress::LocalHost, port) < 0;
                 ++tries)
                QThread::usleep(200);
            // After every 500th send (i = 499, 999, …) the loop waits up to one second, 2000 × 500
            // µs, until the listener has taken more than i.
            for (int waits = 0; i % 500 == 499 && taken() <= int(i) && waits < 2000; ++waits)
                QThread::usleep(500);
        }
        // After the last send it waits up to two seconds for the listener to take every datagram.
        for (int waits = 0; taken() < row.count && waits < 4000; ++waits)
            QThread::usleep(500);
        const int queued = svr.QueuedDatagrams();
        const int dropped = int(svr.DroppedDatagrams() - droppedBefore);
        // queued + dropped equal to count means nothing was lost before the endpoint; the queue
        // ends one short of its limit or at it.
        EXPECT_EQ(queued + dropped, row.count);
        EXPECT_LE(queued, row.limit);
        EXPECT_GE(queued, row.limit - 1);

        // A timer posted now runs long before the backlog is worked off.
        int atTimer = -1;
        // A zero-delay timer runs at the first event-loop turn; `received` at that moment must be
        // under a quarter of the backlog, so dispatch yields in slices.
        QTimer::singleShot(0, [&] { atTimer = received; });
        const auto dropLines = [&] {
            std::vector<Event> out;
            for (const Event& e : Only("status"))
                if (e.code == StatusDatagramsDropped)
                    out.push_back(e);
            return out;
        };
        ASSERT_TRUE(WaitUntil([&] { return !dropLines().empty(); }, 20000));
        // Dropped datagrams are never dispatched, so exactly the queued ones reach OnReceive.
        EXPECT_EQ(received, queued);
        EXPECT_GE(atTimer, 0);
        EXPECT_LT(atTimer, queued / 4);
        EXPECT_TRUE(inOrder);
        // One line tells how many were dropped.
        ASSERT_EQ(dropLines().size(), 1u);
        // One drop report per flood, whose text is the number dropped; the queue is empty
        // afterwards.
        EXPECT_EQ(dropLines()[0].text, QString::number(dropped));
        EXPECT_EQ(svr.QueuedDatagrams(), 0);
    }
}

} // namespace
