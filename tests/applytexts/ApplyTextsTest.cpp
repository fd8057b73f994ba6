// The texts of the four windows: every rule lands on its control in the current
// language, lists keep their selection, and what a window lacks is skipped and listed.
#include "ApplyTexts.h"
#include "AppLang.h"
#include "WindowTree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWidget>

#include <map>
#include <memory>

namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The test binary's own file name; the main window's caption follows it.
const char* const ThisProgram = "applytexts_test";

// Bundles what each window test needs: a name for the failure traces, the getter of its rule table
// and the function that applies those rules to a built window. With it, a loop can run the same
// checks over every window.
struct Window {
    const char* Name;
    const std::vector<TextRule>& (*Rules)();
    void (*Apply)(QWidget*);
};

// The four windows under test. `AllWindows` lists them in this order, which is also the order in
// which the loops report them.
const Window Main{"main", MainTextRules, ApplyMainTexts};
const Window About{"about", AboutTextRules, ApplyAboutTexts};
const Window Pswd{"pswd", PswdTextRules, ApplyPswdTexts};
const Window Upgrade{"upgrade", UpgradeTextRules, ApplyUpgradeTexts};
const Window* const AllWindows[] = {&Main, &About, &Pswd, &Upgrade};

// Decodes the literals as UTF-8, so the Chinese texts written in this file compare equal to what
// the apply functions put on the controls.
QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Builds a rule that carries only a kind, a control and an index, with the other fields left null,
// empty or false. `ShownText` can then read a control the way that kind writes it, without a table
// rule having to exist for the row being checked.
TextRule Probe(TextKind kind, const char* control, int index = -1) {
    return {kind, nullptr, control, index, "", false};
}

// Searches recursively by object name, so it also finds actions and menus, not only widgets. It
// returns null when nothing has that name, and the callers delete or compare the result directly.
QObject* Find(QWidget* root, const char* name) {
    return root->findChild<QObject*>(Q(name));
}

// Same search as `Find`, but typed. It returns null when the object is missing or has another
// type.
template <typename T> T* FindAs(QWidget* root, const char* name) {
    return root->findChild<T*>(Q(name));
}

// Each test gets its own freshly filled language list, and it is freed afterwards. Language
// switches and language files read by one test therefore never reach the next.
class ApplyTextsTest : public ::testing::Test {
protected:
    // The list is built before any window is, so the first apply already finds the built-in rows.
    void SetUp() override {
        LangList = std::make_unique<TLangList>();
        FillBuiltInTable(*LangList);
    }
    void TearDown() override { FreeLangList(); }

    // Only flips the flag on the shared list. Controls change only when an apply function runs
    // again after the call.
    static void UseChinese(bool chinese) { LangList->IsChinese = chinese; }

    // What the rule should show: the row's text, or what the kinds without a row show.
    static QString Expected(const TextRule& rule) {
        // The kinds that have no row in the table: both name kinds show the program's file name,
        // `Relookup` shows the control's design text, and `WordWrap` shows the fixed text the
        // check expects. Every other kind shows the row for its key, plus " ★" when the rule is
        // starred.
        switch (rule.Kind) {
        case TextKind::ProgramName:
        case TextKind::ApplicationName:
            return ProgramName();
        case TextKind::Relookup:
            return DesignText(Q(rule.Control));
        case TextKind::WordWrap:
            return QStringLiteral("wraps");
        default:
            return LangText(Q(rule.Key)) + (rule.Star ? Q(" ★") : QString());
        }
    }
};

// A key without a row comes back from `LangText` unchanged, so inequality proves the row exists.
// Rules with no key have nothing to look up and are skipped; the check runs in the default
// language only.
TEST_F(ApplyTextsTest, EveryKeyOfTheRulesHasARow) {
    for (const Window* window : AllWindows) {
        for (const TextRule& rule : window->Rules()) {
            if (!rule.Key)
                continue;
            // The trace names the window, the key and the control, so one failing rule can be
            // found among hundreds.
            SCOPED_TRACE(std::string(window->Name) + " " + rule.Key + " -> " + rule.Control);
            EXPECT_NE(LangText(Q(rule.Key)), Q(rule.Key));
        }
    }
}

