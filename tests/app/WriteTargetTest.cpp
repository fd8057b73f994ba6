// Which module a write reaches, however the selection or the search tab
// changed, and what a write leaves out when a block never arrived: the window
// against two simulated modules on loopback inside a private namespace, and a
// serial module on a pseudo-terminal.
#include "AppLang.h"
#include "Credentials.h"
#include "Delay.h"
#include "HexLog.h"
#include "LogLines.h"
#include "MainWindow.h"
#include "ModuleSimulator.h"
#include "NetnsLab.h"
#include "SerialModuleSimulator.h"
#include "SerialSession.h"
#include "TestModules.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Cmds = std::vector<uint8_t>;

// What a 4017 module in its factory settings receives from a LAN save.
const Cmds SaveOfFactoryModule{CmdWriteBase, CmdWritePort, CmdWriteHeartReg, CmdRestart};
constexpr int BetaHeartInterval = 77;

class WriteTarget : public ::testing::Test {
protected:
    void SetUp() override {
        ZC_REQUIRE_PRIVATE_NETNS();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(AddTestModules(sim, {{ModelZ2, 4017, 1, "Alpha"}, {ModelZ2, 4017, 2, "Beta"}}));
        // Beta's heartbeat differs from Alpha's, so the pages show whose block filled them.
        PutLE16(Beta().Stored.HeartReg.data() + HeartRegIntervalOff, BetaHeartInterval);
        ASSERT_TRUE(sim.Start()) << sim.ErrorText().toStdString();
        win = std::make_unique<TFrm_Main>(dir.path());
        win->Endpoint().SetAddressSource([] { return QStringList{"127.0.0.1"}; });
        win->Serial().Wait = [](int) { DelayWithMessages(400); };
        win->show();
        win->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
        Find<QPushButton>("btn_Search")->click();
        ASSERT_TRUE(WaitUntil([&] { return List().RowCount() == 2; }, 3000));
    }

    template <class T> T* Find(const char* name) { return win->findChild<T*>(QString::fromLatin1(name)); }
    TDeviceList& List() { return win->DeviceList(); }
    SimModule& Alpha() { return sim.Module(0); }
    SimModule& Beta() { return sim.Module(1); }
    SimModule& Other(SimModule& m) { return &m == &Alpha() ? Beta() : Alpha(); }
    SimModule& Named(const QString& name) { return name == "Alpha" ? Alpha() : Beta(); }

    QTreeWidgetItem* Item(const char* name) {
        for (int i = 0; i < List().RowCount(); ++i)
            if (List().Row(i).Name == QLatin1String(name))
                return List().topLevelItem(i);
        return nullptr;
    }
    QPoint At(const char* name) { return List().visualItemRect(Item(name)).center(); }
    QString Selected() {
        const std::optional<TDeviceRow> row = List().SelectedRow();
        return row ? row->Name : QString();
    }

    static void Settle(int ms) {
        WaitUntil([] { return false; }, ms);
    }

    // Waits until the module's read reply and its three extended replies filled the pages.
    bool PagesShow(const QString& name) {
        const QString mac = StripSpaces(Named(name).Running.MacText());
        return WaitUntil(
            [&] {
                return Find<QLineEdit>("edt_ModName")->text() == name && win->PagesOrigin().Mac == mac &&
                       win->PagesOrigin().Read.Httpd;
            },
            3000);
    }

    int ReadOkLines() { return int(OpLines().count(LangText("lang_ts_Read") + LangText("lang_ts_OK"))); }

    // Clicks the row and waits for this read's replies, not those of an earlier one.
    void ReadByClick(const char* name) {
        const int reads = ReadOkLines();
        QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, At(name));
        ASSERT_TRUE(WaitUntil([&] { return ReadOkLines() > reads; }, 3000));
        ASSERT_TRUE(PagesShow(QString::fromLatin1(name)));
    }

    void ClearCommands() {
        Alpha().Commands.clear();
        Beta().Commands.clear();
    }

    // The LAN "Save Config"; the sequence holds the window, the acknowledgements come after it.
    void SaveLan() {
        Find<QPushButton>("btn_Z2NetSet")->click();
        Settle(300);
    }

    QStringList OpLines() { return LogLines(win->OpLog()); }
    QColor LastLineColor() { return win->OpLog().LineColor(win->OpLog().LineCount() - 1); }

    QTemporaryDir dir;
    ModuleSimulator sim;
    std::unique_ptr<TFrm_Main> win;
};

