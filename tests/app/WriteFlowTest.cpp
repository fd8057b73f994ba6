// Reading a module into the pages and writing it back from the window, against
// simulated modules on loopback inside a private namespace: what reaches the
// module, byte for byte, and what never does.
#include "AppLang.h"
#include "MainWindow.h"
#include "ModuleSimulator.h"
#include "NetnsLab.h"
#include "TestModules.h"
#include "WriteFlows.h"
#include "Z2Pages.h"
#include "Z3Page.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Cmds = std::vector<uint8_t>;

class WriteFlow : public ::testing::Test {
protected:
    void SetUp() override {
        ZC_REQUIRE_PRIVATE_NETNS();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(AddTestModules(
            sim, {{ModelZ2, 4017, 1, "New"}, {ModelZ2, 4016, 2, "Older"}, {ModelZ3, 3021, 3, "Three"}}));
        ASSERT_TRUE(sim.Start());
        win = std::make_unique<TFrm_Main>(dir.path());
        win->Endpoint().SetAddressSource([] { return QStringList{"127.0.0.1"}; });
        win->show();
        win->findChild<QPushButton*>("btn_Search")->click();
        ASSERT_TRUE(WaitUntil([&] { return win->DeviceList().RowCount() == 3; }, 3000));
    }

    template <class T> T* Find(const char* name) { return win->findChild<T*>(QString::fromLatin1(name)); }

    int RowOf(const char* name) {
        for (int i = 0; i < win->DeviceList().RowCount(); ++i)
            if (win->DeviceList().Row(i).Name == QLatin1String(name))
                return i;
        return -1;
    }

    // Clicks the row and waits until the module's read reply filled the pages.
    void Read(const char* name) {
        QTreeWidget& list = win->DeviceList();
        const QRect r = list.visualItemRect(list.topLevelItem(RowOf(name)));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, r.center());
        ASSERT_TRUE(WaitUntil([&] { return Find<QLineEdit>("edt_ModName")->text() == name; }, 3000));
        // The extended blocks of a newer module follow the read reply; an older module sends none.
        WaitUntil([&] { return win->PagesOrigin().Read.Httpd; }, 200);
    }

    void Press(const char* button) {
        Find<QPushButton>(button)->click();
        WaitUntil([] { return false; }, 300); // the acknowledgements come in after the sequence
    }

    QString LastOpLine() {
        win->OpLog().Flush();
        return win->OpLog().LineText(win->OpLog().LineCount() - 1);
    }

    QTemporaryDir dir;
    ModuleSimulator sim;
    std::unique_ptr<TFrm_Main> win;
};

TEST_F(WriteFlow, AReadFillsTheZ2PagesAndWidensTheWindow) {
    const int narrow = win->width();
    Read("New");
    EXPECT_EQ(win->PanelState(), PanelZ2);
    EXPECT_GT(win->width(), narrow);
    EXPECT_TRUE(Find<QWidget>("rzpgcntrl_Param")->isVisible());
    EXPECT_FALSE(Find<QTabWidget>("rzpgcntrl_Param")->tabBar()->isVisible());
    for (QAction* a : win->DeviceMenu().actions()) {
        if (!a->isSeparator() && a->isVisible()) {
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        }
    }
    const SimModule& m = sim.Module(0);
    const TBaseParam base = DecodeBaseParam(m.Stored.Base(), ModelZ2);
    EXPECT_EQ(Find<QLineEdit>("edt_StaticIP")->text(), base.StaticIP);
    EXPECT_EQ(Find<QLineEdit>("edt_UserMAC")->text(), "02 5A 43 00 00 01");
    // A module at 115200 selects the custom item 0, which starts as "115200".
    EXPECT_EQ(Find<QComboBox>("cbb_BaudRate0")->currentIndex(), 0);
    EXPECT_EQ(Find<QLineEdit>("edtHeartTm")->text(),
              QString::number(DecodeHeartReg(m.Stored.HeartReg.data()).Interval));
    EXPECT_TRUE(LastOpLine().startsWith(LangText("lang_ts_Read")));
}