// Runs Chinese, English, Chinese on one window. The first and third passes must match, which shows
// that switching back restores every text. The second must differ somewhere, which shows that the
// switch reached the controls at all.
TEST_F(ApplyTextsTest, EveryRuleLandsAndSwitchingBackRestoresEverything) {
    for (const Window* window : AllWindows) {
        SCOPED_TRACE(window->Name);
        const std::unique_ptr<QWidget> root = BuildWindow(window->Rules());
        // If a target were absent, `ShownText` would fail for reasons unrelated to the texts, so
        // this is asserted before any text is compared.
        ASSERT_THAT(MissingTargets(root.get(), window->Rules()), IsEmpty());

        QList<QStringList> shownPerPass;
        for (bool chinese : {true, false, true}) {
            UseChinese(chinese);
            window->Apply(root.get());
            QStringList shown;
            for (const TextRule& rule : window->Rules()) {
                // An empty control name stands for the window itself, and an index of -1 means the
                // rule has none.
                SCOPED_TRACE(std::string(chinese ? "Chinese " : "English ") + (rule.Key ? rule.Key : "-") +
                             " -> " + (*rule.Control ? rule.Control : "window") + " #" +
                             std::to_string(rule.Index));
                shown << ShownText(root.get(), rule);
                EXPECT_EQ(shown.last(), Expected(rule));
            }
            shownPerPass << shown;
        }
        // The lists are compared whole, in rule order, so a single control left behind in the
        // other language breaks the equality.
        EXPECT_EQ(shownPerPass[2], shownPerPass[0]);
        EXPECT_NE(shownPerPass[1], shownPerPass[0]);
    }
}

// A control, read the way one rule writes it, and what it shows in each language:
// the row named by Key (plus Suffix), or the literal texts when there is no key.
struct KnownText {
    // The window whose rules set this control; `Apply` of that window is what gets called.
    const Window* Of;
    // The kind used to read the control back. For menu items and list items it differs from a
    // caption read.
    TextKind Reader;
    const char* Control;
    // Position of the column or item, or -1 when the control has none.
    int Index;
    // When set, the expected text is the current row of this key plus `Suffix`, so the case
    // follows the table in either language. When null, the two literals below are the expectation.
    const char* Key;
    const char* Suffix;
    const char* Chinese;
    const char* English;
};

