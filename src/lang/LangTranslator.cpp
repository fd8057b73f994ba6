/*
 * Answers the toolkit's translation requests from the program's language table. A fixed table maps
 * each pair of asking class and source text to a language key. translate looks the pair up and
 * returns LangText for that key. An empty answer leaves the text to the toolkit's other
 * translators or to its own source text. ToolkitTextKeys lists every key the table can answer
 * with.
 */
#include "LangTranslator.h"

#include "AppLang.h"

#include <QCoreApplication>
#include <QThread>

#include <cstring>

namespace {

// One table row: the class that asks, its untranslated text including any & accelerator mark, and
// the language key to answer with. All three are string literals.
struct ToolkitText {
    const char* context;
    const char* source;
    const char* key;
};

// The toolkit's source texts as it asks for them, by the class that asks.
// clang-format off
const ToolkitText ToolkitTexts[] = {
    {"QPlatformTheme", "OK", "lang_Btn_OK"},
    {"QPlatformTheme", "Cancel", "lang_Btn_Cancel"},
    {"QPlatformTheme", "&Yes", "lang_Btn_Yes"},
    {"QPlatformTheme", "&No", "lang_Btn_No"},
    {"QPlatformTheme", "Open", "lang_Btn_Open"},
    {"QLineEdit", "&Undo", "lang_Edit_Undo"},
    {"QLineEdit", "&Redo", "lang_Edit_Redo"},
    {"QLineEdit", "Cu&t", "lang_Edit_Cut"},
    {"QLineEdit", "&Copy", "lang_Edit_Copy"},
    {"QLineEdit", "&Paste", "lang_Edit_Paste"},
    {"QLineEdit", "Delete", "lang_Edit_Delete"},
    {"QLineEdit", "Select All", "lang_Edit_SelectAll"},
    {"QWidgetTextControl", "&Undo", "lang_Edit_Undo"},
    {"QWidgetTextControl", "&Redo", "lang_Edit_Redo"},
    {"QWidgetTextControl", "Cu&t", "lang_Edit_Cut"},
    {"QWidgetTextControl", "&Copy", "lang_Edit_Copy"},
    {"QWidgetTextControl", "&Paste", "lang_Edit_Paste"},
    {"QWidgetTextControl", "Delete", "lang_Edit_Delete"},
    {"QWidgetTextControl", "Select All", "lang_Edit_SelectAll"},
    {"QFileDialog", "Open", "lang_FileDlg_Title"},
    {"QFileDialog", "&Open", "lang_Btn_Open"},
    {"QFileDialog", "Look in:", "lang_FileDlg_LookIn"},
    {"QFileDialog", "File &name:", "lang_FileDlg_FileName"},
    {"QFileDialog", "Files of type:", "lang_FileDlg_FileType"},
    {"QFileDialog", "Back", "lang_FileDlg_Back"},
    {"QFileDialog", "Forward", "lang_FileDlg_Forward"},
    {"QFileDialog", "Parent Directory", "lang_FileDlg_Parent"},
    {"QFileDialog", "Create New Folder", "lang_FileDlg_CreateFolder"},
    {"QFileDialog", "List View", "lang_FileDlg_ListView"},
    {"QFileDialog", "Detail View", "lang_FileDlg_DetailView"},
    {"QFileDialog", "Show ", "lang_FileDlg_Show"},
    {"QFileDialog", "&Rename", "lang_FileDlg_Rename"},
    {"QFileDialog", "&Delete", "lang_FileDlg_Delete"},
    {"QFileDialog", "Show &hidden files", "lang_FileDlg_ShowHidden"},
    {"QFileDialog", "&New Folder", "lang_FileDlg_NewFolder"},
    {"QFileSystemModel", "Computer", "lang_FileDlg_Computer"},
    {"QFileSystemModel", "Name", "lang_FileDlg_Name"},
    {"QFileSystemModel", "Size", "lang_FileDlg_Size"},
    {"QFileSystemModel", "Type", "lang_FileDlg_Type"},
    {"QFileSystemModel", "Date Modified", "lang_FileDlg_Modified"},
};
// clang-format on

const char* ToolkitTextKey(const char* context, const char* sourceText) {
    if (!context || !sourceText)
        return nullptr;
    // Linear search in table order that compares both strings exactly and case-sensitively, so
    // "&Open" and "Open" in QFileDialog reach different keys. The first matching row wins.
    for (const ToolkitText& t : ToolkitTexts) {
        if (std::strcmp(t.context, context) == 0 && std::strcmp(t.source, sourceText) == 0)
            return t.key;
    }
    return nullptr;
}

} // namespace

// Keys come out in table order with repeats, e.g. lang_Edit_Undo twice, once for QLineEdit and
// once for QWidgetTextControl.
std::vector<const char*> ToolkitTextKeys() {
    std::vector<const char*> keys;
    for (const ToolkitText& t : ToolkitTexts)
        keys.push_back(t.key);
    return keys;
}

// Disambiguation and plural count are ignored, so one text answers every variant of a source text.
QString TLangTranslator::translate(const char* context, const char* sourceText, const char*, int) const {
    // The file chooser asks from its own threads too; the table belongs to the user-interface thread.
    const QCoreApplication* app = QCoreApplication::instance();
    // Before the application object exists, on any other thread, or while LangList tests false,
    // the empty answer lets the toolkit fall back to its own text.
    if (!app || QThread::currentThread() != app->thread() || !LangList)
        return QString();
    const char* key = ToolkitTextKey(context, sourceText);
    // A pair missing from the table also yields an empty text; LangText receives the key as a
    // Latin-1 string.
    return key ? LangText(QLatin1String(key)) : QString();
}