TEST_F(WriteFlow, AnEditedZ2ModuleGetsExactlyThePlannedBlocksAndKeepsWhatTheToolDoesNotInterpret) {
    Read("New");
    const TParamImage before = sim.Module(0).Stored;
    Find<QLineEdit>("edt_ModName")->setText("Renamed");
    QComboBox* baud = Find<QComboBox>("cbb_BaudRate0");
    baud->setCurrentIndex(baud->findText("9600"));
    sim.Module(0).Commands.clear();
    Press("btn_Z2NetSet");

    const SimModule& m = sim.Module(0);
    ASSERT_TRUE(WaitUntil([&] { return !m.Commands.empty() && m.Commands.back() == CmdRestart; }, 5000));
    EXPECT_EQ(m.Commands, (Cmds{CmdWriteBase, CmdWritePort, CmdWriteHeartReg, CmdRestart}));
    EXPECT_EQ(DecodeBaseParam(m.Stored.Base(), ModelZ2).ModName, "Renamed");
    EXPECT_EQ(DecodePortParam(m.Stored.Port(), ModelZ2).BaudRate, 9600);
    // Bytes and bits the tool does not interpret went back as the module reported them.
    for (int i : {0, 1, 2, 8, 49, 50, 51, 64, 65, 66})
        EXPECT_EQ(m.Stored.Read[i], before.Read[i]) << "base byte " << i;
    for (int i : {46, 47, 48, 49, 57, 58, 59, 60, 61, 62})
        EXPECT_EQ(m.Stored.Port()[i], before.Port()[i]) << "port byte " << i;
    EXPECT_EQ(m.Stored.Base()[BaseFlagsOff] & BaseKeptBits, before.Base()[BaseFlagsOff] & BaseKeptBits);
    EXPECT_EQ(m.Stored.Port()[PortFlagsOff] & PortKeptBits, before.Port()[PortFlagsOff] & PortKeptBits);
    EXPECT_EQ(m.Stored.HeartReg, before.HeartReg);
    // Every step was acknowledged, and the new name is what the module now answers a search with.
    EXPECT_EQ(LastOpLine(), LangText("lang_Hint_ACK"));
    EXPECT_EQ(m.Running.NameText(), "Renamed");
}

TEST_F(WriteFlow, SequencesFollowVersionAndMode) {
    Read("Older");
    sim.Module(1).Commands.clear();
    Press("btn_Z2NetSet");
    ASSERT_TRUE(WaitUntil([&] { return sim.Module(1).Commands.size() == 3; }, 5000));
    EXPECT_EQ(sim.Module(1).Commands, (Cmds{CmdWriteBase, CmdWritePort, CmdRestart}));

    // HTTPD Client on a 4017 module adds both httpd blocks, with the URL as typed.
    Read("New");
    Find<QComboBox>("cbb_WorkMode0")->setCurrentIndex(WorkModeHttpdClient);
    Find<QLineEdit>("LabeledEdit2")->setText("/api/push");
    Find<QPlainTextEdit>("RzRichEdit1")->setPlainText("X-Line: 7");
    sim.Module(0).Commands.clear();
    Press("btn_Z2NetSet");
    const SimModule& m = sim.Module(0);
    ASSERT_TRUE(WaitUntil([&] { return m.Commands.size() == 6; }, 5000));
    EXPECT_EQ(m.Commands, (Cmds{CmdWriteBase, CmdWritePort, CmdWriteHeartReg, CmdWriteHttpdUrl,
                                CmdWriteHttpdHeader, CmdRestart}));
    EXPECT_EQ(m.Stored.HttpdUrl[0], 9);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(m.Stored.HttpdUrl.data()) + 1, 9), "/api/push");
    EXPECT_EQ(m.Stored.HttpdHeader[0], 9);
}

TEST_F(WriteFlow, AFieldThatDoesNotConvertSendsNothingAndNamesTheField) {
    Read("New");
    Find<QLineEdit>("edt_LocalPort0")->setText("80a");
    const uint64_t handled = sim.HandledCount();
    Press("btn_Z2NetSet");
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(sim.HandledCount(), handled);
    const QString line = LastOpLine();
    EXPECT_EQ(win->OpLog().LineColor(win->OpLog().LineCount() - 1), QColor(255, 0, 0));
    EXPECT_TRUE(line.contains(win->Z2Pages().FieldLabel("LocalPort"))) << line.toStdString();
    EXPECT_FALSE(win->Z2Pages().FieldLabel("LocalPort").isEmpty());
}

