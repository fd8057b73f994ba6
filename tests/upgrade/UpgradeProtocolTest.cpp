// The upgrade's datagrams byte for byte: what the PC sends, what it accepts
// from the loader, and the progress it shows per block.
#include "UpgradeProtocol.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Loader MAC used to build every request and wake datagram in this file.
const MacBytes Mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
// Identifier the request carries and the file is compared with; the mismatch rows use one that
// differs only in its last byte.
const FirmwareId Id = {0x5A, 0x32, 0x00, 0x01};

// QByteArray::at yields a plain char, which may be signed, so converting to uint8_t lets bytes
// such as 0xAA compare equal to their unsigned constants.
uint8_t At(const QByteArray& b, int i) {
    return uint8_t(b.at(i));
}

// Six 0xAA bytes followed by four copies of the six-byte MAC give 6 + 4 * 6 = 30 bytes.
TEST(UpgradeProtocol, TheWakeDatagramIsTheMarkAndTheMacFourTimes) {
    const QByteArray wake = BuildWakeDatagram(Mac);
    ASSERT_EQ(wake.size(), 30);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(At(wake, i), 0xAA) << i;
    for (int copy = 0; copy < 4; ++copy) {
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(At(wake, 6 + copy * 6 + i), Mac[size_t(i)]) << copy << ":" << i;
    }
    // The MAC is read back from the datagram it was written into.
    EXPECT_EQ(WakeDatagramMac(wake), Mac);
    QByteArray spoilt = wake;
    // Offset 29 is the last byte of the fourth copy (6 + 3 * 6 + 5), so the copies no longer agree
    // and no MAC is returned.
    spoilt[29] = char(0x5F);
    EXPECT_FALSE(WakeDatagramMac(spoilt));
}

// Each row changes at most one byte of a well-formed request and picks the identifier the file
// holds; every other byte stays as built.
TEST(UpgradeProtocol, ABootRequestIsAnsweredOnlyWhenEveryRuleHoldsAndTheIdentifierMatches) {
    const QByteArray good = BuildBootRequest(Mac, 0x11223344, Id, {0, 0, 0, 0});
    const FirmwareId other = {0x5A, 0x32, 0x00, 0x02};
    struct Row {
        const char* name;
        // With -1 the request stays as built and value is not used.
        int offset; // -1: unchanged
        uint8_t value;
        FirmwareId fileId;
        BootVerdict expected;
    };
    const Row rows[] = {
        {"well formed", -1, 0, Id, BootVerdict::Answer},
        {"op 2", 0, 2, Id, BootVerdict::Ignore},
        {"hardware type 6", 1, 6, Id, BootVerdict::Ignore},
        {"hardware address length 8", 2, 8, Id, BootVerdict::Ignore},
        {"one hop", 3, 1, Id, BootVerdict::Ignore},
        {"broadcast flag", 10, 0x80, Id, BootVerdict::Ignore},
        {"low flag bit", 11, 0x01, Id, BootVerdict::Ignore},
        {"client address and seconds set", 8, 5, Id, BootVerdict::Answer},
        {"other identifier, silent loader", -1, 0, other, BootVerdict::Ignore},
        {"other identifier, loader asks to hear", 26, 1, other, BootVerdict::Mismatch},
        {"other identifier, relay bytes but not the third", 24, 10, other, BootVerdict::Ignore},
        {"matching identifier with the mismatch byte set", 26, 1, Id, BootVerdict::Answer},
    };
    // A fresh copy per row keeps one row's change from leaking into the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QByteArray request = good;
        if (row.offset >= 0)
            request[row.offset] = char(row.value);
        EXPECT_EQ(JudgeBootRequest(request, row.fileId), row.expected);
    }
    // The request must be exactly 300 bytes: one byte fewer or one more is ignored, even when
    // every rule otherwise holds.
    EXPECT_EQ(JudgeBootRequest(good.left(299), Id), BootVerdict::Ignore);
    EXPECT_EQ(JudgeBootRequest(good + QByteArray(1, '\0'), Id), BootVerdict::Ignore);
}

