/*
 * Exercises TZ2Pages, which shows a Z2 module's base and port parameters and its heartbeat,
 * registration, cloud and httpd blocks. ImageOf builds a read image from a TModule row over
 * patterned bytes. TFixture decodes that image and passes it to FillZ2Pages; the Gather methods
 * and Encode functions must then write the same bytes back. The fixture also answers the baud-rate
 * prompt and supplies the selected row's MAC, which a read must match unless the check is skipped.
 * The remaining tests pin how list values, work mode, tab, address type, registration and
 * heartbeat type enable, grey or hide controls.
 */
#include "Z2Pages.h"

#include "Convert.h"
#include "PageTestUtil.h"
#include "ParamImage.h"
#include "TestBytes.h"
#include "Z3Page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <optional>
#include <vector>

namespace {

using namespace testbytes;
using pagetest::Child;
using pagetest::Q;

// The same MAC that ImageOf writes into the base block, so a default fixture's read matches its
// selected row.
const char* const ModuleMac = "00 1A 2B 3C 4D 5E";

// Copies all of v; the caller makes sure the field has room.
void Put(uint8_t* dst, const Bytes& v) {
    std::memcpy(dst, v.data(), v.size());
}

// Zero-fills the whole field, then copies the text without a terminator. The text must be no
// longer than width, and a text of exactly width bytes leaves no zero.
void PutAscii(uint8_t* dst, int width, const char* text) {
    std::memset(dst, 0, static_cast<size_t>(width));
    std::memcpy(dst, text, std::strlen(text));
}

// The interpreted fields of one read reply; every other byte is patterned.
struct TModule {
    const char* name;
    uint8_t baseFlags;
    uint8_t funcFlags; // bits 0..3 are never sent by the Z2 pages
    const char* modName;
    const char* userName;
    Bytes baud;
    uint8_t dataBits, parity, stopBits, flow;
    const char* remoteIP;
    // Together with userReg, decides the registration type; see RegistrationTypeLaterRulesWin.
    uint8_t portFlags;
    uint8_t workMode, getPost, svrCount;
    uint8_t userReg;
};

// The rows set different flag bits and list values so that together they reach most controls. Baud
// rates are four bytes, low byte first: 00 C2 01 00 is 115200, 90 D0 03 00 is 250000 and 80 25 00
// 00 is 9600.
const TModule Modules[] = {
    {"static, TCP server, Modbus, custom registration", 0x82 | 0x40 | 0x10, 0x50, "ABC", "admin",
     Hex("00 C2 01 00"), 8, 1, 1, 1, "192.168.0.131", 0x04 | 0x08 | 0x20 | 0x81, 3, 0, 4, 1},
    // The name and user name are longer than the edits let anyone type.
    {"DHCP, httpd client, cloud, custom rate", 0x20 | 0x01 | 0x04, 0xA0, "SixteenCharName!", "user12",
     Hex("90 D0 03 00"), 7, 3, 2, 3, "iot.example.net", 0x10 | 0x02, 4, 1, 16, 0},
    {"static, UDP server, MAC registration", 0x80 | 0x08, 0xF0, "z2", "", Hex("80 25 00 00"), 5, 5, 2, 5,
     "10.1.2.3", 0x40, 2, 0, 1, 0},
};

TParamImage ImageOf(const TModule& m) {
    TParamImage img;
    // Every byte starts patterned, so a byte no control owns must come back unchanged through the
    // encoders.
    const Bytes pattern = Patterned(ReadImageLen);
    std::copy(pattern.begin(), pattern.end(), img.Read.begin());
    uint8_t* base = img.Base();
    base[BaseFlagsOff] = m.baseFlags;
    // Fixed values, low byte first: 0x1F90 is 8080 and 0x0050 is 80. FillShowsTheModulesValues
    // expects them in their edits, along with the reset timeout 0x012C = 300 written below.
    Put(base + BaseLocationURLPortOff, Hex("90 1F"));
    Put(base + BaseHTTPServerPortOff, Hex("50 00"));
    // Addresses are stored last octet first, so 04 04 08 08 reads as 8.8.4.4.
    Put(base + BaseStaticIPOff, Hex("07 00 A8 C0"));
    Put(base + BaseGatewayIPOff, Hex("01 00 A8 C0"));
    Put(base + BaseSubnetMaskOff, Hex("00 FF FF FF"));
    PutAscii(base + BaseModNameOff, BaseModNameLen, m.modName);
    PutAscii(base + BaseUserNameOff, BaseUserNameLen, m.userName);
    PutAscii(base + BasePasswordOff, BasePasswordLen, "lumen");
    base[BaseFuncFlagsOff] = m.funcFlags;
    Put(base + BaseUserMACOff, Hex("00 1A 2B 3C 4D 5E"));
    Put(base + BaseDnsOff, Hex("04 04 08 08"));
    base[BaseShortTimeOff] = 7;

    uint8_t* port = img.Port();
    Put(port + PortBaudRateOff, m.baud);
    port[PortDataBitsOff] = m.dataBits;
    port[PortParityOff] = m.parity;
    port[PortStopBitsOff] = m.stopBits;
    port[PortFlowControlOff] = m.flow;
    Put(port + PortZeroedOff, Hex("00 00 00 00"));
    // Local port 0x0FA1 = 4001 and remote port 0x15B3 = 5555, both low byte first.
    Put(port + PortLocalPortOff, Hex("A1 0F"));
    Put(port + PortRemotePortOff, Hex("B3 15"));
    PutAscii(port + PortRemoteIPOff, PortRemoteIPLen, m.remoteIP);
    port[PortFlagsOff] = m.portFlags;
    port[PortWorkModeOff] = m.workMode;
    port[PortGetPostOff] = m.getPost;
    port[PortTCPSvrCountOff] = m.svrCount;
    Put(port + PortResetTimeoutOff, Hex("2C 01"));
    port[PortUserRegOff] = m.userReg;

    // Taken from the finished image and handed to the encoders, so each encode starts from the
    // flag bytes this image holds.
    img.LastBaseFlags = img.Read[ImageBaseFlagsOff];
    img.LastPortFlags = img.Read[ImagePortFlagsOff];
    return img;
}

// The page as the main window sets it up: a selected row showing the module's MAC.
struct TFixture {
    TZ2Pages page;
    std::optional<QString> selectedMac = Q(ModuleMac);
    QString answer; // what the baud-rate prompt answers
    QString asked;  // the default it was shown

