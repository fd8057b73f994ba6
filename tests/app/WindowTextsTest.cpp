// Every text the four windows show follows the chosen language: captions,
// hints, list items, menus, the toolkit's own boxes and file chooser; and the
// window makes room for the texts of the language it switches to.
#include "AboutDialog.h"
#include "AppLang.h"
#include "ApplyTexts.h"
#include "MainWindow.h"
#include "PswdDialog.h"
#include "UpgradeDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

// The main window and its three dialogs, wired as the program wires them.
class WindowTexts : public ::testing::Test {
protected:
    // Both dialogs and the upgrade box are parented to the window, and ApplyDialogTexts is set so
    // that a language switch in the window re-applies the dialog texts too. It is called once
    // before showing, so every dialog starts with the current language.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        win = std::make_unique<TFrm_Main>(dir.path());
        about = std::make_unique<TFrm_About>(QCoreApplication::applicationFilePath(), win.get());
        pswd = std::make_unique<TFrm_Pswd>(win.get());
        upgrade = std::make_unique<Tfrm_Upgrade>(win.get());
        win->ApplyDialogTexts = [this] {
            ApplyAboutTexts(about.get());
            ApplyPswdTexts(pswd.get());
            ApplyUpgradeTexts(upgrade.get());
        };
        win->ApplyDialogTexts();
        win->show();
    }
    // Dialogs go first because the window owns them as children; destroying the window first would
    // delete them under their unique_ptrs and leave those pointing at freed objects.
    void TearDown() override {
        upgrade.reset();
        pswd.reset();
        about.reset();
        win.reset();
    }

    // Calls the window's menu handler directly with the language action, so no menu has to be
    // opened.
    void Choose(bool chinese) {
        win->mni_MenuClick(win->findChild<QAction*>(chinese ? "mni_Cn" : "mni_En"));
        // The toolkit's windows take the change from posted events.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    // The order is fixed, because the snapshot test pairs the Chinese and English texts of a
    // window by its index in this list.
    std::vector<QWidget*> Windows() { return {win.get(), about.get(), pswd.get(), upgrade.get()}; }

    QTemporaryDir dir;
    std::unique_ptr<TFrm_Main> win;
    std::unique_ptr<TFrm_About> about;
    std::unique_ptr<TFrm_Pswd> pswd;
    std::unique_ptr<Tfrm_Upgrade> upgrade;
};

// Every text a widget shows, by a name that says where: "object/kind/index".
using Texts = std::map<QString, QString>;

// Whitespace-only texts are skipped, so a control that shows nothing has no key. A key such as
// "QComboBox cbbX/item 2" is the class name, a space, the object name, the kind and the index. A
// second text with the same key overwrites the first.
void Collect(QObject* o, const QString& kind, int index, const QString& text, Texts& out) {
    if (text.trimmed().isEmpty())
        return;
    out[QStringLiteral("%1 %2/%3 %4").arg(o->metaObject()->className(), o->objectName(), kind).arg(index)] =
        text;
}

// Walks the root and all its descendants. Titles count only for top-level windows, and each
// widget's actions are collected under the action's own class and object name.
Texts ShownTexts(QWidget* root) {
    Texts out;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (w->isWindow())
            Collect(w, "title", 0, w->windowTitle(), out);
        Collect(w, "hint", 0, w->toolTip(), out);
        if (auto* l = qobject_cast<QLabel*>(w))
            Collect(w, "caption", 0, l->text(), out);
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            Collect(w, "caption", 0, b->text(), out);
        if (auto* g = qobject_cast<QGroupBox*>(w))
            Collect(w, "caption", 0, g->title(), out);
        if (auto* t = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                Collect(w, "tab", i, t->tabText(i), out);
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                Collect(w, "item", i, c->itemText(i), out);
        if (auto* v = qobject_cast<QTreeWidget*>(w))
            for (int i = 0; i < v->columnCount(); ++i)
                Collect(w, "column", i, v->headerItem()->text(i), out);
        if (auto* e = qobject_cast<QLineEdit*>(w))
            Collect(w, "placeholder", 0, e->placeholderText(), out);
        for (QAction* a : w->actions()) {
            Collect(a, "caption", 0, a->text(), out);
            Collect(a, "hint", 0, a->toolTip(), out);
        }
    }
    return out;
}