TEST_F(WriteFlow, TheZ3PageWritesBasePortAndCommitToItsOwnPort) {
    QTreeWidget& list = win->DeviceList();
    const QRect r = list.visualItemRect(list.topLevelItem(RowOf("Three")));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, r.center());
    // The read reply: the write starts from the blocks it brought.
    ASSERT_TRUE(WaitUntil([&] { return win->PagesOrigin().Mac == "025A43000003"; }, 3000));
    Find<QPushButton>("btn3")->click(); // the only way to the Z3 page
    EXPECT_EQ(win->PanelState(), PanelZ3);
    // The page is not filled by a read: type what the module holds, then change the name.
    const TBaseParam held = DecodeBaseParam(sim.Module(2).Stored.Base(), ModelZ3);
    const std::pair<const char*, QString> typed[] = {
        {"edt_StaticIPZ3", held.StaticIP},
        {"edt_GatewayIPZ3", held.GatewayIP},
        {"edt_SubnetMaskZ3", held.SubnetMask},
        {"edt_LocationURLPortZ3", "0"},
        {"edt_HTTPServerPortZ3", "80"},
        {"edt_usernameZ3", held.UserName},
        {"edt_passwordZ3", held.Password},
        {"edt_UserMACZ3", held.UserMAC},
        {"edt_IdTypeZ3", "3"},
        {"edt_ModNameZ3", "Line-3"},
    };
    for (const auto& [name, text] : typed)
        Find<QLineEdit>(name)->setText(text);
    // The bytes the window sends are those the planner makes from the page.
    TParamImage expected = win->PagesOrigin().Image;
    const TWritePlan plan = PlanZ3Write(win->Z3Page().GatherBaseZ3(), win->Z3Page().GatherPortZ3(), expected);
    ASSERT_TRUE(plan.ok()) << plan.FailedField.toStdString();
    sim.Module(2).Commands.clear();
    Press("btn_Z3NetSet");
    const SimModule& m = sim.Module(2);
    ASSERT_TRUE(WaitUntil([&] { return m.Commands.size() == 3; }, 5000));
    EXPECT_EQ(m.Commands, (Cmds{CmdWriteBase, CmdWritePort, CmdCommitZ3}));
    EXPECT_EQ(m.Stored.Read, expected.Read);
    EXPECT_EQ(m.Running.NameText(), "Line-3");

    // The Z3 button with a Z2 row selected does nothing and shows nothing.
    const QRect z2 = list.visualItemRect(list.topLevelItem(RowOf("New")));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, z2.center());
    WaitUntil([] { return false; }, 200);
    const uint64_t handled = sim.HandledCount();
    win->OpLog().Flush();
    const int lines = win->OpLog().LineCount();
    Find<QPushButton>("btn3")->click();
    Press("btn_Z3NetSet");
    EXPECT_EQ(sim.HandledCount(), handled);
    win->OpLog().Flush();
    EXPECT_EQ(win->OpLog().LineCount(), lines);
}

TEST_F(WriteFlow, WritingWithoutASelectedRowAsksForOne) {
    win->DeviceList().clearSelection();
    Press("btn_Z2NetSet");
    EXPECT_EQ(LastOpLine(), LangText("lang_Hint_NoTarget"));
    EXPECT_EQ(win->PanelState(), PanelNone);
}

// A module that hangs in the middle of a write: one red line names it, the
// steps it acknowledged and those it never answered; a write to another module
// after it goes through whole, with no such line.
TEST_F(WriteFlow, AModuleThatFallsSilentMidWriteIsNamedWithItsStepsAndTheNextWriteIsWhole) {
    Read("New");
    SimModule& hung = sim.Module(0);
    hung.MuteAfter = hung.CommandsReceived + 2; // answers the base and port blocks, then nothing
    hung.Commands.clear();
    Press("btn_Z2NetSet");
    const QString expected = LangText("lang_Hint_WriteIncomplete")
                                 .arg("02 5A 43 00 00 01")
                                 .arg(2)
                                 .arg(4)
                                 .arg(LangText("lang_Step_Base") + ", " + LangText("lang_Step_Port"),
                                      LangText("lang_Step_HeartReg") + ", " + LangText("lang_Step_Restart"));
    ASSERT_TRUE(WaitUntil([&] { return LastOpLine() == expected; }, 5000)) << LastOpLine().toStdString();
    EXPECT_EQ(win->OpLog().LineColor(win->OpLog().LineCount() - 1), QColor(255, 0, 0));
    EXPECT_EQ(hung.Commands, (Cmds{CmdWriteBase, CmdWritePort, CmdWriteHeartReg, CmdRestart}))
        << "every step was sent; the module took only the first two";

    Read("Older");
    win->OpLog().Flush();
    const int from = win->OpLog().LineCount();
    SimModule& next = sim.Module(1);
    next.Commands.clear();
    Press("btn_Z2NetSet");
    ASSERT_TRUE(WaitUntil([&] { return next.Commands.size() == 3; }, 5000));
    WaitUntil([] { return false; }, 2000); // longer than the window gives the answers
    win->OpLog().Flush();
    int acks = 0;
    for (int i = from; i < win->OpLog().LineCount(); ++i) {
        acks += win->OpLog().LineText(i) == LangText("lang_Hint_ACK");
        EXPECT_NE(win->OpLog().LineColor(i), QColor(255, 0, 0)) << win->OpLog().LineText(i).toStdString();
    }
    EXPECT_EQ(acks, 3);
    EXPECT_EQ(next.Running.NameText(), "Older");
}

} // namespace
