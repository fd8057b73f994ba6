/*
 * Drives a TZ3Page through child widgets found by object name, and checks what its
 * gather-and-encode path writes into a parameter image. Helpers type the required line edits
 * first. They then run GatherBaseZ3 and GatherPortZ3 through EncodeBaseZ3 and EncodePortZ3 into
 * the base and port slices of a TParamImage. That image's read bytes are filled with a pattern
 * beforehand, so any byte the encoders skip stays recognisable. The tests cover design-time
 * defaults, the ID-type byte, fields that never reach the blocks, failure names mapped to
 * on-screen labels, and the enabling rules the work-mode combo drives.
 */
#include "Z3Page.h"

#include "PageTestUtil.h"
#include "ParamImage.h"
#include "TestBytes.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

using namespace testbytes;
using pagetest::Child;
using pagetest::Q;

// The fields a Z3 page needs typed before a write can succeed.
void TypeRequiredFields(TZ3Page& page) {
    // Each entry pairs a line edit's object name with the text typed into it; the label test below
    // clears one of these afterwards to isolate a single failing field.
    const std::pair<const char*, const char*> typed[] = {
        {"edt_LocationURLPortZ3", "8080"},
        {"edt_HTTPServerPortZ3", "80"},
        {"edt_StaticIPZ3", "10.0.0.9"},
        {"edt_SubnetMaskZ3", "255.0.0.0"},
        {"edt_GatewayIPZ3", "10.0.0.1"},
        {"edt_ModNameZ3", "z3"},
        {"edt_usernameZ3", "admin"},
        {"edt_passwordZ3", "lumen"},
        {"edt_IdTypeZ3", "0"},
        {"edt_UserMACZ3", "00 1A 2B 3C 4D 5F"},
    };
    for (const auto& [name, text] : typed)
        Child<QLineEdit>(page, name)->setText(Q(text));
}

// Keeps both encode results beside the image they wrote into, so one call gives a test the failure
// names and the bytes.
struct TWritten {
    EncodeResult base, port;
    TParamImage image;
};

TWritten Write(const TZ3Page& page) {
    TWritten w;
    // Filling the whole read image with a pattern first means bytes the encoders leave alone keep
    // a known value, which lets tests compare images taken before and after an edit.
    const Bytes pattern = Patterned(ReadImageLen);
    std::copy(pattern.begin(), pattern.end(), w.image.Read.begin());
    // Both encoders always run, so a test sees each block's result even when the other one failed.
    w.base = EncodeBaseZ3(page.GatherBaseZ3(), w.image.Base());
    w.port = EncodePortZ3(page.GatherPortZ3(), w.image.Port());
    return w;
}

TEST(TZ3Page, DesignTimeValuesWriteTheirBytes) {
    TZ3Page page;
    TypeRequiredFields(page);
    const TWritten w = Write(page);
    // The streamed field name is printed only when the assertion fails, and names the field that
    // would not encode.
    ASSERT_TRUE(w.base.ok()) << w.base.FailedField.toStdString();
    ASSERT_TRUE(w.port.ok()) << w.port.FailedField.toStdString();
    const uint8_t* port = w.image.Port();
    EXPECT_EQ(w.image.Base()[BaseFlagsOff], 0x80); // "静态IP"
    EXPECT_EQ(port[PortTCPStyleOff], 0x81);        // 8 connections, transparent
    // Multi-byte values are little-endian: 200 is 0xC8 in the lowest byte and zeros above it.
    EXPECT_EQ(Slice(Bytes(port, port + PortBlockLen), PortUARTLengthOff, 4), Hex("C8 00 00 00")); // 200
    // The baud rate uses the same four-byte little-endian layout as the packing length.
    EXPECT_EQ(Slice(Bytes(port, port + PortBlockLen), PortBaudRateOff, 4), Hex("00 C2 01 00"));
    EXPECT_EQ(port[PortWorkModeOff], WorkModeTcpClient);
    EXPECT_EQ(port[PortFlowControlOff], 1);
    // Only the RFC2217 bit is checked, because the same flags byte also carries bits set by other
    // controls, such as the Modbus bit tested below.
    EXPECT_NE(port[PortFlagsOff] & PortBitRFC2217, 0);
}

