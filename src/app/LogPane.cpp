#include "LogPane.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Lines that come one per event-loop turn (a datagram each) are gathered for
// this long, so the pane is not re-laid out and repainted for every few lines.
constexpr int GatherMs = 10;
// One batch keeps the event loop for at most about this long; the rest of a
// large backlog follows on the next turns, after input and painting.
constexpr qint64 BatchBudgetMs = 8;
constexpr std::size_t LinesPerClockCheck = 64;

} // namespace

TLogPane::TLogPane(QWidget* parent, TLogLimits limits) : QPlainTextEdit(parent), limits_(limits) {
    // An undo history of an ever-growing log would only cost memory.
    document()->setUndoRedoEnabled(false);
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, &TLogPane::WriteBatch);
}

void TLogPane::AppendLine(const QString& text, const QColor& color) {
    pending_.push_back({text, color});
    pendingChars_ += text.size();
    DropOverflow();
    if (!flushTimer_.isActive())
        flushTimer_.start(GatherMs);
}

void TLogPane::AppendLine(const QString& text) {
    AppendLine(text, palette().color(QPalette::Text));
}

void TLogPane::AppendLines(const std::vector<THexLine>& lines) {
    for (const THexLine& line : lines) {
        if (line.color)
            AppendLine(line.text, *line.color);
        else
            AppendLine(line.text);
    }
}

void TLogPane::Clear() {
    flushTimer_.stop();
    pending_.clear();
    pendingChars_ = 0;
    ClearShown();
}

void TLogPane::ClearShown() {
    clear();
    document()->setUndoRedoEnabled(false);
    hasLines_ = false;
    shownLengths_.clear();
    shownChars_ = 0;
    discardShown_ = false;
}

void TLogPane::DropOverflow() {
    while (pending_.size() > 1 &&
           (pending_.size() > std::size_t(limits_.Lines) || pendingChars_ > limits_.Chars)) {
        pendingChars_ -= pending_.front().text.size();
        pending_.pop_front();
        // What is shown is older than the line just dropped, so it cannot stay either.
        discardShown_ = true;
    }
}

void TLogPane::Trim() {
    int drop = 0;
    while (shownLengths_.size() - std::size_t(drop) > 1 &&
           (shownLengths_.size() - std::size_t(drop) > std::size_t(limits_.Lines) ||
            shownChars_ > limits_.Chars)) {
        shownChars_ -= shownLengths_[std::size_t(drop)];
        ++drop;
    }
    if (drop == 0)
        return;
    shownLengths_.erase(shownLengths_.begin(), shownLengths_.begin() + drop);
    // One removal by position: moving a cursor block by block would lay out every
    // line it passes. The document releases the removed text by itself.
    const QTextBlock newFirst = document()->findBlockByNumber(drop);
    const QTextCharFormat firstFormat = newFirst.charFormat();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(newFirst.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // The line that becomes the first keeps its colour, even when it is empty.
    cursor.setBlockCharFormat(firstFormat);
    cursor.endEditBlock();
}

void TLogPane::Flush() {
    // Every batch writes at least one line, so this ends.
    while (PendingLineCount() > 0)
        WriteBatch();
}

void TLogPane::WriteBatch() {
    if (pending_.empty())
        return;
    if (discardShown_)
        ClearShown();
    QElapsedTimer clock;
    clock.start();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (std::size_t n = 1; !pending_.empty(); ++n) {
        const TPendingLine& line = pending_.front();
        if (line.color != lastColor_ || !lastFormat_.hasProperty(QTextFormat::ForegroundBrush)) {
            lastColor_ = line.color;
            lastFormat_ = QTextCharFormat();
            lastFormat_.setForeground(line.color);
        }
        if (!hasLines_ && document()->isEmpty()) {
            cursor.setBlockCharFormat(lastFormat_);
        } else {
            cursor.insertBlock(QTextBlockFormat(), lastFormat_);
        }
        hasLines_ = true;
        cursor.insertText(line.text, lastFormat_);
        shownLengths_.push_back(int(line.text.size()));
        shownChars_ += line.text.size();
        pendingChars_ -= line.text.size();
        pending_.pop_front();
        if (n % LinesPerClockCheck == 0 && clock.elapsed() >= BatchBudgetMs)
            break;
    }
    cursor.endEditBlock();
    Trim();

    if (!pending_.empty())
        flushTimer_.start(0);
    if (scrollToEnd_) {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

int TLogPane::LineCount() const {
    return !hasLines_ && document()->isEmpty() ? 0 : document()->blockCount();
}

QString TLogPane::LineText(int line) const {
    return document()->findBlockByNumber(line).text();
}

QColor TLogPane::LineColor(int line) const {
    const QTextBlock block = document()->findBlockByNumber(line);
    // An empty line has no text fragment; its colour is the block's own.
    const QTextBlock::iterator it = block.begin();
    const QTextCharFormat format = it.atEnd() ? block.charFormat() : it.fragment().charFormat();
    return format.foreground().color();
}
