// The bilingual text table: built-in rows, overridden by the rows of the
// language file in the settings folder. Every text is found by its key, or by
// its text in either language, and comes back in the current language.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

struct LangRow {
    QString Name;
    QString Chinese;
    QString English;
};

class TLangList {
public:
    // Current language: true Chinese, false English.
    bool IsChinese = false;

    void AddBuiltIn(const QString& name, const QString& chinese, const QString& english);

    // The text for key in the current language; key itself when no row holds it.
    // Names are searched first, then Chinese texts, then English texts; file rows
    // before built-in rows; letter case is ignored; the first match wins.
    QString GetText(const QString& key) const;

    // Writes the file when none exists at path, then reads it. False when the
    // missing file could not be written (why in error); the built-in rows answer then.
    bool LoadLangFile(const QString& path, QString* error = nullptr);
    // Creates or replaces the file with the header and every built-in row.
    // False when the file cannot be written (why in error); nothing is left half-written.
    bool WriteLangFile(const QString& path, QString* error = nullptr) const;
    // Appends the rows of the file; an empty path or an unreadable file adds nothing.
    void ReadLangFile(const QString& path);
    // Appends the rows of a language file's content (GBK text).
    void ReadLangData(const QByteArray& content);

    // True when the native name of the system locale's language contains "中文".
    static bool IsSystemChinese();
    static bool IsChineseLocale(const QLocale& locale);

    int FileRowCount() const { return static_cast<int>(FileNames.size()); }
    int BuiltInRowCount() const { return static_cast<int>(BuiltInNames.size()); }
    LangRow FileRow(int i) const { return {FileNames[i], FileChinese[i], FileEnglish[i]}; }
    LangRow BuiltInRow(int i) const { return {BuiltInNames[i], BuiltInChinese[i], BuiltInEnglish[i]}; }

private:
    QStringList FileNames;
    QStringList FileChinese;
    QStringList FileEnglish;
    QStringList BuiltInNames;
    QStringList BuiltInChinese;
    QStringList BuiltInEnglish;
};

// One line of the language file split into name, Chinese and English, with
// every "///" in the two texts turned into a line feed.
LangRow SplitLangLine(const QString& line);