// clang-format off
const KnownText KnownTexts[] = {
    {&Main, TextKind::ColumnTitle, "lv_Dev", 0, nullptr, "", "设备IP", "Device IP"},
    {&Main, TextKind::Caption, "lbl_AddrType", -1, nullptr, "", "IP地址类型 ★", "IP Type ★"},
    {&Main, TextKind::Caption, "lbl_AddrTypeZ3", -1, nullptr, "", "IP地址类型 ★", "IP Type ★"},
    {&Main, TextKind::Caption, "grp_BaseSave", -1, nullptr, "",
     "基础设置 (不带★的一般保持默认)", "Base Param (which is without ★,usually keep default)"},
    {&Main, TextKind::ListItem, "cbb_BaudRate0", 1, nullptr, "", "自定义", "Custom"},
    {&Main, TextKind::Hint, "lv_Dev", -1, nullptr, "",
     "点击搜到的设备可读取参数，右键点击设备列表显示更多功能",
     "Click device can read the parameters, right-click Device list show more"},
    // Looked up under keys that differ from the rows in letter case.
    {&Main, TextKind::Caption, "lbl_BaudRate", -1, "lang_Lbl_Baudrate", "", nullptr, nullptr},
    {&Main, TextKind::Caption, "lbl_PDS", -1, "lang_Lbl_PDS", "", nullptr, nullptr},
    {&Main, TextKind::Caption, "lbl_PDS0Z3", -1, "lang_Lbl_PDS", "", nullptr, nullptr},
    {&Main, TextKind::Caption, "lbl_Gateway", -1, "lang_Lbl_Gateway", "", nullptr, nullptr},
    {&Main, TextKind::Caption, "lbl_GatewayIPZ3", -1, "lang_Lbl_Gateway", " ★", nullptr, nullptr},
    {&Main, TextKind::Caption, "lbl_Mask", -1, "lang_Lbl_SubnetMask", "", nullptr, nullptr},
    {&Main, TextKind::Caption, "lbl_SubnetMask", -1, "lang_Lbl_SubnetMask", " ★", nullptr, nullptr},
    {&Main, TextKind::Caption, "lbl_StaticIPZ3", -1, "lang_Lbl_StaticIP", " ★", nullptr, nullptr},
    {&Main, TextKind::Hint, "edt_GatewayIP", -1, "lang_lbl_H_GatewayIP", "", nullptr, nullptr},
    {&Main, TextKind::Hint, "edt_GatewayIPZ3", -1, "lang_lbl_H_GatewayIP", "", nullptr, nullptr},
    {&Main, TextKind::Hint, "edt_SubnetMask", -1, "lang_lbl_H_SubnetMask", "", nullptr, nullptr},
    {&Main, TextKind::Hint, "edt_SubnetMaskZ3", -1, "lang_lbl_H_SubnetMask", "", nullptr, nullptr},
    {&Main, TextKind::Hint, "cbb_SelectCom", -1, "lang_Hint_ComF5", "", nullptr, nullptr},
    {&Main, TextKind::Hint, "chk_RFC22170", -1, "lang_chk_H_RFC2217", "", nullptr, nullptr},
    {&Main, TextKind::Caption, "chk_RFC22170", -1, "lang_Chkbox_RFC22170", "", nullptr, nullptr},
    {&Main, TextKind::Caption, "btn_Z3NetSet", -1, "lang_btn_ComSet", "", nullptr, nullptr},
    {&Main, TextKind::Caption, "rztbsht_Hex", -1, "lang_rztbsht_Hex", "", nullptr, nullptr},
    {&Main, TextKind::Caption, "RzGroupBoxHeart", -1, "lang_RzGroupBoxHeart", "", nullptr, nullptr},
    {&Main, TextKind::EditLabel, "LabeledEditShortTime", -1, "lang_LabeledEditShortTime", "", nullptr, nullptr},
    {&Main, TextKind::EditLabel, "LabeledEdit1", -1, "lang_LabeledEdit1", "", nullptr, nullptr},
    {&Main, TextKind::MenuItem, "mni_File", -1, "lang_Menu_File", "", nullptr, nullptr},
    {&Main, TextKind::MenuItem, "mni_Exit", -1, "lang_Menu_Quit", "", nullptr, nullptr},
    {&Main, TextKind::MenuItem, "mni_Export", -1, nullptr, "", "导出参数…", "Export settings…"},
    {&Main, TextKind::MenuItem, "mni_Import", -1, nullptr, "", "导入参数…", "Import settings…"},
    {&Main, TextKind::MenuItem, "mni_Up", -1, "lang_Menu_Version", "", nullptr, nullptr},
    {&Main, TextKind::ListItem, "RzComboBox2", 3, "lang_RzComboBox2_3", "", nullptr, nullptr},
    {&Main, TextKind::ListItem, "cbb_TCPStyle0Z3", 2, "lang_Cbb_NoIDBroadcast", "", nullptr, nullptr},
    {&About, TextKind::Caption, "", -1, "lang_About_Title", "", nullptr, nullptr},
    {&About, TextKind::Caption, "lbl_About_version", -1, "lang_About_Version", "", nullptr, nullptr},
    {&About, TextKind::Caption, "btn_About_Yes", -1, "lang_About_OK", "", nullptr, nullptr},
    {&Pswd, TextKind::Caption, "", -1, "lang_Log_Title", "", nullptr, nullptr},
    {&Pswd, TextKind::Caption, "btn_Cancel", -1, "lang_Log_Cancel", "", nullptr, nullptr},
    {&Upgrade, TextKind::Caption, "", -1, "lang_Upgrade_Title", "", nullptr, nullptr},
    {&Upgrade, TextKind::Caption, "grp2", -1, "lang_Upgrade_grpFileName", "", nullptr, nullptr},
    {&Upgrade, TextKind::Caption, "lbl_MAC", -1, "lang_Upgrade_lblClientMAC", "", nullptr, nullptr},
};
// clang-format on

