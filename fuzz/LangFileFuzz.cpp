// The language file reader on arbitrary content, behind the built-in rows,
// and the lookups the windows make: by key, and by a text in either language.
#include "FuzzInput.h"

#include "AppLang.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TLangList builtIn = [] {
        TLangList l;
        FillBuiltInTable(l);
        return l;
    }();
    TLangList list = builtIn;
    list.ReadLangData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    qsizetype seen = 0;
    for (const bool chinese : {false, true}) {
        list.IsChinese = chinese;
        for (const char* key : {"lang_Hint_ACK", "lang_btn_Search", "LANG_HINT_ACK", " ACK.", ""})
            seen += list.GetText(QString::fromLatin1(key)).size();
        const int rows = std::min(list.FileRowCount(), 8);
        for (int i = 0; i < rows; ++i) {
            const LangRow row = list.FileRow(i);
            seen += list.GetText(row.Name).size() + list.GetText(row.Chinese).size() +
                    list.GetText(row.English).size();
        }
    }
    return seen < 0;
}
