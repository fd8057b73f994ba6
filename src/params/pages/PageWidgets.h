// Building blocks shared by the parameter pages: named controls, greyed
// labels, typing limits and the work-mode rule of the port settings.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

// What a fill reports: the main window turns ReadOk into the green read line
// and Error into a red "Error"; Ignored shows nothing.
enum class TFillOutcome { Ignored, ReadOk, Error };

// Panel states the pages ask the main window for.
constexpr int PanelStateZ2 = 2;

// Greyed labels keep their text and take this colour.
inline const QColor LabelSilver{192, 192, 192};

// The text applier appends this to the captions of the address labels.
inline const QString LabelStar = QStringLiteral(" \u2605");

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text);
// maxTyped < 0: no limit.
QLineEdit* NewEdit(QWidget* parent, const char* name, const QString& text = {}, int maxTyped = -1);
QComboBox* NewList(QWidget* parent, const char* name, const QStringList& items, int selected);
QCheckBox* NewCheck(QWidget* parent, const char* name, const QString& text, bool checked = false);

// A caption nobody sees, for a list that shares its visible label with others
// (parity, data bits, stop bits): it names the list on the accessibility bus.
// Made beside the list, in the parent the list has at that moment.
QLabel* NewSpokenCaption(QWidget* control, const char* name, const QString& text);

// Object name of the caption label of a labelled edit (for the text applier).
QString EditLabelName(const QString& editName);

// The user can type at most max characters; a longer text put there by a fill
// stays whole, so a write sends back what the module reported.
void LimitTyping(QLineEdit* edit, int max);

// Silver, or the window-text colour of the application's palette.
void SetLabelSilver(QLabel* label, bool silver);
bool IsLabelSilver(const QLabel* label);

// Selects item index, or no item when index lies outside the list.
void SelectItem(QComboBox* list, int index);

// A label's caption without the star the text applier adds.
QString LabelCaption(const QLabel* label);

// Adds "label: field" in the next cell of a grid of label/field pairs, pairs per
// row; the label becomes the buddy of a field that takes the focus, so it names it.
class TPairGrid {
public:
    TPairGrid(QGridLayout* grid, int pairsPerRow) : grid_(grid), pairsPerRow_(pairsPerRow) {}
    void Add(QWidget* label, QWidget* field);
    // A field that takes a whole row (check boxes, wide edits).
    void AddRow(QWidget* field);

private:
    QGridLayout* grid_;
    int pairsPerRow_;
    int row_ = 0;
    int col_ = 0;
};

// The controls the work-mode rule acts on, for either page.
struct TWorkModeControls {
    QComboBox* WorkMode = nullptr;
    QComboBox* TCPStyle = nullptr;
    QLabel* RemoteIPLabel = nullptr;
    QLabel* ModbusLabel = nullptr;
    QLabel* TCPStyleLabel = nullptr;
    QLabel* TCPSvrCountLabel = nullptr;
    QLineEdit* RemoteIP = nullptr;
    QComboBox* TCPSvrCount = nullptr;
    QComboBox* ModbusTCP = nullptr;
};

// Modbus only for the TCP modes, connection count and style only for the TCP
// server, no destination for the servers. Returns the mode it applied.
int ApplyWorkModeRules(const TWorkModeControls& c);
