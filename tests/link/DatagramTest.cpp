/*
 * Checks how the link layer frames its request datagrams and sorts the replies.
 * BuildSearchRequest, BuildCommand and BuildPayload lay out a mark, a length byte, the command,
 * the MAC, login fields, an optional block and a trailing Checksum8. RecognizeReply classifies an
 * incoming datagram by its size and bytes. DecodeSearchReply reads a search reply and takes the
 * model from the port it came from.
 */
#include "Datagram.h"
#include "Convert.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using namespace testbytes;

Bytes ToBytes(const QByteArray& a) {
    return Bytes(a.begin(), a.end());
}

Bytes Slice(const QByteArray& a, int from, int n) {
    return Bytes(a.begin() + from, a.begin() + from + n);
}

// The cast makes a byte such as FF compare equal to 0xFF; a signed char would give -1.
uint8_t At(const QByteArray& a, int i) {
    return static_cast<uint8_t>(a[i]);
}

TEST(BuildSearchRequest, IsAlwaysFF010102) {
    const QByteArray req = BuildSearchRequest();
    EXPECT_EQ(ToBytes(req), Hex("FF 01 01 02"));
    // Byte 3 is the sum of bytes 1 and 2, the same sum-from-byte-1 rule as the command checksum.
    EXPECT_EQ(At(req, 3), At(req, 1) + At(req, 2));
}

// The length byte 0x13 = 19 counts the command, MAC, user and password bytes (1 + 6 + 6 + 6). The
// checksum covers bytes 1 to 20, and an empty password gives six NUL bytes.
TEST(BuildCommand, TwentyTwoBytesWithMacLoginAndChecksum) {
    const std::optional<QByteArray> d = BuildCommand("00 1a 2B 3c 4D 5e", CmdRead, "adm", "");
    ASSERT_TRUE(d.has_value());
    ASSERT_EQ(d->size(), 22);
    EXPECT_EQ(At(*d, 0), 0xFF);
    EXPECT_EQ(At(*d, 1), 0x13);
    EXPECT_EQ(At(*d, 2), CmdRead);
    EXPECT_EQ(Slice(*d, 3, 6), Hex("00 1A 2B 3C 4D 5E"));
    EXPECT_EQ(Slice(*d, 9, 6), Hex("61 64 6D 00 00 00"));
    EXPECT_EQ(Slice(*d, 15, 6), Hex("00 00 00 00 00 00"));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(d->constData());
    EXPECT_EQ(At(*d, 21), Checksum8(p + 1, 20));
}

TEST(BuildCommand, SameBytesForEitherMacSpelling) {
    const auto a = BuildCommand("00 1a 2B 3c 4D 5e", CmdRestart, "admin", "lumen");
    const auto b = BuildCommand("001A2B3C4D5E", CmdRestart, "admin", "lumen");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
}

TEST(BuildCommand, BadMacBuildsNothing) {
    for (const char* mac : {"", "00 1A 2B 3C 4D", "00 1A 2B 3C 4D ZZ"}) {
        SCOPED_TRACE(mac);
        EXPECT_FALSE(BuildCommand(QString::fromLatin1(mac), CmdRead, "admin", "lumen").has_value());
        const uint8_t payload[4] = {1, 2, 3, 4};
        EXPECT_FALSE(BuildPayload(QString::fromLatin1(mac), CmdWriteBase, "admin", "lumen", payload, 4));
    }
}

