// A read's extended replies carry no MAC: the CLI takes them only from the
// sender and binding whose read reply carried the module's MAC, whenever
// they come, and keeps that module's bytes apart from the endpoint's image.
#include "CliCommon.h"
#include "SimModule.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The MAC the collector is built for through ModuleRow; the other module's replies carry a
// different MAC.
const char* const MacText = "02 5A 43 00 01 01";
const char* const ModuleAddr = "10.77.1.2";
// The other module's sender; ModuleAddr is also reused on binding 1 to show that an address alone
// does not make a sender.
const char* const OtherAddr = "10.77.1.3";

// Copies n raw bytes so an image block can be compared with the reply it came from.
QByteArray Block(const uint8_t* data, int n) {
    return QByteArray(reinterpret_cast<const char*>(data), n);
}

// A module's replies with marks of its own in the extended blocks.
struct Replies {
    QByteArray read, cloud, heartReg, httpd;
};

// Takes a simulated module's factory image and stamps mark into its extended blocks. Mark 1 gives
// a cloud device id of twenty 'B' characters, heartbeat interval 1 and the one-character URL "b".
// Mark 7 gives 'H', 7 and "h", so any value taken from the wrong module shows.
Replies RepliesOf(const QString& mac, uint8_t mark) {
    SimModuleConfig cfg;
    cfg.Mac = *MacTextToBytes(mac);
    cfg.Ip = 0x0A4D0102;
    cfg.Name = QStringLiteral("Sim");
    TParamImage image = MakeModule(cfg).Module->Factory;
    std::memset(image.Cloud.data() + 2, 'A' + mark, 20);
    image.HeartReg[1] = mark; // the heartbeat interval
    image.HttpdUrl[0] = 1;
    image.HttpdUrl[1] = uint8_t('a' + mark);
    // The httpd reply is the URL block followed by the header block in one datagram.
    return {Block(image.Read.data(), ReadImageLen), Block(image.Cloud.data(), CloudBlockLen),
            Block(image.HeartReg.data(), HeartRegBlockLen),
            Block(image.HttpdUrl.data(), HttpdUrlBlockLen) +
                Block(image.HttpdHeader.data(), HttpdHeaderBlockLen)};
}

// Hands the datagram straight to Dispatch as if it came from that address on PortZ2 and binding
// ipIndex, with no socket involved.
void Arrive(TUdpSvr& svr, const QByteArray& bytes, const QString& from, int ipIndex) {
    TIncomingDatagram d;
    d.Bytes = bytes;
    d.SenderAddr = from;
    d.SenderPort = PortZ2;
    d.IpIndex = ipIndex;
    svr.Dispatch(d);
}

// The row the collector reads for: the module's MAC, model and version.
CliRow ModuleRow() {
    CliRow r;
    r.mac = QLatin1String(MacText);
    r.model = ModelZ2;
    r.version = QStringLiteral("4017");
    return r;
}

