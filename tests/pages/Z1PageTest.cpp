/*
 * Drives TZ1Page through its decode and encode paths. DecodeZ1Fields fills the page's named
 * controls from a Z1 block, and EncodeZ1Fields writes them back, so decoding the module's block
 * and encoding it again must reproduce it. Controls are found by object name through Child, which
 * aborts the run if one is missing. Other tests cover the baud list's item 0 rule, how work mode
 * enables the destination fields, the length check, address parsing, naming a failed field by its
 * label, and the design-time state.
 */
#include "Z1Page.h"

#include "PageTestUtil.h"
#include "TestBytes.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using namespace testbytes;
using pagetest::Child;
using pagetest::Q;

// Wraps the test bytes as the QByteArray the page decodes.
QByteArray Block(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()));
}

// A block as a module reports it: 8E1 at 115200, TCP client, device ID 258.
Bytes ModuleBlock() {
    // The 28 listed bytes open the block and the rest of Z1BlockLen stays zero. They match what
    // EncodeZ1Block writes for GoodFields in the block tests.
    Bytes b(Z1BlockLen, 0);
    const Bytes fields =
        Hex("C9 00 A8 C0 2A 20 07 00 A8 C0 A1 0F 01 00 A8 C0 01 00 C2 01 1B 01 02 91 00 FF FF FF");
    std::copy(fields.begin(), fields.end(), b.begin());
    return b;
}

TEST(TZ1Page, DecodeFillsEveryControl) {
    TZ1Page page;
    EXPECT_EQ(page.DecodeZ1Fields(Block(ModuleBlock())), TFillOutcome::ReadOk);
    EXPECT_EQ(Child<QLineEdit>(page, "edt_DeIP")->text(), "192.168.0.201");
    EXPECT_EQ(Child<QLineEdit>(page, "edt_DePort")->text(), "8234");
    EXPECT_EQ(Child<QLineEdit>(page, "edt_ModuleIP")->text(), "192.168.0.7");
    EXPECT_EQ(Child<QLineEdit>(page, "edt_ModulePort")->text(), "4001");
    EXPECT_EQ(Child<QLineEdit>(page, "edt_Gateway")->text(), "192.168.0.1");
    EXPECT_EQ(Child<QComboBox>(page, "cbb_ModuleWork")->currentText(), "TCP Client");
    EXPECT_EQ(Child<QComboBox>(page, "cbb_BaudRate")->currentIndex(), 0); // "115200" is found first at item 0
    EXPECT_EQ(Child<QComboBox>(page, "cbb_P")->currentText(), "EVEN");
    EXPECT_EQ(Child<QComboBox>(page, "cbb_D")->currentText(), "8");
    EXPECT_EQ(Child<QComboBox>(page, "cbb_S")->currentText(), "1");
    EXPECT_EQ(Child<QLineEdit>(page, "edt_ID")->text(), "258");
    EXPECT_EQ(Child<QLineEdit>(page, "edt_Mask")->text(), "255.255.255.0");

    // 0x91: send ID on connecting, Reset, RFC2217.
    const std::pair<const char*, bool> boxes[] = {
        {"chk_ConnSendId", true}, {"chk_DataWithId", false}, {"chk_RS485", false}, {"chk_RS422", false},
        {"chk_Reset", true},      {"chk_Link", false},       {"chk_Index", false}, {"chk_RFC2217", true},
    };
    // The three boxes expected checked are the first, fifth and eighth in the list, matching bits
    // 0, 4 and 7 of 0x91.
    for (const auto& [name, checked] : boxes) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Child<QCheckBox>(page, name)->isChecked(), checked);
    }
}

TEST(TZ1Page, DecodeThenEncodeGivesTheSameBlock) {
    TZ1Page page;
    const Bytes block = ModuleBlock();
    ASSERT_EQ(page.DecodeZ1Fields(Block(block)), TFillOutcome::ReadOk);
    // The module block holds no 0xEE, so any byte the encode left alone would break the equality.
    Bytes out(Z1BlockLen, 0xEE);
    const EncodeResult r = page.EncodeZ1Fields(out.data());
    ASSERT_TRUE(r.ok()) << r.FailedField.toStdString();
    EXPECT_EQ(out, block);
}

