/*
 * Table-driven checks of the conversions that fill and read fixed-width datagram fields: an
 * eight-bit checksum, MAC and IPv4 text to and from bytes, NUL-padded GBK text fields, hex text,
 * endian integer reads and strict decimal parsing. Each test loops over a table of inputs and
 * wanted outputs under SCOPED_TRACE, so a failure names its row.
 */
#include "Convert.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using namespace testbytes;

// Sums wrap modulo 256, so FF + 01 = 0x100 gives 0x00 and 80 + 80 + 80 = 0x180 gives 0x80.
TEST(Checksum8, LowEightBitsOfTheSum) {
    struct Row {
        Bytes in;
        uint8_t sum;
    };
    // The long row sums to 0x142, with the 00 adding nothing, so subtracting 0x100 leaves the
    // expected 0x42.
    const Row rows[] = {
        {Hex("01 01"), 0x02},
        {Hex("FF 01"), 0x00},
        {Hex("80 80 80"), 0x80},
        {Hex("13 03 00 1A 2B 3C 4D 5E"), 0x13 + 0x03 + 0x1A + 0x2B + 0x3C + 0x4D + 0x5E - 0x100},
        {Hex("FF"), 0xFF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.in));
        EXPECT_EQ(Checksum8(r.in.data(), static_cast<int>(r.in.size())), r.sum);
    }
}

