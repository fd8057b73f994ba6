/*
 * Checks the decoders and encoders that move a module's base, port and cloud parameter blocks
 * between raw bytes and field values, for models Z2 and Z3. Decoders read a byte buffer into
 * TBaseParam, TPortParam or TCloudParam. Encoders take text and list-index fields and write them
 * into an existing block in place, touching only the bytes they own. They return an EncodeResult
 * naming the first field that fails to convert, and in that case the block is left as it was. The
 * Good* builders give fields that all convert, so each test changes one field and checks the
 * resulting bytes over a Patterned or 0xEE-filled block, where ExpectKeptOutside or a direct
 * comparison shows which bytes were kept. Z2 encoders take the last flag byte as an argument,
 * while Z3 encoders either write the flag byte whole or start from the one already in the block.
 */
#include "ParamBlocks.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace testbytes;
using Ranges = std::vector<std::pair<int, int>>; // inclusive [from, to]

// Copies v into b starting at byte off, overwriting in place; the caller must keep off + v.size()
// within b.
void Put(Bytes& b, int off, const Bytes& v) {
    for (size_t i = 0; i < v.size(); ++i)
        b[static_cast<size_t>(off) + i] = v[i];
}

// Every byte outside the written ranges is as it was.
void ExpectKeptOutside(const Bytes& before, const Bytes& after, const Ranges& written) {
    // ASSERT ends only this helper on a size mismatch, so the byte loop never indexes past the
    // shorter buffer.
    ASSERT_EQ(before.size(), after.size());
    for (int i = 0; i < static_cast<int>(before.size()); ++i) {
        bool inside = false;
        // Ranges are inclusive at both ends, so {3, 7} covers five bytes; a byte counts as written
        // if any range holds it.
        for (const auto& r : written)
            inside = inside || (i >= r.first && i <= r.second);
        if (!inside) {
            // The index is streamed with the failure so it names the offset that changed.
            EXPECT_EQ(after[static_cast<size_t>(i)], before[static_cast<size_t>(i)]) << "byte " << i;
        }
    }
}

TBaseZ2Fields GoodBaseZ2() {
    TBaseZ2Fields f;
    f.AddrTypeIndex = 1;
    f.LocationURLPort = "8080";
    f.HTTPServerPort = "80";
    f.StaticIP = "192.168.0.7";
    f.GatewayIP = "192.168.0.1";
    f.SubnetMask = "255.255.255.0";
    f.ModName = "ABC";
    f.UserName = "admin";
    f.Password = "lumen";
    // Boxes one and three give 0x10 | 0x40 = 0x50, which survives because Z2 only drops bits 0..3
    // of the function byte.
    f.FuncFlags = BoxesToFuncFlags(true, false, true, false);
    // Spaced form of the MAC; GoodBaseZ3 shows the unspaced form is accepted as well.
    f.UserMAC = "00 1A 2B 3C 4D 5E";
    f.Dns = "8.8.4.4";
    f.ShortTime = "5";
    f.ShortEnable = true;
    f.ClearBuffer = false;
    return f;
}

// Z3 fields have no Dns, ShortTime or boxes; IdType goes whole into the function byte instead, so
// "3" writes 3 at byte 52.
TBaseZ3Fields GoodBaseZ3() {
    TBaseZ3Fields f;
    f.AddrTypeIndex = 1;
    f.LocationURLPort = "8080";
    f.HTTPServerPort = "80";
    f.StaticIP = "10.0.0.9";
    f.GatewayIP = "10.0.0.1";
    // Stored last part first, this mask becomes 00 00 00 FF.
    f.SubnetMask = "255.0.0.0";
    f.ModName = "Z3-unit";
    f.UserName = "root";
    f.Password = "pw";
    f.IdType = "3";
    f.UserMAC = "001a2b3c4d5f";
    return f;
}

// List indices map to wire values: DataBitsIndex 3 gives 8, TCPSvrCountIndex 3 gives 4, and the
// zero parity, stop and flow indices each give 1.
TPortZ2Fields GoodPortZ2() {
    TPortZ2Fields f;
    f.BaudRate = "115200";
    f.DataBitsIndex = 3;
    f.ParityIndex = 0;
    f.StopBitsIndex = 0;
    f.FlowControlIndex = 0;
    f.LocalPort = "4001";
    f.RemotePort = "5001";
    // A host name is accepted because the remote field is plain text, zero padded to 30 bytes.
    f.RemoteIP = "example.com";
    f.WorkModeIndex = WorkModeTcpServer;
    f.TCPSvrCountIndex = 3;
    f.ResetTimeout = "600";
    f.GetPostIndex = 1;
    return f;
}

// TCPSvrCountIndex 7 with TCPStyleIndex 0 packs into byte 58 as (7 + 1) * 16 + (0 + 1) = 0x81, and
// UARTLength "1024" goes into bytes 52..53 as 00 04.
TPortZ3Fields GoodPortZ3() {
    TPortZ3Fields f;
    f.BaudRate = "9600";
    f.DataBitsIndex = 3;
    f.LocalPort = "4001";
    f.RemotePort = "5001";
    f.RemoteIP = "10.0.0.2";
    f.WorkModeIndex = WorkModeTcpClient;
    f.UARTLength = "1024";
    f.TCPSvrCountIndex = 7;
    f.TCPStyleIndex = 0;
    return f;
}

// ---- decoding -------------------------------------------------------------