TEST(UpgradeProtocol, TheBootReplyChangesOnlyOpYourAndServerAddressAndTheFileName) {
    QByteArray request = BuildBootRequest(Mac, 0xCAFEF00D, Id, {192, 168, 9, 1});
    for (int i = 0; i < request.size(); ++i) {
        // Fill every byte the rules and the test's own look-up leave free (op to transaction id,
        // flags, client MAC, identifier), so a copied byte is told from a written one.
        const bool ruled = i <= 7 || i == 10 || i == 11 || (i >= 28 && i < 34) || (i >= 44 && i < 48);
        // Free bytes get 0x30 + i % 71, which is never zero and changes with position, so a byte
        // copied from a different offset would not match.
        if (!ruled)
            request[i] = char(0x30 + i % 71);
    }
    ASSERT_EQ(JudgeBootRequest(request, Id), BootVerdict::Answer);
    const std::optional<QByteArray> reply =
        BuildBootReply(request, QStringLiteral(" 192.168.1.20 "), QStringLiteral("192.168.1.7"));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 300);
    EXPECT_EQ(At(*reply, 0), 2);
    const uint8_t your[] = {192, 168, 1, 20};
    const uint8_t server[] = {192, 168, 1, 7};
    // Offsets 16 and 20 hold the your-address and server-address fields as four raw bytes each.
    EXPECT_EQ(std::memcmp(reply->constData() + 16, your, 4), 0);
    EXPECT_EQ(std::memcmp(reply->constData() + 20, server, 4), 0);
    // The twelve-byte file name is written at offset 108 with no terminator counted here.
    EXPECT_EQ(reply->mid(108, 12), QByteArray("firmware.bin"));
    // Byte 0 (the op, now 2) and the written ranges 16–23 and 108–119 are skipped; every other
    // byte must equal the request's.
    for (int i = 1; i < 300; ++i) {
        if ((i >= 16 && i < 24) || (i >= 108 && i < 120))
            continue;
        EXPECT_EQ(reply->at(i), request.at(i)) << "byte " << i;
    }
    // The reply is accepted only for the transaction number and MAC the request carried.
    const std::optional<BootReplyFields> fields = ParseBootReply(*reply, 0xCAFEF00D, Mac);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->YourAddr, QStringLiteral("192.168.1.20"));
    EXPECT_EQ(fields->ServerAddr, QStringLiteral("192.168.1.7"));
    EXPECT_FALSE(ParseBootReply(*reply, 0xCAFEF00E, Mac)) << "another transaction";

    // A three-field your-address, or an empty server address, makes the builder return no reply at
    // all.
    EXPECT_FALSE(BuildBootReply(request, QStringLiteral("192.168.1"), QStringLiteral("192.168.1.7")));
    EXPECT_FALSE(BuildBootReply(request, QStringLiteral("192.168.1.20"), QString()));
}

