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
constexpr qint64 BatchBudgetMs = 15;
constexpr std::size_t LinesPerClockCheck = 64;

} // namespace

TLogPane::TLogPane(QWidget* parent) : QPlainTextEdit(parent) {
    // An undo history of an ever-growing log would only cost memory.
    document()->setUndoRedoEnabled(false);
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, &TLogPane::WriteBatch);
}

void TLogPane::AppendLine(const QString& text, const QColor& color) {
    pending_.push_back({text, color});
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
    clear();
    document()->setUndoRedoEnabled(false);
    hasLines_ = false;
}

void TLogPane::Flush() {
    // Every batch writes at least one line, so this ends.
    while (PendingLineCount() > 0)
        WriteBatch();
}

void TLogPane::WriteBatch() {
    if (pending_.empty())
        return;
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
        pending_.pop_front();
        if (n % LinesPerClockCheck == 0 && clock.elapsed() >= BatchBudgetMs)
            break;
    }
    cursor.endEditBlock();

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