// The ranges are the CJK symbols and punctuation block, the CJK unified ideographs and the
// halfwidth and fullwidth forms, so full-width punctuation also counts as Chinese.
bool HasChinese(const QString& text) {
    static const QRegularExpression han(
        QStringLiteral("[\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    return text.contains(han);
}

// The same in both languages by nature: numbers, addresses, paths, the names
// of protocols, signals and modes as the modules' documents print them.
bool LanguageNeutral(const QString& text) {
    static const QRegularExpression noWords(QStringLiteral("^[0-9 .:/*%+-]*$"));
    static const QStringList names = {
        "Z1",    "Z2",       "Z3",    "UDP",     "TCP",    "Client", "Server", "Mode", "HTTPD", "Httpd",
        "None",  "Hardware", "RS485", "RS422",   "NONE",   "ODD",    "EVEN",   "MARK", "SPACE", "ModbusTCP",
        "Index", "Reset",    "Link",  "RFC2217", "Reload", "Hex",    "GET",    "POST"};
    // Numbers and addresses; paths of ports and folders.
    if (noWords.match(text).hasMatch() || text.startsWith(QLatin1Char('/')))
        return true;
    // Every space-separated word must be a listed name: "TCP Client" passes and "TCP Port" fails.
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!names.contains(word))
            return false;
    }
    return true;
}

// The window's test buttons lie below the area their parent shows.
bool BelowItsParent(QWidget* w) {
    // Compares the widget's top edge, in parent coordinates, with the parent's height; a top
    // exactly at the height already counts as below.
    return w->geometry().top() >= w->parentWidget()->height();
}

// Takes a snapshot of every window in Chinese and then in English and compares them key by key.
// Each English text must have a Chinese counterpart under the same key, must contain no Chinese,
// and may match the Chinese text only when it is language-neutral.
TEST_F(WindowTexts, EveryShownTextFollowsTheLanguage) {
    // Texts that are names, not words: the program's own name, the language
    // names (each in its own language), ports and paths, the hidden columns.
    const QStringList names = {ProgramName(),
                               QString::fromUtf8("简体中文"),
                               "English",
                               "Flag",
                               "IpIndex",
                               "*.bin",
                               about->findChild<QLabel*>("lbl_version")->text()};
    // Parts nobody sees; each is checked to stay hidden.
    const std::vector<std::pair<const char*, std::function<bool()>>> unseen = {
        {"rzpgcntrl_Param",
         [&] { return !win->findChild<QTabWidget*>("rzpgcntrl_Param")->tabBar()->isVisible(); }},
        {"mniReadTheParam", [&] { return !win->findChild<QAction*>("mniReadTheParam")->isVisible(); }},
        {"cbbHeartTp", [&] { return win->findChild<QWidget*>("cbbHeartTp")->isHidden(); }},
        {"cbbRegSnd", [&] { return win->findChild<QWidget*>("cbbRegSnd")->isHidden(); }},
        {"btn1", [&] { return BelowItsParent(win->findChild<QWidget*>("btn1")); }},
        {"btn2", [&] { return BelowItsParent(win->findChild<QWidget*>("btn2")); }},
        {"btn3", [&] { return BelowItsParent(win->findChild<QWidget*>("btn3")); }},
    };
    // Matches " name/" inside a key, so only the object named right after the class name is
    // skipped; "btn1" does not match "btn10", because of the slash.
    auto isUnseen = [&](const QString& where) {
        for (const auto& [name, hidden] : unseen)
            if (where.contains(QStringLiteral(" %1/").arg(QLatin1String(name))))
                return true;
        return false;
    };
    // Checking that each skipped part really is hidden keeps the skip list from covering a
    // visible, untranslated text.
    for (const auto& [name, hidden] : unseen)
        EXPECT_TRUE(hidden()) << name << " shows after all";

    // The file chooser builds its parts on first use.
    upgrade->findChild<QWidget*>("dlgOpen1")->ensurePolished();
    Choose(true);
    std::vector<Texts> chinese;
    for (QWidget* w : Windows())
        chinese.push_back(ShownTexts(w));
    Choose(false);
    for (size_t i = 0; i < chinese.size(); ++i) {
        const Texts english = ShownTexts(Windows()[i]);
        // A text that is empty in one language and not in the other changes the count, because
        // Collect drops empty texts.
        ASSERT_EQ(english.size(), chinese[i].size()) << "the same controls show text in both languages";
        for (const auto& [where, text] : english) {
            SCOPED_TRACE(where.toStdString() + " = " + text.toStdString());
            // This runs before the skips, so even hidden parts and names must never show a raw
            // key.
            EXPECT_FALSE(text.startsWith(QLatin1String("lang_"))) << "a key without a row";
            if (isUnseen(where) || names.contains(text))
                continue;
            EXPECT_FALSE(HasChinese(text)) << "Chinese in an English session";
            const auto other = chinese[i].find(where);
            ASSERT_NE(other, chinese[i].end());
            // An identical text in both languages passes only if it is language-neutral.
            if (other->second == text) {
                EXPECT_TRUE(LanguageNeutral(text)) << "the same text in both languages";
            }
        }
    }
}