TEST_F(WriteTarget, EveryWayOfSelectingARowEitherReadsItOrLeavesTheSelection) {
    QWidget* vp = List().viewport();
    const auto accessibleTable = [&]() -> QAccessibleTableInterface* {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&List());
        return list ? list->tableInterface() : nullptr;
    };
    struct Row {
        const char* name;
        std::function<void()> gesture;
        const char* pagesOf; // the module the pages, the selection and the save end on
    };
    const Row rows[] = {
        {"drag from Alpha onto Beta with the button held",
         [&] {
             QTest::mousePress(vp, Qt::LeftButton, {}, At("Alpha"));
             QMouseEvent move(QEvent::MouseMove, At("Beta"), vp->mapToGlobal(At("Beta")), Qt::NoButton,
                              Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(vp, &move);
             QTest::mouseRelease(vp, Qt::LeftButton, {}, At("Beta"));
         },
         "Alpha"},
        {"middle click on Beta", [&] { QTest::mouseClick(vp, Qt::MiddleButton, {}, At("Beta")); }, "Alpha"},
        {"double click on Beta", [&] { QTest::mouseDClick(vp, Qt::LeftButton, {}, At("Beta")); }, "Beta"},
        {"keys in the list",
         [&] {
             List().setFocus();
             for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_Home, Qt::Key_PageDown,
                                 Qt::Key_PageUp, Qt::Key_Space, Qt::Key_Select, Qt::Key_B, Qt::Key_Tab})
                 QTest::keyClick(&List(), key);
             QTest::keyClicks(&List(), "Beta");
         },
         "Alpha"},
        {"accessible action on Beta's cell",
         [&] {
             QAccessibleTableInterface* table = accessibleTable();
             ASSERT_NE(table, nullptr);
             QAccessibleInterface* cell = table->cellAt(List().indexOfTopLevelItem(Item("Beta")), 0);
             ASSERT_TRUE(cell && cell->actionInterface());
             cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
         },
         "Beta"},
        {"accessible selection of Beta's row",
         [&] {
             QAccessibleTableInterface* table = accessibleTable();
             ASSERT_NE(table, nullptr);
             EXPECT_TRUE(table->selectRow(List().indexOfTopLevelItem(Item("Beta"))));
         },
         "Beta"},
        {"selection changed by code", [&] { List().setCurrentItem(Item("Beta")); }, "Beta"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ReadByClick("Alpha");
        ClearCommands();
        r.gesture();
        Settle(300);
        const QString expected = QString::fromLatin1(r.pagesOf);
        ASSERT_TRUE(PagesShow(expected));
        EXPECT_EQ(Selected(), expected);
        SimModule& target = Named(expected);
        // Before the save only reads went out, and only to the module selected.
        EXPECT_TRUE(Other(target).Commands.empty());
        EXPECT_TRUE(std::all_of(target.Commands.begin(), target.Commands.end(),
                                [](uint8_t c) { return c == CmdRead; }));
        target.Commands.clear();
        SaveLan();
        EXPECT_TRUE(WaitUntil([&] { return target.Commands == SaveOfFactoryModule; }, 3000));
        EXPECT_TRUE(Other(target).Commands.empty());
        EXPECT_EQ(target.Running.NameText(), expected);
    }
}

TEST_F(WriteTarget, ASaveBeforeTheNewRowsReplySendsNothing) {
    ReadByClick("Alpha");
    ClearCommands();
    // The selection moves and a read goes to Beta; its reply has not been handled yet.
    List().setCurrentItem(Item("Beta"));
    Find<QPushButton>("btn_Z2NetSet")->click();
    EXPECT_EQ(OpLines().last(), LangText("lang_Hint_PagesOtherModule").arg("02 5A 43 00 00 01"));
    EXPECT_EQ(LastLineColor(), LogRed);
    Settle(300);
    EXPECT_TRUE(Alpha().Commands.empty());
    EXPECT_EQ(Beta().Commands, Cmds{CmdRead});
}

