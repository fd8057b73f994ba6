/*
 * Keeps built-in rows added in code and rows read from the GBK language file in parallel columns,
 * and answers every lookup from file rows before built-in ones. A missing file is written from the
 * built-in rows with each line break turned into the three-slash mark. Reading splits the file
 * into lines and hands each line to SplitLangLine, which turns the mark back into line feeds.
 */
#include "LangList.h"

#include "Convert.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const char* const HeaderChinese =
    ";语言文件格式为: 名称|中文|英文，竖线分割，逗号与分号为注释，///为换行，空行自动忽略";
const char* const HeaderEnglish =
    ";Language file format: Name|Chinese|English，vertical is delimiter， comma or semicolon is "
    "Comments，///is newline，Empty lines automatically ignored";

const QLatin1String LineBreakMark("///");

int IndexOf(const QStringList& list, const QString& text) {
    // Case is ignored and the first match wins, so a duplicate key further down never answers.
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Index of the first of names, chinese, english holding text, searched in that order.
int FindRow(const QStringList& names, const QStringList& chinese, const QStringList& english,
            const QString& text) {
    int i = IndexOf(names, text);
    if (i < 0)
        i = IndexOf(chinese, text);
    if (i < 0)
        i = IndexOf(english, text);
    return i;
}

// Any line break would end the row early, so every one is written as the mark.
QString MarkLineBreaks(QString text) {
    // CRLF is replaced first, so it becomes one mark rather than two.
    text.replace(QLatin1String("\r\n"), LineBreakMark);
    text.replace(QLatin1Char('\n'), LineBreakMark);
    text.replace(QLatin1Char('\r'), LineBreakMark);
    return text;
}

} // namespace

void TLangList::AddBuiltIn(const QString& name, const QString& chinese, const QString& english) {
    BuiltInNames.append(name);
    BuiltInChinese.append(chinese);
    BuiltInEnglish.append(english);
}

// A match in any column returns that row's current-language text. All three columns of the file
// rows are searched before any built-in row is tried.
QString TLangList::GetText(const QString& key) const {
    int i = FindRow(FileNames, FileChinese, FileEnglish, key);
    if (i >= 0)
        return IsChinese ? FileChinese[i] : FileEnglish[i];
    i = FindRow(BuiltInNames, BuiltInChinese, BuiltInEnglish, key);
    if (i >= 0)
        return IsChinese ? BuiltInChinese[i] : BuiltInEnglish[i];
    return key;
}

bool TLangList::LoadLangFile(const QString& path, QString* error) {
    bool written = true;
    // An empty path skips both writing and reading and returns true. An existing file is read but
    // never rewritten, so built-in rows added to the code later do not appear in it.
    if (!path.isEmpty() && !QFileInfo::exists(path))
        written = WriteLangFile(path, error);
    ReadLangFile(path);
    return written;
}

bool TLangList::WriteLangFile(const QString& path, QString* error) const {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QString text;
    const QLatin1String eol("\r\n");
    text += QString::fromUtf8(HeaderChinese) + eol;
    text += QString::fromUtf8(HeaderEnglish) + eol;
    text += QLatin1Char(' ') + eol;
    for (int i = 0; i < BuiltInNames.size(); ++i) {
        text += BuiltInNames[i] + QLatin1Char('|') + MarkLineBreaks(BuiltInChinese[i]) + QLatin1Char('|') +
                MarkLineBreaks(BuiltInEnglish[i]) + eol;
    }
    // The whole text is encoded before the file is opened, so a text with no GBK form fails
    // without touching the file already at path.
    const std::optional<QByteArray> bytes = TextToGbk(text);
    if (!bytes)
        return fail(QStringLiteral("a built-in text has no GBK form"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // A full disk shows at the flush; QSaveFile's commit would not say so and leave an empty file.
    if (file.write(*bytes) != bytes->size() || !file.flush()) {
        const QString why = file.errorString();
        // Discards the temporary file, leaving any earlier file at path as it was.
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

void TLangList::ReadLangFile(const QString& path) {
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    ReadLangData(file.readAll());
}

void TLangList::ReadLangData(const QByteArray& content) {
    // LF and CR are never part of a GBK double-byte character, so the lines are
    // cut on the bytes; each line is decoded before its columns are split.
    for (QByteArray line : content.split('\n')) {
        // Every CR is removed, not only a trailing one.
        line.replace('\r', QByteArray());
        // Only a semicolon at the very start marks a skipped line. A line holding one space, like
        // the third header line, is kept and yields an all-empty row.
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        const LangRow row = SplitLangLine(GbkToText(line));
        FileNames.append(row.Name);
        FileChinese.append(row.Chinese);
        FileEnglish.append(row.English);
    }
}

LangRow SplitLangLine(const QString& line) {
    const QChar bar = QLatin1Char('|');
    const qsizetype first = line.indexOf(bar);
    // A line with no bar gives an all-empty row, which ReadLangData still appends.
    if (first < 0)
        return {};
    const qsizetype second = line.indexOf(bar, first + 1);
    // Chinese lies between the first two bars and English after the last one, so "k|a|b|c" gives
    // "a" and "c". With a single bar, Chinese stays empty: "k|x" gives English "x".
    const qsizetype last = line.lastIndexOf(bar);
    LangRow row;
    row.Name = line.left(first);
    if (second >= 0)
        row.Chinese = line.mid(first + 1, second - first - 1);
    row.English = line.mid(last + 1);
    row.Chinese.replace(LineBreakMark, QLatin1String("\n"));
    row.English.replace(LineBreakMark, QLatin1String("\n"));
    return row;
}

bool TLangList::IsSystemChinese() {
    return IsChineseLocale(QLocale::system());
}

bool TLangList::IsChineseLocale(const QLocale& locale) {
    // The language is judged by its own native name, whatever the locale's country.
    return locale.nativeLanguageName().contains(QString::fromUtf8("中文"));
}
