#include "LogPane.h"

#include "LogFindBar.h"
#include "NetnsLab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

namespace {

bool WaitWritten(TLogPane& pane) {
    return WaitUntil([&] { return pane.PendingLineCount() == 0; }, 10000);
}

TEST(TLogPane, AppendsLinesInOrderEachInItsColour) {
    TLogPane pane;
    const QColor windowText = pane.palette().color(QPalette::Text);
    struct Row {
        QString text;
        std::optional<QColor> color;
    };
    const Row rows[] = {
        {"Read", QColor(0, 128, 0)},
        {" UsrName or Password Error!", QColor(255, 0, 0)},
        {"", std::nullopt},
        {"[ Length : 4 ]", QColor(0, 0, 255)},
        {"FF 01 01 02 ", std::nullopt},
        {"", QColor(128, 0, 0)},
        {QString::fromUtf8("\xE4\xB8\xB2\xE5\x8F\xA3\xE5\xB7\xB2\xE5\x85\xB3\xE9\x97\xAD"),
         QColor(0, 128, 0)},
    };
    for (const Row& r : rows) {
        if (r.color)
            pane.AppendLine(r.text, *r.color);
        else
            pane.AppendLine(r.text);
    }
    ASSERT_TRUE(WaitWritten(pane));
    ASSERT_EQ(pane.LineCount(), static_cast<int>(std::size(rows)));
    for (int i = 0; i < pane.LineCount(); ++i) {
        SCOPED_TRACE(i);
        const Row& r = rows[i];
        EXPECT_EQ(pane.LineText(i), r.text);
        EXPECT_EQ(pane.LineColor(i), r.color.value_or(windowText));
    }
}

TEST(TLogPane, HexEntryLinesTakeTheirColours) {
    TLogPane pane;
    pane.AppendLines(LanHexEntry(THexDirection::Sent, QByteArray("\xFF\x01\x01\x02", 4), "192.168.1.20", 4000,
                                 "255.255.255.255", 1500));
    pane.Flush();
    ASSERT_EQ(pane.LineCount(), 4);
    EXPECT_EQ(pane.LineText(0), QString());
    EXPECT_EQ(pane.LineText(3), QStringLiteral("FF 01 01 02 "));
    EXPECT_EQ(pane.LineColor(1), QColor(0, 0, 255));
    EXPECT_EQ(pane.LineColor(2), QColor(0, 0, 255));
    EXPECT_EQ(pane.LineColor(3), pane.palette().color(QPalette::Text));
}

TEST(TLogPane, ClearEmptiesThePaneAndDropsPendingLines) {
    TLogPane pane;
    pane.AppendLine("written", Qt::red);
    pane.Flush();
    pane.AppendLine("still pending", Qt::red);
    pane.Clear();
    EXPECT_EQ(pane.LineCount(), 0);
    EXPECT_EQ(pane.PendingLineCount(), 0);
    EXPECT_TRUE(pane.toPlainText().isEmpty());

    // The next line is the first line again, not after an empty one.
    pane.AppendLine("", Qt::blue);
    pane.AppendLine("after", Qt::darkGreen);
    ASSERT_TRUE(WaitWritten(pane));
    ASSERT_EQ(pane.LineCount(), 2);
    EXPECT_EQ(pane.LineText(0), QString());
    EXPECT_EQ(pane.LineColor(0), QColor(Qt::blue));
    EXPECT_EQ(pane.LineText(1), QStringLiteral("after"));
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("\nafter"));
}

// The line at the top of the view.
QString TopLine(TLogPane& pane) {
    return pane.cursorForPosition(QPoint(2, 2)).block().text();
}

void AppendNumbered(TLogPane& pane, int from, int count) {
    for (int i = from; i < from + count; ++i)
        pane.AppendLine(QStringLiteral("line %1").arg(i), QColor(0, 0, 255));
}

