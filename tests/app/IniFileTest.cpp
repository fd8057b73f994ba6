// The profile semantics of the settings file layer.
#include "IniFile.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

namespace {

using testbytes::Gbk;
using testbytes::ReadBytes;
using testbytes::WriteBytes;

using testbytes::NoGbk;
using testbytes::U;

// Most tests read and write this section; lookups ignore letter case and the spaces inside the
// brackets, so "[ system ]" and "SYSTEM" reach it too.
const QString S = QStringLiteral("System");

// ProfileInteger takes decimal with an optional sign and surrounding spaces, or hexadecimal after
// 0x or 0X. Anything else gives nullopt: words a boolean might use, trailing letters, inner
// spaces, a bare prefix or sign, and fractions.
TEST(ProfileInteger, DecimalOrHexadecimal) {
    struct Row {
        const char* text;
        std::optional<int32_t> value;
    };
    // Hexadecimal is taken as a 32-bit pattern, so "0xFFFFFFFF" reads as -1. Decimal must fit
    // int32, so "2147483648" fails, and hexadecimal wider than 32 bits fails as well.
    const Row rows[] = {
        {"0", 0},
        {"1", 1},
        {"  42 ", 42},
        {"-3", -3},
        {"+7", 7},
        {"0x1F", 31},
        {"0X1f", 31},
        {"0x7FFFFFFF", 2147483647},
        {"0xFFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"0x100000000", std::nullopt},
        {"", std::nullopt},
        {"yes", std::nullopt},
        {"true", std::nullopt},
        {"12abc", std::nullopt},
        {"1 2", std::nullopt},
        {"0x", std::nullopt},
        {"0x1G", std::nullopt},
        {"1.0", std::nullopt},
        {"-", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(ProfileInteger(QString::fromLatin1(r.text)), r.value);
    }
}

// Each test gets a fresh temporary directory, so Cfg.ini is absent until the test writes it.
class Ini : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path() const { return dir.filePath(QStringLiteral("Cfg.ini")); }

    QTemporaryDir dir;
};

TEST_F(Ini, MissingFileGivesTheDefaults) {
    const IniFile ini(Path());
    EXPECT_EQ(ini.ReadString(S, QStringLiteral("LocalCom"), QStringLiteral("COM1")), QStringLiteral("COM1"));
    EXPECT_EQ(ini.ReadInteger(S, QStringLiteral("ZNum"), 1), 1);
    EXPECT_TRUE(ini.ReadBool(S, QStringLiteral("Custom"), true));
    // Reading alone must not create the file; only a write does, as a later test shows.
    EXPECT_FALSE(QFile::exists(Path()));
}

TEST_F(Ini, ReadsNamesWithoutRegardToLetterCase) {
    // Traced for LocalCom: the "[Other]" value is skipped and "[ system ]" matches. The padded key
    // "localcom" matches and its value loses its spaces, and this first occurrence wins over
    // "LocalCom=second". Top sits before any section, NoEquals has no "=", and ";ZNum=3" is a
    // comment, so none of them is a key. Only the first section of a name is searched, so Hidden
    // and UserName under "[SYSTEM]" are missing.
    WriteBytes(Path(), QByteArray("; settings\r\n"
                                  "Top=outside any section\r\n"
                                  "[Other]\r\n"
                                  "LocalCom=COM9\r\n"
                                  "[ system ]\n"
                                  "  localcom =  /dev/ttyUSB0  \n"
                                  ";ZNum=3\n"
                                  "ZNUM=0x2\n"
                                  "Language=yes\n"
                                  "RealTimeHelp=0\n"
                                  "Custom=5\n"
                                  "NoEquals\n"
                                  "LocalCom=second\n"
                                  "[SYSTEM]\n"
                                  "Hidden=in a second section of that name\n") +
                           "UserName=" + Gbk("用户") + "\n");
    const IniFile ini(Path());
    struct Row {
        const char* key;
        const char* value; // nullptr: missing
    };
    const Row rows[] = {
        {"LocalCom", "/dev/ttyUSB0"},
        {"LOCALCOM", "/dev/ttyUSB0"},
        {"ZNum", "0x2"},
        {"Language", "yes"},
        {"Top", nullptr},
        {"NoEquals", nullptr},
        {"Hidden", nullptr},
        {"UserName", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        const QString got = ini.ReadString(S, QString::fromLatin1(r.key), QStringLiteral("<default>"));
        EXPECT_EQ(got, r.value ? U(r.value) : QStringLiteral("<default>"));
    }
    // ZNUM=0x2 is read as a hexadecimal integer, and the lowercase name "znum" finds it.
    EXPECT_EQ(ini.ReadInteger(S, QStringLiteral("znum"), 1), 2);
    // A boolean that is not a number counts as missing.
    EXPECT_TRUE(ini.ReadBool(S, QStringLiteral("Language"), true));
    EXPECT_FALSE(ini.ReadBool(S, QStringLiteral("Language"), false));
    // Any number other than zero is true: "0" overrides a true default, and "5" overrides a false
    // one.
    EXPECT_FALSE(ini.ReadBool(S, QStringLiteral("RealTimeHelp"), true));
    EXPECT_TRUE(ini.ReadBool(S, QStringLiteral("Custom"), false));
    // Section names ignore case too: "other" finds "[Other]".
    EXPECT_EQ(ini.ReadString(QStringLiteral("other"), QStringLiteral("localcom"), QString()),
              QStringLiteral("COM9"));
}

TEST_F(Ini, ReplacesAnExistingKeyInPlace) {
    // Other lines keep their bytes, even ones that are not GBK and LF line ends.
    const QByteArray before = QByteArray("[System]\r\n"
                                         "Language=1\r\n"
                                         "; keep me\r\n"
                                         "LocalCom=COM3\n"
                                         "junk \xFF\xFE\x80 bytes\r\n"
                                         "ZNum=2\r\n"
                                         "\r\n"
                                         "[Mine]\r\n"
                                         "LocalCom=untouched\r\n");
    WriteBytes(Path(), before);
    IniFile ini(Path());
    ASSERT_TRUE(
        ini.WriteString(QStringLiteral("SYSTEM"), QStringLiteral("localcom"), QStringLiteral("COM12")));
    ASSERT_TRUE(ini.WriteBool(S, QStringLiteral("Language"), false));

    // The key line takes the spelling used by the write, "localcom" for "LocalCom", and keeps its
    // own LF end. Every other byte stays as it was, including the [Mine] key of the same name.
    QByteArray want = before;
    want.replace("LocalCom=COM3\n", "localcom=COM12\n");
    // A boolean is written as 1 or 0.
    want.replace("Language=1\r\n", "Language=0\r\n");
    EXPECT_EQ(ReadBytes(Path()), want);
}

TEST_F(Ini, AddsANewKeyAtTheEndOfItsSection) {
    struct Row {
        const char* name;
        const char* before;
        const char* after;
    };
    // A new key goes after the last non-blank line of its section, comments included, so a blank
    // line before the next section stays after it. A file without a final line end gets CR LF
    // first. A missing section is appended under the name as written, "[System]", and every added
    // line ends in CR LF.
    const Row rows[] = {
        {"before the blank line and the next section", "[System]\r\nA=1\r\n\r\n[Next]\r\nB=2\r\n",
         "[System]\r\nA=1\r\nZNum=3\r\n\r\n[Next]\r\nB=2\r\n"},
        {"after a trailing comment", "[System]\r\nA=1\r\n;note\r\n[Next]\r\n",
         "[System]\r\nA=1\r\n;note\r\nZNum=3\r\n[Next]\r\n"},
        {"in an empty section", "[system]\r\n[Next]\r\n", "[system]\r\nZNum=3\r\n[Next]\r\n"},
        {"at the end of a file without a last line end", "[System]\nA=1", "[System]\nA=1\r\nZNum=3\r\n"},
        {"in a new section at the end of the file", "[Other]\r\nA=1",
         "[Other]\r\nA=1\r\n[System]\r\nZNum=3\r\n"},
        {"in an empty file", "", "[System]\r\nZNum=3\r\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WriteBytes(Path(), QByteArray(r.before));
        // A fresh IniFile for each row, because an instance reads its file only once.
        IniFile ini(Path());
        ASSERT_TRUE(ini.WriteInteger(S, QStringLiteral("ZNum"), 3));
        EXPECT_EQ(ReadBytes(Path()), QByteArray(r.after));
    }
}

TEST_F(Ini, CreatesAMissingFileAndEveryWriteIsOnDiskAtOnce) {
    IniFile writer(Path());
    ASSERT_TRUE(writer.WriteBool(S, QStringLiteral("Language"), true));
    // The first write creates the file with the section and CR LF line ends, and a second instance
    // can read it at once.
    EXPECT_EQ(ReadBytes(Path()), QByteArray("[System]\r\nLanguage=1\r\n"));
    EXPECT_TRUE(IniFile(Path()).ReadBool(S, QStringLiteral("Language"), false));

    ASSERT_TRUE(writer.WriteInteger(S, QStringLiteral("ZNum"), -5));
    EXPECT_EQ(writer.ReadInteger(S, QStringLiteral("ZNum"), 1), -5);
    EXPECT_EQ(IniFile(Path()).ReadInteger(S, QStringLiteral("ZNum"), 1), -5);
    ASSERT_TRUE(writer.WriteBool(S, QStringLiteral("Language"), false));
    // Language changes in place, while ZNum, which was added later, stays after it.
    EXPECT_EQ(ReadBytes(Path()), QByteArray("[System]\r\nLanguage=0\r\nZNum=-5\r\n"));
    EXPECT_TRUE(writer.LastError().isEmpty());
}

// The file is read once; a write finds a file changed by hand since and keeps the change.
TEST_F(Ini, ReadsOnceAndAWriteKeepsHandEdits) {
    WriteBytes(Path(), QByteArray("[System]\r\nZNum=3\r\n"));
    IniFile ini(Path());
    // The file is changed behind the open instance, which already holds the first version.
    WriteBytes(Path(), QByteArray("[System]\r\nZNum=1\r\nCustom=0\r\n"));
    EXPECT_EQ(ini.ReadInteger(S, QStringLiteral("ZNum"), 0), 3) << "no second read for a key";
    ASSERT_TRUE(ini.WriteBool(S, QStringLiteral("Language"), true));
    // The write starts from the file as it now is, so the hand edits survive and Language is
    // appended after them.
    EXPECT_EQ(ReadBytes(Path()), QByteArray("[System]\r\nZNum=1\r\nCustom=0\r\nLanguage=1\r\n"));
    // After the write, reads see the new contents: Custom=0 gives false over a true default.
    EXPECT_FALSE(ini.ReadBool(S, QStringLiteral("Custom"), true));
}

TEST_F(Ini, KeepsTextInGbk) {
    IniFile ini(Path());
    const QString file = U("/home/用户/固件 v2.bin");
    ASSERT_TRUE(ini.WriteString(S, QStringLiteral("UpgradeFileName"), file));
    // On disk the value is GBK bytes, and ReadString decodes them back to the same text.
    EXPECT_EQ(ReadBytes(Path()),
              QByteArray("[System]\r\nUpgradeFileName=") + Gbk("/home/用户/固件 v2.bin") + "\r\n");
    EXPECT_EQ(ini.ReadString(S, QStringLiteral("UpgradeFileName"), QString()), file);
}

TEST_F(Ini, RefusesAValueItCannotStoreAndLeavesTheFileAlone) {
    WriteBytes(Path(), QByteArray("[System]\r\nUpgradeFileName=old.bin\r\n"));
    IniFile ini(Path());
    // The rows are NoGbk, a CR LF break and a bare LF break. Each WriteString returns false, and
    // the file keeps its earlier bytes.
    for (const char* value : {NoGbk, "two\r\nlines", "two\nlines"}) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(ini.WriteString(S, QStringLiteral("UpgradeFileName"), U(value)));
        EXPECT_EQ(ReadBytes(Path()), QByteArray("[System]\r\nUpgradeFileName=old.bin\r\n"));
    }
}

// Root may write anywhere, but nobody creates a file below a regular file.
TEST_F(Ini, AnUnwritablePlaceGivesDefaultsAndFailsQuietly) {
    const QString notADir = dir.filePath(QStringLiteral("plain"));
    WriteBytes(notADir, QByteArray("[System]\r\nZNum=3\r\n"));
    // The path lies below a regular file, so neither the directory nor the file can be created,
    // whoever runs the test.
    IniFile ini(notADir + QStringLiteral("/Cfg.ini"));
    EXPECT_FALSE(ini.WriteInteger(S, QStringLiteral("ZNum"), 2));
    EXPECT_FALSE(ini.LastError().isEmpty());
    // The failed write leaves no file for reads to find, so the default 1 comes back, and the
    // regular file keeps its bytes.
    EXPECT_EQ(ini.ReadInteger(S, QStringLiteral("ZNum"), 1), 1);
    EXPECT_EQ(ReadBytes(notADir), QByteArray("[System]\r\nZNum=3\r\n"));
}

// Also for root, who could write it.
TEST_F(Ini, AReadOnlyFileIsNotReplaced) {
    WriteBytes(Path(), QByteArray("[System]\r\nZNum=3\r\n"));
    // Owner and group may only read; the test expects the write to fail even when it runs as root.
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    IniFile ini(Path());
    EXPECT_FALSE(ini.WriteInteger(S, QStringLiteral("ZNum"), 2));
    // Reads still return 3, the value that was read before the failed write.
    EXPECT_EQ(ini.ReadInteger(S, QStringLiteral("ZNum"), 1), 3);
    EXPECT_EQ(ReadBytes(Path()), QByteArray("[System]\r\nZNum=3\r\n"));
}

} // namespace
