/*
 * Tests the codecs for fixed-size parameter blocks: the heartbeat and registration block, the
 * httpd URL and header blocks, and the reply that holds those two blocks in sequence. Decoders
 * read a flags byte, a little-endian interval and count-prefixed data fields, clamping each count
 * to its field width. Encoders turn form fields, either plain text encoded as GBK or hex-digit
 * pairs, into counts and bytes. They report a bad field by name and leave the block unchanged on
 * failure. Round-trip tests feed encoder output back through the decoders and HeartRegDataText to
 * recover the typed text.
 */
#include "ExtBlocks.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using namespace testbytes;

// Appends b to a copy of a; used to build a whole expected field from the written bytes plus a
// filler run.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives the single-byte form of an ASCII string, which is what the GBK encoder writes for plain
// letters.
Bytes Latin1(const QString& s) {
    const QByteArray b = s.toLatin1();
    return Bytes(b.begin(), b.end());
}

// Builds n letters cycling A to Z, so 28 gives A through Z followed by "AB"; used to push text
// past the field widths.
QString Alphabet(int n) {
    QString s;
    for (int i = 0; i < n; ++i)
        s += QLatin1Char(static_cast<char>('A' + i % 26));
    return s;
}

// ---- heartbeat and registration: reading --------------------------------

TEST(HeartTypeFromFlags, NetworkBitWins) {
    struct Row {
        uint8_t flags;
        int item;
    };
    // Bit 0 marks a network heartbeat and bit 1 a serial one. When both are set, as in 0x03, the
    // network type wins, and the upper six bits are ignored, so 0xFC reads as none.
    const Row rows[] = {{0x00, HeartTypeNone}, {0x41, HeartTypeNet},  {0x03, HeartTypeNet},
                        {0x02, HeartTypeUart}, {0xFC, HeartTypeNone}, {0xFE, HeartTypeUart}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << int(r.flags));
        EXPECT_EQ(HeartTypeFromFlags(r.flags), r.item);
    }
}

TEST(DecodeHeartReg, FieldsAndDataAsShown) {
    Bytes block = Patterned(HeartRegBlockLen);
    // Layout used here: byte 0 holds the flags, bytes 1 and 2 the interval, byte 3 the heartbeat
    // count and byte 4 the registration count; heartbeat data starts at byte 5 and registration
    // data at byte 45.
    block[0] = 0x41;
    block[1] = 0x3C;
    block[2] = 0x01;
    block[3] = 3;
    block[4] = 4;
    block[5] = 0x41;
    block[6] = 0x42;
    block[7] = 0x43;
    const Bytes reg = Hex("D6 D0 81 7C");
    std::copy(reg.begin(), reg.end(), block.begin() + 45);

    const THeartReg r = DecodeHeartReg(block.data());
    EXPECT_EQ(r.Flags, 0x41);
    // The interval is little-endian: 0x3C + 0x01 * 256 = 316.
    EXPECT_EQ(r.Interval, 316);
    EXPECT_EQ(r.HeartData, QByteArray("ABC"));
    EXPECT_EQ(r.RegData, QByteArray("\xD6\xD0\x81\x7C"));
    EXPECT_EQ(HeartRegDataText(r.HeartData, true), "414243");
    EXPECT_EQ(HeartRegDataText(r.HeartData, false), "ABC");
    // Without hex mode the bytes are decoded from GBK back into text.
    EXPECT_EQ(HeartRegDataText(r.RegData, false), U("中") + U(PipeTrail));
    EXPECT_EQ(HeartRegDataText(r.RegData, true), "D6D0817C");
    // Hex mode renders each byte as two uppercase digits, zero bytes included, and an empty array
    // as an empty string.
    EXPECT_EQ(HeartRegDataText(QByteArray(), true), "");
    EXPECT_EQ(HeartRegDataText(QByteArray("\x00\x41", 2), true), "0041");
}