// The pane follows its end while the view is there; scrolled up, the lines
// being read stay in view as new ones come and the oldest go; back at the end
// it follows again. A pane told not to follow never moves by itself.
TEST(TLogPane, FollowsItsEndUntilTheUserScrollsUp) {
    TLogPane pane(nullptr, {700, 1000000});
    pane.resize(385, 194);
    pane.show();
    QScrollBar* bar = pane.verticalScrollBar();
    AppendNumbered(pane, 0, 300);
    ASSERT_TRUE(WaitWritten(pane));
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(pane.FollowsEnd());

    // As the user pages up the scroll bar.
    for (int i = 0; i < 3; ++i)
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    ASSERT_LT(bar->value(), bar->maximum());
    EXPECT_FALSE(pane.FollowsEnd());
    const QString reading = TopLine(pane);
    int next = 300;
    // In batches, then beyond the limit, so the oldest lines give way above the ones being read.
    for (const int count : {50, 50, 400}) {
        AppendNumbered(pane, next, count);
        next += count;
        ASSERT_TRUE(WaitWritten(pane));
        EXPECT_EQ(TopLine(pane).toStdString(), reading.toStdString());
        EXPECT_LT(bar->value(), bar->maximum());
    }
    ASSERT_EQ(pane.LineCount(), 700);

    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_TRUE(pane.FollowsEnd());
    AppendNumbered(pane, next, 100);
    ASSERT_TRUE(WaitWritten(pane));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(pane.LineText(pane.LineCount() - 1), QStringLiteral("line %1").arg(next + 99));

    // Emptied while scrolled up (a new search), the pane follows again.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    pane.Clear();
    AppendNumbered(pane, 0, 300);
    ASSERT_TRUE(WaitWritten(pane));
    EXPECT_EQ(bar->value(), bar->maximum());

    TLogPane still;
    still.SetScrollToEndOnAppend(false);
    still.resize(385, 194);
    still.show();
    AppendNumbered(still, 0, 300);
    ASSERT_TRUE(WaitWritten(still));
    ASSERT_GT(still.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(still.verticalScrollBar()->value(), 0);
}

// Ctrl+F opens the find bar of the pane that has the focus; Enter and F3 go
// to the next match, Shift with them to the previous one, round the ends;
// Escape closes the bar and gives the pane its focus back.
TEST(TLogPane, CtrlFFindsTextInTheFocusedPane) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* log = new TLogPane(&window);
    auto* hex = new TLogPane(&window);
    row->addWidget(log);
    row->addWidget(hex);
    window.resize(800, 200);
    for (int i = 0; i < 200; ++i) {
        const QString text = i == 10    ? QStringLiteral("Read [ Mac : 02 5A 43 00 00 01 ]")
                             : i == 120 ? QStringLiteral("read again")
                             : i == 190 ? QStringLiteral("READ OK")
                                        : QStringLiteral("line %1").arg(i);
        log->AppendLine(text, QColor(0, 128, 0));
        hex->AppendLine(QStringLiteral("FF 01 01 02"));
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto focused = [] { return QApplication::focusWidget(); };

    hex->setFocus();
    QTest::keyClick(hex, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(hex->FindBar().isVisible());
    EXPECT_FALSE(log->FindBar().isVisible());
    EXPECT_EQ(focused(), hex->FindBar().Edit());
    QTest::keyClick(hex->FindBar().Edit(), Qt::Key_Escape);
    EXPECT_FALSE(hex->FindBar().isVisible());
    EXPECT_EQ(focused(), hex);

    log->setFocus();
    QTest::keyClick(log, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(log->FindBar().isVisible());
    QLineEdit* edit = log->FindBar().Edit();
    ASSERT_EQ(focused(), edit);
    QTest::keyClicks(edit, QStringLiteral("read"));
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int line;
    } steps[] = {{Qt::Key_Return, {}, 10},
                 {Qt::Key_Return, {}, 120},
                 {Qt::Key_F3, {}, 190},
                 {Qt::Key_F3, {}, 10},
                 {Qt::Key_F3, Qt::ShiftModifier, 190},
                 {Qt::Key_Return, Qt::ShiftModifier, 120}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        QTest::keyClick(edit, step.key, step.modifiers);
        EXPECT_EQ(log->textCursor().block().blockNumber(), step.line);
        EXPECT_EQ(log->textCursor().selectedText().toLower(), QStringLiteral("read"));
        EXPECT_FALSE(log->FindBar().NotFoundShown());
        // A match far above the end stops the pane from following it.
        if (step.line == 10) {
            EXPECT_FALSE(log->FollowsEnd());
        }
    }

    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("zzz"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(log->FindBar().NotFoundShown());
    EXPECT_EQ(log->textCursor().block().blockNumber(), 120);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_FALSE(log->FindBar().NotFoundShown());

    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(log->FindBar().isVisible());
    EXPECT_EQ(focused(), log);

    // A selection within a line is what the bar looks for next.
    QTextCursor mac(log->document()->findBlockByNumber(10));
    mac.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 13);
    mac.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 5);
    log->setTextCursor(mac);
    QTest::keyClick(log, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("02 5A"));
}

TEST(TLogPane, KeepsEveryLineOfALongStream) {
    TLogPane pane;
    pane.SetScrollToEndOnAppend(true);
    pane.resize(385, 194);
    pane.show();
    constexpr int Bursts = 40;
    constexpr int PerBurst = 500;
    // One large burst with no event-loop turn before it: it spans several batches.
    constexpr int Large = 30000;
    int n = 0;
    for (int b = 0; b < Bursts; ++b) {
        for (int i = 0; i < PerBurst; ++i, ++n)
            pane.AppendLine(QStringLiteral("line %1").arg(n), n % 2 ? QColor(0, 0, 255) : QColor(0, 128, 0));
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < Large; ++i, ++n)
        pane.AppendLine(QStringLiteral("line %1").arg(n), n % 2 ? QColor(0, 0, 255) : QColor(0, 128, 0));
    ASSERT_TRUE(WaitUntil([&] { return pane.PendingLineCount() == 0; }, 60000));

    ASSERT_EQ(pane.LineCount(), n);
    int i = 0;
    for (QTextBlock b = pane.document()->begin(); b.isValid() && i < n; b = b.next(), ++i) {
        if (b.text() != QStringLiteral("line %1").arg(i)) {
            ADD_FAILURE() << "line " << i << " reads " << b.text().toStdString();
            break;
        }
    }
    EXPECT_EQ(i, n);
    EXPECT_EQ(pane.LineColor(n - 1), QColor(0, 0, 255));
    EXPECT_EQ(pane.LineColor(n - 2), QColor(0, 128, 0));
    EXPECT_EQ(pane.verticalScrollBar()->value(), pane.verticalScrollBar()->maximum());
}

// The pane keeps the newest lines that fit both of its limits, in order and in
// their colours, whether the lines come one per event-loop turn or in a flood.
TEST(TLogPane, KeepsTheNewestLinesWithinItsLimits) {
    constexpr int Lines = 5000;
    struct Row {
        const char* what;
        TLogLimits limits;
        int floodFrom; // lines before it are written every 250; from it on they come with no turn between
    };
    const Row rows[] = {
        {"lines bind, steady", {300, 1000000}, Lines},
        {"lines bind, flood", {300, 1000000}, 0},
        {"lines bind, a flood after a steady stream", {300, 1000000}, Lines - 400},
        {"characters bind, steady", {100000, 20000}, Lines},
        {"characters bind, flood", {100000, 20000}, 0},
        {"characters bind, a flood after a steady stream", {100000, 20000}, Lines - 150},
    };
    // Lengths vary from empty to long, as a hex stream's do; every fifth line is empty.
    auto text = [](int i) {
        return i % 5 == 0 ? QString()
                          : QStringLiteral("%1:").arg(i) + QString((i * 37) % 400, QLatin1Char('x'));
    };
    auto color = [](int i) { return i % 3 == 0 ? QColor(0, 0, 255) : QColor(0, 128, 0); };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TLogPane pane(nullptr, r.limits);
        pane.SetScrollToEndOnAppend(true);
        pane.resize(385, 194);
        pane.show();
        int mostShown = 0;
        for (int i = 0; i < Lines; ++i) {
            pane.AppendLine(text(i), color(i));
            if (i < r.floodFrom && i % 250 == 249) {
                ASSERT_TRUE(WaitWritten(pane));
                mostShown = std::max(mostShown, pane.LineCount());
            }
        }
        ASSERT_TRUE(WaitWritten(pane));
        EXPECT_LE(mostShown, r.limits.Lines);

        // The newest lines that fit, counted back from the last.
        int first = Lines;
        qint64 chars = 0;
        while (first > 0 && Lines - first < r.limits.Lines &&
               chars + text(first - 1).size() <= r.limits.Chars)
            chars += text(--first).size();
        ASSERT_EQ(pane.LineCount(), Lines - first);
        qint64 shownChars = 0;
        for (int line = 0; line < pane.LineCount(); ++line) {
            const int i = first + line;
            shownChars += pane.LineText(line).size();
            if (pane.LineText(line) != text(i) || pane.LineColor(line) != color(i)) {
                ADD_FAILURE() << "line " << line << " should be appended line " << i;
                break;
            }
        }
        EXPECT_LE(shownChars, r.limits.Chars);
        EXPECT_EQ(pane.verticalScrollBar()->value(), pane.verticalScrollBar()->maximum());

        // Emptied, the pane counts from nothing again.
        pane.Clear();
        pane.AppendLine(QStringLiteral("after"), Qt::red);
        pane.Flush();
        ASSERT_EQ(pane.LineCount(), 1);
        EXPECT_EQ(pane.LineText(0), QStringLiteral("after"));
    }
}

