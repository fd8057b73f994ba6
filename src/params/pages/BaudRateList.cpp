/*
 * Handles the two special items of a baud-rate list. Picking the ask item opens an input box or an
 * injected prompt. An integer answer becomes the custom item 0; any other answer makes the list
 * fall back to "9600". SelectBaudRate shows a decoded rate and reuses item 0 when no item matches.
 */
#include "BaudRateList.h"

#include "AppLang.h"
#include "Convert.h"

#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>

QString AskBaudRate(QWidget* parent, const QString& defaultText) {
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, LangText(QStringLiteral("lang_InputBdTitle")),
                                                 LangText(QStringLiteral("lang_PlsInputBd")),
                                                 QLineEdit::Normal, defaultText, &ok);
    return ok ? answer : defaultText;
}

void SelectBaudRate(QComboBox* list, const QString& rateText) {
    // findText matches the whole text and returns the first match.
    const int found = list->findText(rateText);
    if (found >= 0) {
        list->setCurrentIndex(found);
        return;
    }
    list->setItemText(BaudItemCustomRate, rateText);
    list->setCurrentIndex(BaudItemCustomRate);
}

void ApplyCustomBaudRate(QComboBox* list, const QString& answer) {
    const std::optional<int32_t> rate = DecimalNumber(answer);
    if (rate) {
        list->setItemText(BaudItemCustomRate, QString::number(*rate));
        list->setCurrentIndex(BaudItemCustomRate);
        return;
    }
    // If the list has no "9600" item, findText gives -1 and the list shows no item.
    list->setCurrentIndex(list->findText(QStringLiteral("9600")));
}

void cbb_BaudRateClick(QComboBox* list, int item, const TBaudRatePrompt& prompt) {
    if (item != BaudItemAsk)
        return;
    // Item 0's current text is the default, so Cancel re-applies the custom rate already there.
    const QString defaultText = list->itemText(BaudItemCustomRate);
    const QString answer = prompt ? prompt(list, defaultText) : AskBaudRate(list, defaultText);
    ApplyCustomBaudRate(list, answer);
}