TEST_F(WriteTarget, AnotherModulesRepliesNeverFillThePages) {
    ReadByClick("Alpha");
    const QString interval = Find<QLineEdit>("edtHeartTm")->text();
    const QString deviceId = Find<QLineEdit>("edtDid")->text();
    ASSERT_NE(interval, QString::number(BetaHeartInterval));
    const TParamImage alphaBefore = Alpha().Stored;
    ClearCommands();
    // Beta answers a read while the pages show Alpha: its read reply and its three extended replies.
    const uint64_t sent = sim.SentCount();
    win->Endpoint().SendCommand(0, StripSpaces(Beta().Running.MacText()), CmdRead, CurUserName, CurPassword);
    ASSERT_TRUE(WaitUntil([&] { return sim.SentCount() == sent + 4; }, 3000));
    Settle(200);
    EXPECT_EQ(Find<QLineEdit>("edt_ModName")->text(), "Alpha");
    EXPECT_EQ(Find<QLineEdit>("edtHeartTm")->text(), interval);
    EXPECT_EQ(Find<QLineEdit>("edtDid")->text(), deviceId);

    Beta().Commands.clear();
    SaveLan();
    ASSERT_TRUE(WaitUntil([&] { return Alpha().Commands == SaveOfFactoryModule; }, 3000));
    // Alpha got its own blocks back, and Beta nothing.
    EXPECT_EQ(Alpha().Stored.HeartReg, alphaBefore.HeartReg);
    EXPECT_EQ(Alpha().Stored.Read, alphaBefore.Read);
    EXPECT_TRUE(Beta().Commands.empty());
}

TEST_F(WriteTarget, TheSearchTabsSwapTheSaveButtonHoweverTheyChange) {
    QTabWidget* tabs = Find<QTabWidget>("rzpgcntrl_Srch");
    QTabBar* bar = tabs->tabBar();
    const auto keys = [&](Qt::Key arrow) {
        // Shift+Tab from the first control of the tab reaches the tab bar; the arrow switches.
        QWidget* first =
            tabs->currentIndex() == 0 ? static_cast<QWidget*>(&List()) : Find<QWidget>("cbb_SelectCom");
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), bar);
        QTest::keyClick(bar, arrow);
    };
    const auto click = [&](int tab) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    };
    const QString lanLine = LangText("lang_rztbsht_Net") + "," + LangText("lang_ts_CfgFree");
    const QString comLine = LangText("lang_rztbsht_Com") + "," + LangText("lang_ts_CfgGnd");
    struct Row {
        const char* name;
        std::function<void()> action;
        int tab; // the tab switched to
    };
    const Row rows[] = {
        {"Shift+Tab, Right", [&] { keys(Qt::Key_Right); }, 1},
        {"Shift+Tab, Left", [&] { keys(Qt::Key_Left); }, 0},
        {"mouse on the serial tab", [&] { click(1); }, 1},
        {"mouse on the network tab", [&] { click(0); }, 0},
        {"code", [&] { tabs->setCurrentIndex(1); }, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        tabs->setCurrentIndex(1 - r.tab);
        win->ShowPanel(PanelZ2); // the pages of a read, with the Save button of the tab left
        const int lines = int(OpLines().size());
        r.action();
        ASSERT_EQ(tabs->currentIndex(), r.tab);
        const QStringList after = OpLines();
        ASSERT_EQ(after.size(), lines + 1);
        EXPECT_EQ(after.last(), r.tab == 0 ? lanLine : comLine);
        EXPECT_EQ(LastLineColor(), LogDarkRed);
        EXPECT_EQ(win->PanelState(), PanelNone);
        EXPECT_EQ(Find<QPushButton>("btn_Z2NetSet")->isHidden(), r.tab == 1);
        EXPECT_EQ(Find<QPushButton>("btn_Z2ComSet")->isHidden(), r.tab == 0);
    }
}

