#include "LogPane.h"

#include "LogFindBar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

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
    // A log is read, not typed into: Tab moves on to the next control.
    setTabChangesFocus(true);
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, &TLogPane::WriteBatch);

    // Whoever moves the view, the user or a search, decides whether it follows
    // the end. A page step moves it without a value signal, so the state is
    // read once the step is done, and again before every batch.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { following_ = FollowsEnd(); });
    connect(bar, &QScrollBar::actionTriggered, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { following_ = FollowsEnd(); }, Qt::QueuedConnection);
    });
    // A resize or a show changes the range: a pane at its end stays there.
    connect(bar, &QScrollBar::rangeChanged, this, &TLogPane::KeepEndInView);

    findBar_ = new TLogFindBar(this);
    findBar_->hide();
    findBar_->OnFind = [this](bool forward) { FindFromBar(forward); };
    findBar_->OnClose = [this] { HideFindBar(); };
    const struct {
        QKeySequence keys;
        std::function<void()> act;
    } shortcuts[] = {{QKeySequence::Find, [this] { ShowFindBar(); }},
                     {QKeySequence(Qt::Key_F3), [this] { FindFromBar(true); }},
                     {QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FindFromBar(false); }}};
    for (const auto& s : shortcuts) {
        auto* shortcut = new QShortcut(s.keys, this);
        // In the pane or its find bar, and nowhere else.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, s.act);
    }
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
    following_ = true;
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
    const int removedLines = newFirst.firstLineNumber();
    const int shownLine = verticalScrollBar()->value();
    const bool keepView = !following_;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(newFirst.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // The line that becomes the first keeps its colour, even when it is empty.
    cursor.setBlockCharFormat(firstFormat);
    cursor.endEditBlock();
    // The lines the user reads stay where they are while older ones go.
    if (keepView)
        verticalScrollBar()->setValue(std::max(0, shownLine - removedLines));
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
    following_ = FollowsEnd();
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
    KeepEndInView();
}

bool TLogPane::FollowsEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void TLogPane::KeepEndInView() {
    if (!scrollToEnd_ || !following_)
        return;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TLogPane::ShowFindBar() {
    const QTextCursor cursor = textCursor();
    const QString selected = cursor.selectedText();
    // A selection within one line is what the user most likely looks for.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        findBar_->Edit()->setText(selected);
    if (findBar_->isHidden()) {
        findBar_->SetNotFound(false);
        findBar_->show();
        setViewportMargins(0, 0, 0, findBar_->sizeHint().height());
        PlaceFindBar();
    }
    findBar_->Edit()->setFocus(Qt::ShortcutFocusReason);
    findBar_->Edit()->selectAll();
}

void TLogPane::HideFindBar() {
    if (findBar_->isHidden())
        return;
    const bool hadFocus = findBar_->isAncestorOf(QApplication::focusWidget());
    findBar_->hide();
    setViewportMargins(0, 0, 0, 0);
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
}

void TLogPane::PlaceFindBar() {
    if (findBar_->isHidden())
        return;
    const QRect lines = viewport()->geometry();
    findBar_->setGeometry(lines.left(), lines.bottom() + 1, lines.width(), findBar_->sizeHint().height());
}

void TLogPane::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    PlaceFindBar();
}

void TLogPane::FindFromBar(bool forward) {
    if (findBar_->Text().isEmpty()) {
        ShowFindBar();
        return;
    }
    findBar_->SetNotFound(!Find(findBar_->Text(), forward));
}

bool TLogPane::Find(const QString& text, bool forward) {
    if (text.isEmpty())
        return false;
    Flush();
    const QTextDocument::FindFlags flags = forward ? QTextDocument::FindFlags() : QTextDocument::FindBackward;
    QTextCursor found = document()->find(text, textCursor(), flags);
    if (found.isNull()) {
        // Past the last match the search goes round to the other end.
        QTextCursor from(document());
        from.movePosition(forward ? QTextCursor::Start : QTextCursor::End);
        found = document()->find(text, from, flags);
    }
    if (found.isNull())
        return false;
    setTextCursor(found);
    ensureCursorVisible();
    return true;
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
