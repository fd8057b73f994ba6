// The program's single language table: created with the main window,
// read by everyone through LangText, destroyed when the main window closes.
#pragma once

#include "LangList.h"

#include <QString>

#include <memory>

extern std::unique_ptr<TLangList> LangList;

// Name of the language file in the program's directory.
extern const char* const LangFileName;

// Builds LangList from the built-in rows and the language file in programDir,
// writing the file first when it is missing.
void CreateLangList(const QString& programDir);

// Adds the built-in rows in their fixed order (the first 210, then those added
// since); a new language file lists them in this order.
void FillBuiltInTable(TLangList& list);

// The text for key in the current language; the key itself when no table exists or no row holds it.
QString LangText(const QString& key);

void FreeLangList();