TEST_F(ApplyTextsTest, ControlsShowTheirRowsInBothLanguages) {
    // Each window is built once and reused across every row and both languages. Every apply
    // therefore meets texts left by earlier applies and must still produce the expected text.
    std::map<const Window*, std::unique_ptr<QWidget>> roots;
    for (const Window* window : AllWindows)
        roots[window] = BuildWindow(window->Rules());
    for (const KnownText& row : KnownTexts) {
        for (bool chinese : {true, false}) {
            UseChinese(chinese);
            QWidget* root = roots.at(row.Of).get();
            row.Of->Apply(root);
            // For example, `lbl_GatewayIPZ3` in English expects the row of lang_Lbl_Gateway
            // followed by " ★". The check near the end of the file shows that this reads "Gateway
            // ★".
            const QString expected =
                row.Key ? LangText(Q(row.Key)) + Q(row.Suffix) : Q(chinese ? row.Chinese : row.English);
            SCOPED_TRACE(std::string(row.Of->Name) + " " + (*row.Control ? row.Control : "window") + " #" +
                         std::to_string(row.Index) + (chinese ? " Chinese" : " English"));
            // `Probe` reads the control the way the row's kind writes it, independent of which
            // table rule wrote it.
            EXPECT_EQ(ShownText(root, Probe(row.Reader, row.Control, row.Index)), expected);
        }
    }
}

// A language switch rewrites list items, yet it must keep the selected index and any item that has
// no rule. It must also never look like a change made by the user.
TEST_F(ApplyTextsTest, ListsKeepTheirSelectionAndUnlistedItems) {
    const std::unique_ptr<QWidget> root = BuildWindow(MainTextRules());

    struct Selection {
        const char* List;
        int Selected;
    };
    // The -1 entry keeps a list with nothing selected, so the switch must not select an item on
    // its own.
    const Selection selections[] = {{"cbb_AddrType", 1},
                                    {"RzComboBox2", 3},
                                    {"cbb_BaudRate0", 0},
                                    {"cbb_TCPStyle0", -1},
                                    {"cbbSoftBitRate", 1}};
    // Item 0 of a baud-rate list holds a custom rate the user entered.
    FindAs<QComboBox>(root.get(), "cbb_BaudRate0")->setItemText(0, QStringLiteral("76800"));
    // Change handlers switch panels; replacing texts is no change of the user's.
    int changes = 0;
    for (const Selection& s : selections) {
        auto* list = FindAs<QComboBox>(root.get(), s.List);
        ASSERT_NE(list, nullptr) << s.List;
        list->setCurrentIndex(s.Selected);
        // The handlers are connected only after the selections are set, so they count only what
        // the applies emit. Both signals are watched because changing the text of the current item
        // could emit the text signal alone.
        QObject::connect(list, &QComboBox::currentIndexChanged, [&changes] { ++changes; });
        QObject::connect(list, &QComboBox::currentTextChanged, [&changes] { ++changes; });
    }

    // English, Chinese, English: every list is rewritten twice, and the selection is checked after
    // each apply.
    for (bool chinese : {false, true, false}) {
        UseChinese(chinese);
        ApplyMainTexts(root.get());
        for (const Selection& s : selections) {
            SCOPED_TRACE(std::string(s.List) + (chinese ? " Chinese" : " English"));
            EXPECT_EQ(FindAs<QComboBox>(root.get(), s.List)->currentIndex(), s.Selected);
        }
    }
    // Zero means the applies replaced the texts without emitting either signal on any of the five
    // lists.
    EXPECT_EQ(changes, 0);

    auto* addrType = FindAs<QComboBox>(root.get(), "cbb_AddrType");
    EXPECT_EQ(addrType->currentText(), QStringLiteral("Static IP"));
    // Item 2 has no rule, so it keeps the text it was designed with.
    EXPECT_EQ(addrType->itemText(2), DesignItem(QStringLiteral("cbb_AddrType"), 2));
    auto* baud = FindAs<QComboBox>(root.get(), "cbb_BaudRate0");
    // Item 0 of `cbb_BaudRate0` is the user's "76800" and stays as entered, item 1 takes the
    // English "Custom", and item 2 keeps its design text.
    EXPECT_EQ(baud->itemText(0), QStringLiteral("76800"));
    EXPECT_EQ(baud->itemText(1), QStringLiteral("Custom"));
    EXPECT_EQ(baud->itemText(2), DesignItem(QStringLiteral("cbb_BaudRate0"), 2));
    // The serial tab's list follows the language like the pages' lists.
    auto* softRate = FindAs<QComboBox>(root.get(), "cbbSoftBitRate");
    EXPECT_EQ(softRate->itemText(1), QStringLiteral("Custom"));
    EXPECT_EQ(softRate->currentIndex(), 1);
}