// Each block adds its length to the 22-byte command, and the length byte stays at the total size
// minus 3. For example, the base block is 89 - 22 = 67 bytes, and 89 - 3 = 86 = 0x56. The payload
// pattern 0xA0 + 7i, wrapping at 256, makes neighbouring bytes differ, so any offset error shows.
TEST(BuildPayload, LengthByteSizeAndPayloadForEveryBlock) {
    struct Row {
        uint8_t cmd;
        int n;
        int size;
        uint8_t lenByte;
    };
    const Row rows[] = {
        {CmdWriteBase, BaseBlockLen, 89, 0x56},
        {CmdWritePort, PortBlockLen, 85, 0x52},
        {CmdWriteCloud, CloudBlockLen, 72, 0x45},
        {CmdWriteHeartReg, HeartRegBlockLen, 107, 0x68},
        {CmdWriteHttpdUrl, HttpdUrlBlockLen, 123, 0x78},
        {CmdWriteHttpdHeader, HttpdHeaderBlockLen, 223, 0xDC},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n);
        Bytes payload(static_cast<size_t>(r.n));
        for (int i = 0; i < r.n; ++i)
            payload[static_cast<size_t>(i)] = static_cast<uint8_t>(0xA0 + i * 7);
        const auto d = BuildPayload("00 1A 2B 3C 4D 5E", r.cmd, "admin", "lumen", payload.data(), r.n);
        ASSERT_TRUE(d.has_value());
        ASSERT_EQ(d->size(), r.size);
        EXPECT_EQ(At(*d, 0), 0xFF);
        EXPECT_EQ(At(*d, 1), r.lenByte);
        EXPECT_EQ(At(*d, 2), r.cmd);
        EXPECT_EQ(Slice(*d, 9, 6), Hex("61 64 6D 69 6E 00"));
        EXPECT_EQ(Slice(*d, 15, 6), Hex("6C 75 6D 65 6E 00"));
        EXPECT_EQ(Slice(*d, 21, r.n), payload);
        // Summing bytes 1..21+n with the checksum byte zeroed gives the checksum.
        QByteArray zeroed = *d;
        zeroed[r.size - 1] = 0;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(zeroed.constData());
        EXPECT_EQ(At(*d, r.size - 1), Checksum8(p + 1, r.size - 1));
    }
}

// Builds a 36-byte search reply. It has the FF 24 01 header, filler, the IP with its first octet
// first (C0 A8 00 07) and the MAC. Two little-endian version bytes and more filler follow, then
// the name NUL-padded to SearchNameLen and three filler bytes.
QByteArray SearchReply(const char* versionBytes, const Bytes& name) {
    Bytes b = Hex("FF 24 01 55 66 C0 A8 00 07 00 1A 2B 3C 4D 5E");
    for (uint8_t v : Hex(versionBytes))
        b.push_back(v);
    b.push_back(0x77);
    b.push_back(0x88);
    for (size_t i = 0; i < static_cast<size_t>(SearchNameLen); ++i)
        b.push_back(i < name.size() ? name[i] : 0);
    b.insert(b.end(), {0x99, 0xAA, 0xBB});
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()));
}

// D2 07 read little endian is 0x07D2 = 2002, and B1 0F is 4017. In these rows versions 0 and 2001
// give no model. From 2002 up, port 1500 gives Z2 and port 1901 gives Z3, while port 1600 gives no
// model at all.
TEST(DecodeSearchReply, ModelFromVersionAndSourcePort) {
    struct Row {
        const char* version;
        uint16_t port;
        int versionNumber;
        int model;
    };
    const Row rows[] = {
        {"D1 07", 1500, 2001, ModelNone}, {"D2 07", 1500, 2002, ModelZ2}, {"D2 07", 1901, 2002, ModelZ3},
        {"D2 07", 1600, 2002, ModelNone}, {"B1 0F", 1500, 4017, ModelZ2}, {"00 00", 1901, 0, ModelNone},
        {"FF FF", 1901, 65535, ModelZ3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.version) + " port " + std::to_string(r.port));
        const auto reply = DecodeSearchReply(SearchReply(r.version, Hex("41 42 43")), r.port);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->Version, r.versionNumber);
        EXPECT_EQ(reply->VersionText, QString::number(r.versionNumber));
        EXPECT_EQ(reply->Model, r.model);
    }
}