    // Both callbacks capture this, so the fixture must outlive every fill. Tests change
    // selectedMac and answer between reads.
    TFixture() {
        page.SetSelectedMacSource([this] { return selectedMac; });
        page.SetBaudRatePrompt([this](QWidget*, const QString& defaultText) {
            asked = defaultText;
            return answer;
        });
    }

    // Decodes base and port separately and wraps the port in a one-record array, the shape from
    // which FillZ2Pages fills the port controls. skip turns off the MAC match.
    TFillOutcome Read(const TParamImage& img, bool skip = false, int model = ModelZ2) {
        const TBaseParam base = DecodeBaseParam(img.Base(), model);
        const TarrComParam ports{DecodePortParam(img.Port(), model)};
        return page.FillZ2Pages(base, ports, skip, model);
    }

    template <class W> W* C(const char* name) { return Child<W>(page, name); }
};

// A round trip for each module: fill from the read image, gather, encode into a copy of it, and
// require every byte to be equal, including the patterned ones no field covers.
TEST(TZ2Pages, FillThenGatherWritesBackTheSameReadImage) {
    for (const TModule& m : Modules) {
        SCOPED_TRACE(m.name);
        TFixture f;
        const TParamImage read = ImageOf(m);
        ASSERT_EQ(f.Read(read), TFillOutcome::ReadOk);

        TParamImage written = read;
        const EncodeResult base = EncodeBaseZ2(f.page.GatherBaseZ2(), read.LastBaseFlags, written.Base());
        ASSERT_TRUE(base.ok()) << base.FailedField.toStdString();
        const EncodeResult port = EncodePortZ2(f.page.GatherPortZ2(), read.LastPortFlags, written.Port());
        ASSERT_TRUE(port.ok()) << port.FailedField.toStdString();
        for (int i = 0; i < ReadImageLen; ++i) {
            EXPECT_EQ(written.Read[static_cast<size_t>(i)], read.Read[static_cast<size_t>(i)])
                << "image byte " << i;
        }
    }
}

TEST(TZ2Pages, FillShowsTheModulesValues) {
    TFixture f;
    QSignalSpy panel(&f.page, &TZ2Pages::ShowPanelRequested);
    // A Z2 read asks exactly once for the Z2 panel.
    ASSERT_EQ(f.Read(ImageOf(Modules[0])), TFillOutcome::ReadOk);
    ASSERT_EQ(panel.count(), 1);
    EXPECT_EQ(panel.at(0).at(0).toInt(), PanelStateZ2);

    // Expectations follow Modules[0] and ImageOf's fixed values. Address type 1 is static, "4" is
    // svrCount, and custom registration comes from userReg 1, which outranks the MAC flag 0x40.
    EXPECT_EQ(f.C<QComboBox>("cbb_AddrType")->currentIndex(), 1);
    EXPECT_EQ(f.C<QLineEdit>("edt_StaticIP")->text(), "192.168.0.7");
    EXPECT_EQ(f.C<QLineEdit>("edtDns")->text(), "8.8.4.4");
    EXPECT_EQ(f.C<QLineEdit>("edt_LocationURLPort")->text(), "8080");
    EXPECT_EQ(f.page.HTTPServerPortText(), "80");
    EXPECT_EQ(f.C<QLineEdit>("LabeledEditShortTime")->text(), "7");
    EXPECT_EQ(f.C<QLineEdit>("LabeledEdit1")->text(), "300");
    EXPECT_TRUE(f.C<QCheckBox>("RzCheckBox2")->isChecked()); // clear buffer, bit 4
    EXPECT_FALSE(f.C<QCheckBox>("RzCheckBoxShortEnable")->isChecked());
    // Function flags 0x50: Reset and Index.
    EXPECT_TRUE(f.C<QCheckBox>("rzchckbx_Reset")->isChecked());
    EXPECT_TRUE(f.C<QCheckBox>("rzchckbx_Index")->isChecked());
    EXPECT_FALSE(f.C<QCheckBox>("rzchckbx_Link")->isChecked());
    EXPECT_FALSE(f.C<QCheckBox>("rzchckbx_RFC2217")->isChecked());
    EXPECT_EQ(f.C<QComboBox>("cbb_WorkMode0")->currentText(), "TCP Server");
    EXPECT_EQ(f.C<QComboBox>("cbb_TCPSvrCount0")->currentText(), "4");
    EXPECT_EQ(f.C<QComboBox>("cbb_ModbusTCP0")->currentIndex(), 1);
    EXPECT_EQ(f.C<QComboBox>("RzComboBox2")->currentIndex(), RegTypeCustom);
    EXPECT_TRUE(f.C<QCheckBox>("RzCheckBox1")->isChecked());
    EXPECT_EQ(f.C<QComboBox>("cbbHeartTp")->currentIndex(), 0);
}

// The selected MAC must equal the module's once spaces are removed, and case is compared exactly.
// A skip read fills whatever is selected. An ignored read neither fills nor asks for the panel.
TEST(TZ2Pages, ReadOfAnotherRowOrNoRowChangesNothing) {
    struct Row {
        const char* name;
        std::optional<QString> selected;
        bool skip;
        TFillOutcome outcome;
    };
    const Row rows[] = {
        {"selected row shows the module", Q("00 1A 2B 3C 4D 5E"), false, TFillOutcome::ReadOk},
        {"spaces do not matter", Q("001A2B 3C4D5E"), false, TFillOutcome::ReadOk},
        {"another row", Q("00 1A 2B 3C 4D 5F"), false, TFillOutcome::Ignored},
        {"case matters", Q("00 1a 2b 3c 4d 5e"), false, TFillOutcome::Ignored},
        {"no row selected", std::nullopt, false, TFillOutcome::Ignored},
        {"serial read skips the test", Q("11 22 33 44 55 66"), true, TFillOutcome::ReadOk},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TFixture f;
        f.selectedMac = r.selected;
        QSignalSpy panel(&f.page, &TZ2Pages::ShowPanelRequested);
        EXPECT_EQ(f.Read(ImageOf(Modules[0]), r.skip), r.outcome);
        const bool filled = r.outcome == TFillOutcome::ReadOk;
        EXPECT_EQ(panel.count(), filled ? 1 : 0);
        // Before any fill the static IP edit is empty and the work mode unselected, so these two
        // show whether the fill happened.
        EXPECT_EQ(f.C<QLineEdit>("edt_StaticIP")->text(), filled ? "192.168.0.7" : "");
        EXPECT_EQ(f.C<QComboBox>("cbb_WorkMode0")->currentIndex(), filled ? 3 : -1);
    }
}

// With ModelZ3 the read counts as done, but no control is filled and no panel is requested.
TEST(TZ2Pages, AZ3ReadOnlyReportsTheRead) {
    TFixture f;
    QSignalSpy panel(&f.page, &TZ2Pages::ShowPanelRequested);
    EXPECT_EQ(f.Read(ImageOf(Modules[0]), false, ModelZ3), TFillOutcome::ReadOk);
    EXPECT_EQ(panel.count(), 0);
    EXPECT_EQ(f.C<QLineEdit>("edt_StaticIP")->text(), "");
}

TEST(TZ2Pages, OnlyAOneRecordPortArrayFillsThePortSettings) {
    TFixture f;
    const TParamImage img = ImageOf(Modules[0]);
    const TBaseParam base = DecodeBaseParam(img.Base(), ModelZ2);
    const TPortParam port = DecodePortParam(img.Port(), ModelZ2);
    // A two-record array still fills the base controls but not the port ones. The work mode stays
    // unselected, and the local port keeps 5555 instead of the read 4001.
    EXPECT_EQ(f.page.FillZ2Pages(base, TarrComParam{port, port}, false, ModelZ2), TFillOutcome::ReadOk);
    EXPECT_EQ(f.C<QLineEdit>("edt_StaticIP")->text(), "192.168.0.7");
    EXPECT_EQ(f.C<QComboBox>("cbb_WorkMode0")->currentIndex(), -1);
    EXPECT_EQ(f.C<QLineEdit>("edt_LocalPort0")->text(), "5555");
}

TEST(TZ2Pages, BaudRateItemZeroHoldsARateTheListLacks) {
    struct Row {
        Bytes baud;
        int selected;
        const char* item0;
    };
    // In this order on one page: item 0 keeps the last unlisted rate.
    const Row rows[] = {
        {Hex("00 C2 01 00"), 0, "115200"},  // found first at item 0, not item 11
        {Hex("90 D0 03 00"), 0, "250000"},  // unlisted: replaces item 0
        {Hex("00 C2 01 00"), 11, "250000"}, // now only item 11 shows 115200
        {Hex("90 D0 03 00"), 0, "250000"},  {Hex("80 25 00 00"), 6, "250000"}, // 9600
    };
    // One fixture for all rows, because each result depends on what the previous read left in item
    // 0; the list keeps 16 items throughout.
    TFixture f;
    auto* list = f.C<QComboBox>("cbb_BaudRate0");
    for (const Row& r : rows) {
        TParamImage img = ImageOf(Modules[0]);
        Put(img.Port() + PortBaudRateOff, r.baud);
        SCOPED_TRACE(BytesToInt(r.baud.data(), 4, true));
        ASSERT_EQ(f.Read(img), TFillOutcome::ReadOk);
        EXPECT_EQ(list->currentIndex(), r.selected);
        EXPECT_EQ(list->itemText(0), r.item0);
        EXPECT_EQ(list->count(), 16);
    }
}

TEST(TZ2Pages, RegistrationTypeLaterRulesWin) {
    struct Row {
        uint8_t portFlags;
        uint8_t userReg;
        int regType;
    };
    const Row rows[] = {
        {0x00, 0, RegTypeNone},   {0x10, 0, RegTypeCloud},
        {0x40, 0, RegTypeMac},    {0x50, 0, RegTypeMac},   // MAC over cloud
        {0x40, 1, RegTypeCustom},                          // custom over MAC
        {0x50, 1, RegTypeCustom}, {0x10, 2, RegTypeCloud}, // byte 56 of 2 is not custom
    };
    // Rows share one page. 0x10 alone gives cloud. 0x40 gives MAC even when 0x10 is also set.
    // userReg 1 gives custom over both. userReg 2 falls back to the flag rule.
    TFixture f;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "flags " << int(r.portFlags) << " byte 56 " << int(r.userReg));
        TParamImage img = ImageOf(Modules[0]);
        img.Port()[PortFlagsOff] = r.portFlags;
        img.Port()[PortUserRegOff] = r.userReg;
        ASSERT_EQ(f.Read(img), TFillOutcome::ReadOk);
        EXPECT_EQ(f.page.RegTypeIndex(), r.regType);
    }
}