// Runs the same title rules over the three kinds of list the builder can make, so the titles do
// not depend on the widget class.
TEST_F(ApplyTextsTest, DeviceListTitlesFourColumnsAndKeepsTheHiddenOnes) {
    const struct {
        const char* Name;
        DeviceListKind Kind;
    } kinds[] = {
        {"tree", DeviceListKind::Tree}, {"table", DeviceListKind::Table}, {"view", DeviceListKind::View}};
    // All six headers are compared. The last entries are what the columns without a title rule
    // must still show after the apply.
    const char* const english[] = {"Device IP", "Device Name", "MAC", "Version", "Flag", "IpIndex"};
    UseChinese(false);
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.Name);
        const std::unique_ptr<QWidget> root = BuildWindow(MainTextRules(), kind.Kind);
        ApplyMainTexts(root.get());
        auto* view = FindAs<QAbstractItemView>(root.get(), "lv_Dev");
        ASSERT_NE(view, nullptr);
        // The apply must neither add columns nor drop any, whatever the list kind.
        ASSERT_EQ(view->model()->columnCount(), 6);
        for (int column = 0; column < 6; ++column)
            EXPECT_EQ(view->model()->headerData(column, Qt::Horizontal).toString(), Q(english[column]))
                << "column " << column;
    }
}

// A list with two columns takes the title it has room for and gains no columns. `MissingTargets`
// reports each titled column that is absent.
TEST_F(ApplyTextsTest, DeviceListWithTooFewColumnsGainsNone) {
    QWidget root;
    auto* list = new QTreeWidget(&root);
    list->setObjectName(QStringLiteral("lv_Dev"));
    list->setHeaderLabels({QStringLiteral("IP"), QStringLiteral("Name")});
    UseChinese(false);
    ApplyMainTexts(&root);
    EXPECT_EQ(list->columnCount(), 2);
    // Column 1 exists, so it is retitled; columns 2 and 3 appear only in the missing list below.
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Device Name"));
    const QStringList missing = MissingTargets(&root, MainTextRules());
    EXPECT_TRUE(missing.contains(QStringLiteral("lv_Dev (no column 2)")));
    EXPECT_TRUE(missing.contains(QStringLiteral("lv_Dev (no column 3)")));
    EXPECT_FALSE(missing.contains(QStringLiteral("lv_Dev (no column 1)")));
}

// The pop-up menu as the main window builds it: a hidden first item and two separators.
struct PopupMenu {
    // Declared before `Menu`, so `Root` exists when the menu's initializer takes its address.
    // `Root` owns the menu and deletes it.
    QWidget Root;
    QMenu* Menu = new QMenu(&Root);

    PopupMenu() {
        Menu->setObjectName(QStringLiteral("pm_NetDev"));
        // The hidden first item and the two separators occupy positions 0, 1 and 6. The rules
        // address the items by those positions.
        Add("mniReadTheParam", "读取参数")->setVisible(false);
        Menu->addSeparator();
        Add("mni_OpenWeb", "打开网页");
        Add("mni_Restart", "重启");
        Add("mni_FirmwareUp", "升级");
        Add("mni_Reset", "恢复出厂");
        Menu->addSeparator();
        Add("mni_CopyTheMac", "复制MAC");
        Add("mni_CopeAllMac", "复制全部MAC");
    }
    // Names the new action and returns it, so the caller can hide it.
    QAction* Add(const char* name, const char* design) {
        QAction* action = Menu->addAction(Q(design));
        action->setObjectName(Q(name));
        return action;
    }
};

// Keeps, in table order, the rules whose parent equals one of the given names. A rule without a
// parent matches none of them.
std::vector<TextRule> RulesWithParent(const std::vector<TextRule>& rules,
                                      std::initializer_list<const char*> menus) {
    std::vector<TextRule> picked;
    for (const TextRule& rule : rules) {
        for (const char* menu : menus) {
            if (Q(rule.Parent) == Q(menu))
                picked.push_back(rule);
        }
    }
    return picked;
}

