// A log pane: lines are only appended, each in one colour, without time stamps
// and without a size limit. Appends are collected and written in batches a few
// milliseconds apart, so a fast stream of lines never freezes the window.
#pragma once

#include "HexLog.h"

#include <QColor>
#include <QPlainTextEdit>
#include <QString>
#include <QTextCharFormat>
#include <QTimer>

#include <deque>
#include <vector>

class TLogPane : public QPlainTextEdit {
public:
    explicit TLogPane(QWidget* parent = nullptr);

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

    // When set, the pane scrolls to its last line after each batch (the hex stream).
    bool ScrollToEndOnAppend() const { return scrollToEnd_; }
    void SetScrollToEndOnAppend(bool on) { scrollToEnd_ = on; }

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

    std::deque<TPendingLine> pending_;
    QTimer flushTimer_;
    bool hasLines_ = false;
    QColor lastColor_;
    QTextCharFormat lastFormat_;
    bool scrollToEnd_ = false;
};
