// The main window driven as a user would, against simulated modules on
// loopback inside a private namespace: start-up, search, the hex stream,
// read on click, the pop-up menu and the status lines.
#include "MainWindow.h"
#include "AppLang.h"
#include "ApplyTexts.h"
#include "Credentials.h"
#include "LogFindBar.h"
#include "LogLines.h"
#include "ModuleSimulator.h"
#include "NetnsLab.h"
#include "TestModules.h"
#include "TextTables.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// Screenshots land beside the build for people to look at; nothing compares them.
void SaveScreenshot(QWidget& w, const char* name) {
    // The folder comes from the ZC_BIN_DIR environment variable, and mkpath makes it along with
    // any missing parents. The result of save is not checked, so an unwritable place does not fail
    // a test.
    const QString dir = qEnvironmentVariable("ZC_BIN_DIR") + "/screenshots";
    QDir().mkpath(dir);
    w.grab().save(dir + "/" + name + ".png");
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The namespace check comes first, before the simulator opens any socket.
        ZC_REQUIRE_PRIVATE_NETNS();
        ASSERT_TRUE(dir.isValid());
        // The three modules are reached later as sim.Module(0) to sim.Module(2), in this order.
        // NewZ2 and OldZ2 are Z2 modules with versions 4017 and 2001, and TheZ3 is a Z3 module.
        ASSERT_TRUE(AddTestModules(
            sim, {{ModelZ2, 4017, 1, "NewZ2"}, {ModelZ2, 2001, 2, "OldZ2"}, {ModelZ3, 3021, 3, "TheZ3"}}));
        ASSERT_TRUE(sim.Start()) << sim.ErrorText().toStdString();
        // The window keeps its files, such as Lang.txt and Cfg.ini, in the temporary directory,
        // and it searches only from loopback.
        win = std::make_unique<TFrm_Main>(dir.path());
        win->Endpoint().SetAddressSource([] { return QStringList{"127.0.0.1"}; });
        // Browser, clipboard and password dialog are replaced by recorders. Tests then read what
        // would have been opened, copied or shown, without leaving the process or blocking on a
        // modal dialog.
        win->OpenUrl = [this](const QString& u) { opened << u; };
        win->SetClipboardText = [this](const QString& t) { clipboard = t; };
        win->ShowPswdDialog = [this] { ++pswdShown; };
        win->show();
    }

    QAction* Item(const char* name) { return win->DeviceMenu().findChild<QAction*>(QLatin1String(name)); }

    void Search() {
        win->findChild<QPushButton*>(QStringLiteral("btn_Search"))->click();
        // Waits up to three seconds for all three rows, then flushes both panes so that later line
        // reads see everything logged so far.
        ASSERT_TRUE(WaitUntil([&] { return win->DeviceList().RowCount() == 3; }, 3000));
        win->HexLog().Flush();
        win->OpLog().Flush();
    }

    int RowOf(const char* name) {
        for (int i = 0; i < win->DeviceList().RowCount(); ++i)
            if (win->DeviceList().Row(i).Name == QLatin1String(name))
                return i;
        // Returns -1 when no row has that name.
        return -1;
    }

    void ClickRow(int row) {
        QTreeWidget& list = win->DeviceList();
        // The click lands in the middle of the row on the viewport, as a mouse click would, so the
        // list's own selection handling runs.
        const QRect r = list.visualItemRect(list.topLevelItem(row));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, r.center());
    }

    QStringList OpLines() { return LogLines(win->OpLog()); }

    QTemporaryDir dir;
    ModuleSimulator sim;
    std::unique_ptr<TFrm_Main> win;
    QStringList opened;
    QString clipboard;
    int pswdShown = 0;
};

TEST_F(MainWindowTest, StartsNarrowWithOnlyTheCopyItemsAndTheUpgradeOffered) {
    EXPECT_EQ(win->PanelState(), PanelNone);
    EXPECT_TRUE(QFile::exists(dir.filePath("Lang.txt")));
    // No panel is chosen, so the parameter pages are hidden and the window starts narrow.
    EXPECT_FALSE(win->findChild<QWidget*>("rzpgcntrl_Param")->isVisible());
    for (const char* name : {"mni_OpenWeb", "mni_Restart", "mni_Reset"})
        EXPECT_FALSE(Item(name)->isEnabled()) << name;
    for (const char* name : {"mni_FirmwareUp", "mni_CopyTheMac", "mni_CopeAllMac"})
        EXPECT_TRUE(Item(name)->isEnabled()) << name;
    // Every run starts with the initial login, whatever was saved.
    EXPECT_EQ(CurUserName, "admin");
    EXPECT_EQ(CurPassword, "lumen");
}