// In English, the hidden position-0 item keeps its Chinese design text "读取参数" and the separators
// stay empty, while positions 2 to 5, 7 and 8 take their English rows.
TEST_F(ApplyTextsTest, PopupMenuItemsByPosition) {
    PopupMenu popup;
    UseChinese(false);
    ApplyMainTexts(&popup.Root);
    const char* const expected[] = {"读取参数", "", "OpenWeb",      "Restart",     "Firmware upgrade",
                                    "Reset",    "", "Copy The Mac", "Cope All Mac"};
    const QList<QAction*> actions = popup.Menu->actions();
    ASSERT_EQ(actions.size(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(actions[i]->text(), Q(expected[i])) << "position " << i;
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_TRUE(actions[6]->isSeparator());

    const std::vector<TextRule> popupRules = RulesWithParent(MainTextRules(), {"pm_NetDev"});
    EXPECT_THAT(MissingTargets(&popup.Root, popupRules), IsEmpty());
    // Moving Reset from position 5 to the front of OpenWeb gives read, separator, Reset, OpenWeb,
    // Restart, FirmwareUp. Reset sits at 2 and the other three each sit one place to the right, so
    // exactly these four are listed as not at their positions.
    QAction* reset = actions[5];
    popup.Menu->removeAction(reset);
    popup.Menu->insertAction(actions[2], reset);
    EXPECT_THAT(MissingTargets(&popup.Root, popupRules),
                UnorderedElementsAre(QStringLiteral("mni_OpenWeb (not at position 2 of pm_NetDev)"),
                                     QStringLiteral("mni_Restart (not at position 3 of pm_NetDev)"),
                                     QStringLiteral("mni_FirmwareUp (not at position 4 of pm_NetDev)"),
                                     QStringLiteral("mni_Reset (not at position 5 of pm_NetDev)")));
}

// The main menu as a real menu bar builds it: items are found by name through the bar, the
// submenus and their actions.
TEST_F(ApplyTextsTest, MainMenuBuiltOnAMenuBar) {
    QMainWindow window;
    QMenuBar* bar = window.menuBar();
    bar->setObjectName(QStringLiteral("mm1"));
    // Sets the name and hands the object back, so actions can be named inline as they are added.
    auto named = [](QObject* object, const char* name) {
        object->setObjectName(Q(name));
        return object;
    };
    QMenu* file = bar->addMenu(Q("文件"));
    named(file, "mni_File");
    named(file->addAction(Q("用户设置")), "mni_Pswd");
    file->addSeparator();
    named(file->addAction(Q("导出参数…")), "mni_Export");
    named(file->addAction(Q("导入参数…")), "mni_Import");
    file->addSeparator();
    named(file->addAction(Q("退出")), "mni_Exit");
    // A menu with no parent is reached through the menu bar's actions.
    auto language = std::make_unique<QMenu>(Q("语言"));
    named(language.get(), "mni_Lang");
    bar->addMenu(language.get());
    named(language->addAction(Q("简体中文")), "mni_Cn");
    named(language->addAction(QStringLiteral("English")), "mni_En");
    QMenu* help = bar->addMenu(Q("帮助"));
    named(help, "mni_Help");
    named(help->addAction(Q("关于...")), "mni_About");
    named(help->addAction(Q("实时帮助")), "mni_Hint");
    // Hidden items still get their text. Positions 2 and 3 of Help are checked below for this.
    named(help->addAction(Q("最新版本")), "mni_Up")->setProperty("visible", false);
    named(help->addAction(Q("问题反馈")), "mni_WorkOrder")->setProperty("visible", false);

    // Picks the rules of the bar and its three menus; each of those rules must find its target
    // before any text is checked.
    EXPECT_THAT(MissingTargets(&window,
                               RulesWithParent(MainTextRules(), {"mm1", "mni_File", "mni_Lang", "mni_Help"})),
                IsEmpty());
    UseChinese(false);
    ApplyMainTexts(&window);
    // Positions 1 and 4 of File are separators and are not checked. The two Language items keep
    // their own names in English.
    const struct {
        QWidget* Menu;
        int Position;
        const char* English;
    } items[] = {{bar, 0, "File"},
                 {bar, 1, "Language"},
                 {bar, 2, "Help"},
                 {file, 0, "User config"},
                 {file, 2, "Export settings…"},
                 {file, 3, "Import settings…"},
                 {file, 5, "Quit"},
                 {language.get(), 0, "简体中文"},
                 {language.get(), 1, "English"},
                 {help, 0, "About..."},
                 {help, 1, "Real-time Help"},
                 {help, 2, "Latest version"},
                 {help, 3, "Work Order"}};
    for (const auto& item : items) {
        SCOPED_TRACE(item.English);
        EXPECT_EQ(item.Menu->actions().at(item.Position)->text(), Q(item.English));
    }
}

// In both languages, the main caption, the application display name and `lbl_SoftName` on the
// About window all show the file name of the running binary.
TEST_F(ApplyTextsTest, CaptionAndApplicationTitleAreTheProgramFileName) {
    const std::unique_ptr<QWidget> main = BuildWindow(MainTextRules());
    const std::unique_ptr<QWidget> about = BuildWindow(AboutTextRules());
    for (bool chinese : {true, false}) {
        UseChinese(chinese);
        ApplyMainTexts(main.get());
        ApplyAboutTexts(about.get());
        EXPECT_EQ(main->windowTitle(), Q(ThisProgram));
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), Q(ThisProgram));
        EXPECT_EQ(FindAs<QLabel>(about.get(), "lbl_SoftName")->text(), Q(ThisProgram));
    }
}