// The first read selects items in every list. The second read holds values that no list item
// matches, and each list must end unselected rather than keep the first read's choice.
TEST(TZ2Pages, ValuesOutsideAListLeaveItUnselectedAndTheFillGoesOn) {
    TFixture f;
    ASSERT_EQ(f.Read(ImageOf(Modules[0])), TFillOutcome::ReadOk);
    TParamImage img = ImageOf(Modules[0]);
    uint8_t* port = img.Port();
    port[PortDataBitsOff] = 9;
    port[PortParityOff] = 0;
    port[PortStopBitsOff] = 3;
    port[PortFlowControlOff] = 2; // not 1, 3 or 5: shown as "None", what a write would send
    port[PortWorkModeOff] = 7;
    port[PortGetPostOff] = 5;
    port[PortTCPSvrCountOff] = 0;
    port[PortTCPStyleOff] = 0x0F;
    Put(port + PortLocalPortOff, Hex("39 30")); // filled after the lists above
    // Selecting item 2 by hand shows that the fill resets flow control to item 0 instead of
    // leaving the earlier choice.
    f.C<QComboBox>("cbb_FlowControl0")->setCurrentIndex(2);
    ASSERT_EQ(f.Read(img), TFillOutcome::ReadOk);
    for (const char* name :
         {"cbb_D0", "cbb_P0", "cbb_S0", "cbb_WorkMode0", "cbbGetPost", "cbb_TCPSvrCount0", "cbb_TCPStyle0"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(f.C<QComboBox>(name)->currentIndex(), -1);
    }
    // Never the previous module's value: the same rule as the write planner's.
    EXPECT_EQ(f.C<QComboBox>("cbb_FlowControl0")->currentIndex(), 0);
    // 0x3039 is 12345. This edit is filled after the lists, so it shows the fill did not stop at
    // them.
    EXPECT_EQ(f.C<QLineEdit>("edt_LocalPort0")->text(), "12345");
}

TEST(TZ2Pages, FlowControlMapsToTheHiddenList) {
    // Raw flow values 1, 3 and 5 select items 0, 1 and 2.
    const std::pair<uint8_t, int> rows[] = {{1, 0}, {3, 1}, {5, 2}};
    TFixture f;
    for (const auto& [flow, item] : rows) {
        SCOPED_TRACE(int(flow));
        TParamImage img = ImageOf(Modules[0]);
        img.Port()[PortFlowControlOff] = flow;
        ASSERT_EQ(f.Read(img), TFillOutcome::ReadOk);
        EXPECT_EQ(f.C<QComboBox>("cbb_FlowControl0")->currentIndex(), item);
    }
    // After the last row, item 2 is the RS485 entry.
    EXPECT_EQ(f.C<QComboBox>("cbb_FlowControl0")->currentText(), "RS485");
}

// The 85-byte block of a module: flags, interval, then the two data fields.
Bytes HeartRegBlock(uint8_t flags, const Bytes& heart, const Bytes& reg) {
    // The counts are the byte lengths of the data, so each length must fit in a byte and in its
    // data field.
    Bytes b(HeartRegBlockLen, 0);
    b[HeartRegFlagsOff] = flags;
    b[HeartRegIntervalOff] = 0x3C; // 60 s
    b[HeartRegHeartCountOff] = static_cast<uint8_t>(heart.size());
    b[HeartRegRegCountOff] = static_cast<uint8_t>(reg.size());
    std::copy(heart.begin(), heart.end(), b.begin() + HeartRegHeartDataOff);
    std::copy(reg.begin(), reg.end(), b.begin() + HeartRegRegDataOff);
    return b;
}

TEST(TZ2Pages, HeartRegFillShowsTypeBoxesAndData) {
    struct Row {
        uint8_t flags;
        int heartType;
        const char* heartText;
        const char* regText;
    };
    const Row rows[] = {
        {0x41, HeartTypeNet, "414243", "REG"},
        {0x03, HeartTypeNet, "ABC", "REG"}, // network wins over serial
        {0x02, HeartTypeUart, "ABC", "REG"},
        {0x80, HeartTypeNone, "ABC", "524547"},
    };
    // Rows share one page. Flag 0x40 marks the heartbeat data as hex and 0x80 the registration
    // data, so "ABC" shows as 414243 or "REG" as 524547 only under those bits. Bit 0x01 selects
    // the network type even when the serial bit 0x02 is also set.
    TFixture f;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "flags " << int(r.flags));
        const Bytes block = HeartRegBlock(r.flags, Hex("41 42 43"), Hex("52 45 47"));
        f.page.FillHeartReg(block.data(), false, ModelZ2);
        EXPECT_EQ(f.C<QComboBox>("RzComboBox1")->currentIndex(), r.heartType);
        EXPECT_EQ(f.C<QLineEdit>("edtHeartTm")->text(), "60");
        EXPECT_EQ(f.C<QLineEdit>("edtHeartDt")->text(), r.heartText);
        EXPECT_EQ(f.C<QLineEdit>("edtRegDt")->text(), r.regText);
        EXPECT_EQ(f.C<QCheckBox>("rzchckbxHeartDtHex")->isChecked(), (r.flags & 0x40) != 0);
        EXPECT_EQ(f.C<QCheckBox>("rzchckbxRegDtHex")->isChecked(), (r.flags & 0x80) != 0);
        // The data edit is hidden when the heartbeat type is none.
        EXPECT_EQ(f.C<QLineEdit>("edtHeartDt")->isVisibleTo(&f.page), r.heartType != HeartTypeNone);
    }

    // Only a Z2 block fills.
    const Bytes other = HeartRegBlock(0x3C, Hex("31"), Hex("32"));
    // With ModelZ3 the block is ignored, so the last Z2 row's texts stay.
    f.page.FillHeartReg(other.data(), false, ModelZ3);
    EXPECT_EQ(f.C<QLineEdit>("edtHeartDt")->text(), "ABC");
    EXPECT_FALSE(f.C<QCheckBox>("RzCheckBox3")->isChecked());
}