TEST_F(WriteTarget, PagesReadOverOnePathAreNeverSavedOverTheOther) {
    SerialModuleSimulator serial{ModelZ2};
    ASSERT_TRUE(serial.Start()) << serial.ErrorText().toStdString();
    QComboBox* ports = Find<QComboBox>("cbb_SelectCom");
    const auto chooseSerialModule = [&] {
        if (ports->findText(serial.DevicePath()) < 0)
            ports->addItem(serial.DevicePath());
        ports->setCurrentText(serial.DevicePath());
    };

    // Read over the LAN, then the serial save (its button is on the hidden pages): nothing on the line.
    ReadByClick("Alpha");
    Find<QTabWidget>("rzpgcntrl_Srch")->setCurrentIndex(1);
    chooseSerialModule();
    Find<QPushButton>("btn_Z2ComSet")->click();
    EXPECT_EQ(OpLines().last(), LangText("lang_Hint_PagesFromLan"));
    EXPECT_EQ(LastLineColor(), LogRed);
    Settle(200);
    EXPECT_EQ(serial.FrameCount(), 0);

    // Read over the serial line, with Alpha still selected in the list, then the LAN save: nothing on the
    // LAN.
    Find<QPushButton>("btn_ComRead")->click();
    ASSERT_TRUE(WaitUntil([&] { return win->PanelState() == PanelZ2; }, 3000));
    ASSERT_EQ(win->PagesOrigin().Source, TPagesSource::Serial);
    EXPECT_EQ(Selected(), "Alpha");
    ClearCommands();
    Find<QPushButton>("btn_Z2NetSet")->click();
    EXPECT_EQ(OpLines().last(), LangText("lang_Hint_PagesFromSerial"));
    Settle(300);
    EXPECT_TRUE(Alpha().Commands.empty());
    EXPECT_TRUE(Beta().Commands.empty());

    // The Save button the pages offer is the serial one, and it reaches the serial module.
    EXPECT_TRUE(Find<QPushButton>("btn_Z2NetSet")->isHidden());
    ASSERT_TRUE(Find<QPushButton>("btn_Z2ComSet")->isVisible());
    const int sets = serial.SetCount();
    Find<QPushButton>("btn_Z2ComSet")->click();
    EXPECT_TRUE(WaitUntil([&] { return serial.SetCount() == sets + 1; }, 3000));
    EXPECT_TRUE(Alpha().Commands.empty());
    EXPECT_TRUE(Beta().Commands.empty());
}

TEST_F(WriteTarget, BlocksWhoseRepliesNeverArrivedAreNotWritten) {
    const auto skippedLine = [](const char* block) {
        return LangText("lang_Hint_BlockNotRead").arg(LangText(QString::fromLatin1(block)));
    };
    const char* const blocks[] = {"lang_Blk_Cloud", "lang_Blk_HeartReg", "lang_Blk_Httpd"};
    struct Row {
        const char* name;
        SimLostReplies lost;
        Cmds commands;
        std::vector<const char*> skipped;
    };
    const Row rows[] = {
        // First, while the hidden heartbeat interval has never been filled.
        {"all lost",
         {true, true, true},
         {CmdWriteBase, CmdWritePort, CmdRestart},
         {blocks[0], blocks[1], blocks[2]}},
        {"heartbeat reply lost",
         {false, true, false},
         {CmdWriteBase, CmdWritePort, CmdWriteCloud, CmdWriteHttpdUrl, CmdWriteHttpdHeader, CmdRestart},
         {blocks[1]}},
        {"none lost",
         {},
         {CmdWriteBase, CmdWritePort, CmdWriteCloud, CmdWriteHeartReg, CmdWriteHttpdUrl, CmdWriteHttpdHeader,
          CmdRestart},
         {}},
    };
    bool first = true;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Alpha().Lost = r.lost;
        QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, At("Alpha"));
        ASSERT_TRUE(WaitUntil([&] { return Find<QLineEdit>("edt_ModName")->text() == "Alpha"; }, 3000));
        Settle(300);
        if (first) {
            EXPECT_TRUE(Find<QLineEdit>("edtHeartTm")->text().isEmpty());
        }
        first = false;
        // Settings under which every extended block would be written.
        Find<QComboBox>("RzComboBox2")->setCurrentIndex(RegTypeCloud);
        Find<QComboBox>("cbb_WorkMode0")->setCurrentIndex(WorkModeHttpdClient);
        const TParamImage before = Alpha().Stored;
        ClearCommands();
        const int lines = int(OpLines().size());
        SaveLan();
        ASSERT_TRUE(WaitUntil(
            [&] { return !Alpha().Commands.empty() && Alpha().Commands.back() == CmdRestart; }, 5000));
        EXPECT_EQ(Alpha().Commands, r.commands);
        EXPECT_TRUE(Beta().Commands.empty());
        const QStringList written = OpLines().mid(lines);
        for (const char* block : blocks) {
            const bool skipped = std::find(r.skipped.begin(), r.skipped.end(), block) != r.skipped.end();
            EXPECT_EQ(written.count(skippedLine(block)), skipped ? 1 : 0) << block;
            if (skipped) {
                EXPECT_EQ(win->OpLog().LineColor(lines + int(written.indexOf(skippedLine(block)))), LogRed)
                    << block;
            }
        }
        // The module keeps its own settings for what it never sent.
        if (r.lost.HeartReg) {
            EXPECT_EQ(Alpha().Stored.HeartReg, before.HeartReg);
        }
        if (r.lost.Cloud) {
            EXPECT_EQ(Alpha().Stored.Cloud, before.Cloud);
        }
    }
}

} // namespace