TEST(DecodeHeartReg, CountsAboveFortyAreClampedToTheField) {
    struct Row {
        uint8_t heart, reg;
        int heartLen, regLen;
    };
    // Counts above 40 read exactly 40 bytes, so 41 and 255 both clamp, while 7 is taken as it is.
    const Row rows[] = {{0, 0, 0, 0}, {40, 40, 40, 40}, {41, 255, 40, 40}, {255, 7, 40, 7}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.heart) << "/" << int(r.reg));
        // Exactly 85 bytes on the heap, so a read past the block is caught by the sanitizer build.
        Bytes block = Patterned(HeartRegBlockLen);
        block[3] = r.heart;
        block[4] = r.reg;
        const THeartReg d = DecodeHeartReg(block.data());
        ASSERT_EQ(d.HeartData.size(), r.heartLen);
        ASSERT_EQ(d.RegData.size(), r.regLen);
        // Data is taken straight from the fixed offsets 5 and 45, whatever the pattern holds
        // there.
        EXPECT_EQ(Bytes(d.HeartData.begin(), d.HeartData.end()), Slice(block, 5, r.heartLen));
        EXPECT_EQ(Bytes(d.RegData.begin(), d.RegData.end()), Slice(block, 45, r.regLen));
    }
}

// ---- hex pairs ---------------------------------------------------------------

TEST(HexPairsToBytes, WholePairsThenZerosStoppingAtABadPair) {
    struct Row {
        QString text;
        Bytes head; // the first bytes; the rest is either zeros or kept
        bool restKept;
    };
    const Row rows[] = {
        {"414243", Hex("41 42 43"), false}, {"4142434", Hex("41 42 43"), false},
        {"aBcD", Hex("AB CD"), false},      {"", Hex(""), false},
        {"41G243", Hex("41"), true},        {"zz4142", Hex(""), true},
        {"41 42", Hex("41"), true},         {U("41中文"), Hex("41"), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text.toStdString());
        // The field starts as 0xEE so the test can tell bytes zeroed by the call from bytes the
        // call left alone.
        const Bytes before(HeartRegDataLen, 0xEE);
        Bytes field = before;
        HexPairsToBytes(r.text, field.data(), HeartRegDataLen);
        const int n = static_cast<int>(r.head.size());
        EXPECT_EQ(Slice(field, 0, n), r.head);
        const Bytes rest = Slice(field, n, HeartRegDataLen - n);
        // After only good pairs, and a dropped odd trailing digit, the remainder is zero-filled;
        // once a bad pair such as "G2" or "1 " stops parsing, nothing more is written.
        EXPECT_EQ(rest, Bytes(rest.size(), r.restKept ? 0xEE : 0x00));
    }
}

TEST(HexPairsToBytes, StopsAtTheFieldWidth) {
    Bytes field(HeartRegDataLen + 4, 0xEE);
    // 100 digits make 50 pairs, but only 40 bytes are written, and the four guard bytes past the
    // width stay 0xEE.
    HexPairsToBytes(QString(100, QLatin1Char('7')), field.data(), HeartRegDataLen);
    EXPECT_EQ(Slice(field, 0, HeartRegDataLen), Bytes(HeartRegDataLen, 0x77));
    EXPECT_EQ(Slice(field, HeartRegDataLen, 4), Bytes(4, 0xEE));
}

// ---- heartbeat and registration: writing ----------------------------------

THeartRegFields GoodHeartReg() {
    // Valid values for every field, so each row changes only what it tests.
    THeartRegFields f;
    f.Interval = "60";
    f.HeartData = "ping";
    f.RegData = "hello";
    return f;
}

