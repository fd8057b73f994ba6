/*
 * Checks the baud-rate drop-down that the Z1, Z2 and Z3 pages share. Choosing the ask item calls
 * the injected prompt with item 0's text as the default. An answer that converts to a number is
 * stored in item 0, and the custom-rate item is selected. Any other answer leaves item 0 alone and
 * selects the page's 9600 item. Pages builds each page kind with a recording prompt and returns
 * its list. Further tests check that other picks never prompt, and that SelectBaudRate either
 * picks the first matching item or writes the rate into item 0.
 */
#include "BaudRateList.h"

#include "PageTestUtil.h"
#include "Z1Page.h"
#include "Z2Pages.h"
#include "Z3Page.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include <functional>
#include <memory>

namespace {

using pagetest::Child;
using pagetest::Q;

// One page with its baud-rate list, and the prompt it was given.
struct TBaudPage {
    // Owns the page, so the list pointer stays valid while the row runs.
    std::unique_ptr<QWidget> page;
    QComboBox* list;
    // Index of 9600 in this page's list; a rejected answer moves the selection here.
    int item9600;
};

// Records each call of the baud-rate prompt and always returns the fixed answer. Fn captures this,
// so the TPrompt must outlive the page it is handed to.
struct TPrompt {
    QString answer;
    QString shownDefault;
    int calls = 0;
    TBaudRatePrompt Fn() {
        return [this](QWidget*, const QString& defaultText) {
            ++calls;
            shownDefault = defaultText;
            return answer;
        };
    }
};

// Each factory builds one page kind, installs the prompt and finds the list by object name. The Z1
// list has 9600 at item 7, and the Z2 and Z3 lists have it at item 6.
std::vector<std::function<TBaudPage(TPrompt&)>> Pages() {
    return {
        [](TPrompt& p) {
            auto page = std::make_unique<TZ1Page>();
            page->SetBaudRatePrompt(p.Fn());
            QComboBox* list = Child<QComboBox>(*page, "cbb_BaudRate");
            return TBaudPage{std::move(page), list, 7};
        },
        [](TPrompt& p) {
            auto page = std::make_unique<TZ2Pages>();
            page->SetBaudRatePrompt(p.Fn());
            QComboBox* list = Child<QComboBox>(*page, "cbb_BaudRate0");
            return TBaudPage{std::move(page), list, 6};
        },
        [](TPrompt& p) {
            auto page = std::make_unique<TZ3Page>();
            page->SetBaudRatePrompt(p.Fn());
            QComboBox* list = Child<QComboBox>(*page, "cbb_BaudRate0Z3");
            return TBaudPage{std::move(page), list, 6};
        },
    };
}

// The user picks an item from the drop-down.
void Pick(QComboBox* list, int item) {
    list->setCurrentIndex(item);
    // setCurrentIndex does not emit activated, which Qt sends only for user interaction. The
    // signal is therefore emitted by hand to reach the page's handler.
    emit list->activated(item);
}

TEST(BaudRateList, CustomEntryAsksAndStoresTheRateInItemZero) {
    struct Row {
        const char* answer;
        bool custom; // item 0 takes the answer
        const char* item0;
    };
    const Row rows[] = {
        {"256000", true, "256000"}, // although "256000" is also a listed item
        {"007", true, "7"},         {"-5", true, "-5"},    {"0", true, "0"},
        {"abc", false, "115200"},   {"", false, "115200"}, {"99999999999", false, "115200"},
    };
    for (const auto& makePage : Pages()) {
        for (const Row& r : rows) {
            // A fresh prompt and page for each row, so calls counts this row's single pick and
            // item 0 starts from its design-time 115200.
            TPrompt prompt;
            prompt.answer = Q(r.answer);
            TBaudPage p = makePage(prompt);
            SCOPED_TRACE(testing::Message() << p.list->objectName().toStdString() << " answer " << r.answer);
            const int count = p.list->count();
            Pick(p.list, BaudItemAsk);
            EXPECT_EQ(prompt.calls, 1);
            EXPECT_EQ(prompt.shownDefault, "115200");
            // A leading zero is dropped ("007" becomes "7"), while "-5" and "0" are accepted as
            // they are. Text, an empty answer and a number too large to convert are all rejected,
            // and the list never grows in either case.
            EXPECT_EQ(p.list->currentIndex(), r.custom ? BaudItemCustomRate : p.item9600);
            EXPECT_EQ(p.list->itemText(0), Q(r.item0));
            EXPECT_EQ(p.list->count(), count);
        }
    }
}

// Picking an ordinary rate and then the custom-rate item selects each one without calling the
// prompt.
TEST(BaudRateList, OtherPicksKeepTheirRateWithoutAsking) {
    for (const auto& makePage : Pages()) {
        TPrompt prompt;
        TBaudPage p = makePage(prompt);
        SCOPED_TRACE(p.list->objectName().toStdString());
        Pick(p.list, 3);
        Pick(p.list, BaudItemCustomRate);
        EXPECT_EQ(prompt.calls, 0);
        EXPECT_EQ(p.list->currentIndex(), BaudItemCustomRate);
    }
}

// On Z2, an accepted 76800 is what GatherPortZ2 reports. The next ask offers 76800 as its default,
// and answering that same text keeps the custom item selected.
TEST(BaudRateList, TheCustomRateOffersItselfNextTimeAndReadsBack) {
    TPrompt prompt;
    TZ2Pages page;
    page.SetBaudRatePrompt(prompt.Fn());
    auto* list = Child<QComboBox>(page, "cbb_BaudRate0");
    prompt.answer = "76800";
    Pick(list, BaudItemAsk);
    EXPECT_EQ(page.GatherPortZ2().BaudRate, "76800");
    // Cancel answers the default, which is the stored rate.
    prompt.answer = "76800";
    Pick(list, BaudItemAsk);
    EXPECT_EQ(prompt.shownDefault, "76800");
    EXPECT_EQ(list->currentIndex(), BaudItemCustomRate);
}

// A bare list with "115200" at items 0 and 3. The first lookup stops at item 0. The unlisted 1200
// then overwrites item 0, so the next "115200" is found only at item 3.
TEST(BaudRateList, SelectBaudRateFindsTheFirstMatchOrReplacesItemZero) {
    QComboBox list;
    list.addItems({"115200", "Custom", "9600", "115200"});
    SelectBaudRate(&list, "115200");
    EXPECT_EQ(list.currentIndex(), 0);
    SelectBaudRate(&list, "1200");
    EXPECT_EQ(list.currentIndex(), 0);
    EXPECT_EQ(list.itemText(0), "1200");
    SelectBaudRate(&list, "115200");
    EXPECT_EQ(list.currentIndex(), 3);
}

} // namespace
