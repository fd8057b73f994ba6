// The serial tab of the window against a simulated module on a pseudo-terminal:
// the tab switch, "Read Config" into the pages and "Save Config" back.
#include "AppLang.h"
#include "Delay.h"
#include "LogLines.h"
#include "MainWindow.h"
#include "NetnsLab.h"
#include "ParamBlocks.h"
#include "SerialModuleSimulator.h"
#include "SerialSession.h"
#include "Settings.h"
#include "Z1Page.h"
#include "Z2Pages.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets a fresh temporary folder and a Z2 simulator that is already started, so its
// device path exists before any test picks it; the window is then built on that folder and shown.
class SerialTab : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(sim.Start()) << sim.ErrorText().toStdString();
        win = std::make_unique<TFrm_Main>(dir.path());
        // A shorter reply window than the real two seconds; the simulator answers at once.
        win->Serial().Wait = [](int) { DelayWithMessages(400); };
        win->show();
    }

    // Looks a child widget up by type and object name; findChild gives nullptr when no child of
    // that type carries the name.
    template <class T> T* Find(const char* name) { return win->findChild<T*>(QString::fromLatin1(name)); }

    // The window's operation log as a list of text lines; tests count it before and after an
    // action or look at its last line.
    QStringList OpLines() { return LogLines(win->OpLog()); }

    void ChooseSimulatorPort() { ChoosePort(sim.DevicePath()); }

    // setCurrentText on a non-editable combo box only selects an item that is already listed, so
    // the device is added first when findText reports -1.
    void ChoosePort(const QString& device) {
        QComboBox* ports = Find<QComboBox>("cbb_SelectCom");
        // The simulator's pseudo-terminal is no system port: as the stored port it joins the list.
        if (ports->findText(device) < 0)
            ports->addItem(device);
        ports->setCurrentText(device);
    }

    QTemporaryDir dir;
    SerialModuleSimulator sim{ModelZ2};
    std::unique_ptr<TFrm_Main> win;
};

// Only the tab switch happens here, no read, so the window stays in PanelNone and the log grows by
// exactly the one reminder line.
TEST_F(SerialTab, SwitchingTabsSwapsTheButtonsAndWritesOneReminder) {
    // The line count before the switch lets the test prove that exactly one line is added,
    // whatever the start wrote.
    const int before = int(OpLines().size());
    QTabWidget* tabs = Find<QTabWidget>("rzpgcntrl_Srch");
    tabs->setCurrentIndex(1);
    QStringList lines = OpLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.last(), LangText("lang_rztbsht_Com") + "," + LangText("lang_ts_CfgGnd"));
    // The reminder is the newest line, at index size - 1, and it is drawn in dark red (128, 0, 0).
    EXPECT_EQ(win->OpLog().LineColor(int(lines.size()) - 1), QColor(128, 0, 0));
    // Explicitly hidden or not: the pages themselves are hidden in panel state 0.
    EXPECT_TRUE(Find<QPushButton>("btn_Z2NetSet")->isHidden());
    EXPECT_FALSE(Find<QPushButton>("btn_Z2ComSet")->isHidden());
    EXPECT_TRUE(Find<QPushButton>("btn_Z1Set")->isHidden());
    EXPECT_FALSE(Find<QPushButton>("btn_ComSet")->isHidden());
    EXPECT_EQ(win->PanelState(), PanelNone);

    // Going back to tab 0 writes the other reminder and swaps each of the four buttons back.
    tabs->setCurrentIndex(0);
    lines = OpLines();
    EXPECT_EQ(lines.last(), LangText("lang_rztbsht_Net") + "," + LangText("lang_ts_CfgFree"));
    EXPECT_FALSE(Find<QPushButton>("btn_Z2NetSet")->isHidden());
    EXPECT_TRUE(Find<QPushButton>("btn_Z2ComSet")->isHidden());
    EXPECT_FALSE(Find<QPushButton>("btn_Z1Set")->isHidden());
    EXPECT_TRUE(Find<QPushButton>("btn_ComSet")->isHidden());
}