TEST(TZ1Page, SerialFormatShowsInTheThreeLists) {
    struct Row {
        uint8_t format;
        const char *parity, *data, *stop;
    };
    const Row rows[] = {{0x1B, "EVEN", "8", "1"}, {0x07, "NONE", "8", "2"}, {0x38, "SPACE", "5", "1"}};
    // One page serves every row, so each decode has to replace all three selections rather than
    // add to them.
    TZ1Page page;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "format " << int(r.format));
        Bytes b = ModuleBlock();
        b[Z1FormatOff] = r.format;
        ASSERT_EQ(page.DecodeZ1Fields(Block(b)), TFillOutcome::ReadOk);
        EXPECT_EQ(Child<QComboBox>(page, "cbb_P")->currentText(), r.parity);
        EXPECT_EQ(Child<QComboBox>(page, "cbb_D")->currentText(), r.data);
        EXPECT_EQ(Child<QComboBox>(page, "cbb_S")->currentText(), r.stop);
    }
}

TEST(TZ1Page, ARateNotListedTakesItemZero) {
    TZ1Page page;
    auto* baud = Child<QComboBox>(page, "cbb_BaudRate");
    Bytes b = ModuleBlock();
    b[Z1BaudRateOff] = 0x00; // 76800 = 01 2C 00
    b[Z1BaudRateOff + 1] = 0x2C;
    b[Z1BaudRateOff + 2] = 0x01;
    ASSERT_EQ(page.DecodeZ1Fields(Block(b)), TFillOutcome::ReadOk);
    // 76800 (0x012C00) is not listed, so its text goes into item 0 instead of being appended, and
    // the list keeps its 15 items.
    EXPECT_EQ(baud->currentIndex(), 0);
    EXPECT_EQ(baud->itemText(0), "76800");
    EXPECT_EQ(baud->count(), 15);
}

TEST(TZ1Page, WorkModeDecidesTheDestinationFields) {
    struct Row {
        uint8_t mode;
        int selected;
        bool destination;
    };
    const Row rows[] = {
        {0, 0, true},  {1, 1, true},  {2, 2, false},
        {3, 3, false}, {9, -1, true}, // no such item: unselected, destination as the fill left it
    };
    // The page is reused, so the mode-9 row runs right after mode 3 disabled the destination
    // fields; its expectation shows that an unmatched mode leaves them enabled.
    TZ1Page page;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << int(r.mode));
        Bytes b = ModuleBlock();
        b[Z1WorkModeOff] = r.mode;
        ASSERT_EQ(page.DecodeZ1Fields(Block(b)), TFillOutcome::ReadOk);
        EXPECT_EQ(Child<QComboBox>(page, "cbb_ModuleWork")->currentIndex(), r.selected);
        for (const char* name : {"edt_DeIP", "edt_DePort", "lbl_DeIP", "lbl_DePort"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(Child<QWidget>(page, name)->isEnabled(), r.destination);
        }
    }
    // The user's choice applies the same rule.
    Child<QComboBox>(page, "cbb_ModuleWork")->setCurrentIndex(3);
    EXPECT_FALSE(Child<QLineEdit>(page, "edt_DeIP")->isEnabled());
}

TEST(TZ1Page, ABlockOfAnotherLengthFillsNothing) {
    TZ1Page page;
    auto* ip = Child<QLineEdit>(page, "edt_ModuleIP");
    Bytes shortBlock = ModuleBlock();
    // One byte short of Z1BlockLen is enough for the whole block to be rejected.
    shortBlock.pop_back();
    EXPECT_EQ(page.DecodeZ1Fields(Block(shortBlock)), TFillOutcome::Error);
    // Both edits still hold their design-time texts, so no field was filled.
    EXPECT_EQ(ip->text(), "192.168.0.7");
    EXPECT_EQ(Child<QLineEdit>(page, "edt_ID")->text(), "0");
}

