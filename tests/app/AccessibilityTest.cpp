// What a screen reader and a keyboard meet on the parameter pages: every edit,
// list and check box is named by its caption, in either language, and Tab
// walks each page from top to bottom and left to right.
#include "AppLang.h"
#include "MainWindow.h"
#include "Z2Pages.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

namespace {

// Holders a fill sets and nobody ever sees, so they need no caption.
const QStringList ShownNowhere = {"cbbHeartTp", "cbbRegSnd"};

// The caption label of a field, where the page's naming does not say it (lbl_X for edt_X and cbb_X).
const std::map<QString, QString> CaptionLabels = {
    {"edtDns", "lblDns"},
    {"LabeledEdit1", "LabeledEdit1_EditLabel"},
    {"LabeledEdit2", "LabeledEdit2_EditLabel"},
    {"LabeledEditShortTime", "LabeledEditShortTime_EditLabel"},
    {"RzRichEdit1", "lblHttpdHeader"},
    {"cbbGetPost", "lblGetPost"},
    {"RzComboBox1", "RzLabel1"},
    {"edtHeartTm", "lblHeartTm"},
    {"edtHeartDt", "lblHeartDt"},
    {"RzComboBox2", "RzLabel2"},
    {"edtRegDt", "lblRegTp"},
    {"edtDid", "lblDid"},
    {"edtCompass", "lblCompass"},
};

QString CaptionLabelName(const QString& field) {
    const auto it = CaptionLabels.find(field);
    if (it != CaptionLabels.end())
        return it->second;
    for (const char* prefix : {"edt_", "cbb_"})
        if (field.startsWith(QLatin1String(prefix)))
            return QStringLiteral("lbl_") + field.mid(4);
    return QString();
}

QString Spoken(const QString& text) {
    return QString(text).remove(QLatin1Char('&'));
}

QString NameOf(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
}

// The first label the accessibility bus relates to the control.
QString LabelOf(QWidget* w) {
    const auto labels = QAccessible::queryAccessibleInterface(w)->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
}

class Accessibility : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        win = std::make_unique<TFrm_Main>(dir.path());
        win->show();
        pages = {win->findChild<QWidget*>("rztbsht_Z1"), win->findChild<QWidget*>("rztbsht_Z3"),
                 win->findChild<QWidget*>("rztbsht_Z3Net")};
        for (QWidget* p : pages)
            ASSERT_NE(p, nullptr);
    }

    void Choose(bool chinese) {
        win->mni_MenuClick(win->findChild<QAction*>(chinese ? "mni_Cn" : "mni_En"));
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    std::unique_ptr<TFrm_Main> win;
    std::vector<QWidget*> pages;
};

TEST_F(Accessibility, EveryFieldIsNamedByItsCaptionInBothLanguages) {
    for (const bool chinese : {true, false}) {
        SCOPED_TRACE(chinese ? "Chinese" : "English");
        Choose(chinese);
        for (QWidget* page : pages) {
            SCOPED_TRACE(page->objectName().toStdString());
            int fields = 0;
            for (QWidget* w : page->findChildren<QWidget*>()) {
                const bool box = qobject_cast<QCheckBox*>(w);
                const bool list = qobject_cast<QComboBox*>(w);
                if ((!box && !list && !qobject_cast<QLineEdit*>(w) && !qobject_cast<QPlainTextEdit*>(w)) ||
                    qobject_cast<QComboBox*>(w->parentWidget()) || ShownNowhere.contains(w->objectName()))
                    continue;
                ++fields;
                SCOPED_TRACE(w->objectName().toStdString());
                if (box) {
                    EXPECT_EQ(NameOf(w).toStdString(),
                              Spoken(static_cast<QCheckBox*>(w)->text()).toStdString());
                    continue;
                }
                const auto* label = page->findChild<QLabel*>(CaptionLabelName(w->objectName()));
                ASSERT_NE(label, nullptr)
                    << "no caption label " << CaptionLabelName(w->objectName()).toStdString();
                const QString caption = Spoken(label->text());
                ASSERT_FALSE(caption.isEmpty());
                EXPECT_EQ(LabelOf(w).toStdString(), caption.toStdString());
                // On this platform a list's own name is the item it shows; its caption reaches
                // a screen reader as the label it is related to, checked above.
                if (!list) {
                    EXPECT_EQ(NameOf(w).toStdString(), caption.toStdString());
                }
            }
            EXPECT_GT(fields, 10);
        }
    }
    // The three lists under one parity/data/stop caption each say which they are.
    for (const char* suffix : {"", "0", "0Z3"}) {
        SCOPED_TRACE(suffix);
        const QStringList spoken = {LabelOf(win->findChild<QWidget*>(QStringLiteral("cbb_P") + suffix)),
                                    LabelOf(win->findChild<QWidget*>(QStringLiteral("cbb_D") + suffix)),
                                    LabelOf(win->findChild<QWidget*>(QStringLiteral("cbb_S") + suffix))};
        EXPECT_EQ(spoken.join('|').toStdString(), "Parity|Data bits|Stop bits");
    }
    // The old fault: every field spoke its group's title.
    EXPECT_EQ(NameOf(win->findChild<QWidget*>("edt_StaticIP")).toStdString(), "Static IP \u2605");
}

