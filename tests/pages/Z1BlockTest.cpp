/*
 * Tests the Z1 parameter block. EncodeZ1Block writes each TZ1Fields value at its offset, and
 * DecodeZ1Block reads the values back; the serial-format byte and the address-text parser are also
 * checked on their own. Numbers keep only the bytes of their field width, and addresses are stored
 * with the first text field in the last byte. A field that fails to convert is named in the
 * result, and the block keeps its previous bytes.
 */
#include "Z1Block.h"

#include "PageTestUtil.h"
#include "TestBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace {

using namespace testbytes;
using pagetest::Q;

// Values whose encodings EncodesEveryFieldInItsByteOrder spells out byte by byte.
TZ1Fields GoodFields() {
    TZ1Fields f;
    f.DeIP = "192.168.0.201";
    f.DePort = "8234";
    f.ModuleIP = "192.168.0.7";
    f.ModulePort = "4001";
    f.Gateway = "192.168.0.1";
    f.WorkModeIndex = 1;
    f.BaudRate = "115200";
    f.ParityIndex = 2; // EVEN
    f.DataBitsIndex = 3;
    f.StopBitsIndex = 0;
    f.ID = "258";
    f.Flags = 0x91;
    f.Mask = "255.255.255.0";
    return f;
}

Bytes Encoded(const TZ1Fields& f) {
    // Prefilled with 0xEE, so any byte the encoder skips would show in the comparisons.
    Bytes b(Z1BlockLen, 0xEE);
    const EncodeResult r = EncodeZ1Block(f, b.data());
    EXPECT_TRUE(r.ok()) << r.FailedField.toStdString();
    return b;
}

TEST(Z1Block, EncodesEveryFieldInItsByteOrder) {
    const Bytes b = Encoded(GoodFields());
    EXPECT_EQ(Slice(b, Z1DeIPOff, 4), Hex("C9 00 A8 C0"));
    // Ports are low byte first: 8234 is 0x202A, written 2A 20, and 4001 is 0x0FA1, written A1 0F.
    EXPECT_EQ(Slice(b, Z1DePortOff, 2), Hex("2A 20"));
    EXPECT_EQ(Slice(b, Z1ModuleIPOff, 4), Hex("07 00 A8 C0"));
    EXPECT_EQ(Slice(b, Z1ModulePortOff, 2), Hex("A1 0F"));
    EXPECT_EQ(Slice(b, Z1GatewayOff, 4), Hex("01 00 A8 C0"));
    EXPECT_EQ(b[Z1WorkModeOff], 0x01);
    // 115200 is 0x01C200, written as three bytes, low byte first.
    EXPECT_EQ(Slice(b, Z1BaudRateOff, 3), Hex("00 C2 01"));
    // Parity index 2, data index 3 and stop index 0 give 0x1B, the 8E1 row of
    // SerialFormatByteBothWays.
    EXPECT_EQ(b[Z1FormatOff], 0x1B);
    EXPECT_EQ(Slice(b, Z1IdOff, 2), Hex("01 02")); // high byte first
    EXPECT_EQ(b[Z1FlagsOff], 0x91);
    EXPECT_EQ(Slice(b, Z1MaskOff, 4), Hex("00 FF FF FF"));
}

TEST(Z1Block, DecodeReadsBackWhatEncodeWrote) {
    const TZ1Fields in = GoodFields();
    const TZ1Fields out = DecodeZ1Block(Encoded(in).data());
    EXPECT_EQ(out.DeIP, in.DeIP);
    EXPECT_EQ(out.DePort, in.DePort);
    EXPECT_EQ(out.ModuleIP, in.ModuleIP);
    EXPECT_EQ(out.ModulePort, in.ModulePort);
    EXPECT_EQ(out.Gateway, in.Gateway);
    EXPECT_EQ(out.WorkModeIndex, in.WorkModeIndex);
    EXPECT_EQ(out.BaudRate, in.BaudRate);
    EXPECT_EQ(out.ParityIndex, in.ParityIndex);
    EXPECT_EQ(out.DataBitsIndex, in.DataBitsIndex);
    EXPECT_EQ(out.StopBitsIndex, in.StopBitsIndex);
    EXPECT_EQ(out.ID, in.ID);
    EXPECT_EQ(out.Flags, in.Flags);
    EXPECT_EQ(out.Mask, in.Mask);
}

TEST(Z1Block, NumbersKeepOnlyTheirFieldWidth) {
    TZ1Fields f = GoodFields();
    f.ID = "70000";          // 0x11170
    f.BaudRate = "16777217"; // 0x1000001
    f.DePort = "65537";
    f.WorkModeIndex = -1; // a list showing no item
    const Bytes b = Encoded(f);
    // Only the low bytes survive. 0x11170 keeps 0x1170, high byte first. 0x1000001 keeps 0x000001,
    // written low byte first. 65537 keeps 0x0001. An index of -1 becomes 0xFF.
    EXPECT_EQ(Slice(b, Z1IdOff, 2), Hex("11 70"));
    EXPECT_EQ(Slice(b, Z1BaudRateOff, 3), Hex("01 00 00"));
    EXPECT_EQ(Slice(b, Z1DePortOff, 2), Hex("01 00"));
    EXPECT_EQ(b[Z1WorkModeOff], 0xFF);
}