TEST(TZ2Pages, ExtendedBlocksFillThenGatherWriteBackTheSameBytes) {
    struct Row {
        const char* name;
        uint8_t flags;
        Bytes heart, reg;
    };
    const Row rows[] = {
        {"hex heartbeat, text registration", 0x40 | 0x01 | 0x04 | 0x10, Hex("00 FF 10 7E"),
         Hex("52 45 47 30 31")},
        {"text heartbeat, hex registration", 0x80 | 0x02 | 0x08 | 0x20, Hex("50 49 4E 47"), Hex("00 01 02")},
        {"nothing on", 0x00, Bytes{}, Bytes{}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TFixture f;
        TParamImage img;
        const Bytes heartReg = HeartRegBlock(r.flags, r.heart, r.reg);
        std::copy(heartReg.begin(), heartReg.end(), img.HeartReg.begin());
        // Patterned, so writing back the device ID and the code must leave the rest of the cloud
        // block untouched.
        Bytes cloud = Patterned(CloudBlockLen);
        PutAscii(cloud.data() + CloudDeviceIdOff, CloudDeviceIdLen, "12345678901234567890");
        PutAscii(cloud.data() + CloudCommCodeOff, CloudCommCodeLen, "pass");
        std::copy(cloud.begin(), cloud.end(), img.Cloud.begin());
        // The httpd reply holds a URL block followed by a header block, each with a count byte and
        // its text. The reply is split at HttpdUrlBlockLen into the image's two blocks.
        Bytes httpd = Patterned(HttpdReplyLen);
        const char* url = "/api/v1/data?id=7";
        const char* header = "Host: iot.example.net\r\nContent-Type: text/plain\r\n";
        httpd[HttpdCountOff] = static_cast<uint8_t>(std::strlen(url));
        std::memcpy(httpd.data() + HttpdTextOff, url, std::strlen(url));
        httpd[HttpdUrlBlockLen + HttpdCountOff] = static_cast<uint8_t>(std::strlen(header));
        std::memcpy(httpd.data() + HttpdUrlBlockLen + HttpdTextOff, header, std::strlen(header));
        std::copy(httpd.begin(), httpd.begin() + HttpdUrlBlockLen, img.HttpdUrl.begin());
        std::copy(httpd.begin() + HttpdUrlBlockLen, httpd.end(), img.HttpdHeader.begin());

        f.page.FillHeartReg(img.HeartReg.data(), false, ModelZ2);
        f.page.FillCloud({DecodeCloudParam(img.Cloud.data(), ModelZ2)}, false, ModelZ2);
        // SplitHttpdReply takes both texts out of the whole reply before the page sees them.
        const THttpdTexts texts = SplitHttpdReply(httpd.data());
        f.page.FillHttpd(texts.Url, texts.Header);

        // Encoding into a copy and comparing with the original shows that every flag, count and
        // text byte survived the trip through the page.
        TParamImage written = img;
        ASSERT_TRUE(EncodeHeartReg(f.page.GatherHeartReg(), written.HeartReg.data()).ok());
        ASSERT_TRUE(EncodeCloud(f.page.GatherCloud(), written.Cloud.data()).ok());
        const THttpdTexts gathered = f.page.GatherHttpd();
        ASSERT_TRUE(EncodeHttpdUrl(gathered.Url, written.HttpdUrl.data()).ok());
        ASSERT_TRUE(EncodeHttpdHeader(gathered.Header, written.HttpdHeader.data()).ok());
        EXPECT_EQ(written.HeartReg, img.HeartReg);
        EXPECT_EQ(written.Cloud, img.Cloud);
        EXPECT_EQ(written.HttpdUrl, img.HttpdUrl);
        EXPECT_EQ(written.HttpdHeader, img.HttpdHeader);
    }
}

TEST(TZ2Pages, CloudFillNeedsExactlyOneRecord) {
    TFixture f;
    auto* did = f.C<QLineEdit>("edtDid");
    // The design-time device ID; fills with zero records or two records must leave it as it is.
    EXPECT_EQ(did->text(), "11111111111111111110");
    f.page.FillCloud({}, false, ModelZ2);
    f.page.FillCloud({{"A", "B"}, {"C", "D"}}, false, ModelZ2);
    EXPECT_EQ(did->text(), "11111111111111111110");
    f.page.FillCloud({{"DEV42", "code"}}, false, ModelZ2);
    EXPECT_EQ(did->text(), "DEV42");
    EXPECT_EQ(f.C<QLineEdit>("edtCompass")->text(), "code");
}

TEST(TZ2Pages, HexBoxesConvertTheirOwnEdit) {
    struct Row {
        const char* start;
        bool check; // the state the click leaves
        const char* after;
    };
    const Row rows[] = {
        {"abc", true, "616263"},   {"616263", false, "abc"},
        {"61626", false, "ab"},    // a final odd digit is dropped
        {"61 62", false, "61 62"}, // not hex pairs: kept
        {"6g", false, "6g"},       {"", true, ""},
    };
    // Checking a box turns its edit's text into hex of its bytes. Unchecking turns hex pairs back
    // into text and drops a final odd digit; text that is not hex pairs is kept as typed.
    for (const char* boxName : {"rzchckbxHeartDtHex", "rzchckbxRegDtHex"}) {
        const bool heart = std::strcmp(boxName, "rzchckbxHeartDtHex") == 0;
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << boxName << " " << r.start);
            TFixture f;
            auto* box = f.C<QCheckBox>(boxName);
            auto* edit = f.C<QLineEdit>(heart ? "edtHeartDt" : "edtRegDt");
            auto* other = f.C<QLineEdit>(heart ? "edtRegDt" : "edtHeartDt");
            // The box starts in the opposite state, so one click makes exactly one conversion. The
            // other edit holds the same text and must not change.
            box->setChecked(!r.check);
            edit->setText(Q(r.start));
            other->setText(Q(r.start));
            box->click();
            ASSERT_EQ(box->isChecked(), r.check);
            EXPECT_EQ(edit->text(), Q(r.after));
            EXPECT_EQ(other->text(), Q(r.start));
        }
    }
}