TEST_F(MainWindowTest, EveryControlTheTextsNameIsThere) {
    // An empty list means that every control the main text rules name was found in the window.
    EXPECT_EQ(MissingTargets(win.get(), MainTextRules()), QStringList());
}

TEST_F(MainWindowTest, SearchListsEveryModuleAndLogsTheDatagrams) {
    Search();
    const TDeviceRow z2 = win->DeviceList().Row(RowOf("NewZ2"));
    EXPECT_EQ(z2.Ip, "192.168.0.7");
    EXPECT_EQ(z2.Mac, "02 5A 43 00 00 01");
    EXPECT_EQ(z2.Version, "4017");
    EXPECT_EQ(z2.Model, ModelZ2);
    EXPECT_EQ(z2.IpIndex, 0);
    EXPECT_EQ(win->DeviceList().Row(RowOf("TheZ3")).Model, ModelZ3);
    // OldZ2, with version 2001, gets no model, and that is the state that later refuses to read
    // it.
    EXPECT_EQ(win->DeviceList().Row(RowOf("OldZ2")).Model, ModelNone);
    EXPECT_TRUE(win->DeviceList().isColumnHidden(TDeviceList::ColFlag));
    EXPECT_TRUE(win->DeviceList().isColumnHidden(TDeviceList::ColIpIndex));

    // The search request as the hex stream shows it.
    TLogPane& hex = win->HexLog();
    // Each datagram takes four lines: a blank one, then the address line (blue for a send, green
    // for a receive), then its length, then its bytes in hex.
    ASSERT_GE(hex.LineCount(), 4);
    // The sending port is whatever the endpoint's first binding got, so it is read back rather
    // than fixed.
    const QString port = QString::number(win->Endpoint().BindingPort(0));
    EXPECT_EQ(hex.LineText(0), "");
    EXPECT_EQ(hex.LineText(1), "[ 127.0.0.1 : " + port + " ] \u2192 [ 255.255.255.255 : 1500 ]");
    EXPECT_EQ(hex.LineColor(1), QColor(0, 0, 255));
    EXPECT_EQ(hex.LineText(2), "[ Length : 4 ]");
    EXPECT_EQ(hex.LineText(3), "FF 01 01 02 ");
    // Each answer is logged too, in green, from its sender.
    EXPECT_TRUE(hex.LineText(5).endsWith(" ] \u2190 [ 127.0.0.1 : 1500 ]") ||
                hex.LineText(5).endsWith(" ] \u2190 [ 127.0.0.1 : 1901 ]"))
        << hex.LineText(5).toStdString();
    // The first answer's address line is green and comes from whichever simulator port replied
    // first.
    EXPECT_EQ(hex.LineColor(5), QColor(0, 128, 0));
    const QStringList op = OpLines();
    ASSERT_GE(op.size(), 2);
    EXPECT_EQ(op[0], LangText("lang_Hint_Sending"));
    EXPECT_EQ(op[1], LangText("lang_H_lv_Dev"));

    SaveScreenshot(*win, "main-after-search");

    // A second search starts from empty panes and an empty list.
    win->findChild<QPushButton*>(QStringLiteral("btn_Search"))->click();
    // The click empties the list first, so just afterwards it holds at most three rows, and the
    // hex pane restarts with the new request in its first four lines.
    EXPECT_LE(win->DeviceList().RowCount(), 3);
    win->HexLog().Flush();
    EXPECT_EQ(win->HexLog().LineText(3), "FF 01 01 02 ");
}

