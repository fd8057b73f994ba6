#include "AppLang.h"

#include <QDir>

std::unique_ptr<TLangList> LangList;

const char* const LangFileName = "Lang.txt";

void CreateLangList(const QString& programDir) {
    LangList = std::make_unique<TLangList>();
    FillBuiltInTable(*LangList);
    LangList->LoadLangFile(QDir(programDir).filePath(QLatin1String(LangFileName)));
}

QString LangText(const QString& key) {
    if (!LangList)
        return key;
    return LangList->GetText(key);
}

void FreeLangList() {
    LangList.reset();
}