TEST(DecodeBaseParam, FlagByteSplitsIntoItsFields) {
    struct Row {
        uint8_t flags;
        int baseBit1, addrType, heartTp, regSnd;
        bool clearBuffer, shortEnable;
    };
    // From these rows, 0x80 is AddrType, 0x02 BaseBit1, 0x01 HeartTp and 0x04 RegSnd. 0x31 sets
    // both booleans, and the encoder rows below place ShortEnable at 0x20 and ClearBuffer at 0x10.
    // 0x48 decodes to all zeros, so bits 0x40 and 0x08 feed none of these fields.
    const Row rows[] = {
        {0x82, 1, 1, 0, 0, false, false}, {0x31, 0, 0, 1, 0, true, true}, {0x04, 0, 0, 0, 1, false, false},
        {0x48, 0, 0, 0, 0, false, false}, {0xFF, 1, 1, 1, 1, true, true}, {0x00, 0, 0, 0, 0, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << int(r.flags));
        // Every other byte is zero, so only the flag byte can move the fields checked.
        Bytes base(BaseBlockLen, 0);
        base[BaseFlagsOff] = r.flags;
        const TBaseParam p = DecodeBaseParam(base.data(), ModelZ2);
        EXPECT_EQ(p.BaseBit1, r.baseBit1);
        EXPECT_EQ(p.AddrType, r.addrType);
        EXPECT_EQ(p.HeartTp, r.heartTp);
        EXPECT_EQ(p.RegSnd, r.regSnd);
        EXPECT_EQ(p.ClearBuffer, r.clearBuffer);
        EXPECT_EQ(p.ShortEnable, r.shortEnable);
    }
}

TEST(DecodeBaseParam, EveryField) {
    // The pattern under the fields makes a read from the wrong offset show up as a wrong value.
    Bytes base = Patterned(BaseBlockLen);
    // Ports are little endian: 90 1F is 0x1F90 = 8080, and 50 00 is 80.
    Put(base, 4, Hex("90 1F"));
    Put(base, 6, Hex("50 00"));
    // Addresses are stored last part first, so 07 00 A8 C0 reads back as 192.168.0.7.
    Put(base, 9, Hex("07 00 A8 C0"));
    Put(base, 13, Hex("01 00 A8 C0"));
    Put(base, 17, Hex("00 FF FF FF"));
    // The 16-byte name holds the double-byte pair D6 D0 CE C4, then 81 7C, whose second byte
    // equals ASCII '|' and which U(PipeTrail) encodes to (see the encoder rows), then 'A' and zero
    // padding; the expected name keeps that pair as one character.
    Put(base, 21, Hex("D6 D0 CE C4 81 7C 41 00 00 00 00 00 00 00 00 00"));
    Put(base, 37, Hex("61 64 6D 69 6E 00"));
    // The password fills all six bytes with no zero and still decodes to six characters.
    Put(base, 43, Hex("31 32 33 34 35 36"));
    // For ModelZ3 byte 52 is read whole, while the Z2 encoder never writes its bits 0..3.
    base[52] = 0xA3;
    Put(base, 53, Hex("00 1A 2B 3C 4D 5E"));
    // DNS uses the same last-part-first order: 04 04 08 08 is 8.8.4.4.
    Put(base, 59, Hex("04 04 08 08"));
    // ShortTime is a single byte, so it only holds 0..255.
    base[63] = 200;
    const TBaseParam p = DecodeBaseParam(base.data(), ModelZ3);
    EXPECT_EQ(p.LocationURLPort, 8080);
    EXPECT_EQ(p.HTTPServerPort, 80);
    EXPECT_EQ(p.StaticIP, "192.168.0.7");
    EXPECT_EQ(p.GatewayIP, "192.168.0.1");
    EXPECT_EQ(p.SubnetMask, "255.255.255.0");
    EXPECT_EQ(p.ModName, U("中文") + U(PipeTrail) + "A");
    EXPECT_EQ(p.UserName, "admin");
    EXPECT_EQ(p.Password, "123456");
    EXPECT_EQ(p.FuncFlags, 0xA3);
    EXPECT_EQ(p.UserMAC, "00 1A 2B 3C 4D 5E");
    EXPECT_EQ(p.Dns, "8.8.4.4");
    EXPECT_EQ(p.ShortTime, 200);
}

TEST(DecodePortParam, EveryField) {
    Bytes port = Patterned(PortBlockLen);
    // The baud rate is four bytes little endian: 00 C2 01 00 is 0x01C200 = 115200.
    Put(port, 0, Hex("00 C2 01 00"));
    // Bytes 4..7 are taken raw as data bits 8, parity 3, stop bits 2 and flow control 5, with no
    // index mapping on the way in.
    Put(port, 4, Hex("08 03 02 05"));
    Put(port, 12, Hex("A1 0F"));
    // FF FF gives 65535, so ports are read unsigned.
    Put(port, 14, Hex("FF FF"));
    // The remote text starts at byte 16 and stops at its first zero.
    Put(port, 16, Hex("31 30 2E 30 2E 30 2E 32 00"));
    // Byte 51 is the work mode, 52 GetPost, 53 the raw server count, and 54..55 the reset timeout,
    // where 58 02 = 600.
    port[51] = WorkModeHttpdClient;
    port[52] = 1;
    port[53] = 16;
    Put(port, 54, Hex("58 02"));
    // UserReg is byte 56 equal to 1, and byte 58 carries the style in its low nibble, so 0xA3
    // gives 3.
    port[56] = 1;
    port[58] = 0xA3;
    const TPortParam p = DecodePortParam(port.data(), ModelZ2);
    EXPECT_EQ(p.BaudRate, 115200);
    EXPECT_EQ(p.DataBits, 8);
    EXPECT_EQ(p.Parity, 3);
    EXPECT_EQ(p.StopBits, 2);
    EXPECT_EQ(p.FlowControl, 5);
    EXPECT_EQ(p.LocalPort, 4001);
    EXPECT_EQ(p.RemotePort, 65535);
    EXPECT_EQ(p.RemoteIP, "10.0.0.2");
    EXPECT_EQ(p.WorkMode, WorkModeHttpdClient);
    EXPECT_EQ(p.GetPost, 1);
    EXPECT_EQ(p.TCPSvrCount, 16);
    EXPECT_EQ(p.ResetTimeout, 600);
    EXPECT_TRUE(p.UserReg);
    EXPECT_EQ(p.TCPStyle, 3);
    // For ModelZ2 UARTLength stays 0 even though bytes 52..53 hold 01 10 here.
    EXPECT_EQ(p.UARTLength, 0);
}

