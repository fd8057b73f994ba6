// The program's single language table: created with the main window,
// read by everyone through LangText, destroyed when the main window closes.
#pragma once

#include "LangList.h"

#include <QString>

#include <memory>

extern std::unique_ptr<TLangList> LangList;

// Name of the language file in the settings folder.
extern const char* const LangFileName;

// Builds LangList from the built-in rows and the user's language file in dir.
// When dir holds none, a packaged one in dataDir is read instead; without
// that, the file is first written into dir. False when it had to be written
// and could not (why in writeError); the built-in rows answer then.
bool CreateLangList(const QString& dir, const QString& dataDir = QString(), QString* writeError = nullptr);

// Adds the built-in rows in their fixed order (the first 210, then those added
// since); a new language file lists them in this order.
void FillBuiltInTable(TLangList& list);

// The text for key in the current language; the key itself when no table exists or no row holds it.
QString LangText(const QString& key);

void FreeLangList();