TEST(TZ3Page, IdTypeGoesIntoTheFunctionByte) {
    // Each typed ID type lands unchanged as the function byte, so "9" becomes 0x09; the "0" row
    // shows a zero is written rather than left over from the pattern.
    const std::pair<const char*, uint8_t> rows[] = {{"3", 0x03}, {"9", 0x09}, {"0", 0x00}};
    TZ3Page page;
    TypeRequiredFields(page);
    for (const auto& [typed, byte] : rows) {
        SCOPED_TRACE(typed);
        Child<QLineEdit>(page, "edt_IdTypeZ3")->setText(Q(typed));
        const TWritten w = Write(page);
        ASSERT_TRUE(w.base.ok());
        EXPECT_EQ(w.image.Base()[BaseFuncFlagsOff], byte);
    }
}

TEST(TZ3Page, PackingTimeAndDeviceIdNeverReachTheBlocks) {
    TZ3Page page;
    TypeRequiredFields(page);
    // Both writes start from the same pattern, so identical images show that editing the packing
    // time and device ID changed no byte of either block.
    const TWritten before = Write(page);
    Child<QLineEdit>(page, "edt_UARTTime0Z3")->setText("99");
    Child<QLineEdit>(page, "edt_Id3Z3")->setText("4321");
    const TWritten after = Write(page);
    EXPECT_EQ(after.image.Read, before.image.Read);
}

TEST(TZ3Page, UntypedDesignFieldsFailNamedByTheirLabel) {
    TZ3Page page;
    // With nothing typed, the base result names the UPNP port field by its internal name, and
    // FieldLabel maps that name to the label shown on the page.
    const TWritten w = Write(page);
    EXPECT_EQ(w.base.FailedField, "LocationURLPort");
    EXPECT_EQ(page.FieldLabel(w.base.FailedField), Q("UPNP端口"));

    TypeRequiredFields(page);
    // Clearing only the ID type after typing all the others leaves it as the one failing base
    // field.
    Child<QLineEdit>(page, "edt_IdTypeZ3")->clear();
    EXPECT_EQ(page.FieldLabel(Write(page).base.FailedField), Q("ID类型"));
    // A non-numeric packing length makes the port block fail, and the failure is reported through
    // the port result, not the base one.
    Child<QLineEdit>(page, "edt_UARTLength0Z3")->setText("2k");
    EXPECT_EQ(page.FieldLabel(Write(page).port.FailedField), Q("串口打包长度"));
}

TEST(TZ3Page, WorkModeRules) {
    // Each row gives, for one work-mode index, whether the Modbus combo, the server count and
    // style combos, and the remote IP edit are enabled.
    struct Row {
        int mode;
        bool modbus, server, destination;
    };
    // Only modes 1 and 3 enable Modbus, only mode 3 enables the server controls, and modes 2 and 3
    // disable the destination; the label of a disabled control is expected to turn silver.
    const Row rows[] = {
        {0, false, false, true}, {1, true, false, true},  {2, false, false, false},
        {3, true, true, false},  {4, false, false, true},
    };
    TZ3Page page;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        Child<QComboBox>(page, "cbb_WorkMode0Z3")->setCurrentIndex(r.mode);
        EXPECT_EQ(Child<QComboBox>(page, "cbb_ModbusTCP0Z3")->isEnabled(), r.modbus);
        EXPECT_EQ(IsLabelSilver(Child<QLabel>(page, "lbl_ModbusTCP0Z3")), !r.modbus);
        EXPECT_EQ(Child<QComboBox>(page, "cbb_TCPSvrCount0Z3")->isEnabled(), r.server);
        EXPECT_EQ(Child<QComboBox>(page, "cbb_TCPStyle0Z3")->isEnabled(), r.server);
        EXPECT_EQ(Child<QLineEdit>(page, "edt_RemoteIP0Z3")->isEnabled(), r.destination);
        EXPECT_EQ(IsLabelSilver(Child<QLabel>(page, "lbl_RemoteIP0Z3")), !r.destination);
        // The server count combo stays hidden in every mode, so its enabled state is checked even
        // though the user never sees it.
        EXPECT_FALSE(Child<QComboBox>(page, "cbb_TCPSvrCount0Z3")->isVisibleTo(&page));
    }
    // Design state: TCP client.
    TZ3Page fresh;
    // A new page matches the mode-1 row: Modbus enabled, server count disabled.
    EXPECT_TRUE(Child<QComboBox>(fresh, "cbb_ModbusTCP0Z3")->isEnabled());
    EXPECT_FALSE(Child<QComboBox>(fresh, "cbb_TCPSvrCount0Z3")->isEnabled());
}