// Closes the next modal box after handing it to look; bounded so nothing hangs.
void OnNextModal(const std::function<void(QWidget*)>& look) {
    // Must be called before the call that opens the box, because that box's exec blocks; the timer
    // then fires inside the box's own event loop. It polls every 10 ms for up to 300 tries, about
    // three seconds, then reports a failure. The timer has no parent and deletes itself on either
    // outcome.
    auto* timer = new QTimer;
    int tries = 0;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [=]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && (qobject_cast<QMessageBox*>(modal) || qobject_cast<QInputDialog*>(modal))) {
            // look runs while the box is still open, and rejecting it returns the caller from
            // exec.
            look(modal);
            qobject_cast<QDialog*>(modal)->reject();
            timer->deleteLater();
            timer->stop();
        } else if (++tries > 300) {
            ADD_FAILURE() << "no box came up";
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// The texts of a box's buttons, sorted.
QStringList ButtonTexts(QWidget* box) {
    // The texts are sorted so that comparisons do not depend on the order in which the style lays
    // out the buttons.
    QStringList texts;
    for (QAbstractButton* b : box->findChild<QDialogButtonBox*>()->buttons())
        texts << b->text();
    texts.sort();
    return texts;
}

QStringList Sorted(QStringList texts) {
    texts.sort();
    return texts;
}

TEST_F(WindowTexts, MessageAndInputBoxesSpeakTheSessionLanguage) {
    struct Row {
        bool chinese;
        const char* ok;
        const char* cancel;
        const char* yes;
        const char* no;
    };
    // Expected standard button texts for each language, compared in sorted order.
    const Row rows[] = {
        {true, "确定", "取消", "是", "否"},
        {false, "OK", "Cancel", "Yes", "No"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.chinese ? "Chinese" : "English");
        Choose(r.chinese);
        const QString ok = QString::fromUtf8(r.ok);
        const QString cancel = QString::fromUtf8(r.cancel);

        // The window's own box: the LAN port is taken.
        QStringList shown;
        QString boxText;
        OnNextModal([&](QWidget* box) {
            shown = ButtonTexts(box);
            boxText = qobject_cast<QMessageBox*>(box)->text();
        });
        // By the time ShowStatus returns, the timer has already closed its box and filled in shown
        // and boxText.
        win->ShowStatus(StatusPortInUse, QString());
        EXPECT_EQ(shown, QStringList{ok});
        // The box text is the status number immediately followed by the translated hint, with no
        // separator.
        EXPECT_EQ(boxText, QString::number(StatusPortInUse) + LangText("lang_Hint_UDPPortInUse"));

        // The custom baud rate is asked for in an input box.
        QString title;
        QString label;
        OnNextModal([&](QWidget* box) {
            shown = ButtonTexts(box);
            title = box->windowTitle();
            label = qobject_cast<QInputDialog*>(box)->labelText();
        });
        // Emits the user's choice of item 1 directly; the handler is expected to ask for the rate
        // in an input box with OK and Cancel.
        emit win->findChild<QComboBox*>("cbbSoftBitRate")->activated(1);
        EXPECT_EQ(shown, Sorted({ok, cancel}));
        EXPECT_EQ(title, LangText("lang_InputBdTitle"));
        EXPECT_EQ(label, LangText("lang_PlsInputBd"));

        // Every standard button a box of ours may carry.
        QMessageBox box(QMessageBox::Question, "t", "x",
                        QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
        // This box is never shown; its standard buttons get the toolkit's texts for the language
        // in effect.
        EXPECT_EQ(ButtonTexts(&box), Sorted({ok, cancel, QString::fromUtf8(r.yes), QString::fromUtf8(r.no)}));
    }
}

// The widest a caption may need: its longest line.
int TextWidth(const QFontMetrics& fm, const QString& text) {
    // A multi-line caption needs only the width of its longest line: for "Port\nLocal port", the
    // width of "Local port".
    int width = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        width = std::max(width, fm.horizontalAdvance(line));
    return width;
}

// Captions of the shown page that do not fit their controls ("name: needs/has")
// or reach past the page's side.
QStringList CutCaptions(QWidget* page) {
    // Only widgets shown within the page count. Labels compare their text width with their
    // contents rectangle, and check boxes compare their size hint with their width. Wrapping
    // labels and check boxes, and all other widgets, keep needs at 0 and are never reported. A
    // fitting control is still reported when its right edge, mapped into the page, passes the
    // page's width.
    QStringList cut;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page))
            continue;
        int needs = 0;
        int has = 0;
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap() && !l->text().isEmpty()) {
            needs = TextWidth(l->fontMetrics(), l->text());
            has = l->contentsRect().width();
        } else if (auto* c = qobject_cast<QCheckBox*>(w); c && !c->property("wordWrap").toBool()) {
            needs = c->sizeHint().width();
            has = c->width();
        }
        // A report reads like "lbl_x: 120/96", meaning 120 pixels needed and 96 available.
        if (needs > has)
            cut << QStringLiteral("%1: %2/%3").arg(w->objectName()).arg(needs).arg(has);
        else if (needs > 0 && w->mapTo(page, QPoint(w->width(), 0)).x() > page->width())
            cut << QStringLiteral("%1: off the side").arg(w->objectName());
    }
    return cut;
}

