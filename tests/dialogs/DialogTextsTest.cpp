// The three dialogs carry every control the text applier looks for, start with
// the Chinese captions of the table, and switch to English with the applier.
#include "AboutDialog.h"
#include "AppLang.h"
#include "ApplyTexts.h"
#include "PswdDialog.h"
#include "UpgradeDialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMap>

#include <functional>
#include <memory>

namespace {

// The caption of every label, button and group box, and the window title, by objectName.
QMap<QString, QString> Captions(QWidget* window) {
    // Later controls sharing an object name overwrite earlier ones; the window title sits under
    // the empty key.
    QMap<QString, QString> captions;
    captions.insert(QString(), window->windowTitle());
    for (QLabel* label : window->findChildren<QLabel*>())
        captions.insert(label->objectName(), label->text());
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        captions.insert(button->objectName(), button->text());
    for (QGroupBox* group : window->findChildren<QGroupBox*>())
        captions.insert(group->objectName(), group->title());
    return captions;
}

// One dialog under test: how to build it, the rules its applier follows, the applier itself, and
// the English window title expected after applying.
struct Dialog {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
    const std::vector<TextRule>& (*rules)();
    void (*apply)(QWidget*);
    const char* englishTitle;
};

// The About dialog is given the test executable's own path as its program path.
const Dialog Dialogs[] = {
    {"about", [] { return std::make_unique<TFrm_About>(QCoreApplication::applicationFilePath()); },
     AboutTextRules, ApplyAboutTexts, "About"},
    {"credentials", [] { return std::make_unique<TFrm_Pswd>(); }, PswdTextRules, ApplyPswdTexts,
     "User config"},
    {"upgrade", [] { return std::make_unique<Tfrm_Upgrade>(); }, UpgradeTextRules, ApplyUpgradeTexts,
     "Firmware upgrade"},
};

class DialogTextsTest : public ::testing::Test {
protected:
    // Each test gets a fresh built-in language table in the global LangList, released again in
    // TearDown.
    void SetUp() override {
        LangList = std::make_unique<TLangList>();
        FillBuiltInTable(*LangList);
    }
    void TearDown() override { LangList.reset(); }
};

TEST_F(DialogTextsTest, EveryControlTheApplierNamesExists) {
    for (const Dialog& d : Dialogs) {
        SCOPED_TRACE(d.name);
        const std::unique_ptr<QWidget> window = d.make();
        // MissingTargets lists the rule targets the window lacks; an empty list means every target
        // exists.
        EXPECT_EQ(MissingTargets(window.get(), d.rules()), QStringList());
    }
}

TEST_F(DialogTextsTest, DesignCaptionsAreTheChineseRowsAndEnglishReplacesThem) {
    for (const Dialog& d : Dialogs) {
        SCOPED_TRACE(d.name);
        const std::unique_ptr<QWidget> window = d.make();
        const QMap<QString, QString> design = Captions(window.get());

        // Applying Chinese must change no caption, which holds only if the designed captions equal
        // the table's Chinese rows.
        LangList->IsChinese = true;
        d.apply(window.get());
        EXPECT_EQ(Captions(window.get()), design);

        LangList->IsChinese = false;
        // Switching to English must at least replace the window title.
        d.apply(window.get());
        EXPECT_EQ(window->windowTitle(), QLatin1String(d.englishTitle));
    }
}

} // namespace