TEST(TZ2Pages, HexBoxConvertsNonAsciiTextThroughItsBytes) {
    TFixture f;
    auto* box = f.C<QCheckBox>("rzchckbxHeartDtHex");
    auto* edit = f.C<QLineEdit>("edtHeartDt");
    // Two characters become four GBK bytes, shown as eight hex digits, and the second click turns
    // them back.
    edit->setText(Q("心跳"));
    box->click();
    EXPECT_EQ(edit->text(), "D0C4CCF8"); // GBK bytes
    box->click();
    EXPECT_EQ(edit->text(), Q("心跳"));

    // A text without byte form cannot become hex: the box stays clear.
    edit->setText(Q(NoGbk));
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(edit->text(), Q(NoGbk));
}

TEST(TZ2Pages, DhcpGreysTheAddressFieldsOfThisPageOnly) {
    // Both pages share one window, so the test can show that each address-type list greys only its
    // own page.
    QWidget window;
    auto* z2 = new TZ2Pages(&window);
    auto* z3 = new TZ3Page(&window);
    using Names = std::vector<const char*>;
    const Names z2Edits = {"edt_StaticIP", "edt_GatewayIP", "edt_SubnetMask", "edtDns"};
    const Names z2Labels = {"lbl_StaticIP", "lbl_GatewayIP", "lbl_SubnetMask", "lblDns"};
    const Names z3Edits = {"edt_StaticIPZ3", "edt_GatewayIPZ3", "edt_SubnetMaskZ3"};
    const Names z3Labels = {"lbl_StaticIPZ3", "lbl_GatewayIPZ3", "lbl_SubnetMaskZ3"};
    const auto expectPage = [](const QWidget& page, const Names& edits, const Names& labels, bool on) {
        for (const char* name : edits) {
            SCOPED_TRACE(name);
            EXPECT_EQ(Child<QLineEdit>(page, name)->isEnabled(), on);
        }
        for (const char* name : labels) {
            SCOPED_TRACE(name);
            auto* label = Child<QLabel>(page, name);
            EXPECT_EQ(IsLabelSilver(label), !on);
            EXPECT_FALSE(label->text().isEmpty());
        }
    };
    // The palette text colour a label must return to once it is no longer greyed.
    const QColor windowText = QApplication::palette().color(QPalette::WindowText);

    // Index 0 is DHCP. The user MAC edit is not one of the greyed fields and stays enabled.
    Child<QComboBox>(*z2, "cbb_AddrType")->setCurrentIndex(0);
    expectPage(*z2, z2Edits, z2Labels, false);
    expectPage(*z3, z3Edits, z3Labels, true);
    EXPECT_EQ(Child<QLabel>(*z2, "lbl_StaticIP")->palette().color(QPalette::WindowText), LabelSilver);
    EXPECT_TRUE(Child<QLineEdit>(*z2, "edt_UserMAC")->isEnabled());

    Child<QComboBox>(*z3, "cbb_AddrTypeZ3")->setCurrentIndex(0);
    expectPage(*z3, z3Edits, z3Labels, false);

    // Z3 stays greyed after Z2 switches back to static, so the two pages keep separate state.
    Child<QComboBox>(*z2, "cbb_AddrType")->setCurrentIndex(1);
    expectPage(*z2, z2Edits, z2Labels, true);
    expectPage(*z3, z3Edits, z3Labels, false);
    EXPECT_EQ(Child<QLabel>(*z2, "lbl_StaticIP")->palette().color(QPalette::WindowText), windowText);

    // A read of a DHCP module greys them as well.
    TFixture f;
    // Modules[1] is the DHCP row.
    ASSERT_EQ(f.Read(ImageOf(Modules[1])), TFillOutcome::ReadOk);
    expectPage(f.page, z2Edits, z2Labels, false);
}