TEST(TZ3Page, ModbusBitOnlyForTheTcpModes) {
    TZ3Page page;
    TypeRequiredFields(page);
    // Modbus is switched on once, so the loop shows that the work mode alone decides whether the
    // bit is written.
    Child<QComboBox>(page, "cbb_ModbusTCP0Z3")->setCurrentIndex(1);
    const std::pair<int, bool> rows[] = {{0, false}, {1, true}, {2, false}, {3, true}, {4, false}};
    for (const auto& [mode, on] : rows) {
        SCOPED_TRACE(mode);
        Child<QComboBox>(page, "cbb_WorkMode0Z3")->setCurrentIndex(mode);
        const TWritten w = Write(page);
        ASSERT_TRUE(w.port.ok());
        // The bit appears only in modes 1 and 3, the same modes that enable the Modbus combo, so
        // an option that is chosen but disabled is not encoded.
        EXPECT_EQ((w.image.Port()[PortFlagsOff] & PortBitModbusTCP) != 0, on);
    }
}

TEST(TZ3Page, NamedControls) {
    TZ3Page page;
    EXPECT_EQ(page.objectName(), "rztbsht_Z3Net");
    for (const char* name : {"grp_BaseSaveZ3",
                             "grp_ComParamZ3",
                             "lbl_AddrTypeZ3",
                             "lbl_LocationURLPortZ3",
                             "lbl_HTTPServerPortZ3",
                             "lbl_ModNameZ3",
                             "lbl_usernameZ3",
                             "lbl_passwordZ3",
                             "lbl_UserMACZ3",
                             "lbl_Id3Z3",
                             "lbl_BaudRate0Z3",
                             "lbl_PDS0Z3",
                             "cbb_P0Z3",
                             "cbb_D0Z3",
                             "cbb_S0Z3",
                             "lbl_FlowControl0Z3",
                             "cbb_FlowControl0Z3",
                             "lbl_LocalPort0Z3",
                             "lbl_RemotePort0Z3",
                             "lbl_WorkMode0Z3",
                             "lbl_UARTTime0Z3",
                             "lbl_TCPSvrCount0Z3",
                             "lbl_TCPStyle0Z3",
                             "chk_RFC22170Z3",
                             "btn_Z3NetSet"}) {
        SCOPED_TRACE(name);
        // findChild searches all descendants, so each name passes wherever it sits in the page's
        // layout.
        EXPECT_NE(page.findChild<QWidget*>(name), nullptr);
    }
    EXPECT_EQ(Child<QComboBox>(page, "cbb_BaudRate0Z3")->count(), 17);
    EXPECT_EQ(Child<QComboBox>(page, "cbb_BaudRate0Z3")->currentIndex(), 11);
    // Unlike the server count combo, flow control is visible on the page.
    EXPECT_TRUE(Child<QComboBox>(page, "cbb_FlowControl0Z3")->isVisibleTo(&page));
}

} // namespace