// Run by the next test in a renamed copy of this program.
TEST_F(ApplyTextsTest, DISABLED_RenamedCopyShowsItsName) {
    const QString expected = qEnvironmentVariable("ZC_EXPECTED_PROGRAM_NAME");
    ASSERT_FALSE(expected.isEmpty());
    const std::unique_ptr<QWidget> main = BuildWindow(MainTextRules());
    const std::unique_ptr<QWidget> about = BuildWindow(AboutTextRules());
    ApplyMainTexts(main.get());
    ApplyAboutTexts(about.get());
    EXPECT_EQ(main->windowTitle(), expected);
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), expected);
    EXPECT_EQ(FindAs<QLabel>(about.get(), "lbl_SoftName")->text(), expected);
}

TEST_F(ApplyTextsTest, RenamedCopyOfTheProgramShowsItsOwnName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The copy is named "Other Tool.v2" and the child expects "Other Tool", so the shown name must
    // be the file name without its last suffix.
    const QString copy = dir.filePath(QStringLiteral("Other Tool.v2"));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    // Grants owner execute permission, so the copy can be started even if the copied file lacks
    // it.
    QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZC_EXPECTED_PROGRAM_NAME"), QStringLiteral("Other Tool"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The disabled test runs only because of the first flag; the filter limits the child to that
    // one test.
    child.start(copy, {QStringLiteral("--gtest_also_run_disabled_tests"),
                       QStringLiteral("--gtest_filter=ApplyTextsTest.DISABLED_RenamedCopyShowsItsName")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 alone would also result from a filter that matched no test, so the summary line
    // must show that exactly one test passed.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// The status line is rewritten only when it holds a known message. A message in either language
// comes back in the current one, the progress line stays as it is, and the empty line stays empty.
TEST_F(ApplyTextsTest, UpgradeStatusLineComesBackInTheNewLanguage) {
    const std::unique_ptr<QWidget> root = BuildWindow(UpgradeTextRules());
    auto* info = FindAs<QLabel>(root.get(), "lbl_Info");
    const struct {
        const char* Shown;
        const char* Chinese;
        const char* English;
    } rows[] = {
        {" Upgrade time out!", " 升级超时！", " Upgrade time out!"},
        {" 固件与硬件不匹配！", " 固件与硬件不匹配！", " Firmware does not match with hardware!"},
        {" Upgrade progress...42%", " Upgrade progress...42%", " Upgrade progress...42%"},
        {"", "", ""},
    };
    // Each shown text is set once and then taken through Chinese, English and Chinese. This checks
    // both the first translation and the return to the starting language.
    for (const auto& row : rows) {
        info->setText(Q(row.Shown));
        for (bool chinese : {true, false, true}) {
            UseChinese(chinese);
            ApplyUpgradeTexts(root.get());
            SCOPED_TRACE(std::string(row.Shown) + (chinese ? " Chinese" : " English"));
            EXPECT_EQ(info->text(), Q(chinese ? row.Chinese : row.English));
        }
    }
}

TEST_F(ApplyTextsTest, EmptyStatusLineStaysEmptyWhenARowHasAnEmptyText) {
    // A language file that fills only the English contact line.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("Lang.txt"));
    // The file holds a single row, whose Chinese text is empty and whose English text is "Contact
    // us".
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("lang_About_Contact||Contact us\r\n");
    file.close();
    // Adds the row from the file to the list built in `SetUp`.
    LangList->ReadLangFile(path);
    UseChinese(false);
    ASSERT_EQ(LangText(QString()), QStringLiteral("Contact us"));

    const std::unique_ptr<QWidget> root = BuildWindow(UpgradeTextRules());
    auto* info = FindAs<QLabel>(root.get(), "lbl_Info");
    // The label starts empty. If it were matched against the row's empty text, the English apply
    // would turn it into "Contact us".
    info->clear();
    ApplyUpgradeTexts(root.get());
    EXPECT_EQ(info->text(), QString());
}

// Breaks six targets in different ways, then checks that the apply still fills everything else and
// that `MissingTargets` lists exactly the broken rules.
TEST_F(ApplyTextsTest, MissingControlsAreSkippedAndListed) {
    const std::unique_ptr<QWidget> root = BuildWindow(MainTextRules());
    delete Find(root.get(), "lbl_GatewayIP");
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // Without a buddy label, the edit-label rule of `LabeledEdit1` has nothing to write to.
        if (label->buddy() == Find(root.get(), "LabeledEdit1"))
            label->setBuddy(nullptr);
    }
    auto* heartbeatType = FindAs<QComboBox>(root.get(), "RzComboBox2");
    // Trims the list to items 0 and 1, so the rules for items 2 and 3 find nothing.
    while (heartbeatType->count() > 2)
        heartbeatType->removeItem(2);
    delete Find(root.get(), "grp_Special");
    (new QFrame(root.get()))->setObjectName(QStringLiteral("grp_Special"));
    auto* popup = FindAs<QMenu>(root.get(), "pm_NetDev");
    QAction* firmware = popup->actions().at(4);
    popup->removeAction(firmware);
    // After the removal, position 3 is Restart; inserting before it puts FirmwareUp at 3 and
    // Restart at 4. Both are then off their expected positions.
    popup->insertAction(popup->actions().at(3), firmware);

    UseChinese(false);
    ApplyMainTexts(root.get());
    EXPECT_EQ(FindAs<QLabel>(root.get(), "lbl_GatewayIPZ3")->text(), Q("Gateway ★"));
    // The moved action is still found by name and gets its text, although its position is reported
    // as wrong.
    EXPECT_EQ(FindAs<QAction>(root.get(), "mni_FirmwareUp")->text(), QStringLiteral("Firmware upgrade"));
    // The items that remain still take their text.
    EXPECT_EQ(heartbeatType->itemText(1), QStringLiteral("MAC"));

    // Exactly seven entries, matched in any order: one per broken target, plus one for each
    // missing combo item.
    EXPECT_THAT(MissingTargets(root.get(), MainTextRules()),
                UnorderedElementsAre(
                    QStringLiteral("mni_Restart (not at position 3 of pm_NetDev)"),
                    QStringLiteral("mni_FirmwareUp (not at position 4 of pm_NetDev)"),
                    QStringLiteral("grp_Special (takes no caption)"), QStringLiteral("lbl_GatewayIP"),
                    QStringLiteral("LabeledEdit1 (no label has it as buddy)"),
                    QStringLiteral("RzComboBox2 (no item 2)"), QStringLiteral("RzComboBox2 (no item 3)")));
}

// The names `MissingTargets` checks for must include the main menu's parts, the device list,
// buddies and the serial-tab controls. None may be empty, and none may appear twice.
TEST_F(ApplyTextsTest, ExpectedNamesCoverControlsAndMenus) {
    const QStringList names = ExpectedNames(MainTextRules());
    for (const char* name : {"mm1", "mni_File", "pm_NetDev", "mni_CopeAllMac", "lv_Dev", "LabeledEdit1",
                             "cbb_BaudRate0Z3", "rzchckbx_DataWithId", "edt_UARTLength0Z3"})
        EXPECT_TRUE(names.contains(Q(name))) << name;
    EXPECT_FALSE(names.contains(QString()));
    // Building a set removes duplicates, so equal sizes mean every name is unique.
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size());

    QWidget empty;
    // On an empty widget, every expected name of the three small windows is missing. The report
    // must equal the name list exactly, in the same order and with no extra entries.
    for (const Window& window : {About, Pswd, Upgrade}) {
        SCOPED_TRACE(window.Name);
        EXPECT_EQ(MissingTargets(&empty, window.Rules()), ExpectedNames(window.Rules()));
    }
}

} // namespace