TEST(TZ2Pages, WorkModeRules) {
    struct Row {
        int mode;
        bool networkTab;
        bool modbus, server, destination, getPost, httpd;
    };
    const Row rows[] = {
        {0, true, false, false, true, false, false},  // UDP client
        {1, true, true, false, true, false, false},   // TCP client
        {2, true, false, false, false, false, false}, // UDP server
        {3, true, true, true, false, false, false},   // TCP server
        {4, true, false, false, true, true, true},    // HTTPD client
        {4, false, false, false, true, true, false},  // ... on the serial tab
        {-1, true, false, false, true, false, false}, // nothing selected
    };
    // The Modbus list is enabled only for the TCP modes, and the server count and style only for
    // TCP server. The destination is disabled for the server modes. GET/POST is enabled only for
    // HTTPD client, and the httpd group shows only for HTTPD client on the network tab. No
    // selection behaves like UDP client.
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << (r.networkTab ? " LAN" : " serial"));
        TFixture f;
        f.page.SetNetworkTabActive(r.networkTab);
        f.C<QComboBox>("cbb_WorkMode0")->setCurrentIndex(r.mode);
        EXPECT_EQ(f.C<QComboBox>("cbb_ModbusTCP0")->isEnabled(), r.modbus);
        EXPECT_EQ(IsLabelSilver(f.C<QLabel>("lbl_ModbusTCP0")), !r.modbus);
        EXPECT_EQ(f.C<QComboBox>("cbb_TCPSvrCount0")->isEnabled(), r.server);
        EXPECT_EQ(f.C<QComboBox>("cbb_TCPStyle0")->isEnabled(), r.server);
        EXPECT_EQ(IsLabelSilver(f.C<QLabel>("lbl_TCPSvrCount0")), !r.server);
        EXPECT_EQ(IsLabelSilver(f.C<QLabel>("lbl_TCPStyle0")), !r.server);
        EXPECT_EQ(f.C<QLineEdit>("edt_RemoteIP0")->isEnabled(), r.destination);
        EXPECT_EQ(IsLabelSilver(f.C<QLabel>("lbl_RemoteIP0")), !r.destination);
        EXPECT_EQ(f.C<QComboBox>("cbbGetPost")->isEnabled(), r.getPost);
        EXPECT_EQ(f.C<QLabel>("lblGetPost")->isEnabled(), r.getPost);
        EXPECT_EQ(f.C<QWidget>("RzGroupBoxHttpd")->isVisibleTo(&f.page), r.httpd);
        // The hidden lists stay hidden whatever their state.
        EXPECT_FALSE(f.C<QComboBox>("cbb_ModbusTCP0")->isVisibleTo(&f.page));
    }
}