TEST(DecodePortParam, FlagByteUserRegAndStyle) {
    struct Row {
        uint8_t flags, byte56, byte58;
        int modbus, rfc, cloud;
        bool kickOld, macReg, userReg;
        int style;
    };
    // Flag bits: 0x04 ModbusTCP, 0x08 RFC2217, 0x10 CloudEnable, 0x20 KickOld, 0x40 MacReg, and
    // 0x83 sets none of them. UserReg is true only when byte 56 is exactly 1 (2, 0, 0xFF and 0x11
    // all give false). TCPStyle is byte 58's low four bits, so 0x1F gives 15 and 0x10 gives 0.
    const Row rows[] = {
        {0x04, 1, 0x81, 1, 0, 0, false, false, true, 1},
        {0x08, 2, 0x02, 0, 1, 0, false, false, false, 2},
        {0x10, 0, 0xF3, 0, 0, 1, false, false, false, 3},
        {0x20, 0xFF, 0x00, 0, 0, 0, true, false, false, 0},
        {0x40, 0x11, 0x1F, 0, 0, 0, false, true, false, 15},
        {0x83, 1, 0x10, 0, 0, 0, false, false, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << "flags 0x" << std::hex << int(r.flags) << " b56 " << int(r.byte56));
        Bytes port(PortBlockLen, 0);
        // The port flag byte is written here at its literal offset 50.
        port[50] = r.flags;
        port[56] = r.byte56;
        port[58] = r.byte58;
        const TPortParam p = DecodePortParam(port.data(), ModelZ2);
        EXPECT_EQ(p.ModbusTCP, r.modbus);
        EXPECT_EQ(p.RFC2217, r.rfc);
        EXPECT_EQ(p.CloudEnable, r.cloud);
        EXPECT_EQ(p.KickOld, r.kickOld);
        EXPECT_EQ(p.MacReg, r.macReg);
        EXPECT_EQ(p.UserReg, r.userReg);
        EXPECT_EQ(p.TCPStyle, r.style);
    }
}

TEST(DecodeCloudParam, TwoTextsUpToNul) {
    // DeviceId is 20 bytes at offset 2 and stops at its first zero; CommCode is the 8 bytes at
    // offset 22.
    Bytes cloud = Patterned(CloudBlockLen);
    Put(cloud, 2, Hex("44 45 56 30 30 30 30 30 30 31 00 00 00 00 00 00 00 00 00 00"));
    // CommCode fills all eight bytes without a zero and still decodes to eight characters.
    Put(cloud, 22, Hex("41 42 43 44 45 46 47 48"));
    const TCloudParam p = DecodeCloudParam(cloud.data(), ModelZ2);
    EXPECT_EQ(p.DeviceId, "DEV0000001");
    EXPECT_EQ(p.CommCode, "ABCDEFGH");
}

// ---- base block encoders ----------------------------------------------------