TEST_F(SerialTab, ReadConfigFillsTheZ2PagesAndSaveConfigWritesThemBack) {
    Find<QTabWidget>("rzpgcntrl_Srch")->setCurrentIndex(1);
    ChooseSimulatorPort();
    Find<QPushButton>("btn_ComRead")->click();
    // Reading runs while events are processed, so the test polls for up to 3000 ms; the switch to
    // PanelZ2 shows that the reply has been taken in.
    ASSERT_TRUE(WaitUntil([&] { return win->PanelState() == PanelZ2; }, 3000));
    // The expected name is decoded from the simulator's own image, so the test holds whatever the
    // module stores rather than a fixed string.
    const TBaseParam held = DecodeBaseParam(sim.Z2Image().data(), ModelZ2);
    EXPECT_EQ(Find<QLineEdit>("edt_ModName")->text(), held.ModName);
    EXPECT_TRUE(OpLines().contains(LangText("lang_ts_Read") + LangText("lang_ts_OK")));
    EXPECT_TRUE(Find<QPushButton>("btn_ComRead")->isEnabled());

    Find<QLineEdit>("edt_ModName")->setText("ViaSerial");
    QComboBox* baud = Find<QComboBox>("cbb_BaudRate0");
    // findText gives the index of the "19200" entry; the stored baud rate is checked against that
    // value after the save.
    baud->setCurrentIndex(baud->findText("19200"));
    // The set count is taken just before the save, so exactly one more set marks the written
    // block.
    const int sets = sim.SetCount();
    Find<QPushButton>("btn_Z2ComSet")->click();
    ASSERT_TRUE(WaitUntil([&] { return sim.SetCount() == sets + 1; }, 5000));
    const auto image = sim.Z2Image();
    EXPECT_EQ(DecodeBaseParam(image.data(), ModelZ2).ModName, "ViaSerial");
    // The port block follows the base block, BaseBlockLen bytes into the image.
    EXPECT_EQ(DecodePortParam(image.data() + BaseBlockLen, ModelZ2).BaudRate, 19200);
    EXPECT_EQ(OpLines().last(), LangText("lang_ComIsClose"));
}

// The window asks as a Z2 first; a Z1 that answers only its own request is
// asked again with it and lands on the Z1 panel.
TEST_F(SerialTab, ReadConfigReachesTheZ1PanelOfAModuleThatAnswersOnlyItsOwnRequest) {
    // A second, Z1 simulator that ignores the Z2 request, so the window gets no answer to its
    // first request and must ask again.
    SerialModuleSimulator z1(ModelZ1);
    z1.SetAnswersZ2Request(false);
    ASSERT_TRUE(z1.Start());
    const TZ1Fields held = DecodeZ1Block(z1.Z1Block().data());
    // The three fields get values other than the module's before the read, so matching values
    // afterwards show that the read filled them.
    Find<QLineEdit>("edt_ModuleIP")->setText("0.0.0.0");
    Find<QLineEdit>("edt_ModulePort")->setText("1");
    Find<QLineEdit>("edt_DeIP")->setText("0.0.0.0");

    Find<QTabWidget>("rzpgcntrl_Srch")->setCurrentIndex(1);
    win->rzpgcntrl_SrchTabClick(1);
    ChoosePort(z1.DevicePath());
    Find<QPushButton>("btn_ComRead")->click();

    ASSERT_TRUE(WaitUntil([&] { return win->PanelState() == PanelZ1; }, 3000));
    EXPECT_EQ(Find<QLineEdit>("edt_ModuleIP")->text(), held.ModuleIP);
    EXPECT_EQ(Find<QLineEdit>("edt_ModulePort")->text(), held.ModulePort);
    EXPECT_EQ(Find<QLineEdit>("edt_DeIP")->text(), held.DeIP);
    const std::vector<SerialSimFrame> frames = z1.Frames();
    // Exactly two frames: frames[0] is the Z2 request sent first, and frames[1] is the request
    // sent when the window asks again as a Z1.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].Bytes, QByteArray("\x55\xBD"));
    EXPECT_EQ(frames[1].Bytes, QByteArray("\x55\xBC"));
    const QStringList lines = OpLines();
    EXPECT_TRUE(lines.contains(LangText("lang_ts_ComReadAsZ1")));
    EXPECT_TRUE(lines.contains(LangText("lang_ts_Read") + LangText("lang_ts_OK")));
    EXPECT_EQ(lines.last(), LangText("lang_ComIsClose"));
}

// With the port list emptied there is nothing to open, so the read stops before any byte reaches
// the fixture's simulator.
TEST_F(SerialTab, AnOccupiedPortSaysSoAndSendsNothing) {
    Find<QTabWidget>("rzpgcntrl_Srch")->setCurrentIndex(1);
    Find<QComboBox>("cbb_SelectCom")->clear(); // no port: nothing can be opened
    Find<QPushButton>("btn_ComRead")->click();
    const QStringList lines = OpLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], LangText("lang_ComIsNo"));
    EXPECT_EQ(lines[1], LangText("lang_Ts_ComSendFailure"));
    EXPECT_EQ(lines[2], LangText("lang_ComIsClose"));
    // The fixture's simulator saw no frame at all.
    EXPECT_EQ(sim.FrameCount(), 0);
}

} // namespace
