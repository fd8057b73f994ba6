// The language table's file format and lookup rules, on small tables of our own.
#include "LangList.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringEncoder>
#include <QTemporaryDir>

namespace {

using testbytes::Gbk;
using testbytes::ReadBytes;
using testbytes::WriteBytes;

using testbytes::PipeTrail;
using testbytes::U;

// Turns a QString into a std::string for gtest failure messages.
std::string Show(const QString& text) {
    return text.toStdString();
}

// Splits a single line without touching a file. "|" separates the columns, and "///" becomes LF
// only in the two text columns.
TEST(SplitLangLine, ColumnRules) {
    struct Row {
        const char* line;
        const char* name;
        const char* chinese;
        const char* english;
    };
    // For "lang_A|a////b|///", the "///" sequences are replaced from the left. "a////b" becomes
    // "a\n/b" and "///" becomes "\n". A leading comma is not dropped here.
    const Row rows[] = {
        {"lang_A|中文|English", "lang_A", "中文", "English"},
        {"lang_A| 前 | back ", "lang_A", " 前 ", " back "},
        // One "|": no Chinese, the English text is everything after it.
        {"lang_A|English", "lang_A", "", "English"},
        // Four columns: the second is Chinese, the last is English.
        {"lang_A|中|third|fourth", "lang_A", "中", "fourth"},
        {"lang_A||", "lang_A", "", ""},
        {"|中|en", "", "中", "en"},
        // No "|" at all: an empty row.
        {"no columns", "", "", ""},
        {" ", "", "", ""},
        {",lang_A|中|en", ",lang_A", "中", "en"},
        // "///" is a line break in the texts only.
        {"lang///A|一///二|one///two", "lang///A", "一\n二", "one\ntwo"},
        {"lang_A|a////b|///", "lang_A", "a\n/b", "\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        // The row is built from the decoded line, so these tests concern columns only, not
        // encoding.
        const LangRow row = SplitLangLine(U(r.line));
        EXPECT_EQ(row.Name, U(r.name));
        EXPECT_EQ(row.Chinese, U(r.chinese));
        EXPECT_EQ(row.English, U(r.english));
    }
}

// Each test gets its own temporary directory, with Lang.txt inside it as the file path.
class LangFile : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path() const { return dir.filePath(QStringLiteral("Lang.txt")); }

    QTemporaryDir dir;
};

TEST_F(LangFile, ReadsRowsAcrossLineEndsCommentsAndEmptyLines) {
    // The content mixes CR LF and bare LF line ends and includes empty lines and a line starting
    // with ';'. It also has a lone CR inside a row, a line starting with a space and ';', and a
    // last line with no line end.
    const QByteArray content = QByteArray(";comment|x|y\r\n") + "\r\n" + "lang_A|" + Gbk("甲") + "|A\r\n" +
                               "\n" + "lang_B|" + Gbk("乙") + "|B\n" + ",lang_C|c|C\r\n" +
                               "lang_D|d\rd|D\r\n" + " ;not a comment|e|E\n" + "lang_F|f|F";
    WriteBytes(Path(), content);

    TLangList list;
    list.ReadLangFile(Path());
    struct Row {
        const char* name;
        const char* chinese;
        const char* english;
    };
    // Only lines whose first character is ';' are skipped, and empty lines add no rows. A line
    // starting with a comma or with a space is kept as a row.
    const Row want[] = {
        {"lang_A", "甲", "A"},
        {"lang_B", "乙", "B"},
        {",lang_C", "c", "C"},
        // A CR that ends no line is dropped.
        {"lang_D", "dd", "D"},
        {" ;not a comment", "e", "E"},
        // The last line needs no line end.
        {"lang_F", "f", "F"},
    };
    // The six expected rows show that the two empty lines and the ";comment" line produced no
    // rows.
    ASSERT_EQ(list.FileRowCount(), static_cast<int>(std::size(want)));
    for (int i = 0; i < list.FileRowCount(); ++i) {
        SCOPED_TRACE(want[i].name);
        const LangRow row = list.FileRow(i);
        EXPECT_EQ(row.Name, U(want[i].name));
        EXPECT_EQ(row.Chinese, U(want[i].chinese));
        EXPECT_EQ(row.English, U(want[i].english));
    }
}

// Splitting the bytes of the line would cut this character at its second byte.
TEST_F(LangFile, KeepsADoubleByteCharacterWhoseSecondByteIsTheBar) {
    // The asserted bytes show that this character's second GBK byte is the bar, which the test
    // depends on.
    const QByteArray pipeTrail = Gbk(PipeTrail);
    ASSERT_EQ(pipeTrail, QByteArray("\x81\x7C"));
    // The character occurs at the start of the Chinese text and at the end of the English text. If
    // bytes were split before decoding, each occurrence would add a column.
    WriteBytes(Path(), QByteArray("lang_A|") + pipeTrail + Gbk("字|") + "Eng" + pipeTrail + "\r\n");

    TLangList list;
    list.ReadLangFile(Path());
    ASSERT_EQ(list.FileRowCount(), 1);
    EXPECT_EQ(list.FileRow(0).Name, QStringLiteral("lang_A"));
    EXPECT_EQ(list.FileRow(0).Chinese, U(PipeTrail) + U("字"));
    EXPECT_EQ(list.FileRow(0).English, QStringLiteral("Eng") + U(PipeTrail));
}

// Covers a CR LF pair, a bare LF, a bare CR and two empty texts. Each break becomes "///", and
// empty texts leave empty columns between the bars.
TEST_F(LangFile, WritesHeaderSpaceLineAndRowsWithMarkedLineBreaks) {
    TLangList list;
    list.AddBuiltIn(QStringLiteral("lang_A"), U("一\r\n二"), QStringLiteral(" one\r\ntwo "));
    list.AddBuiltIn(QStringLiteral("lang_B"), U(PipeTrail), QStringLiteral("a\nb\rc"));
    list.AddBuiltIn(QStringLiteral("lang_C"), QString(), QString());
    ASSERT_TRUE(list.WriteLangFile(Path()));

    // The header and the one-space line are fixed bytes. The double-byte character whose second
    // byte is the bar is written raw, and the reader copes with it as the previous test shows.
    const QByteArray want =
        Gbk(";语言文件格式为: 名称|中文|英文，竖线分割，逗号与分号为注释，///为换行，空行自动忽略\r\n"
            ";Language file format: Name|Chinese|English，vertical is delimiter， comma or semicolon is "
            "Comments，///is newline，Empty lines automatically ignored\r\n"
            " \r\n") +
        "lang_A|" + Gbk("一///二") + "| one///two \r\n" + "lang_B|\x81\x7C|a///b///c\r\n" + "lang_C||\r\n";
    EXPECT_EQ(ReadBytes(Path()), want);
}

// The old content is longer than the new, so a write that did not truncate would leave its tail
// behind.
TEST_F(LangFile, WriteReplacesAnExistingFile) {
    WriteBytes(Path(),
               QByteArray("old contents that are longer than the new ones, by far, by far, by far\r\n"));
    TLangList list;
    list.AddBuiltIn(QStringLiteral("lang_A"), QStringLiteral("a"), QStringLiteral("A"));
    ASSERT_TRUE(list.WriteLangFile(Path()));
    EXPECT_TRUE(ReadBytes(Path()).endsWith("lang_A|a|A\r\n"));
    EXPECT_FALSE(ReadBytes(Path()).contains("old contents"));
}

// When the file is missing, LoadLangFile writes the built-in rows and then reads them back. That
// gives two file rows: the one-space line and lang_A.
TEST_F(LangFile, LoadWritesAMissingFileAndReadsItBack) {
    TLangList list;
    list.AddBuiltIn(QStringLiteral("lang_A"), U("甲\r\n乙"), QStringLiteral("A"));
    list.LoadLangFile(Path());

    ASSERT_TRUE(QFile::exists(Path()));
    ASSERT_EQ(list.FileRowCount(), 2);
    EXPECT_EQ(list.FileRow(0).Name, QString()); // the one-space line
    list.IsChinese = true;
    // The CR LF went into the file as "///" and came back as a single LF.
    EXPECT_EQ(list.GetText(QStringLiteral("lang_A")), U("甲\n乙"));
}

// An existing file is read as it stands and never rewritten, even though it lacks lang_New.
TEST_F(LangFile, LoadNeverRewritesAnExistingFile) {
    const QByteArray mine = QByteArray("lang_A|") + Gbk("自己的") + "|mine\r\n";
    WriteBytes(Path(), mine);
    TLangList list;
    list.AddBuiltIn(QStringLiteral("lang_A"), U("内置"), QStringLiteral("built in"));
    list.AddBuiltIn(QStringLiteral("lang_New"), U("新"), QStringLiteral("new"));
    list.LoadLangFile(Path());

    EXPECT_EQ(ReadBytes(Path()), mine);
    // IsChinese is never set on this fresh list, and the lookup answers with the English column.
    EXPECT_EQ(list.GetText(QStringLiteral("lang_A")), QStringLiteral("mine"));
    // A row the file lacks is answered by the built-in layer.
    EXPECT_EQ(list.GetText(QStringLiteral("lang_New")), QStringLiteral("new"));
}

// Root may write anywhere, but nobody creates a file below a regular file.
TEST_F(LangFile, AFileThatCannotBeCreatedLeavesTheBuiltInRowsInCharge) {
    // A regular file is used as the parent directory, so no user, root included, can create
    // Lang.txt below it. WriteLangFile returns false, and LoadLangFile adds no file rows.
    const QString notADir = dir.filePath(QStringLiteral("plain"));
    WriteBytes(notADir, QByteArray("x"));
    const QString path = notADir + QStringLiteral("/Lang.txt");

    TLangList list;
    list.AddBuiltIn(QStringLiteral("lang_A"), U("甲"), QStringLiteral("A"));
    EXPECT_FALSE(list.WriteLangFile(path));
    list.LoadLangFile(path);
    EXPECT_EQ(list.FileRowCount(), 0);
    EXPECT_EQ(list.GetText(QStringLiteral("lang_A")), QStringLiteral("A"));
}

// An empty path, a missing file and a directory are each ignored without adding rows.
TEST_F(LangFile, ReadingNothingAddsNoRows) {
    TLangList list;
    list.ReadLangFile(QString());
    list.ReadLangFile(Path());     // missing
    list.ReadLangFile(dir.path()); // a directory
    EXPECT_EQ(list.FileRowCount(), 0);
}

// The built-in rows are chosen so that the same string appears in different columns of different
// rows, and one name appears twice. This exposes the search order.
class Lookup : public testing::Test {
protected:
    void SetUp() override {
        list.AddBuiltIn(QStringLiteral("lang_Hint_ACK"), U(" 正确执行。"), QStringLiteral(" ACK."));
        // "lang_Shared" is the Chinese text of this earlier row and the name of a later one.
        list.AddBuiltIn(QStringLiteral("lang_Early"), QStringLiteral("lang_Shared"), QStringLiteral("early"));
        list.AddBuiltIn(QStringLiteral("lang_Shared"), U("共享"), QStringLiteral("shared"));
        // "Both" is the English text of an earlier row and the Chinese text of a later one.
        list.AddBuiltIn(QStringLiteral("lang_E"), U("乙"), QStringLiteral("Both"));
        list.AddBuiltIn(QStringLiteral("lang_C"), QStringLiteral("Both"), QStringLiteral("by Chinese"));
        list.AddBuiltIn(QStringLiteral("lang_Twice"), U("第一"), QStringLiteral("first"));
        // Same name as the previous row, so only the first of the two can ever answer.
        list.AddBuiltIn(QStringLiteral("lang_Twice"), U("第二"), QStringLiteral("second"));
        list.AddBuiltIn(QStringLiteral("lang_Built"), U("内置"), QStringLiteral("built"));
    }