TEST(Z1Block, SerialFormatByteBothWays) {
    struct Row {
        int parity, data, stop;
        uint8_t byte;
    };
    // In these rows the data index sits in bits 0-1 and the stop index in bit 2. Parity indices 0
    // to 4 give codes 0, 1, 3, 5 and 7 in bits 3-5. For example, 7O2 is 1<<3 | 1<<2 | 2 = 0x0E,
    // and 6M1 is 5<<3 | 1 = 0x29.
    const Row rows[] = {
        {0, 3, 0, 0x03}, // 8N1
        {2, 3, 0, 0x1B}, // 8E1
        {0, 3, 1, 0x07}, // 8N2
        {4, 0, 0, 0x38}, // 5S1
        {1, 2, 1, 0x0E}, // 7O2
        {3, 1, 0, 0x29}, // 6M1
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "parity " << r.parity << " data " << r.data << " stop " << r.stop);
        EXPECT_EQ(SerialFormatByte(r.parity, r.data, r.stop), r.byte);
        const TZ1SerialFormat f = SerialFormatIndices(r.byte);
        EXPECT_EQ(f.ParityIndex, r.parity);
        EXPECT_EQ(f.DataBitsIndex, r.data);
        EXPECT_EQ(f.StopBitsIndex, r.stop);
    }
    // Lists showing no item contribute their defaults instead of stray bits.
    EXPECT_EQ(SerialFormatByte(-1, -1, -1), 0x03);
    // 0xC3 sets bits 6 and 7 and carries parity code 0 in bits 3-5; the high bits do not change
    // the decoded parity index.
    EXPECT_EQ(SerialFormatIndices(0xC3).ParityIndex, 0);
}

TEST(Z1Block, AddressRules) {
    struct Row {
        const char* text;
        std::optional<Bytes> bytes;
    };
    // One trailing dot is accepted only after four fields: "192.168.0." is rejected. Fewer fields
    // fill from the top byte down. A field above 255 keeps its low 8 bits, so 300 gives 0x2C.
    const Row rows[] = {
        {"192.168.0.7", Hex("07 00 A8 C0")},
        {"192.168.0.7.", Hex("07 00 A8 C0")}, // one trailing dot is ignored
        {" 192.168. 0.7", Hex("07 00 A8 C0")},
        {"192.168.0", Hex("00 00 A8 C0")}, // fields fill bytes 3, 2, 1
        {"10", Hex("00 00 00 0A")},
        {"300.1.1.1", Hex("01 01 01 2C")}, // low 8 bits
        {"192.168.0.7..", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"192.168.0.", std::nullopt},
        {"192.168.x.7", std::nullopt},
        {"-1.0.0.0", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const auto got = Z1IpTextToBytes(Q(r.text));
        // ASSERT ends the row when presence differs, so *r.bytes is read only when both sides hold
        // bytes.
        ASSERT_EQ(got.has_value(), r.bytes.has_value());
        if (got) {
            EXPECT_EQ(Bytes(got->begin(), got->end()), *r.bytes);
        }
    }
}

TEST(Z1Block, AFieldThatDoesNotConvertIsNamedAndTheBlockKept) {
    struct Row {
        const char* field;
        void (*spoil)(TZ1Fields&);
    };
    const Row rows[] = {
        {"DeIP", [](TZ1Fields& f) { f.DeIP = "a.b.c.d"; }},
        {"DePort", [](TZ1Fields& f) { f.DePort = ""; }},
        {"ModuleIP", [](TZ1Fields& f) { f.ModuleIP = "1.2.3.4.5"; }},
        {"ModulePort", [](TZ1Fields& f) { f.ModulePort = "80a"; }},
        {"Gateway", [](TZ1Fields& f) { f.Gateway = ""; }},
        {"BaudRate", [](TZ1Fields& f) { f.BaudRate = "fast"; }},
        {"ID", [](TZ1Fields& f) { f.ID = ""; }},
        {"Mask", [](TZ1Fields& f) { f.Mask = "255.255.255.0.."; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        TZ1Fields f = GoodFields();
        r.spoil(f);
        // Patterned before the call and compared after, so a write made before the failing field
        // was reached would show.
        const Bytes before = Patterned(Z1BlockLen);
        Bytes b = before;
        const EncodeResult result = EncodeZ1Block(f, b.data());
        // FailedField carries the member name, the key that a page's FieldLabel turns into a
        // caption.
        EXPECT_EQ(result.FailedField, Q(r.field));
        EXPECT_EQ(b, before);
    }
}

} // namespace
