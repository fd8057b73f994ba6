/*
 * Factory helpers that create named child controls, plus a validator that limits typing without
 * cutting a text that a fill set. Labels are greyed to silver through their palette, and a grid
 * filler places label/field pairs. ApplyWorkModeRules reads the work-mode list and enables or
 * greys the port controls that depend on it, so callers run it again whenever the mode changes.
 */
#include "PageWidgets.h"

#include "ParamLayout.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

namespace {

// Refuses a user edit that makes the text longer than max, unless the text
// shown was already that long; shortening an over-long text stays possible.
// Texts set by code are never refused: setText leaves the edit unmodified.
class TTypingLimit : public QValidator {
public:
    // The validator is a child of the edit and is deleted with it. shown_ follows every text
    // change, whether made by code or by the user, so validate can compare against the text as it
    // was before the edit.
    TTypingLimit(QLineEdit* edit, int max) : QValidator(edit), edit_(edit), max_(max), shown_(edit->text()) {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& t) { shown_ = t; });
    }

    State validate(QString& input, int& /*pos*/) const override {
        // Example with max 5 and a filled "201108": typing a seventh character is refused,
        // replacing one character keeps six and is accepted, and deleting down to five is
        // accepted.
        const bool fits = !edit_->isModified() || input.size() <= max_ || input.size() <= shown_.size();
        return fits ? Acceptable : Invalid;
    }

private:
    const QLineEdit* edit_;
    int max_;
    QString shown_;
};

} // namespace

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QLineEdit* NewEdit(QWidget* parent, const char* name, const QString& text, int maxTyped) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QString::fromLatin1(name));
    if (maxTyped >= 0)
        LimitTyping(e, maxTyped);
    return e;
}

QComboBox* NewList(QWidget* parent, const char* name, const QStringList& items, int selected) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    SelectItem(c, selected);
    return c;
}

QCheckBox* NewCheck(QWidget* parent, const char* name, const QString& text, bool checked) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setChecked(checked);
    return c;
}

QLabel* NewSpokenCaption(QWidget* control, const char* name, const QString& text) {
    QLabel* l = NewLabel(control->parentWidget(), name, text);
    l->setBuddy(control);
    l->hide();
    return l;
}

QString EditLabelName(const QString& editName) {
    return editName + QStringLiteral("_EditLabel");
}

void LimitTyping(QLineEdit* edit, int max) {
    edit->setValidator(new TTypingLimit(edit, max));
}

void SetLabelSilver(QLabel* label, bool silver) {
    // The application's palette for this label's class supplies the normal colour, so clearing
    // silver restores the themed colour rather than a fixed one.
    const QPalette app = QApplication::palette(label);
    QPalette p = label->palette();
    // All three groups are set so that a disabled or inactive window shows the same colour.
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, QPalette::WindowText, silver ? LabelSilver : app.color(g, QPalette::WindowText));
    label->setPalette(p);
}

bool IsLabelSilver(const QLabel* label) {
    // Only the Active group is compared; SetLabelSilver always sets all three groups together.
    return label->palette().color(QPalette::Active, QPalette::WindowText) == LabelSilver;
}

void SelectItem(QComboBox* list, int index) {
    // An index of -1 clears the selection in QComboBox.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

QString LabelCaption(const QLabel* label) {
    QString text = label->text();
    if (text.endsWith(LabelStar))
        text.chop(LabelStar.size());
    return text;
}

void TPairGrid::Add(QWidget* label, QWidget* field) {
    // A row of several controls has no focus of its own; its controls are named one by one.
    if (auto* caption = qobject_cast<QLabel*>(label);
        caption && !caption->buddy() && field->focusPolicy() != Qt::NoFocus)
        caption->setBuddy(field);
    // Each pair takes two grid columns. With two pairs per row, the third Add lands in row 1,
    // columns 0 and 1.
    grid_->addWidget(label, row_, 2 * col_);
    grid_->addWidget(field, row_, 2 * col_ + 1);
    if (++col_ == pairsPerRow_) {
        col_ = 0;
        ++row_;
    }
}

void TPairGrid::AddRow(QWidget* field) {
    // A half-filled row is closed first so the full-width field never overlaps pairs.
    if (col_ != 0) {
        col_ = 0;
        ++row_;
    }
    grid_->addWidget(field, row_++, 0, 1, 2 * pairsPerRow_);
}

int ApplyWorkModeRules(const TWorkModeControls& c) {
    const int mode = c.WorkMode->currentIndex();
    // Modbus applies to both TCP modes, the connection count and style only to the TCP server, and
    // the destination address is greyed for both servers.
    const bool modbus = mode == WorkModeTcpClient || mode == WorkModeTcpServer;
    const bool server = mode == WorkModeTcpServer;
    const bool noDestination = mode == WorkModeUdpServer || mode == WorkModeTcpServer;

    c.ModbusTCP->setEnabled(modbus);
    SetLabelSilver(c.ModbusLabel, !modbus);
    c.TCPSvrCount->setEnabled(server);
    c.TCPStyle->setEnabled(server);
    SetLabelSilver(c.TCPSvrCountLabel, !server);
    SetLabelSilver(c.TCPStyleLabel, !server);
    c.RemoteIP->setEnabled(!noDestination);
    SetLabelSilver(c.RemoteIPLabel, noDestination);
    // The mode is returned so the caller can act on the same index without reading the list again.
    return mode;
}