    // Writes the given bytes as a language file and reads them as file rows on top of the built-in
    // rows from SetUp.
    void LoadFile(const QByteArray& rows) {
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("Lang.txt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(rows);
        file.close();
        list.ReadLangFile(path);
    }

    TLangList list;
    QTemporaryDir dir;
};

TEST_F(Lookup, BuiltInRules) {
    struct Row {
        const char* asked;
        bool chinese;
        const char* answer;
    };
    // "lang_Shared" matches the Chinese text of lang_Early and the name of lang_Shared; the name
    // wins and gives "shared". "Both" matches the English of lang_E and the Chinese of lang_C; the
    // Chinese wins and gives "by Chinese". An empty string comes back empty.
    const Row rows[] = {
        {"lang_Hint_ACK", false, " ACK."},
        {"lang_Hint_ACK", true, " 正确执行。"},
        {"LANG_HINT_ack", false, " ACK."},
        // A text in either language finds its row.
        {" ACK.", true, " 正确执行。"},
        {" ack.", true, " 正确执行。"},
        {" 正确执行。", false, " ACK."},
        // Names are searched before Chinese texts, Chinese before English.
        {"lang_Shared", false, "shared"},
        {"Both", false, "by Chinese"},
        {"first", true, "第一"},
        // The first of two rows wins.
        {"lang_Twice", false, "first"},
        {"lang_Unknown", true, "lang_Unknown"},
        {"", false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.asked);
        list.IsChinese = r.chinese;
        EXPECT_EQ(list.GetText(U(r.asked)), U(r.answer));
    }
}

// All columns of the file rows are searched before any built-in row. "lang_Built" therefore finds
// lang_Other by its English text, and the lowercased "lang_hint_ack" row overrides the built-in
// row for lang_Hint_ACK.
TEST_F(Lookup, FileRowsComeBeforeBuiltInRows) {
    LoadFile(QByteArray("lang_hint_ack|") + Gbk("文件里的") + "|from the file\r\n" +
             // Found in the file by its English text, before the built-in row of that name.
             "lang_Other|" + Gbk("另一个") + "|lang_Built\r\n");
    struct Row {
        const char* asked;
        bool chinese;
        const char* answer;
    };
    const Row rows[] = {
        {"lang_Hint_ACK", true, "文件里的"},
        {"lang_Hint_ACK", false, "from the file"},
        {"lang_Built", true, "另一个"},
        // The built-in texts of an overridden row still find a row.
        {" ACK.", false, " ACK."},
        {"lang_Shared", true, "共享"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.asked);
        list.IsChinese = r.chinese;
        EXPECT_EQ(list.GetText(U(r.asked)), U(r.answer));
    }
}

// IsChineseLocale is given each locale directly, so the result does not depend on the machine's
// own locale. The final check only requires that IsSystemChinese agrees with it for the system
// locale.
TEST(IsSystemChinese, NativeLanguageNameHoldsChinese) {
    struct Row {
        const char* locale;
        bool chinese;
    };
    const Row rows[] = {
        {"zh_CN", true},  {"zh_TW", true},  {"zh_SG", true}, {"en_US", false},
        {"ja_JP", false}, {"de_DE", false}, {"C", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.locale);
        // The native language name is printed on failure to show what the decision was based on.
        EXPECT_EQ(TLangList::IsChineseLocale(QLocale(QString::fromLatin1(r.locale))), r.chinese)
            << Show(QLocale(QString::fromLatin1(r.locale)).nativeLanguageName());
    }
    EXPECT_EQ(TLangList::IsSystemChinese(), TLangList::IsChineseLocale(QLocale::system()));
}

} // namespace