// The name ends at its first NUL, and a fourteen-byte name decodes whole.
TEST(DecodeSearchReply, AddressMacAndName) {
    struct Row {
        Bytes name;
        QString text;
    };
    const Row rows[] = {
        {Hex("41 42 43"), "ABC"},
        {Hex("41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E"), "ABCDEFGHIJKLMN"},
        {Hex(""), ""},
        {Hex("D6 D0 CE C4 31"), QString::fromUtf8("中文1")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text.toStdString());
        const auto reply = DecodeSearchReply(SearchReply("D2 07", r.name), PortZ2);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->Ip, "192.168.0.7");
        EXPECT_EQ(reply->Mac, "00 1A 2B 3C 4D 5E");
        EXPECT_EQ(reply->Name, r.text);
    }
}

// Both a third header byte of 02 and a reply one byte longer than built are refused, so the length
// must match exactly.
TEST(DecodeSearchReply, RefusesWrongHeaderOrLength) {
    QByteArray bad = SearchReply("D2 07", Hex("41"));
    bad[2] = 0x02;
    EXPECT_FALSE(DecodeSearchReply(bad, PortZ2).has_value());
    QByteArray longer = SearchReply("D2 07", Hex("41"));
    longer.append('\0');
    EXPECT_FALSE(DecodeSearchReply(longer, PortZ2).has_value());
}

TEST(ModelFromPort, OnlyTheTwoCommandPorts) {
    EXPECT_EQ(ModelFromPort(1500), ModelZ2);
    EXPECT_EQ(ModelFromPort(1901), ModelZ3);
    EXPECT_EQ(ModelFromPort(1600), ModelNone);
    EXPECT_EQ(ModelFromPort(0), ModelNone);
}

// Size decides first. At 2 and 4 bytes the content picks the status, and in four-byte replies the
// third byte is not checked. At 36 the FF 24 01 header is required, while the other listed sizes
// are named by size alone. A known size with wrong bytes, or 40 bytes, is Ignored. Any other size,
// including 0 and the 22-byte command itself, is Unknown.
TEST(RecognizeReply, ByLengthThenHeader) {
    // Makes a zero-filled array of n bytes that starts with the given hex bytes.
    auto sized = [](int n, const char* head) {
        QByteArray b(n, '\0');
        const Bytes h = Hex(head);
        for (size_t i = 0; i < h.size(); ++i)
            b[static_cast<int>(i)] = static_cast<char>(h[i]);
        return b;
    };
    struct Row {
        QByteArray in;
        ReplyKind kind;
        const char* name;
    };
    const Row rows[] = {
        {sized(2, "45 3A"), ReplyKind::ChecksumError, "checksum error"},
        {sized(2, "4B 00"), ReplyKind::Ignored, "other 2-byte"},
        {sized(4, "FF 01 07 4B"), ReplyKind::Ack, "ack"},
        {sized(4, "FF 01 00 45"), ReplyKind::OtherError, "other error"},
        {sized(4, "FF 01 99 50"), ReplyKind::LoginError, "login error"},
        {sized(4, "FF 01 00 41"), ReplyKind::Ignored, "unknown result"},
        {sized(4, "FE 01 00 4B"), ReplyKind::Ignored, "result bad mark"},
        {sized(4, "FF 02 00 4B"), ReplyKind::Ignored, "result bad length byte"},
        {sized(36, "FF 24 01"), ReplyKind::Search, "search"},
        {sized(36, "FF 24 02"), ReplyKind::Ignored, "search bad header"},
        {sized(40, "FF 24 01"), ReplyKind::Ignored, "40 bytes"},
        {sized(50, ""), ReplyKind::Cloud, "cloud"},
        {sized(85, ""), ReplyKind::HeartReg, "heartreg"},
        {sized(130, ""), ReplyKind::Read, "read"},
        {sized(193, ""), ReplyKind::OtherSeries, "193"},
        {sized(256, ""), ReplyKind::OtherSeries, "256"},
        {sized(302, ""), ReplyKind::Httpd, "httpd"},
        {sized(41, "FF 24 01"), ReplyKind::Unknown, "41 bytes"},
        {sized(131, ""), ReplyKind::Unknown, "131 bytes"},
        {sized(0, ""), ReplyKind::Unknown, "empty"},
        {sized(22, "FF 13 03"), ReplyKind::Unknown, "own command echoed"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(RecognizeReply(r.in), r.kind);
    }
}

} // namespace