// For each panel, the Chinese widths are recorded first, then the language goes to English and
// back to Chinese. After each switch, the difference between the window's width and the tab
// widget's width must stay what it was in Chinese, so the window grows and shrinks by exactly as
// much as the page.
TEST_F(WindowTexts, ALanguageSwitchRefitsTheOpenPage) {
    auto* param = win->findChild<QTabWidget*>("rzpgcntrl_Param");
    auto* scroll = win->findChild<QScrollArea*>("ScrollBox1");
    for (const int state : {PanelZ1, PanelZ2, PanelZ3}) {
        SCOPED_TRACE(state);
        Choose(true);
        win->ShowPanel(state);
        QApplication::processEvents();
        const int chineseWidth = param->width();
        const int chineseWindow = win->width();
        for (const bool chinese : {false, true}) {
            SCOPED_TRACE(chinese ? "back to Chinese" : "to English");
            Choose(chinese);
            QWidget* page = param->currentWidget();
            EXPECT_EQ(CutCaptions(page), QStringList());
            // Only the Z2 panel is checked for a sideways scroll bar in the scroll box.
            if (state == PanelZ2) {
                EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "nothing hides to the side";
            }
            // The window grows and shrinks with the page.
            EXPECT_EQ(win->width() - param->width(), chineseWindow - chineseWidth);
        }
        EXPECT_EQ(param->width(), chineseWidth) << "back in Chinese, the page takes its Chinese width";
    }
}

TEST_F(WindowTexts, TheDeviceListShowsEveryTitleWhole) {
    QTreeWidget& list = win->DeviceList();
    QHeaderView* header = list.header();
    // Doubled, so that the title has the header margin on both sides.
    const int margin = 2 * list.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (const bool chinese : {true, false}) {
        SCOPED_TRACE(chinese ? "Chinese" : "English");
        Choose(chinese);
        QApplication::processEvents();
        // The list keeps the same width in both languages, so the columns must fit inside it.
        EXPECT_EQ(list.width(), 385);
        // Checks the columns before ColFlag; ColFlag and the columns after it are not checked.
        for (int c = 0; c < TDeviceList::ColFlag; ++c) {
            const QString title = list.headerItem()->text(c);
            SCOPED_TRACE(title.toStdString());
            EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(title) + margin);
            // Whole within the list, with no sideways scrolling.
            EXPECT_GE(header->sectionViewportPosition(c), 0);
            EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c), list.viewport()->width());
        }
        // The MAC column must be wide enough for a string shaped like a shown MAC: six
        // two-character groups separated by spaces.
        EXPECT_GE(header->sectionSize(TDeviceList::ColMac),
                  list.fontMetrics().horizontalAdvance(QStringLiteral("DD DD DD DD DD DD")));
    }
}

} // namespace