TEST(TZ2Pages, SearchTabDecidesTheLanOnlyGroups) {
    TFixture f;
    // HTTPD client is selected first, so the httpd group's visibility depends only on the tab.
    f.C<QComboBox>("cbb_WorkMode0")->setCurrentIndex(WorkModeHttpdClient);
    const char* const lanOnly[] = {"RzGroupBoxHttpd", "RzGroupBoxHeart", "rzgrpbxRegHeart",
                                   "rzchckbxComSetEnable"};
    for (bool network : {false, true}) {
        f.page.SetNetworkTabActive(network);
        for (const char* name : lanOnly) {
            SCOPED_TRACE(testing::Message() << name << (network ? " LAN" : " serial"));
            EXPECT_EQ(f.C<QWidget>(name)->isVisibleTo(&f.page), network);
        }
    }
    // Back on the LAN tab a mode other than HTTPD client keeps the httpd group hidden.
    f.C<QComboBox>("cbb_WorkMode0")->setCurrentIndex(WorkModeTcpClient);
    // Switching tabs must reapply the work mode rule: the httpd group stays hidden while the
    // heartbeat group returns.
    f.page.SetNetworkTabActive(false);
    f.page.SetNetworkTabActive(true);
    EXPECT_FALSE(f.C<QWidget>("RzGroupBoxHttpd")->isVisibleTo(&f.page));
    EXPECT_TRUE(f.C<QWidget>("RzGroupBoxHeart")->isVisibleTo(&f.page));
}