// Ctrl+F in the hex stream searches the hex stream, with the bar's texts in the window's language.
TEST_F(MainWindowTest, CtrlFFindsInTheLogPaneThatHasTheFocus) {
    Search();
    // The second log tab is made current and the window is activated, so focus and the key press
    // reach the hex pane.
    win->findChild<QTabWidget*>("rzpgcntrl_Logs")->setCurrentIndex(1);
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    TLogPane& hex = win->HexLog();
    hex.setFocus();
    QTest::keyClick(&hex, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(hex.FindBar().isVisible());
    EXPECT_FALSE(win->OpLog().FindBar().isVisible());
    EXPECT_EQ(hex.FindBar().findChild<QAbstractButton*>("btn_FindNext")->text(),
              LangText("lang_btn_FindNext"));
    QTest::keyClicks(hex.FindBar().Edit(), QStringLiteral("1500"));
    QTest::keyClick(hex.FindBar().Edit(), Qt::Key_Return);
    // Block 1 is the request's address line, the first line that contains "1500".
    EXPECT_EQ(hex.textCursor().block().blockNumber(), 1);
    EXPECT_FALSE(hex.FindBar().NotFoundShown());
    SaveScreenshot(*win, "main-find-in-hex-stream");
}

TEST_F(MainWindowTest, ClicksReadCompatibleModulesAndRefuseOldOnes) {
    Search();
    const uint64_t before = sim.HandledCount();
    // The read line is logged as the click is handled, before the module answers.
    ClickRow(RowOf("NewZ2"));
    EXPECT_TRUE(OpLines().contains(LangText("lang_ts_Read") + " [ Mac : 02 5A 43 00 00 01 ]"));
    // Exactly one more request is handled, because the click sent a single read.
    ASSERT_TRUE(WaitUntil([&] { return sim.HandledCount() == before + 1; }, 2000));
    const auto& cmds = sim.Module(0).Commands;
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), CmdRead), 1);

    ClickRow(RowOf("OldZ2"));
    EXPECT_EQ(win->PanelState(), PanelNone);
    EXPECT_EQ(OpLines().last(), LangText("lang_Hint_VerIncompatible"));

    // A click below the last row selects nothing and sends nothing.
    const uint64_t handled = sim.HandledCount();
    // A point five pixels above the viewport's bottom lies below the last of the three rows.
    QTest::mouseClick(win->DeviceList().viewport(), Qt::LeftButton, {},
                      QPoint(20, win->DeviceList().viewport()->height() - 5));
    EXPECT_FALSE(win->DeviceList().SelectedRow().has_value());
    EXPECT_EQ(win->PanelState(), PanelNone);
    // Lets events run for 100 ms, so that a stray send would reach the simulator before the count
    // is checked.
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(sim.HandledCount(), handled);
}

TEST_F(MainWindowTest, PopupItemsActOnTheSelectedRow) {
    Search();
    ClickRow(RowOf("TheZ3"));
    // Restart always goes to the Z2 port, factory reset to the row's own port.
    win->mni_LvRightMmClick(Item("mni_Restart"));
    win->mni_LvRightMmClick(Item("mni_Reset"));
    const auto& cmds = sim.Module(2).Commands;
    // At least three commands arrive: the read from the click, plus the restart and the factory
    // reset.
    ASSERT_TRUE(WaitUntil([&] { return cmds.size() >= 3; }, 2000));
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), CmdRestart), cmds.end());
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), CmdFactoryReset), cmds.end());

    win->mni_LvRightMmClick(Item("mni_OpenWeb"));
    ASSERT_EQ(opened.size(), 1);
    // The address is the row's IP with port 80.
    EXPECT_EQ(opened[0], "http://192.168.0.9:80");

    win->mni_LvRightMmClick(Item("mni_CopyTheMac"));
    EXPECT_EQ(clipboard, "02 5A 43 00 00 03");
    win->mni_LvRightMmClick(Item("mni_CopeAllMac"));
    QStringList all;
    for (int i = 0; i < 3; ++i)
        all << win->DeviceList().Row(i).Mac;
    // All MACs in row order, joined by CR LF.
    EXPECT_EQ(clipboard, all.join("\r\n"));
}