// Where a widget sits for the reading order: the scrolled fields first, by
// their place in what scrolls, then what lies outside the scroll box.
struct Place {
    int section;
    QPoint center;
};

Place PlaceOf(QWidget* page, QWidget* w) {
    auto* area = page->findChild<QScrollArea*>("ScrollBox1");
    if (area && area->widget()->isAncestorOf(w))
        return {0, w->mapTo(area->widget(), w->rect().center())};
    return {1, w->mapTo(page, w->rect().center())};
}

// b comes after a in reading order: a later row, or the same row further right.
bool Follows(const Place& a, const Place& b) {
    constexpr int SameRow = 8;
    if (a.section != b.section)
        return b.section > a.section;
    if (std::abs(b.center.y() - a.center.y()) <= SameRow)
        return b.center.x() > a.center.x();
    return b.center.y() > a.center.y();
}

bool TabStop(QWidget* page, QWidget* w) {
    return page->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
           !w->focusProxy();
}

TEST_F(Accessibility, TabWalksEachPageTopToBottomLeftToRight) {
    Choose(false);
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    auto* z2 = win->findChild<TZ2Pages*>();
    const struct {
        const char* name;
        int panel;
        std::function<void()> arrange;
    } states[] = {
        {"Z1", PanelZ1, [] {}},
        {"Z2 as it starts", PanelZ2, [] {}},
        {"Z2 with every group", PanelZ2,
         [&] {
             win->findChild<QComboBox*>("cbb_WorkMode0")->setCurrentIndex(4);
             win->findChild<QComboBox*>("RzComboBox1")->setCurrentIndex(2);
             win->findChild<QComboBox*>("RzComboBox2")->setCurrentIndex(2);
         }},
        {"Z2 with cloud registration", PanelZ2,
         [&] { win->findChild<QComboBox*>("RzComboBox2")->setCurrentIndex(3); }},
        {"Z3", PanelZ3, [] {}},
    };
    ASSERT_NE(z2, nullptr);
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        win->ShowPanel(state.panel);
        state.arrange();
        QApplication::processEvents();
        QWidget* page = pages[std::size_t(state.panel - 1)];

        QList<QWidget*> stops;
        for (QWidget* w : page->findChildren<QWidget*>())
            if (TabStop(page, w))
                stops << w;
        ASSERT_GT(stops.size(), 5);
        // The first stop of the page in the focus chain.
        QWidget* first = page->nextInFocusChain();
        while (first != page && !TabStop(page, first))
            first = first->nextInFocusChain();
        ASSERT_NE(first, page);
        first->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == first; }, 2000));

        QList<QWidget*> walked{first};
        for (int i = 0; i < 200; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (!now || !page->isAncestorOf(now) || now == first)
                break;
            walked << now;
        }
        QStringList names;
        for (QWidget* w : walked)
            names << w->objectName();
        EXPECT_EQ(walked.size(), stops.size()) << names.join(' ').toStdString();
        for (QWidget* w : stops)
            EXPECT_EQ(walked.count(w), 1)
                << w->objectName().toStdString() << " in " << names.join(' ').toStdString();
        for (int i = 1; i < walked.size(); ++i)
            EXPECT_TRUE(Follows(PlaceOf(page, walked[i - 1]), PlaceOf(page, walked[i])))
                << walked[i - 1]->objectName().toStdString() << " then "
                << walked[i]->objectName().toStdString();
    }
}

} // namespace