TEST(EncodeBaseZ2, WritesItsFieldsAndKeepsTheRest) {
    // Starting from patterned bytes lets ExpectKeptOutside show that the encoder writes only its
    // own fields.
    const Bytes before = Patterned(BaseBlockLen);
    Bytes base = before;
    ASSERT_TRUE(EncodeBaseZ2(GoodBaseZ2(), 0x00, base.data()).ok());
    // Owned ranges are 3..7 (ports at 4..7), 9..20 addresses, 21..36 name, 37..42 user, 43..48
    // password, 52 function byte, 53..58 MAC, 59..62 DNS and 63 short time. Bytes 0..2, 8 and
    // 49..51 keep the pattern.
    ExpectKeptOutside(before, base, {{3, 7}, {9, 48}, {52, 63}});
    EXPECT_EQ(Slice(base, 4, 4), Hex("90 1F 50 00"));
    EXPECT_EQ(Slice(base, 9, 12), Hex("07 00 A8 C0 01 00 A8 C0 00 FF FF FF"));
    // The name "ABC" is zero padded to the full 16 bytes.
    EXPECT_EQ(Slice(base, 21, 16), Hex("41 42 43 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    // User name and password get six bytes each, "admin" and "lumen" each followed by one zero.
    EXPECT_EQ(Slice(base, 37, 12), Hex("61 64 6D 69 6E 00 6C 75 6D 65 6E 00"));
    // The two boxes set in GoodBaseZ2 give exactly these two bits.
    EXPECT_EQ(base[52], FuncBitReset | FuncBitIndex);
    EXPECT_EQ(Slice(base, 53, 6), Hex("00 1A 2B 3C 4D 5E"));
    EXPECT_EQ(Slice(base, 59, 4), Hex("04 04 08 08"));
    EXPECT_EQ(base[63], 5);

    // Decoding the written block gives the texts back, with the MAC in the same spaced form.
    const TBaseParam p = DecodeBaseParam(base.data(), ModelZ2);
    EXPECT_EQ(p.StaticIP, "192.168.0.7");
    EXPECT_EQ(p.ModName, "ABC");
    EXPECT_EQ(p.UserMAC, "00 1A 2B 3C 4D 5E");
    EXPECT_EQ(p.Dns, "8.8.4.4");
}

// The Z2 flag byte is built from the last flags passed in, not from the block, which is filled
// with 0xEE here; only bits 0x80, 0x20 and 0x10 follow the fields.
TEST(EncodeBaseZ2, FlagByteStartsFromLastBaseFlags) {
    struct Row {
        uint8_t last;
        int addrIndex;
        bool shortEnable, clearBuffer;
        uint8_t want;
    };
    // 0x4F with address index 1 sets 0x80, giving 0xCF. 0xFF with nothing set clears 0x80, 0x20
    // and 0x10, giving 0x4F. 0x82 with ShortEnable drops 0x80 and adds 0x20, giving 0x22. Address
    // index 2 sets 0x80 just like index 1.
    const Row rows[] = {
        {0x00, 0, false, false, 0x00}, {0x00, 1, false, false, 0x80}, {0x00, 2, false, false, 0x80},
        {0x4F, 1, false, false, 0xCF}, {0xFF, 0, false, false, 0x4F}, {0x00, 0, true, true, 0x30},
        {0x82, 0, true, false, 0x22},  {0x31, 1, false, true, 0x91},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "last 0x" << std::hex << int(r.last) << " addr " << r.addrIndex);
        Bytes base(BaseBlockLen, 0xEE);
        TBaseZ2Fields f = GoodBaseZ2();
        f.AddrTypeIndex = r.addrIndex;
        f.ShortEnable = r.shortEnable;
        f.ClearBuffer = r.clearBuffer;
        ASSERT_TRUE(EncodeBaseZ2(f, r.last, base.data()).ok());
        EXPECT_EQ(base[BaseFlagsOff], r.want);
    }
}

// Each row edits one field of the good set and checks only the bytes at off; the 0xEE fill shows
// which bytes the encoder leaves alone.
TEST(EncodeBaseZ2, NumbersTextsAndFallbacks) {
    struct Row {
        const char* name;
        void (*edit)(TBaseZ2Fields&);
        int off;
        Bytes want;
    };
    // Empty or non-numeric ShortTime falls back to 3, but a number is cut to its low 8 bits: 300 -
    // 256 = 44 = 0x2C, and -1 gives 0xFF. Ports wrap the same way at 16 bits: 70000 - 65536 = 4464
    // = 0x1170, stored as 70 11. For Z2, 0x5F in FuncFlags loses its low nibble and becomes 0x50.
    const Row rows[] = {
        {"empty short time is 3", [](TBaseZ2Fields& f) { f.ShortTime = ""; }, 63, Hex("03")},
        {"text short time is 3", [](TBaseZ2Fields& f) { f.ShortTime = "abc"; }, 63, Hex("03")},
        {"short time low 8 bits", [](TBaseZ2Fields& f) { f.ShortTime = "300"; }, 63, Hex("2C")},
        {"short time -1", [](TBaseZ2Fields& f) { f.ShortTime = "-1"; }, 63, Hex("FF")},
        {"port low 16 bits", [](TBaseZ2Fields& f) { f.HTTPServerPort = "70000"; }, 6, Hex("70 11")},
        {"port 65535", [](TBaseZ2Fields& f) { f.LocationURLPort = "65535"; }, 4, Hex("FF FF")},
        {"Z2 never sets func bits 0..3", [](TBaseZ2Fields& f) { f.FuncFlags = 0x5F; }, 52, Hex("50")},
        {"all four boxes", [](TBaseZ2Fields& f) { f.FuncFlags = BoxesToFuncFlags(true, true, true, true); },
         52, Hex("F0")},
        {"name cut to 16", [](TBaseZ2Fields& f) { f.ModName = "ABCDEFGHIJKLMNOPQRS"; }, 21,
         Hex("41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50")},
        {"double-byte character not split",
         [](TBaseZ2Fields& f) { f.ModName = QString("ABCDEFGHIJKLMNO") + U("中"); }, 21,
         Hex("41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 00")},
        {"GBK name with a 7C trail byte", [](TBaseZ2Fields& f) { f.ModName = U(PipeTrail) + U("丨"); }, 21,
         Hex("81 7C D8 AD 00 00 00 00 00 00 00 00 00 00 00 00")},
        {"password spaces kept, cut to 6", [](TBaseZ2Fields& f) { f.Password = "a b c d"; }, 43,
         Hex("61 20 62 20 63 20")},
        {"partial address keeps bytes 1 and 2", [](TBaseZ2Fields& f) { f.StaticIP = "10.20"; }, 9,
         Hex("14 EE EE 0A")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes base(BaseBlockLen, 0xEE);
        TBaseZ2Fields f = GoodBaseZ2();
        r.edit(f);
        ASSERT_TRUE(EncodeBaseZ2(f, 0, base.data()).ok());
        // Text rows: the name is cut to 16 bytes, and a double-byte character that would need
        // bytes 16 and 17 is dropped whole, leaving a zero. The password keeps its spaces and is
        // cut to 6 bytes. A two-part address "10.20" puts 10 in byte 12 and 20 in byte 9, and
        // bytes 10..11 keep 0xEE.
        EXPECT_EQ(Slice(base, r.off, static_cast<int>(r.want.size())), r.want);
    }
}

// Names that mix double-byte characters, the PipeTrail character and ASCII '|' must decode back
// unchanged.
TEST(EncodeBaseZ2, GbkNameRoundTrips) {
    for (const QString& name : {QString("ABC"), U("串口服务器") + U(PipeTrail), U("丨|丨|丨")}) {
        SCOPED_TRACE(name.toStdString());
        Bytes base(BaseBlockLen, 0);
        TBaseZ2Fields f = GoodBaseZ2();
        f.ModName = name;
        ASSERT_TRUE(EncodeBaseZ2(f, 0, base.data()).ok());
        EXPECT_EQ(DecodeBaseParam(base.data(), ModelZ2).ModName, name);
    }
}

// On any failure the encoder reports not ok, names the field and leaves every byte as it was, even
// though last flags 0xFF would otherwise change the flag byte.
TEST(EncodeBaseZ2, FailingFieldIsNamedAndBlockUntouched) {
    struct Row {
        const char* field;
        void (*edit)(TBaseZ2Fields&);
    };
    // Empty text fails for ports and addresses, unlike ShortTime, which falls back. Five address
    // parts, letters in an address, U(NoGbk) text and a five-byte MAC all fail.
    const Row rows[] = {
        {"LocationURLPort", [](TBaseZ2Fields& f) { f.LocationURLPort = "80a"; }},
        {"HTTPServerPort", [](TBaseZ2Fields& f) { f.HTTPServerPort = ""; }},
        {"StaticIP", [](TBaseZ2Fields& f) { f.StaticIP = "1.2.3.4.5"; }},
        {"GatewayIP", [](TBaseZ2Fields& f) { f.GatewayIP = "a.b.c.d"; }},
        {"SubnetMask", [](TBaseZ2Fields& f) { f.SubnetMask = ""; }},
        {"ModName", [](TBaseZ2Fields& f) { f.ModName = U(NoGbk); }},
        {"UserName", [](TBaseZ2Fields& f) { f.UserName = U(NoGbk); }},
        {"Password", [](TBaseZ2Fields& f) { f.Password = "x" + U(NoGbk); }},
        {"UserMAC", [](TBaseZ2Fields& f) { f.UserMAC = "00 1A 2B 3C 4D"; }},
        {"Dns", [](TBaseZ2Fields& f) { f.Dns = "8.8.x.8"; }},
        // The first field that does not convert is the one named.
        {"StaticIP",
         [](TBaseZ2Fields& f) {
             f.StaticIP = "x";
             f.Dns = "y";
             f.UserMAC = "";
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        const Bytes before = Patterned(BaseBlockLen);
        Bytes base = before;
        TBaseZ2Fields f = GoodBaseZ2();
        r.edit(f);
        const EncodeResult res = EncodeBaseZ2(f, 0xFF, base.data());
        EXPECT_FALSE(res.ok());
        EXPECT_EQ(res.FailedField, QString::fromLatin1(r.field));
        // The whole-block comparison shows the failing call wrote nothing, not even the fields
        // that converted before the failing one.
        EXPECT_EQ(base, before);
    }
}

// Z3 owns bytes 52..58 but not 59..63, so the DNS and short time bytes keep the pattern.
TEST(EncodeBaseZ3, WritesItsFieldsAndKeepsTheRest) {
    const Bytes before = Patterned(BaseBlockLen);
    Bytes base = before;
    ASSERT_TRUE(EncodeBaseZ3(GoodBaseZ3(), base.data()).ok());
    ExpectKeptOutside(before, base, {{3, 7}, {9, 48}, {52, 58}});
    EXPECT_EQ(Slice(base, 9, 12), Hex("09 00 00 0A 01 00 00 0A 00 00 00 FF"));
    EXPECT_EQ(Slice(base, 21, 8), Hex("5A 33 2D 75 6E 69 74 00"));
    EXPECT_EQ(base[52], 3);
    EXPECT_EQ(Slice(base, 53, 6), Hex("00 1A 2B 3C 4D 5F"));
}

// Unlike Z2, the Z3 flag byte is written whole from the address type: prior 0x7F with index 1
// gives 0x80, and prior 0xFF with index 0 gives 0x00.
TEST(EncodeBaseZ3, FlagByteWholeAndIdTypeLowEightBits) {
    struct Row {
        uint8_t prior;
        int addrIndex;
        const char* idType;
        uint8_t flags, func;
    };
    // IdType is cut to its low 8 bits, so 259 - 256 = 3 and -1 gives 0xFF.
    const Row rows[] = {
        {0x7F, 1, "3", 0x80, 0x03},   {0xFF, 0, "0", 0x00, 0x00},  {0x31, 2, "259", 0x80, 0x03},
        {0x00, 0, "255", 0x00, 0xFF}, {0x82, 0, "-1", 0x00, 0xFF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "prior 0x" << std::hex << int(r.prior) << " id " << r.idType);
        // The whole block starts at prior, so a leftover bit would show in the flag byte.
        Bytes base(BaseBlockLen, r.prior);
        TBaseZ3Fields f = GoodBaseZ3();
        f.AddrTypeIndex = r.addrIndex;
        f.IdType = r.idType;
        ASSERT_TRUE(EncodeBaseZ3(f, base.data()).ok());
        EXPECT_EQ(base[BaseFlagsOff], r.flags);
        EXPECT_EQ(base[BaseFuncFlagsOff], r.func);
    }
}

TEST(EncodeBaseZ3, FailingFieldIsNamedAndBlockUntouched) {
    struct Row {
        const char* field;
        void (*edit)(TBaseZ3Fields&);
    };
    // IdType has no fallback: empty or "x1" fails. A colon-separated MAC is refused, while the
    // spaced and unspaced forms pass.
    const Row rows[] = {
        {"IdType", [](TBaseZ3Fields& f) { f.IdType = ""; }},
        {"IdType", [](TBaseZ3Fields& f) { f.IdType = "x1"; }},
        {"UserMAC", [](TBaseZ3Fields& f) { f.UserMAC = "00:1A:2B:3C:4D:5E"; }},
        {"ModName", [](TBaseZ3Fields& f) { f.ModName = U(NoGbk); }},
        {"SubnetMask", [](TBaseZ3Fields& f) { f.SubnetMask = "255.255.255.0.0"; }},
        {"LocationURLPort", [](TBaseZ3Fields& f) { f.LocationURLPort = "1.5"; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        const Bytes before = Patterned(BaseBlockLen);
        Bytes base = before;
        TBaseZ3Fields f = GoodBaseZ3();
        r.edit(f);
        const EncodeResult res = EncodeBaseZ3(f, base.data());
        // This table checks only the named field and the untouched block, not ok().
        EXPECT_EQ(res.FailedField, QString::fromLatin1(r.field));
        EXPECT_EQ(base, before);
    }
}

// ---- port block encoders ----------------------------------------------------

TEST(EncodePortZ2, WritesItsFieldsAndKeepsTheRest) {
    const Bytes before = Patterned(PortBlockLen);
    Bytes port = before;
    ASSERT_TRUE(EncodePortZ2(GoodPortZ2(), 0x00, port.data()).ok());
    // The Z2 port encoder owns bytes 0..45 and 50..56; bytes 46..49, 57 and 58 keep the pattern.
    ExpectKeptOutside(before, port, {{0, 45}, {50, 56}});
    // This is baud 115200, the four index-mapped serial bytes 08 01 01 01, four zero bytes, local
    // port 4001 (A1 0F) and remote port 5001 (89 13).
    EXPECT_EQ(Slice(port, 0, 16), Hex("00 C2 01 00 08 01 01 01 00 00 00 00 A1 0F 89 13"));
    EXPECT_EQ(Slice(port, 16, 12), Hex("65 78 61 6D 70 6C 65 2E 63 6F 6D 00"));
    // The 30-byte remote text at 16..45 is "example.com" followed by zeros to the end of the
    // field.
    EXPECT_EQ(Slice(port, 28, 18), Bytes(18, 0));
    // Byte 51 is the work mode, 52 GetPostIndex 1, 53 count index 3 plus one = 4, 54..55 the reset
    // timeout 600 as 58 02, and 56 is zero.
    EXPECT_EQ(Slice(port, 51, 6), Hex("03 01 04 58 02 00"));
    // Byte 58 (TCP style) goes back as the module reported it.
    EXPECT_EQ(port[58], before[58]);
}

TEST(EncodePortZ2, BaudRateRoundTrips) {
    // Each pattern is decoded, turned into decimal text and encoded again over EE bytes, and the
    // same four bytes must come back; for example 40 42 0F 00 is 0x0F4240 = 1000000.
    for (const char* bytes : {"00 C2 01 00", "80 25 00 00", "00 10 0E 00", "40 42 0F 00"}) {
        SCOPED_TRACE(bytes);
        Bytes port(PortBlockLen, 0);
        Put(port, 0, Hex(bytes));
        TPortZ2Fields f = GoodPortZ2();
        f.BaudRate = QString::number(DecodePortParam(port.data(), ModelZ2).BaudRate);
        Put(port, 0, Hex("EE EE EE EE"));
        ASSERT_TRUE(EncodePortZ2(f, 0, port.data()).ok());
        EXPECT_EQ(Slice(port, 0, 4), Hex(bytes));
    }
}

TEST(EncodePortZ2, ListIndicesToValues) {
    struct Row {
        int dataIdx, parityIdx, stopIdx, flowIdx, countIdx;
        Bytes serial; // bytes 4..7
        uint8_t count;
    };
    // Mappings: data bits are index + 5, parity index + 1, stop bits index + 1, flow control 2 *
    // index + 1 (so 0, 1, 2 give 1, 3, 5), and server count index + 1, so 15 gives 16.
    const Row rows[] = {
        {0, 0, 0, 0, 0, Hex("05 01 01 01"), 1},
        {3, 4, 1, 1, 15, Hex("08 05 02 03"), 16},
        {2, 2, 0, 2, 7, Hex("07 03 01 05"), 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.serial));
        Bytes port(PortBlockLen, 0xEE);
        TPortZ2Fields f = GoodPortZ2();
        f.DataBitsIndex = r.dataIdx;
        f.ParityIndex = r.parityIdx;
        f.StopBitsIndex = r.stopIdx;
        f.FlowControlIndex = r.flowIdx;
        f.TCPSvrCountIndex = r.countIdx;
        ASSERT_TRUE(EncodePortZ2(f, 0, port.data()).ok());
        EXPECT_EQ(Slice(port, 4, 4), r.serial);
        // Bytes 8..11 are always written as zero over the 0xEE fill.
        EXPECT_EQ(Slice(port, 8, 4), Hex("00 00 00 00"));
        EXPECT_EQ(port[53], r.count);
        const TPortParam p = DecodePortParam(port.data(), ModelZ2);
        // Subtracting the First constants from the decoded values gives back the list index, so
        // decoding undoes the encoder's mapping.
        EXPECT_EQ(p.DataBits - DataBitsFirst, r.dataIdx);
        EXPECT_EQ(p.Parity - ParityFirst, r.parityIdx);
        EXPECT_EQ(p.StopBits - StopBitsFirst, r.stopIdx);
    }
}

// The Z2 port flag byte keeps only bits 0, 1 and 7 of the last flags and rebuilds the rest from
// the fields.
TEST(EncodePortZ2, FlagByteAndRegistrationType) {
    struct Row {
        const char* name;
        uint8_t last;
        int modbusIdx, workMode, regType;
        bool kickOld, rfc;
        uint8_t flags, byte56;
    };
    // Modbus 0x04 is set only for a non-zero Modbus index with TCP server or TCP client; UDP
    // client, UDP server and httpd clear it. MAC registration sets 0x40 and cloud 0x10, while
    // custom sets no flag but writes 1 into byte 56. Kick old adds 0x20 and RFC2217 0x08, together
    // 0x28. A stale 0x40 or 0x10 in the last flags does not survive.
    const Row rows[] = {
        {"0x81 kept whatever the pages show", 0x81, 0, WorkModeUdpClient, RegTypeNone, false, false, 0x81, 0},
        {"only bits 0, 1, 7 survive", 0xFF, 0, WorkModeUdpClient, RegTypeNone, false, false, 0x83, 0},
        {"modbus with UDP client is off", 0x00, 1, WorkModeUdpClient, RegTypeNone, false, false, 0x00, 0},
        {"modbus with TCP server is on", 0x00, 1, WorkModeTcpServer, RegTypeNone, false, false, 0x04, 0},
        {"modbus with TCP client is on", 0x00, 2, WorkModeTcpClient, RegTypeNone, false, false, 0x04, 0},
        {"modbus with UDP server is off", 0x04, 1, WorkModeUdpServer, RegTypeNone, false, false, 0x00, 0},
        {"modbus with httpd is off", 0x04, 1, WorkModeHttpdClient, RegTypeNone, false, false, 0x00, 0},
        {"modbus item 0 is off", 0x04, 0, WorkModeTcpServer, RegTypeNone, false, false, 0x00, 0},
        {"MAC registration", 0x10, 0, WorkModeTcpClient, RegTypeMac, false, false, 0x40, 0},
        {"custom registration", 0x50, 0, WorkModeTcpClient, RegTypeCustom, false, false, 0x00, 1},
        {"cloud registration", 0x40, 0, WorkModeTcpClient, RegTypeCloud, false, false, 0x10, 0},
        {"kick old and RFC2217", 0x00, 0, WorkModeTcpServer, RegTypeNone, true, true, 0x28, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes port(PortBlockLen, 0xEE);
        TPortZ2Fields f = GoodPortZ2();
        f.ModbusTCPIndex = r.modbusIdx;
        f.WorkModeIndex = r.workMode;
        f.RegTypeIndex = r.regType;
        f.KickOld = r.kickOld;
        f.RFC2217 = r.rfc;
        ASSERT_TRUE(EncodePortZ2(f, r.last, port.data()).ok());
        EXPECT_EQ(port[PortFlagsOff], r.flags);
        // The work mode index goes into byte 51 unchanged.
        EXPECT_EQ(port[PortWorkModeOff], r.workMode);
        EXPECT_EQ(port[PortUserRegOff], r.byte56);
    }
}

TEST(EncodePortZ2, ResetTimeoutFallsBackToZero) {
    struct Row {
        const char* text;
        Bytes want;
    };
    // Empty and non-numeric text give 00 00, and so does 65536; 600 gives 58 02.
    const Row rows[] = {
        {"", Hex("00 00")}, {"abc", Hex("00 00")}, {"600", Hex("58 02")}, {"65536", Hex("00 00")}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        Bytes port(PortBlockLen, 0xEE);
        TPortZ2Fields f = GoodPortZ2();
        f.ResetTimeout = r.text;
        ASSERT_TRUE(EncodePortZ2(f, 0, port.data()).ok());
        EXPECT_EQ(Slice(port, 54, 2), r.want);
    }
}

TEST(EncodePortZ2, RemoteAddressTextCutToThirtyWithoutSplitting) {
    struct Row {
        QString text;
        QString back;
    };
    // The remote text is limited to 30 bytes. A 36-character text keeps its first 30, and 29 'a'
    // followed by a double-byte character drops that character whole instead of storing half of
    // it.
    const Row rows[] = {
        {"abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz0123"},
        {QString(29, QLatin1Char('a')) + U("中"), QString(29, QLatin1Char('a'))},
        {U("服务器") + U(PipeTrail) + ".cn", U("服务器") + U(PipeTrail) + ".cn"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text.toStdString());
        Bytes port(PortBlockLen, 0xEE);
        TPortZ2Fields f = GoodPortZ2();
        f.RemoteIP = r.text;
        ASSERT_TRUE(EncodePortZ2(f, 0, port.data()).ok());
        EXPECT_EQ(DecodePortParam(port.data(), ModelZ2).RemoteIP, r.back);
        // Byte 46 lies just past the field, so a full 30-byte text must not spill a terminating
        // zero into it.
        EXPECT_EQ(port[46], 0xEE);
    }
}

TEST(EncodePortZ2, FailingFieldIsNamedAndBlockUntouched) {
    struct Row {
        const char* field;
        void (*edit)(TPortZ2Fields&);
    };
    // Non-numeric or empty baud, an empty local port, a port with a space inside and U(NoGbk)
    // remote text all fail. The last flags of 0xFF would otherwise change the flag byte.
    const Row rows[] = {
        {"BaudRate", [](TPortZ2Fields& f) { f.BaudRate = "fast"; }},
        {"BaudRate", [](TPortZ2Fields& f) { f.BaudRate = ""; }},
        {"LocalPort", [](TPortZ2Fields& f) { f.LocalPort = ""; }},
        {"RemotePort", [](TPortZ2Fields& f) { f.RemotePort = "50 01"; }},
        {"RemoteIP", [](TPortZ2Fields& f) { f.RemoteIP = U(NoGbk); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        const Bytes before = Patterned(PortBlockLen);
        Bytes port = before;
        TPortZ2Fields f = GoodPortZ2();
        r.edit(f);
        const EncodeResult res = EncodePortZ2(f, 0xFF, port.data());
        EXPECT_EQ(res.FailedField, QString::fromLatin1(r.field));
        EXPECT_EQ(port, before);
    }
}

TEST(EncodePortZ3, WritesItsFieldsAndKeepsTheRest) {
    const Bytes before = Patterned(PortBlockLen);
    Bytes port = before;
    ASSERT_TRUE(EncodePortZ3(GoodPortZ3(), port.data()).ok());
    // The Z3 port encoder owns 0..45, 50..55 and 58; byte 56, which Z2 writes, and byte 57 keep
    // the pattern.
    ExpectKeptOutside(before, port, {{0, 45}, {50, 55}, {58, 58}});
    EXPECT_EQ(Slice(port, 0, 16), Hex("80 25 00 00 08 01 01 01 00 00 00 00 A1 0F 89 13"));
    EXPECT_EQ(port[51], WorkModeTcpClient);
    // Bytes 52..53 hold UARTLength 1024 little endian (00 04), and bytes 54..55 are written as
    // zero.
    EXPECT_EQ(Slice(port, 52, 4), Hex("00 04 00 00"));
    EXPECT_EQ(port[58], 0x81);
}

TEST(EncodePortZ3, Byte58IsCountTimesSixteenPlusStyle) {
    struct Row {
        int countIdx, styleIdx;
        uint8_t want;
    };
    // {3, 1} gives 4 * 16 + 2 = 0x42, and {15, 2} gives 16 * 16 + 3 = 259, which keeps only its
    // low 8 bits as 0x03.
    const Row rows[] = {{7, 0, 0x81}, {0, 0, 0x11}, {15, 2, 0x03}, {3, 1, 0x42}, {14, 2, 0xF3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.countIdx << "/" << r.styleIdx);
        Bytes port(PortBlockLen, 0xEE);
        TPortZ3Fields f = GoodPortZ3();
        f.TCPSvrCountIndex = r.countIdx;
        f.TCPStyleIndex = r.styleIdx;
        ASSERT_TRUE(EncodePortZ3(f, port.data()).ok());
        EXPECT_EQ(port[PortTCPStyleOff], r.want);
    }
}

// EncodePortZ3 takes no last flags; it reads the flag byte already in the block and changes only
// 0x04 (Modbus) and 0x08 (RFC2217).
TEST(EncodePortZ3, FlagByteOnlyBitsTwoAndThree) {
    struct Row {
        uint8_t prior;
        int modbusIdx, workMode;
        bool rfc;
        uint8_t want;
    };
    // 0xF3 with Modbus on a TCP client plus RFC2217 gains both bits, giving 0xFF. 0xFF with both
    // off gives 0xF3. A UDP server clears Modbus even with index 1.
    const Row rows[] = {
        {0xF3, 1, WorkModeTcpClient, true, 0xFF},
        {0xFF, 0, WorkModeTcpClient, false, 0xF3},
        {0x0C, 1, WorkModeUdpServer, false, 0x00},
        {0x00, 1, WorkModeTcpServer, false, 0x04},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "prior 0x" << std::hex << int(r.prior));
        Bytes port(PortBlockLen, 0xEE);
        port[PortFlagsOff] = r.prior;
        TPortZ3Fields f = GoodPortZ3();
        f.ModbusTCPIndex = r.modbusIdx;
        f.WorkModeIndex = r.workMode;
        f.RFC2217 = r.rfc;
        ASSERT_TRUE(EncodePortZ3(f, port.data()).ok());
        EXPECT_EQ(port[PortFlagsOff], r.want);
    }
}

TEST(EncodePortZ3, FailingFieldIsNamedAndBlockUntouched) {
    struct Row {
        const char* field;
        void (*edit)(TPortZ3Fields&);
    };
    // UARTLength has no fallback, so empty text or "1k" fails, as does a baud rate followed by a
    // unit.
    const Row rows[] = {
        {"UARTLength", [](TPortZ3Fields& f) { f.UARTLength = ""; }},
        {"UARTLength", [](TPortZ3Fields& f) { f.UARTLength = "1k"; }},
        {"BaudRate", [](TPortZ3Fields& f) { f.BaudRate = "9600 bps"; }},
        {"RemoteIP", [](TPortZ3Fields& f) { f.RemoteIP = U(NoGbk); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        const Bytes before = Patterned(PortBlockLen);
        Bytes port = before;
        TPortZ3Fields f = GoodPortZ3();
        r.edit(f);
        EXPECT_EQ(EncodePortZ3(f, port.data()).FailedField, QString::fromLatin1(r.field));
        EXPECT_EQ(port, before);
    }
}

// ---- cloud block ------------------------------------------------------------

TEST(EncodeCloud, TwoTextsCutAndPaddedRestKept) {
    struct Row {
        QString deviceId, commCode;
        Bytes id, code;
    };
    // DeviceId is cut to 20 bytes and CommCode to 8, both zero padded. Four double-byte characters
    // fill CommCode exactly and drop the trailing "x". After a leading "a" only three fit (7
    // bytes), and the last byte is zero instead of half a character.
    const Row rows[] = {
        {"DEV0000001", "ABCD", Hex("44 45 56 30 30 30 30 30 30 31 00 00 00 00 00 00 00 00 00 00"),
         Hex("41 42 43 44 00 00 00 00")},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "123456789",
         Hex("41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54"), Hex("31 32 33 34 35 36 37 38")},
        {"", U("中文中文") + "x", Bytes(20, 0), Hex("D6 D0 CE C4 D6 D0 CE C4")},
        {"", "a" + U("中文中文"), Bytes(20, 0), Hex("61 D6 D0 CE C4 D6 D0 00")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.deviceId.toStdString());
        const Bytes before = Patterned(CloudBlockLen);
        Bytes cloud = before;
        ASSERT_TRUE(EncodeCloud({r.deviceId, r.commCode}, cloud.data()).ok());
        // The cloud encoder owns only bytes 2..29, so the first two bytes and everything after
        // byte 29 keep the pattern.
        ExpectKeptOutside(before, cloud, {{2, 29}});
        EXPECT_EQ(Slice(cloud, 2, 20), r.id);
        EXPECT_EQ(Slice(cloud, 22, 8), r.code);
    }
}

TEST(EncodeCloud, FailingTextIsNamedAndBlockUntouched) {
    // Both failing calls run on the same block, each names its own text, and the block still
    // equals the pattern afterwards.
    const Bytes before = Patterned(CloudBlockLen);
    Bytes cloud = before;
    EXPECT_EQ(EncodeCloud({U(NoGbk), "x"}, cloud.data()).FailedField, "DeviceId");
    EXPECT_EQ(EncodeCloud({"x", U(NoGbk)}, cloud.data()).FailedField, "CommCode");
    EXPECT_EQ(cloud, before);
}

// Each box sets one bit of the high nibble, from 0x10 for the first to 0x80 for the fourth, and no
// bit of the low nibble is ever set.
TEST(BoxesToFuncFlags, OneBitPerBox) {
    EXPECT_EQ(BoxesToFuncFlags(false, false, false, false), 0x00);
    EXPECT_EQ(BoxesToFuncFlags(true, false, false, false), 0x10);
    EXPECT_EQ(BoxesToFuncFlags(false, true, false, false), 0x20);
    EXPECT_EQ(BoxesToFuncFlags(false, false, true, false), 0x40);
    EXPECT_EQ(BoxesToFuncFlags(false, false, false, true), 0x80);
    EXPECT_EQ(BoxesToFuncFlags(true, true, true, true), 0xF0);
}

} // namespace
