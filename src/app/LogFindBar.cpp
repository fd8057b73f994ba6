/*
 * Builds the find bar's row of widgets and turns its clicks and keys into calls of the two
 * callbacks the pane fills in. The next and previous buttons and Enter call OnFind with a
 * direction, the close button and Escape call OnClose, and editing the text hides the not-found
 * label. Each callback is tested before the call, so a bar whose callbacks are still empty does
 * nothing.
 */
#include "LogFindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

// Tool buttons keep to their texts, so the bar leaves the search text its room.
QToolButton* NewButton(QWidget* parent, const char* name, const QString& text) {
    // Parented to the bar, so the bar's QObject tree owns and deletes the button.
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    return b;
}

} // namespace

TLogFindBar::TLogFindBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pnl_Find"));
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(4);
    lbl_Find = new QLabel(QStringLiteral("查找："), this);
    lbl_Find->setObjectName(QStringLiteral("lbl_Find"));
    edt_Find = new QLineEdit(this);
    edt_Find->setObjectName(QStringLiteral("edt_Find"));
    lbl_Find->setBuddy(edt_Find);
    btn_FindPrev = NewButton(this, "btn_FindPrev", QStringLiteral("上一个"));
    btn_FindNext = NewButton(this, "btn_FindNext", QStringLiteral("下一个"));
    lbl_FindNotFound = new QLabel(QStringLiteral("未找到"), this);
    lbl_FindNotFound->setObjectName(QStringLiteral("lbl_FindNotFound"));
    QPalette red = lbl_FindNotFound->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    lbl_FindNotFound->setPalette(red);
    // Hidden at the start; SetNotFound shows it after a failed search.
    lbl_FindNotFound->hide();
    btn_FindClose = NewButton(this, "btn_FindClose", QStringLiteral("关闭"));
    row->addWidget(lbl_Find);
    // Stretch 1: the edit takes whatever width the buttons and labels leave.
    row->addWidget(edt_Find, 1);
    row->addWidget(btn_FindPrev);
    row->addWidget(btn_FindNext);
    row->addWidget(lbl_FindNotFound);
    row->addWidget(btn_FindClose);

    // The filter sees the edit's key presses before the edit does, so Enter and Escape are taken
    // here.
    edt_Find->installEventFilter(this);
    // textEdited comes from typing only, not from setText, so a text the pane puts in keeps a
    // shown not-found label.
    connect(edt_Find, &QLineEdit::textEdited, this, [this] { SetNotFound(false); });
    connect(btn_FindNext, &QToolButton::clicked, this, [this] {
        if (OnFind)
            OnFind(true);
    });
    connect(btn_FindPrev, &QToolButton::clicked, this, [this] {
        if (OnFind)
            OnFind(false);
    });
    connect(btn_FindClose, &QToolButton::clicked, this, [this] {
        if (OnClose)
            OnClose();
    });
}

QString TLogFindBar::Text() const {
    return edt_Find->text();
}

void TLogFindBar::SetNotFound(bool notFound) {
    lbl_FindNotFound->setVisible(notFound);
}

bool TLogFindBar::NotFoundShown() const {
    // isHidden rather than isVisible, so the answer holds while the bar itself is hidden.
    return !lbl_FindNotFound->isHidden();
}

bool TLogFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edt_Find && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (OnFind)
                OnFind(!(key->modifiers() & Qt::ShiftModifier));
            // Returning true consumes the key, so the edit never receives it.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            if (OnClose)
                OnClose();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