// Spaces anywhere are dropped before pairing and case does not matter. Pairs after the sixth are
// ignored, so the text ending in an extra 77 still gives the same MAC.
TEST(MacTextToBytes, ReadsSixHexPairsAfterRemovingSpaces) {
    const MacBytes want{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    for (const char* text : {"00 1a 2B 3c 4D 5e", "001A2B3C4D5E", " 0 01A2B 3C4D5E ", "001A2B3C4D5E77"}) {
        SCOPED_TRACE(text);
        const std::optional<MacBytes> mac = MacTextToBytes(QString::fromLatin1(text));
        ASSERT_TRUE(mac.has_value());
        EXPECT_EQ(*mac, want);
    }
}

// Only spaces are removed, so a dash or an 0x prefix ends up inside a pair and makes it non-hex.
// Fewer than six full pairs also fail.
TEST(MacTextToBytes, FailsOnShortTextOrNonHexPair) {
    for (const char* text : {"", "00 1A 2B 3C 4D", "00 1A 2B 3C 4D 5", "00 1A 2B 3C 4D 5G",
                             "00-1A-2B-3C-4D-5E", "0x1A2B3C4D5E"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(MacTextToBytes(QString::fromLatin1(text)).has_value());
    }
}

// Spaces are dropped ("a b c" gives 61 62 63), text is cut at six bytes and short text is
// NUL-padded. In the last row "a" takes one byte and two double-byte characters take four, leaving
// one byte, which stays 00.
TEST(PutLoginField, SixBytesSpacesRemovedNulPadded) {
    struct Row {
        QString in;
        Bytes out;
    };
    const Row rows[] = {
        {"adm", Hex("61 64 6D 00 00 00")},
        {"", Hex("00 00 00 00 00 00")},
        {"a b c", Hex("61 62 63 00 00 00")},
        {"administrator", Hex("61 64 6D 69 6E 69")},
        {U("中文字"), Hex("D6 D0 CE C4 D7 D6")},
        // A double-byte character that does not fit whole is left out.
        {U("a中文字"), Hex("61 D6 D0 CE C4 00")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in.toStdString());
        const std::array<uint8_t, 6> f = PutLoginField(r.in);
        EXPECT_EQ(Bytes(f.begin(), f.end()), r.out);
    }
}

// Spaces are kept here ("a b" gives 61 20 62). At width 3, "ab中" writes 61 62 and then 00, because
// 中 needs two bytes. PipeTrail encodes to 81 7C, so with "x" it fills three bytes exactly, and
// after "x" at width 2 it becomes 00. The euro row encodes to the single byte 80.
TEST(PutText, WidthBytesCutOnCharacterBoundaryNulPadded) {
    struct Row {
        QString in;
        int width;
        Bytes out;
    };
    const Row rows[] = {
        {"ABC", 16, Hex("41 42 43 00 00 00 00 00 00 00 00 00 00 00 00 00")},
        {"a b", 4, Hex("61 20 62 00")},
        {"abcdefgh", 6, Hex("61 62 63 64 65 66")},
        {"", 3, Hex("00 00 00")},
        {U("丨中"), 4, Hex("D8 AD D6 D0")},
        {U("ab中"), 3, Hex("61 62 00")},
        {U(PipeTrail) + "x", 3, Hex("81 7C 78")},
        {U("x") + U(PipeTrail), 2, Hex("78 00")},
        {U("€"), 2, Hex("80 00")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in.toStdString());
        // Pre-filling with 0xEE makes any byte that PutText leaves unwritten show as EE rather
        // than pass as padding.
        Bytes field(static_cast<size_t>(r.width), 0xEE);
        ASSERT_TRUE(PutText(r.in, r.width, field.data()));
        EXPECT_EQ(field, r.out);
    }
}

// A text fails as a whole if any of its characters has no GBK form, even after an encodable
// prefix, and the field keeps its EE bytes.
TEST(PutText, TextWithoutGbkFormFailsAndLeavesFieldAlone) {
    for (const QString& text : {U(NoGbk), "abc" + U(NoGbk), U("\xEF\xBF\xBD")}) {
        SCOPED_TRACE(text.toStdString());
        Bytes field(8, 0xEE);
        EXPECT_FALSE(PutText(text, 8, field.data()));
        EXPECT_EQ(field, Bytes(8, 0xEE));
        EXPECT_FALSE(TextToGbk(text).has_value());
    }
}

TEST(TextToGbk, RoundTripsThroughGbkToText) {
    for (const QString& text : {QString("Module-01"), U("串口服务器"), U(PipeTrail) + U("丨"), QString()}) {
        SCOPED_TRACE(text.toStdString());
        const std::optional<QByteArray> gbk = TextToGbk(text);
        ASSERT_TRUE(gbk.has_value());
        EXPECT_EQ(GbkToText(*gbk), text);
    }
    EXPECT_EQ(TextToGbk(U(PipeTrail)), QByteArray("\x81\x7C"));
}

// Octets are written last first and keep only their low eight bits: 300 becomes 0x2C (300 - 256 =
// 44). With fewer parts, the last part goes to byte 0 and the leading parts fill down from byte 3.
// So "10.20" gives 14 22 33 0A and leaves the old 22 and 33 in place.
TEST(IpTextToReversedBytes, LastOctetFirstAndUnreachedBytesKept) {
    struct Row {
        const char* in;
        Bytes out; // starting from 11 22 33 44
    };
    const Row rows[] = {
        {"192.168.0.7", Hex("07 00 A8 C0")},
        {" 192. 168.0 .7 ", Hex("07 00 A8 C0")},
        {"255.255.255.0", Hex("00 FF FF FF")},
        {"1.2.3.300", Hex("2C 03 02 01")},
        {"10", Hex("0A 22 33 44")},
        {"10.20", Hex("14 22 33 0A")},
        {"10.20.30", Hex("1E 22 14 0A")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        Bytes field = Hex("11 22 33 44");
        ASSERT_TRUE(IpTextToReversedBytes(QString::fromLatin1(r.in), field.data()));
        EXPECT_EQ(field, r.out);
    }
}

// The whole text is checked before any byte is stored, so each of these rows fails with the field
// still 11 22 33 44.
TEST(IpTextToReversedBytes, FailsWithoutTouchingTheField) {
    for (const char* text :
         {"", "1.2.3.4.5", "a.b.c.d", "1..2.3", "1.2.3.", "1.2.3.-4", "1.2.3.4x", "0x1.2.3.4"}) {
        SCOPED_TRACE(text);
        Bytes field = Hex("11 22 33 44");
        EXPECT_FALSE(IpTextToReversedBytes(QString::fromLatin1(text), field.data()));
        EXPECT_EQ(field, Hex("11 22 33 44"));
    }
}

// Byte 3 is the first octet, so 01 0A 64 0A reads as 10.100.10.1.
TEST(ReversedBytesToIpText, ReadsLastOctetFirst) {
    struct Row {
        Bytes in;
        const char* out;
    };
    const Row rows[] = {
        {Hex("07 00 A8 C0"), "192.168.0.7"},
        {Hex("00 00 00 00"), "0.0.0.0"},
        {Hex("FF FF FF FF"), "255.255.255.255"},
        {Hex("01 0A 64 0A"), "10.100.10.1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.out);
        EXPECT_EQ(ReversedBytesToIpText(r.in.data()), QString::fromLatin1(r.out));
    }
}

// The separator follows every byte, including the last (0A-FF-), and the dump does the same with a
// space. The MAC text has no trailing space.
TEST(BytesToHexText, TwoUpperCaseDigitsAndSeparatorAfterEveryByte) {
    const Bytes b = Hex("0A FF 00 5e");
    EXPECT_EQ(BytesToHexText(b.data(), 4, QString()), "0AFF005E");
    EXPECT_EQ(BytesToHexText(b.data(), 2, "-"), "0A-FF-");
    EXPECT_EQ(BytesToHexText(b.data(), 0, " "), "");
    EXPECT_EQ(BytesToHexDump(QByteArray("\xFF\x01\x01\x02", 4)), "FF 01 01 02 ");
    EXPECT_EQ(BytesToMacText(Hex("00 1A 2B 3C 4D 5E").data()), "00 1A 2B 3C 4D 5E");
}

// Decoding stops at the first NUL or at the given length, so a fourteen-byte field with no NUL
// decodes whole. In the last row 81 7C decodes as PipeTrail, and only the final 7C becomes "|".
TEST(BytesToText, GbkUpToFirstNul) {
    struct Row {
        Bytes in;
        QString out;
    };
    const Row rows[] = {
        {Hex("41 42 43 00 00 00 00 00 00 00 00 00 00 00"), "ABC"},
        {Hex("41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E"), "ABCDEFGHIJKLMN"},
        {Hex("00 41 42"), ""},
        {Hex("41 00 42"), "A"},
        {Hex("D6 D0 CE C4 00"), U("中文")},
        {Hex("81 7C 7C"), U(PipeTrail) + "|"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.out.toStdString());
        EXPECT_EQ(BytesToText(r.in.data(), static_cast<int>(r.in.size())), r.out);
    }
}

// Read little endian, 00 C2 01 00 is 0x0001C200 = 115200 and DC 05 is 0x05DC = 1500. The same four
// bytes read big endian give 0x00C20100.
TEST(BytesToInt, LittleAndBigEndian) {
    struct Row {
        Bytes in;
        bool little;
        uint32_t out;
    };
    const Row rows[] = {
        {Hex("00 C2 01 00"), true, 115200},
        {Hex("00 C2 01 00"), false, 0x00C20100},
        {Hex("01 02"), true, 0x0201},
        {Hex("01 02"), false, 0x0102},
        {Hex("FF FF FF FF"), true, 0xFFFFFFFFu},
        {Hex("DC 05"), true, 1500},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.in) + (r.little ? " LE" : " BE"));
        EXPECT_EQ(BytesToInt(r.in.data(), static_cast<int>(r.in.size()), r.little), r.out);
    }
}

// Only surrounding whitespace is trimmed, and one sign and leading zeros are allowed. The value
// must fit int32_t, so 2147483648 fails. Inner spaces, hex, points, thousands separators and a
// lone sign are refused.
TEST(DecimalNumber, AcceptsSignedDecimalIntegersOnly) {
    struct Row {
        QString in;
        std::optional<int32_t> out;
    };
    const Row rows[] = {
        {"123", 123},
        {" 42 ", 42},
        {"-5", -5},
        {"+7", 7},
        {"0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"12a", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
        {"3.0", std::nullopt},
        {"1,000", std::nullopt},
        {"2147483648", std::nullopt},
        {"-", std::nullopt},
        {U("\xD9\xA3"), std::nullopt}, // ARABIC-INDIC DIGIT THREE
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in.toStdString());
        EXPECT_EQ(DecimalNumber(r.in), r.out);
    }
}

TEST(StripSpaces, RemovesEverySpace) {
    EXPECT_EQ(StripSpaces(" a b  c "), "abc");
}

} // namespace