TEST(TZ1Page, TypedAddressesFollowTheZ1Rules) {
    TZ1Page page;
    ASSERT_EQ(page.DecodeZ1Fields(Block(ModuleBlock())), TFillOutcome::ReadOk);
    // A trailing dot and a two-field address follow the same rules as AddressRules in the block
    // tests: the fields fill from the top byte.
    Child<QLineEdit>(page, "edt_ModuleIP")->setText("10.0.0.9.");
    Child<QLineEdit>(page, "edt_Gateway")->setText("10.0");
    Bytes out(Z1BlockLen, 0);
    ASSERT_TRUE(page.EncodeZ1Fields(out.data()).ok());
    EXPECT_EQ(Slice(out, Z1ModuleIPOff, 4), Hex("09 00 00 0A"));
    EXPECT_EQ(Slice(out, Z1GatewayOff, 4), Hex("00 00 00 0A"));
}

TEST(TZ1Page, FailingFieldIsNamedByItsLabel) {
    TZ1Page page;
    // The text applier appends a star to some captions; the name leaves it off.
    Child<QLabel>(page, "lbl_ID")->setText(Q("Device ID") + LabelStar);
    struct Row {
        const char* edit;
        const char* text;
        const char* label;
    };
    const Row rows[] = {
        {"edt_ID", "", "Device ID"},
        {"edt_DePort", "x", "目标端口"},
        {"edt_Mask", "255.255.255.0.0", "子网掩码"},
    };
    // Each row spoils one edit, checks the caption FieldLabel returns for the reported field, then
    // restores the text, so the next row fails only on its own edit.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.edit);
        auto* edit = Child<QLineEdit>(page, r.edit);
        const QString kept = edit->text();
        edit->setText(Q(r.text));
        Bytes out(Z1BlockLen, 0);
        const EncodeResult result = page.EncodeZ1Fields(out.data());
        ASSERT_FALSE(result.ok());
        // For lbl_ID, the star set above is left out of the returned caption.
        EXPECT_EQ(page.FieldLabel(result.FailedField), Q(r.label));
        edit->setText(kept);
    }
    // A name with no matching control comes back as given.
    EXPECT_EQ(page.FieldLabel("NoSuchField"), "NoSuchField");

    // The serial set turns an empty device ID into 0 before encoding.
    Child<QLineEdit>(page, "edt_ID")->clear();
    page.ZeroEmptyId();
    EXPECT_EQ(Child<QLineEdit>(page, "edt_ID")->text(), "0");
    Bytes out(Z1BlockLen, 0xEE);
    ASSERT_TRUE(page.EncodeZ1Fields(out.data()).ok());
    // Once filled with 0, the ID encodes as two zero bytes and the encode succeeds.
    EXPECT_EQ(Slice(out, Z1IdOff, 2), Hex("00 00"));
}

// Pins the state before any read: no work mode selected, baud item 12 of 15, the Z1 set button
// shown and the COM set button hidden. The names listed are ones other code finds by object name.
TEST(TZ1Page, DesignTimeControls) {
    TZ1Page page;
    EXPECT_EQ(page.objectName(), "rztbsht_Z1");
    EXPECT_EQ(Child<QComboBox>(page, "cbb_ModuleWork")->currentIndex(), -1);
    auto* baud = Child<QComboBox>(page, "cbb_BaudRate");
    EXPECT_EQ(baud->count(), 15);
    EXPECT_EQ(baud->currentIndex(), 12);
    EXPECT_EQ(baud->itemText(1), Q("自定义"));
    EXPECT_EQ(Child<QLineEdit>(page, "edt_ModulePort")->text(), "201108");
    EXPECT_FALSE(Child<QPushButton>(page, "btn_ComSet")->isVisibleTo(&page));
    EXPECT_TRUE(Child<QPushButton>(page, "btn_Z1Set")->isVisibleTo(&page));
    for (const char* name : {"grp_Param", "grp_Special", "lbl_ModuleWork", "lbl_ModuleIP", "lbl_Mask",
                             "lbl_Gateway", "lbl_BaudRate", "lbl_PDS", "lbl_ModulePort", "lbl_IdTypez1"}) {
        SCOPED_TRACE(name);
        // Searched as plain QWidget, so a missing group or label fails this row instead of
        // aborting the run the way Child would.
        EXPECT_NE(page.findChild<QWidget*>(name), nullptr);
    }
}

} // namespace
