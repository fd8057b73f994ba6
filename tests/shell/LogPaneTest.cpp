#include "LogPane.h"

#include "NetnsLab.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollBar>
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

TEST(TLogPane, OnlyTheHexStreamFollowsItsEnd) {
    for (const bool follow : {true, false}) {
        SCOPED_TRACE(follow ? "hex stream" : "operation log");
        TLogPane pane;
        pane.SetScrollToEndOnAppend(follow);
        pane.resize(385, 194);
        pane.show();
        for (int batch = 0; batch < 3; ++batch) {
            for (int i = 0; i < 200; ++i)
                pane.AppendLine(QStringLiteral("line %1").arg(i), QColor(0, 0, 255));
            ASSERT_TRUE(WaitWritten(pane));
            QScrollBar* bar = pane.verticalScrollBar();
            ASSERT_GT(bar->maximum(), 0);
            if (follow)
                EXPECT_EQ(bar->value(), bar->maximum());
            else
                EXPECT_EQ(bar->value(), 0);
        }
    }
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

} // namespace
