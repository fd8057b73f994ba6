// A log pane: lines are only appended, each in one colour, without time stamps.
// Appends are collected and written in batches a few milliseconds apart, so a
// fast stream of lines never freezes the window. The pane keeps the newest
// lines within its limits, so a flood of datagrams cannot exhaust memory.
// It follows its last line while the view is at the end; scrolled up, it
// stays on the lines the user reads. Ctrl+F opens a find bar below the lines.
#pragma once

#include "HexLog.h"

#include <QColor>
#include <QPlainTextEdit>
#include <QString>
#include <QTextCharFormat>
#include <QTimer>

#include <deque>
#include <vector>

// What a pane keeps at most: the newest lines that fit both limits.
struct TLogLimits {
    int Lines;
    qint64 Chars;
};
// The hex stream: some 35 000 search replies, a search answered by a thousand
// modules thirty-five times over. The characters bound the long datagrams' lines,
// and with them the time the document takes to compact the text it keeps.
constexpr TLogLimits HexStreamLimits{200000, 6000000};
// The operation log: a line or two per operation.
constexpr TLogLimits OpLogLimits{20000, 1000000};

class TLogFindBar;

class TLogPane : public QPlainTextEdit {
public:
    explicit TLogPane(QWidget* parent = nullptr, TLogLimits limits = HexStreamLimits);

    // Appends text as a new last line in the given colour; an empty text is an empty line.
    void AppendLine(const QString& text, const QColor& color);
    // The same in the pane's own text colour.
    void AppendLine(const QString& text);
    // Appends the lines of one hex-stream entry.
    void AppendLines(const std::vector<THexLine>& lines);
    // Empties the pane, including lines not yet written.
    void Clear();

    // Writes every pending line now instead of with the next batch.
    void Flush();
    int PendingLineCount() const { return static_cast<int>(pending_.size()); }

    TLogLimits Limits() const { return limits_; }
    // Takes effect with the next line; at least one line is always kept.
    void SetLimits(TLogLimits limits) { limits_ = limits; }

    // When set (the default), the pane keeps its last line in view while the
    // view is at the end, and leaves it alone while the user has scrolled up.
    bool ScrollToEndOnAppend() const { return scrollToEnd_; }
    void SetScrollToEndOnAppend(bool on) { scrollToEnd_ = on; }
    // True while the view is at the end, so new lines scroll into view.
    bool FollowsEnd() const;

    // The find bar: Ctrl+F shows it; Find selects the next (or previous) match
    // after the selection or the cursor, wrapping around, and says when there is none.
    TLogFindBar& FindBar() const { return *findBar_; }
    void ShowFindBar();
    void HideFindBar();
    bool Find(const QString& text, bool forward);

    // What the pane shows (pending lines not included).
    int LineCount() const;
    QString LineText(int line) const;
    QColor LineColor(int line) const;

private:
    struct TPendingLine {
        QString text;
        QColor color;
    };

    void WriteBatch();
    // Drops the oldest waiting lines beyond the limits: they would not stay in the pane.
    void DropOverflow();
    void ClearShown();
    // Removes the oldest shown lines beyond the limits.
    void Trim();
    void KeepEndInView();
    void PlaceFindBar();
    void FindFromBar(bool forward);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TLogLimits limits_;
    std::deque<TPendingLine> pending_;
    qint64 pendingChars_ = 0;
    // The length of every shown line, oldest first, and their sum.
    std::deque<int> shownLengths_;
    qint64 shownChars_ = 0;
    // Waiting lines were dropped: the shown ones go before the next batch.
    bool discardShown_ = false;
    QTimer flushTimer_;
    bool hasLines_ = false;
    QColor lastColor_;
    QTextCharFormat lastFormat_;
    bool scrollToEnd_ = true;
    bool following_ = true;
    TLogFindBar* findBar_ = nullptr;
};