// When waiting lines must give way, every older line goes with them: the pane
// never shows an old line with a gap after it.
TEST(TLogPane, ALineThatGivesWayTakesTheOlderOnesWithIt) {
    TLogPane pane(nullptr, {100, 100});
    pane.AppendLine(QString(10, QLatin1Char('a')), Qt::blue);
    pane.Flush();
    pane.AppendLine(QString(60, QLatin1Char('b')), Qt::blue);
    pane.AppendLine(QString(50, QLatin1Char('c')), Qt::red);
    pane.Flush();
    ASSERT_EQ(pane.LineCount(), 1);
    EXPECT_EQ(pane.LineText(0), QString(50, QLatin1Char('c')));
    EXPECT_EQ(pane.LineColor(0), QColor(Qt::red));
}

// A line longer than the character limit is still shown, alone.
TEST(TLogPane, KeepsTheNewestLineEvenWhenItAloneIsTooLong) {
    TLogPane pane(nullptr, {10, 100});
    pane.AppendLine(QStringLiteral("short"), Qt::blue);
    pane.Flush();
    const QString longLine(500, QLatin1Char('F'));
    pane.AppendLine(longLine, Qt::red);
    pane.Flush();
    ASSERT_EQ(pane.LineCount(), 1);
    EXPECT_EQ(pane.LineText(0), longLine);
    EXPECT_EQ(pane.LineColor(0), QColor(Qt::red));
}

} // namespace