// Each row orders the arrivals differently. Whatever the order, the collector must end with the
// base and every extended block, all carrying mark 1 and the read reply's origin.
TEST(ReadCollector, TakesExtendedRepliesOnlyFromTheModuleWhoseReadReplyItAccepted) {
    const Replies mine = RepliesOf(QLatin1String(MacText), 1);
    const Replies other = RepliesOf(QStringLiteral("02 5A 43 00 09 09"), 7);
    struct Row {
        const char* name;
        std::vector<std::tuple<QByteArray, QString, int>> arrivals;
    };
    const Row rows[] = {
        {"another module's blocks come first",
         {{other.cloud, OtherAddr, 0},
          {other.heartReg, OtherAddr, 0},
          {mine.read, ModuleAddr, 0},
          {mine.cloud, ModuleAddr, 0},
          {mine.heartReg, ModuleAddr, 0},
          {mine.httpd, ModuleAddr, 0}}},
        {"another module's blocks come last",
         {{mine.read, ModuleAddr, 0},
          {mine.cloud, ModuleAddr, 0},
          {mine.heartReg, ModuleAddr, 0},
          {mine.httpd, ModuleAddr, 0},
          {other.cloud, OtherAddr, 0},
          {other.heartReg, OtherAddr, 0},
          {other.httpd, OtherAddr, 0}}},
        {"the module's blocks come before its read reply",
         {{mine.cloud, ModuleAddr, 0},
          {mine.heartReg, ModuleAddr, 0},
          {other.httpd, OtherAddr, 0},
          {mine.httpd, ModuleAddr, 0},
          {mine.read, ModuleAddr, 0}}},
        {"the same address on another binding is another sender",
         {{mine.read, ModuleAddr, 0},
          {mine.cloud, ModuleAddr, 0},
          {mine.heartReg, ModuleAddr, 0},
          {mine.httpd, ModuleAddr, 0},
          {other.cloud, ModuleAddr, 1},
          {other.heartReg, ModuleAddr, 1},
          {other.httpd, ModuleAddr, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TUdpSvr svr;
        // The collector is given the server before any arrival is dispatched, so it sees all of
        // them.
        CliReadCollector c(svr, ModuleRow());
        for (const auto& [bytes, from, ipIndex] : row.arrivals)
            Arrive(svr, bytes, from, ipIndex);

        ASSERT_TRUE(c.HaveBase());
        ASSERT_TRUE(c.HaveAllExtended());
        const CliModuleRead& r = c.Read();
        // Binding 0 at ModuleAddr, where the read reply carrying the MAC came from.
        EXPECT_EQ(r.origin, (TReplyOrigin{QLatin1String(ModuleAddr), 0}));
        EXPECT_EQ(r.cloud->DeviceId, QString(20, QLatin1Char('B')));
        EXPECT_EQ(r.heartReg->Interval, 1);
        EXPECT_EQ(r.httpd->Url, QStringLiteral("b"));
        // The bytes a set starts from are this module's.
        EXPECT_EQ(Block(r.image.Read.data(), ReadImageLen), mine.read);
        EXPECT_EQ(Block(r.image.Cloud.data(), CloudBlockLen), mine.cloud);
        EXPECT_EQ(Block(r.image.HeartReg.data(), HeartRegBlockLen), mine.heartReg);
        // Only the URL part of the httpd reply is compared here, since the image keeps URL and
        // header in separate arrays.
        EXPECT_EQ(Block(r.image.HttpdUrl.data(), HttpdUrlBlockLen), mine.httpd.left(HttpdUrlBlockLen));
    }
}

// Only the module's own read reply comes from its sender. Every extended block, before or after
// that reply, comes from the other sender and must be dropped.
TEST(ReadCollector, BlocksFromOthersAloneLeaveTheModuleWithoutThem) {
    const Replies mine = RepliesOf(QLatin1String(MacText), 1);
    const Replies other = RepliesOf(QStringLiteral("02 5A 43 00 09 09"), 7);
    TUdpSvr svr;
    CliReadCollector c(svr, ModuleRow());
    Arrive(svr, other.read, OtherAddr, 0); // another MAC: not this module
    Arrive(svr, other.cloud, OtherAddr, 0);
    Arrive(svr, mine.read, ModuleAddr, 0);
    Arrive(svr, other.heartReg, OtherAddr, 0);
    Arrive(svr, other.httpd, OtherAddr, 0);

    ASSERT_TRUE(c.HaveBase());
    const CliModuleRead& r = c.Read();
    // No extended reply was taken, so the parsed blocks stay unset and the module's image blocks
    // stay value-initialized.
    EXPECT_FALSE(r.cloud);
    EXPECT_FALSE(r.heartReg);
    EXPECT_FALSE(r.httpd);
    EXPECT_EQ(r.image.Cloud, decltype(r.image.Cloud){});
    EXPECT_EQ(r.image.HeartReg, decltype(r.image.HeartReg){});
    // The endpoint's shared image took them all the same: the set must not start from it.
    EXPECT_EQ(Block(svr.Image().HeartReg.data(), HeartRegBlockLen), other.heartReg);
}

} // namespace
