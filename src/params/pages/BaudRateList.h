// The baud-rate lists of the window: item 0 holds a custom rate, item 1 is
// the entry that asks for one.
#pragma once

#include <QString>

#include <functional>

class QComboBox;
class QWidget;

constexpr int BaudItemCustomRate = 0;
constexpr int BaudItemAsk = 1;

// Asks for a rate; returns the answer, or the default text after Cancel.
using TBaudRatePrompt = std::function<QString(QWidget* parent, const QString& defaultText)>;

// The modal input box in the current language.
QString AskBaudRate(QWidget* parent, const QString& defaultText);

// Selects the first item showing rateText; when none does, item 0 becomes
// rateText and is selected.
void SelectBaudRate(QComboBox* list, const QString& rateText);

// An integer answer becomes item 0 (plain decimal) and is selected; anything
// else selects "9600".
void ApplyCustomBaudRate(QComboBox* list, const QString& answer);

// The user picked item of list: item 1 asks for a custom rate, others keep the pick.
void cbb_BaudRateClick(QComboBox* list, int item, const TBaudRatePrompt& prompt);