TEST(EncodeHeartReg, FlagByteFromListAndBoxes) {
    struct Row {
        const char* name;
        void (*edit)(THeartRegFields&);
        uint8_t flags;
    };
    // Each bit stands for one list choice or checkbox: 0x01 network and 0x02 serial heartbeat,
    // 0x04 through 0x20 the four boxes, 0x40 and 0x80 the two hex modes. The last row combines
    // 0x01 and 0x40 into 0x41.
    const Row rows[] = {
        {"nothing", [](THeartRegFields&) {}, 0x00},
        {"net heartbeat", [](THeartRegFields& f) { f.HeartTypeIndex = HeartTypeNet; }, 0x01},
        {"serial heartbeat", [](THeartRegFields& f) { f.HeartTypeIndex = HeartTypeUart; }, 0x02},
        {"connect with", [](THeartRegFields& f) { f.RegConnTo = true; }, 0x04},
        {"data with", [](THeartRegFields& f) { f.RegDataWith = true; }, 0x08},
        {"remove httpd head", [](THeartRegFields& f) { f.RemoveHttpdHead = true; }, 0x10},
        {"serial set parameter", [](THeartRegFields& f) { f.ComSetEnable = true; }, 0x20},
        {"heartbeat hex", [](THeartRegFields& f) { f.HeartHex = true; }, 0x40},
        {"registration hex", [](THeartRegFields& f) { f.RegHex = true; }, 0x80},
        {"net heartbeat in hex",
         [](THeartRegFields& f) {
             f.HeartTypeIndex = HeartTypeNet;
             f.HeartHex = true;
         },
         0x41},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Starting from 0xFF shows the flags byte is replaced whole rather than having bits OR-ed
        // into it.
        Bytes block(HeartRegBlockLen, 0xFF);
        THeartRegFields f = GoodHeartReg();
        r.edit(f);
        ASSERT_TRUE(EncodeHeartReg(f, block.data()).ok());
        EXPECT_EQ(block[0], r.flags);
        // What is written reads back as the same list item and boxes.
        const THeartReg back = DecodeHeartReg(block.data());
        EXPECT_EQ(HeartTypeFromFlags(back.Flags), f.HeartTypeIndex);
    }
}

TEST(EncodeHeartReg, IntervalLowSixteenBits) {
    struct Row {
        const char* text;
        Bytes want;
    };
    const Row rows[] = {
        {"60", Hex("3C 00")}, {"0", Hex("00 00")}, {"65535", Hex("FF FF")}, {"70000", Hex("70 11")}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        Bytes block(HeartRegBlockLen, 0xEE);
        THeartRegFields f = GoodHeartReg();
        f.Interval = r.text;
        ASSERT_TRUE(EncodeHeartReg(f, block.data()).ok());
        EXPECT_EQ(Slice(block, 1, 2), r.want);
    }
}

TEST(EncodeHeartReg, DataCountsAndBytes) {
    struct Row {
        const char* name;
        QString text;
        bool hex;
        uint8_t count;
        Bytes data; // all 40 bytes, starting from a field of 0xEE
    };
    const Bytes ee(HeartRegDataLen, 0xEE);
    // In text mode "414243" is six characters, so the count is 6, while hex mode gives three
    // bytes. Text is cut at 40 bytes, and a double-byte GBK character that would cross byte 40 is
    // dropped whole, leaving 39 bytes and a zero. The rest of the field is zeroed, except after a
    // bad hex pair.
    const Row rows[] = {
        {"hex 414243", "414243", true, 3, Cat(Hex("41 42 43"), Bytes(37, 0))},
        {"text 414243", "414243", false, 6, Cat(Hex("34 31 34 32 34 33"), Bytes(34, 0))},
        {"45 characters", Alphabet(45), false, 40, Latin1(Alphabet(40))},
        {"300 characters", Alphabet(300), false, 40, Latin1(Alphabet(40))},
        {"empty text", "", false, 0, Bytes(40, 0)},
        {"empty hex", "", true, 0, Bytes(40, 0)},
        {"odd hex length", "4142434", true, 3, Cat(Hex("41 42 43"), Bytes(37, 0))},
        {"100 hex digits", QString(100, QLatin1Char('5')), true, 40, Bytes(40, 0x55)},
        {"bad pair keeps the rest", "41G2", true, 2, Cat(Hex("41"), Bytes(39, 0xEE))},
        {"GBK text", U("心跳") + U(PipeTrail), false, 6, Cat(Hex("D0 C4 CC F8 81 7C"), Bytes(34, 0))},
        {"double-byte character not split", Alphabet(39) + U("中"), false, 39,
         Cat(Latin1(Alphabet(39)), Hex("00"))},
        // A character without GBK form is just a bad pair in hex mode.
        {"no GBK form in hex", "41" + U(NoGbk), true, 2, Cat(Hex("41"), Bytes(39, 0xEE))},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each case runs on both data fields, which differ only in their count byte (3 or 4) and
        // data offset (5 or 45).
        for (const bool registration : {false, true}) {
            SCOPED_TRACE(registration ? "registration" : "heartbeat");
            Bytes block(HeartRegBlockLen, 0xEE);
            THeartRegFields f = GoodHeartReg();
            (registration ? f.RegData : f.HeartData) = r.text;
            (registration ? f.RegHex : f.HeartHex) = r.hex;
            ASSERT_TRUE(EncodeHeartReg(f, block.data()).ok());
            EXPECT_EQ(block[registration ? 4 : 3], r.count);
            EXPECT_EQ(Slice(block, registration ? 45 : 5, HeartRegDataLen), r.data);
        }
    }
}