TEST(TZ2Pages, RegistrationTypeRules) {
    struct Row {
        int item;
        bool cloud, position, custom;
    };
    const Row rows[] = {
        {RegTypeNone, false, false, false},
        {RegTypeMac, false, true, false},
        {RegTypeCustom, false, true, true},
        {RegTypeCloud, true, false, false},
    };
    // Rows share one page. Cloud shows the device ID and code. MAC and custom show where the
    // registration data is sent. Only custom shows the data edit and its hex box.
    TFixture f;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.item);
        f.C<QComboBox>("RzComboBox2")->setCurrentIndex(r.item);
        const auto shown = [&f](const char* name) { return f.C<QWidget>(name)->isVisibleTo(&f.page); };
        for (const char* name : {"lblDid", "lblCompass", "edtDid", "edtCompass"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(shown(name), r.cloud);
        }
        for (const char* name : {"lblRegSnd", "rzchckbxRegDataWith", "rzchckbxRegConnTo"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(shown(name), r.position);
        }
        for (const char* name : {"edtRegDt", "lblRegTp", "rzchckbxRegDtHex"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(shown(name), r.custom);
        }
    }
    // No item selected changes nothing.
    f.C<QComboBox>("RzComboBox2")->setCurrentIndex(-1);
    // The cloud controls from the last row are still shown.
    EXPECT_TRUE(f.C<QWidget>("edtDid")->isVisibleTo(&f.page));
}

TEST(TZ2Pages, HeartbeatTypeRules) {
    TFixture f;
    auto* list = f.C<QComboBox>("RzComboBox1");
    const char* const controls[] = {"lblHeartTm", "edtHeartTm", "lblHeartDt", "edtHeartDt",
                                    "rzchckbxHeartDtHex"};
    // Serial and network both show the interval and data controls, and none hides them. The final
    // -1 comes right after network, so the controls stay shown.
    for (int item : {HeartTypeUart, HeartTypeNone, HeartTypeNet, -1}) {
        SCOPED_TRACE(item);
        list->setCurrentIndex(item);
        const bool shown = item != HeartTypeNone; // -1 leaves the last state (network)
        for (const char* name : controls) {
            SCOPED_TRACE(name);
            EXPECT_EQ(f.C<QWidget>(name)->isVisibleTo(&f.page), shown);
        }
    }
}

TEST(TZ2Pages, FailingFieldIsNamedByItsLabel) {
    struct Row {
        const char* edit;
        const char* text;
        const char* field;
        const char* label;
    };
    const Row rows[] = {
        {"edt_StaticIP", "192.168.0.x", "StaticIP", "静态IP地址"},
        {"edtDns", "1.2.3.4.5", "Dns", "DNS服务器"},
        {"edt_UserMAC", "00 1A", "UserMAC", "用户MAC"},
        {"edt_LocalPort0", "", "LocalPort", "本地端口"},
        {"edtHeartTm", "", "Interval", "心跳间隔(秒)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.edit);
        TFixture f;
        // The read gives every field a valid value, so the encode fails only on the spoiled edit.
        ASSERT_EQ(f.Read(ImageOf(Modules[0])), TFillOutcome::ReadOk);
        // The star added to the caption must not appear in the returned label.
        f.C<QLabel>("lbl_StaticIP")->setText(Q("静态IP地址") + LabelStar);
        f.C<QLineEdit>(r.edit)->setText(Q(r.text));
        TParamImage img = ImageOf(Modules[0]);
        // Encoders run in the order base, port, heartbeat, and each later one runs only if the
        // earlier ones succeeded, so FailedField names the single spoiled field.
        EncodeResult result = EncodeBaseZ2(f.page.GatherBaseZ2(), img.LastBaseFlags, img.Base());
        if (result.ok())
            result = EncodePortZ2(f.page.GatherPortZ2(), img.LastPortFlags, img.Port());
        if (result.ok())
            result = EncodeHeartReg(f.page.GatherHeartReg(), img.HeartReg.data());
        EXPECT_EQ(result.FailedField, Q(r.field));
        EXPECT_EQ(f.page.FieldLabel(result.FailedField), Q(r.label));
    }
    TFixture f;
    // Url maps to its caption exactly as written, trailing space included.
    EXPECT_EQ(f.page.FieldLabel("Url"), "Httpd URL(<100byte) ");
    EXPECT_EQ(f.page.FieldLabel("NoSuchField"), "NoSuchField");
}

TEST(TZ2Pages, EditsLimitTypingButKeepLongerFilledTexts) {
    TFixture f;
    auto* name = f.C<QLineEdit>("edt_ModName");
    // Modules[1] carries a sixteen-character name, longer than the edit accepts by typing.
    ASSERT_EQ(f.Read(ImageOf(Modules[1])), TFillOutcome::ReadOk);
    EXPECT_EQ(name->text(), "SixteenCharName!");
    EXPECT_EQ(f.page.GatherBaseZ2().ModName, "SixteenCharName!");
    EXPECT_EQ(f.page.GatherBaseZ2().UserName, "user12");

    name->setCursorPosition(name->text().size());
    // At the limit, typing is refused but deleting still works.
    QTest::keyClicks(name, "X");
    EXPECT_EQ(name->text(), "SixteenCharName!");
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(name->text(), "SixteenCharName");

    name->clear();
    // An emptied edit accepts 14 typed characters; the remote IP edit accepts 30.
    QTest::keyClicks(name, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(name->text(), "ABCDEFGHIJKLMN"); // 14
    auto* ip = f.C<QLineEdit>("edt_RemoteIP0");
    ip->clear();
    QTest::keyClicks(ip, QString(40, QLatin1Char('a')));
    EXPECT_EQ(ip->text().size(), 30);
}

TEST(TZ2Pages, DesignTimeState) {
    TFixture f;
    EXPECT_EQ(f.page.objectName(), "rztbsht_Z3");
    EXPECT_EQ(f.C<QComboBox>("cbb_BaudRate0")->currentIndex(), 11);
    EXPECT_EQ(f.C<QComboBox>("cbb_TCPSvrCount0")->currentText(), "4");
    EXPECT_EQ(f.C<QComboBox>("cbb_AddrType")->currentIndex(), 1);
    EXPECT_TRUE(f.C<QCheckBox>("rzchckbx_RFC2217")->isChecked());
    EXPECT_TRUE(f.C<QCheckBox>("chk_RFC22170")->isChecked());
    EXPECT_TRUE(f.C<QWidget>("btn_Z2NetSet")->isVisibleTo(&f.page));
    EXPECT_FALSE(f.C<QWidget>("btn_Z2ComSet")->isVisibleTo(&f.page));
    // Names the text applier and the main window look for, hidden ones included.
    for (const char* name : {"ScrollBox1",
                             "grp_BaseSave",
                             "grp_ComParam",
                             "RzGroupBoxHttpd",
                             "RzGroupBoxHeart",
                             "rzgrpbxRegHeart",
                             "RzPanel1",
                             "lbl_LocationURLPort",
                             "edt_Id3",
                             "lbl_Id3",
                             "edt_IdType",
                             "lbl_IdType",
                             "rzchckbx_ConnSendId",
                             "rzchckbx_DataWithId",
                             "rzchckbx_RS422",
                             "rzchckbx_RS485",
                             "chkReload",
                             "lbl_FlowControl0",
                             "lbl_TCPStyle0",
                             "lbl_UARTTime0",
                             "edt_UARTTime0",
                             "lbl_UARTLength0",
                             "edt_UARTLength0",
                             "lbl_PDS0",
                             "lbl_WorkMode0",
                             "RzLabel1",
                             "RzLabel2",
                             "cbbHeartTp",
                             "cbbRegSnd",
                             "RzRichEdit1",
                             "LabeledEdit2"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(f.page.findChild<QWidget*>(name), nullptr);
    }
    // A labelled edit's caption is the label whose buddy it is.
    for (const char* name : {"LabeledEdit1", "LabeledEdit2", "LabeledEditShortTime"}) {
        SCOPED_TRACE(name);
        // Counting over every label catches both an edit with no caption and one claimed by two
        // labels.
        int labels = 0;
        for (QLabel* label : f.page.findChildren<QLabel*>())
            labels += label->buddy() == f.C<QLineEdit>(name) ? 1 : 0;
        EXPECT_EQ(labels, 1);
    }
}

} // namespace