TEST(UpgradeProtocol, AddressTextsBecomeFourBytesOnlyWhenTheyAreFourDecimalFields) {
    struct Row {
        const char* text;
        // An empty canonical text means the address is refused, and then IPTextToBytes must also
        // give nothing.
        const char* canonical; // empty: refused
    };
    // Spaces around fields and leading zeros are allowed (001 becomes 1); a fifth field, a value
    // over 255, an empty field or a letter refuses the text.
    const Row rows[] = {
        {"192.168.1.20", "192.168.1.20"},
        {" 10. 0.0.7 ", "10.0.0.7"},
        {"192.168.001.010", "192.168.1.10"},
        {"255.255.255.255", "255.255.255.255"},
        {"192.168.1", ""},
        {"192.168.1.20.1", ""},
        {"192.168.1.256", ""},
        {"192.168..20", ""},
        {"192.168.1.2a", ""},
        {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(CanonicalIPText(QLatin1String(row.text)), QLatin1String(row.canonical));
        EXPECT_EQ(IPTextToBytes(QLatin1String(row.text)).has_value(), *row.canonical != '\0');
    }
}

TEST(UpgradeProtocol, OnlyTheExactReadRequestIsOne) {
    const QByteArray good = BuildReadRequest();
    // Two opcode bytes, the twelve-byte name, a zero, "octet" and a zero: 2 + 12 + 1 + 5 + 1 = 21.
    ASSERT_EQ(good.size(), 21);
    EXPECT_EQ(good, QByteArray("\x00\x01"
                               "firmware.bin"
                               "\x00"
                               "octet"
                               "\x00",
                               21));
    struct Row {
        const char* name;
        QByteArray bytes;
        bool expected;
    };
    // Copies the built request and replaces one byte, so each row differs from it in exactly one
    // place.
    auto with = [&good](int offset, char c) {
        QByteArray b = good;
        b[offset] = c;
        return b;
    };
    // Offset 14 is the zero after the name, 13 the name's last letter and 15 the mode's first;
    // only the zeros are left unchecked, and the length must be exactly 21.
    const Row rows[] = {
        {"as built", good, true},
        {"terminators not examined", with(14, 'x'), true},
        {"write request opcode", with(1, 2), false},
        {"high opcode byte", with(0, 1), false},
        {"other name", with(13, 'x'), false},
        {"upper-case name", with(2, 'F'), false},
        {"other mode", with(15, 'n'), false},
        {"one byte short", good.left(20), false},
        {"one byte long", good + QByteArray(1, '\0'), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsReadRequest(row.bytes), row.expected);
    }
}

TEST(UpgradeProtocol, BlocksAndAcknowledgementsCarryTheLow16BitsOfTheBlockNumber) {
    // Block 0x10002 is written as 0x0002, its low 16 bits.
    const QByteArray block = BuildDataBlock(0x10002, QByteArray("abc"));
    EXPECT_EQ(block, QByteArray("\x00\x03\x00\x02"
                                "abc",
                                7));
    const std::optional<DataBlock> parsed = ParseDataBlock(block);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Block, 2);
    EXPECT_EQ(parsed->Data, QByteArray("abc"));
    // 513 data bytes, one more than a full block, are refused by the parser.
    EXPECT_FALSE(ParseDataBlock(BuildDataBlock(1, QByteArray(513, 'x'))));

    // The acknowledgement is opcode 4 followed by the block number, high byte first.
    EXPECT_EQ(BuildAck(0x1234), QByteArray("\x00\x04\x12\x34", 4));
    EXPECT_EQ(AckedBlock(BuildAck(0xFFFF)), 0xFFFF);
    EXPECT_FALSE(AckedBlock(QByteArray("\x00\x05\x00\x01", 4))) << "another opcode";
    // An acknowledgement must be exactly four bytes.
    EXPECT_FALSE(AckedBlock(BuildAck(1) + QByteArray(1, '\0'))) << "five bytes";
}

TEST(UpgradeProtocol, ProgressIsTheBlockOverTheFullBlocksOfTheFileRoundedHalfUp) {
    struct Row {
        qint64 fileSize;
        int block;
        int percent;
    };
    // In the 8 * 512 rows the divisor is eight: 1/8 = 12.5 rounds up to 13 and 3/8 = 37.5 to 38;
    // with 200 * 512, 1/200 = 0.5 gives 1 and 199/200 = 99.5 gives 100.
    const Row rows[] = {
        {4 + 2048, 1, 25},  {4 + 2048, 3, 75}, {4 + 2048, 4, 100}, {4 + 2000, 1, 33}, {4 + 2000, 2, 67},
        {4 + 2000, 3, 100}, {8 * 512, 1, 13},  {8 * 512, 3, 38},   {200 * 512, 1, 1}, {200 * 512, 199, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.fileSize << " bytes, block " << row.block);
        EXPECT_EQ(BlockProgress(row.block, row.fileSize), row.percent);
    }
    EXPECT_EQ(BlockCount(2048), 5) << "four full blocks and an empty final one";
    // 2000 bytes are three full blocks plus a partial one of 464 bytes, and no empty block follows
    // it.
    EXPECT_EQ(BlockCount(2000), 4);
    // Even an empty image takes one (empty) block.
    EXPECT_EQ(BlockCount(0), 1);
}

} // namespace