TEST_F(MainWindowTest, StatusRepliesBecomeLogLinesAndALoginErrorAsksForCredentials) {
    struct Row {
        int code;
        QString text;
        QString line;
    };
    // Each status code turns its text into a log line. Some codes append the text to a fixed hint,
    // some fill placeholders with it, and the rest replace it.
    const Row rows[] = {
        {StatusAck, "ACK", LangText("lang_Hint_ACK")},
        {StatusChecksumError, "7A", LangText("lang_Hint_CheckErr") + "7A"},
        {StatusOtherError, "Other Error", LangText("lang_Hint_OtherErr")},
        {StatusUnknownLength, "37", LangText("lang_Hint_ReceiveOther") + "37"},
        {StatusOtherSeries, "Read Q8/Q72", LangText("lang_Hint_VerIncompatible")},
        {StatusReceiveFailed, ReceiveFailureText("10.77.5.1", "Connection refused"),
         LangText("lang_Hint_ReceiveFailed").arg("10.77.5.1", "Connection refused")},
        {StatusDatagramsDropped, "1234", LangText("lang_Hint_ReceiveDropped").arg("1234")},
        {StatusLoginError, "UsrName or Password Error", LangText("lang_Hint_PswdErr")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        win->ShowStatus(r.code, r.text);
        EXPECT_EQ(OpLines().last(), r.line);
    }
    // Only the login error opens the password dialog, and it opens once over all the rows.
    EXPECT_EQ(pswdShown, 1);
    // The last line, which comes from the login error, is red.
    EXPECT_EQ(win->OpLog().LineColor(win->OpLog().LineCount() - 1), QColor(255, 0, 0));
}

TEST_F(MainWindowTest, ModulesAnsweringByBroadcastAreListedAndRead) {
    // With replies sent in broadcast mode, the modules must still be listed, and the read must
    // still end in OK and open the Z2 panel.
    sim.SetReplyMode(SimReplyMode::Broadcast);
    Search();
    ClickRow(RowOf("NewZ2"));
    const QString readOk = LangText("lang_ts_Read") + LangText("lang_ts_OK");
    ASSERT_TRUE(WaitUntil([&] { return OpLines().contains(readOk); }, 3000));
    EXPECT_EQ(win->PanelState(), PanelZ2);
}

TEST_F(MainWindowTest, ABindingWhoseReceiveFailsIsNamedInARedLine) {
    Search();
    // The module is gone and the socket reports the refusal of what is sent to it.
    sim.Stop();
    // The destination is set to loopback and refusals are reported on the first binding's port, so
    // a read sent to the stopped module comes back as ECONNREFUSED on receive.
    win->Endpoint().SetDestination("127.0.0.1");
    ASSERT_TRUE(ReportIcmpErrorsOn(win->Endpoint().BindingPort(0)));
    ClickRow(RowOf("NewZ2"));
    const QString line = LangText("lang_Hint_ReceiveFailed")
                             .arg("127.0.0.1", QString::fromLocal8Bit(std::strerror(ECONNREFUSED)));
    ASSERT_TRUE(WaitUntil([&] { return OpLines().contains(line); }, 3000));
    EXPECT_EQ(win->OpLog().LineColor(int(OpLines().indexOf(line))), QColor(255, 0, 0));
}

TEST_F(MainWindowTest, LanguageChoiceIsSavedAtOnceAndClosingSavesAndLogs) {
    win->mni_MenuClick(win->findChild<QAction*>("mni_Cn"));
    EXPECT_EQ(win->findChild<QPushButton*>("btn_Search")->text(), QString::fromUtf8("搜索设备"));
    win->mni_MenuClick(win->findChild<QAction*>("mni_En"));
    // Captions change at once, in the window and its pages.
    EXPECT_EQ(win->findChild<QPushButton*>("btn_Search")->text(), "Search Device");
    EXPECT_EQ(win->findChild<QPushButton*>("btn_Z2NetSet")->text(), "Save Config");
    EXPECT_EQ(win->findChild<QAction*>("mni_Restart")->text(), "Restart");
    QFile cfg(dir.filePath("Cfg.ini"));
    ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
    // English is written as 0 the moment it is chosen, before any close.
    EXPECT_TRUE(cfg.readAll().contains("Language=0"));
    cfg.close();

    win->close();
    // Closing logs the close line and leaves Cfg.ini in place.
    EXPECT_EQ(OpLines().last(), "Serial is Close");
    EXPECT_TRUE(QFile::exists(dir.filePath("Cfg.ini")));
}

} // namespace

namespace {

TEST_F(MainWindowTest, AThousandAnswersAreAllListedWhileTheHexStreamLogsEveryDatagram) {
    // The 997 added modules plus the three from SetUp make 1000. Each one gets a distinct MAC from
    // the bits of i and the next address in sequence.
    for (int i = 0; i < 997; ++i) {
        SimModuleConfig c;
        c.Mac = {0x02, 0x5A, 0x43, 0x10, uint8_t(i >> 8), uint8_t(i & 0xFF)};
        c.Ip = 0x0A000001 + uint32_t(i);
        c.Name = QStringLiteral("M%1").arg(i);
        ASSERT_TRUE(sim.AddModule(c).Module);
    }
    win->findChild<QPushButton*>(QStringLiteral("btn_Search"))->click();
    // The wait allows up to 20 seconds for all thousand rows; if it runs out, the second check
    // reports the actual count.
    EXPECT_TRUE(WaitUntil([&] { return win->DeviceList().RowCount() == 1000; }, 20000));
    EXPECT_EQ(win->DeviceList().RowCount(), 1000);
    // Flushing first makes the count include everything held back: one request and 1000 answers
    // give 4 × 1001 = 4004 lines.
    win->HexLog().Flush();
    // Four lines for the request and four for each answer.
    EXPECT_EQ(win->HexLog().LineCount(), 4 * 1001);
}

} // namespace