TEST(EncodeHeartReg, RoundTripsThroughDecode) {
    THeartRegFields f = GoodHeartReg();
    f.HeartTypeIndex = HeartTypeUart;
    f.HeartHex = true;
    f.HeartData = "00FF7C0D0A";
    // Registration text mixing GBK characters and a literal pipe must come back identical after
    // GBK decoding.
    f.RegData = U("注册") + "|" + U(PipeTrail);
    Bytes block(HeartRegBlockLen, 0);
    ASSERT_TRUE(EncodeHeartReg(f, block.data()).ok());
    const THeartReg back = DecodeHeartReg(block.data());
    EXPECT_EQ(back.Interval, 60);
    // The hex flag bits read back decide how each data field is rendered, so the hex heartbeat
    // returns as its digit string.
    EXPECT_EQ(HeartRegDataText(back.HeartData, (back.Flags & HeartBitHeartHex) != 0), "00FF7C0D0A");
    EXPECT_EQ(HeartRegDataText(back.RegData, (back.Flags & HeartBitRegHex) != 0), f.RegData);
}

TEST(EncodeHeartReg, FailingFieldIsNamedAndBlockUntouched) {
    struct Row {
        const char* field;
        void (*edit)(THeartRegFields&);
    };
    // Empty and non-numeric intervals fail as Interval; in text mode, a character with no GBK form
    // fails under the name of its data field.
    const Row rows[] = {
        {"Interval", [](THeartRegFields& f) { f.Interval = ""; }},
        {"Interval", [](THeartRegFields& f) { f.Interval = "1m"; }},
        {"HeartData", [](THeartRegFields& f) { f.HeartData = U(NoGbk); }},
        {"RegData", [](THeartRegFields& f) { f.RegData = "ok" + U(NoGbk); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        const Bytes before = Patterned(HeartRegBlockLen);
        Bytes block = before;
        THeartRegFields f = GoodHeartReg();
        f.HeartTypeIndex = HeartTypeNet;
        r.edit(f);
        EXPECT_EQ(EncodeHeartReg(f, block.data()).FailedField, QString::fromLatin1(r.field));
        // A failed encode leaves every byte as it was, including the flags byte.
        EXPECT_EQ(block, before);
    }
}

// ---- httpd blocks --------------------------------------------------------------

TEST(EncodeHttpd, CountByteAndTextRestKept) {
    struct Row {
        const char* name;
        QString text;
        bool header;
        uint8_t count;
        Bytes written; // bytes 1..count
    };
    // Header lines keep their CR LF pairs; the count equals the string length because every
    // character takes one byte.
    const QString lines = "Host: a\r\nAccept: */*\r\n";
    // URLs are cut at 100 bytes and headers at 200. A double-byte character that would cross the
    // limit is left out, so 99 letters plus one such character write only 99 bytes.
    const Row rows[] = {
        {"120-character URL", Alphabet(120), false, 100, Latin1(Alphabet(100))},
        {"100-character URL", Alphabet(100), false, 100, Latin1(Alphabet(100))},
        {"short URL", "/x?a=1", false, 6, Latin1("/x?a=1")},
        {"empty URL", "", false, 0, {}},
        {"URL ends before a split character", Alphabet(99) + U("中"), false, 99, Latin1(Alphabet(99))},
        {"header with CR LF", lines, true, static_cast<uint8_t>(lines.size()), Latin1(lines)},
        {"250-character header", Alphabet(250), true, 200, Latin1(Alphabet(200))},
        {"GBK header", U("头") + U(PipeTrail), true, 4, Hex("CD B7 81 7C")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int len = r.header ? HttpdHeaderBlockLen : HttpdUrlBlockLen;
        const Bytes before = Patterned(len);
        Bytes block = before;
        const EncodeResult res =
            r.header ? EncodeHttpdHeader(r.text, block.data()) : EncodeHttpdUrl(r.text, block.data());
        ASSERT_TRUE(res.ok());
        EXPECT_EQ(block[0], r.count);
        EXPECT_EQ(Slice(block, 1, r.count), r.written);
        // Unlike the heartbeat fields, the bytes after the written text are kept as they were, not
        // zeroed.
        EXPECT_EQ(Slice(block, 1 + r.count, len - 1 - r.count),
                  Slice(before, 1 + r.count, len - 1 - r.count));
    }
}

TEST(EncodeHttpd, TextWithoutGbkFormIsNamedAndBlockUntouched) {
    const Bytes url = Patterned(HttpdUrlBlockLen);
    const Bytes header = Patterned(HttpdHeaderBlockLen);
    Bytes u = url, h = header;
    // The failures are named "Url" and "Header", and neither block is changed.
    EXPECT_EQ(EncodeHttpdUrl("/a" + U(NoGbk), u.data()).FailedField, "Url");
    EXPECT_EQ(EncodeHttpdHeader(U(NoGbk), h.data()).FailedField, "Header");
    EXPECT_EQ(u, url);
    EXPECT_EQ(h, header);
}

TEST(SplitHttpdReply, TextsOfCountBytesClamped) {
    struct Row {
        uint8_t urlCount, headerCount;
        int urlLen, headerLen;
    };
    const Row rows[] = {
        {0, 0, 0, 0}, {5, 7, 5, 7}, {100, 200, 100, 200}, {101, 201, 100, 200}, {255, 255, 100, 200}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.urlCount) << "/" << int(r.headerCount));
        // The URL block is filled with 'u' and the header block, which starts at HttpdUrlBlockLen,
        // with 'h', so each text shows which block its bytes came from.
        Bytes reply(HttpdReplyLen, 'u');
        std::fill(reply.begin() + HttpdUrlBlockLen, reply.end(), 'h');
        reply[0] = r.urlCount;
        reply[HttpdUrlBlockLen] = r.headerCount;
        const THttpdTexts t = SplitHttpdReply(reply.data());
        EXPECT_EQ(t.Url, QString(r.urlLen, QLatin1Char('u')));
        EXPECT_EQ(t.Header, QString(r.headerLen, QLatin1Char('h')));
    }
}

TEST(SplitHttpdReply, ReadsBackWhatTheEncodersWrote) {
    // Filling with one nonzero byte means a decoder reading past a count would pick up extra
    // characters.
    Bytes reply(HttpdReplyLen, 0x7C);
    const QString url = U("/上传") + "?id=" + U(PipeTrail);
    const QString header = "Content-Type: text/plain\r\nX-Name: " + U("丨") + "\r\n";
    ASSERT_TRUE(EncodeHttpdUrl(url, reply.data()).ok());
    // The header encoder gets a pointer HttpdUrlBlockLen bytes into the reply, which is where
    // SplitHttpdReply reads the header block.
    ASSERT_TRUE(EncodeHttpdHeader(header, reply.data() + HttpdUrlBlockLen).ok());
    const THttpdTexts t = SplitHttpdReply(reply.data());
    EXPECT_EQ(t.Url, url);
    EXPECT_EQ(t.Header, header);
}

} // namespace
