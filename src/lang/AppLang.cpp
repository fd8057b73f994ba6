/*
 * Holds the single global language table; LangText falls back to the key itself whenever no table
 * exists.
 */
#include "AppLang.h"

#include <QDir>
#include <QFileInfo>

std::unique_ptr<TLangList> LangList;

const char* const LangFileName = "Lang.txt";

bool CreateLangList(const QString& dir, const QString& dataDir, QString* writeError) {
    LangList = std::make_unique<TLangList>();
    FillBuiltInTable(*LangList);
    const QString own = QDir(dir).filePath(QLatin1String(LangFileName));
    // The packaged file is only read, never copied into dir, so this path returns true without
    // writing anything.
    if (!dataDir.isEmpty() && !QFileInfo::exists(own)) {
        const QString packaged = QDir(dataDir).filePath(QLatin1String(LangFileName));
        if (QFileInfo::exists(packaged)) {
            LangList->ReadLangFile(packaged);
            return true;
        }
    }
    return LangList->LoadLangFile(own, writeError);
}

QString LangText(const QString& key) {
    if (!LangList)
        return key;
    return LangList->GetText(key);
}

void FreeLangList() {
    LangList.reset();
}
