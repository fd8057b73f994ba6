// Cfg.ini: what the main window and the upgrade dialog get at start and
// what they leave in the file.
#include "Settings.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace {

using testbytes::ReadBytes;
using testbytes::WriteBytes;

// Records the StartSettings that LoadSettings applies and hands atClose to SaveSettings; each test
// sets atClose before it saves.
class FakeMainWindow : public TMainSettingsView {
public:
    void ApplyStartSettings(const StartSettings& settings) override { applied = settings; }
    CloseValues GatherCloseValues() const override { return atClose; }

    // Stays empty until LoadSettings calls ApplyStartSettings, which is how Load can check that
    // the call was made.
    std::optional<StartSettings> applied;
    CloseValues atClose;
};

// All three fields start as "stale", so empty fields after LoadUpgradeSettings show that the call
// overwrote them.
class FakeUpgradeDialog : public TUpgradeSettingsView {
public:
    void SetUpgradeFields(const UpgradeFields& f) override { fields = f; }
    UpgradeFields GetUpgradeFields() const override { return fields; }

    UpgradeFields fields{QStringLiteral("stale"), QStringLiteral("stale"), QStringLiteral("stale")};
};

// TearDown closes the settings after each test, so the global SettingsFile does not carry one
// test's Cfg.ini into the next.
class Settings : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { CloseSettings(); }

    QString CfgPath() const { return dir.filePath(QStringLiteral("Cfg.ini")); }
    // Runs LoadSettings on the temporary folder with the given system language; if nothing was
    // applied it records a failure and returns a default StartSettings.
    StartSettings Load(bool systemChinese) {
        LoadSettings(dir.path(), mainWindow, systemChinese);
        EXPECT_TRUE(mainWindow.applied.has_value());
        return mainWindow.applied.value_or(StartSettings{});
    }

    QTemporaryDir dir;
    FakeMainWindow mainWindow;
    FakeUpgradeDialog upgrade;
};

TEST_F(Settings, WithoutAFileEverythingHasItsDefault) {
    for (bool systemChinese : {true, false}) {
        SCOPED_TRACE(systemChinese ? "Chinese system" : "other system");
        const StartSettings s = Load(systemChinese);
        EXPECT_TRUE(s.CustomBuild);
        // With no Language key the language follows the system flag, checked once for each value.
        EXPECT_EQ(s.Chinese, systemChinese);
        EXPECT_TRUE(s.LangMenuVisible);
        EXPECT_TRUE(s.RealTimeHelp);
        EXPECT_FALSE(s.ExtraHelpItemsVisible);
        EXPECT_EQ(s.HintHidePause, 600000);
        EXPECT_EQ(s.LocalCom, QStringLiteral("COM1"));
        EXPECT_EQ(s.ZNum, 1);

        LoadUpgradeSettings(upgrade);
        EXPECT_EQ(upgrade.fields.IP, QString());
        EXPECT_EQ(upgrade.fields.MAC, QString());
        EXPECT_EQ(upgrade.fields.FileName, QString());
        EXPECT_FALSE(QFile::exists(CfgPath())) << "reading creates no file";
    }
}

TEST_F(Settings, StartValuesComeFromTheFile) {
    struct Row {
        const char* lines;
        bool systemChinese;
        void (*check)(const StartSettings&);
    };
    const Row rows[] = {
        {"Custom=0", false,
         [](const StartSettings& s) {
             EXPECT_FALSE(s.CustomBuild);
             EXPECT_TRUE(s.ExtraHelpItemsVisible);
         }},
        {"custom=0x10", false, [](const StartSettings& s) { EXPECT_FALSE(s.ExtraHelpItemsVisible); }},
        {"LangVisible=0", false, [](const StartSettings& s) { EXPECT_FALSE(s.LangMenuVisible); }},
        {"Language=1", false, [](const StartSettings& s) { EXPECT_TRUE(s.Chinese); }},
        {"Language=0", true, [](const StartSettings& s) { EXPECT_FALSE(s.Chinese); }},
        {"RealTimeHelp=0", false, [](const StartSettings& s) { EXPECT_FALSE(s.RealTimeHelp); }},
        {"LocalCom=/dev/ttyS1", false, [](const StartSettings& s) { EXPECT_EQ(s.LocalCom, "/dev/ttyS1"); }},
        {"LocalCom=", false, [](const StartSettings& s) { EXPECT_EQ(s.LocalCom, QString()); }},
        {"ZNum=2", false, [](const StartSettings& s) { EXPECT_EQ(s.ZNum, 2); }},
        {"ZNum=3", false, [](const StartSettings& s) { EXPECT_EQ(s.ZNum, 3); }},
        {"ZNum=0x3", false, [](const StartSettings& s) { EXPECT_EQ(s.ZNum, 3); }},
        {"ZNum=7", false, [](const StartSettings& s) { EXPECT_EQ(s.ZNum, 1); }},
        {"ZNum=-2", false, [](const StartSettings& s) { EXPECT_EQ(s.ZNum, 1); }},
        // "yes" is no number, so each boolean keeps its default.
        {"Custom=yes\r\nLanguage=yes\r\nLangVisible=yes\r\nRealTimeHelp=yes\r\nZNum=yes", true,
         [](const StartSettings& s) {
             EXPECT_TRUE(s.CustomBuild);
             EXPECT_TRUE(s.Chinese);
             EXPECT_TRUE(s.LangMenuVisible);
             EXPECT_TRUE(s.RealTimeHelp);
             EXPECT_EQ(s.ZNum, 1);
         }},
        // The saved credentials are never read back.
        {"UserName=someone\r\nPassword=secret", false, [](const StartSettings&) {}},
    };
    // Each row gets its own file and load; together the rows show that hex values are read
    // (ZNum=0x3 gives 3) and that ZNum=7 or ZNum=-2 falls back to 1.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.lines);
        // Each row becomes a whole new file, a [System] section followed by the row's CRLF lines.
        WriteBytes(CfgPath(), QByteArray("[System]\r\n") + r.lines + "\r\n");
        r.check(Load(r.systemChinese));
        // Closing between rows makes the next Load open the file just written, not the one already
        // loaded.
        CloseSettings();
    }
}

TEST_F(Settings, FirstCloseWritesTheNineCloseKeys) {
    Load(true);
    LoadUpgradeSettings(upgrade);
    mainWindow.atClose.Chinese = true;
    mainWindow.atClose.HintChecked = true;
    mainWindow.atClose.LocalCom = QStringLiteral("/dev/ttyUSB0");
    mainWindow.atClose.Z2Checked = true;
    mainWindow.atClose.UserName = QStringLiteral("admin");
    upgrade.fields = {QStringLiteral("192.168.0.7"), QStringLiteral("001A2B3C4D5E"),
                      QStringLiteral("/tmp/fw.bin")};
    // std::nullopt means the write failed nowhere.
    EXPECT_EQ(SaveSettings(mainWindow, &upgrade), std::nullopt);
    CloseSettings();

    // HintChecked gives RealTimeHelp=1 and Z2Checked gives ZNum=2; Password is written empty
    // although a user name is set; the three upgrade keys come from the dialog.
    EXPECT_EQ(ReadBytes(CfgPath()), QByteArray("[System]\r\n"
                                               "Language=1\r\n"
                                               "RealTimeHelp=1\r\n"
                                               "LocalCom=/dev/ttyUSB0\r\n"
                                               "ZNum=2\r\n"
                                               "UserName=admin\r\n"
                                               "Password=\r\n"
                                               "UpgradeIP=192.168.0.7\r\n"
                                               "UpgradeMAC=001A2B3C4D5E\r\n"
                                               "UpgradeFileName=/tmp/fw.bin\r\n"));

    // The next start gives the upgrade dialog what the last close saved.
    Load(false);
    LoadUpgradeSettings(upgrade);
    EXPECT_EQ(upgrade.fields.IP, QStringLiteral("192.168.0.7"));
    EXPECT_EQ(upgrade.fields.MAC, QStringLiteral("001A2B3C4D5E"));
    EXPECT_EQ(upgrade.fields.FileName, QStringLiteral("/tmp/fw.bin"));
    // The saved Language=1 beats the system flag, which this Load passed as false.
    EXPECT_TRUE(mainWindow.applied->Chinese);
}

// A password an older copy stored in plain text is emptied; keys edited by hand
// while the program ran stay, as the profile rewrites only the keys it writes.
TEST_F(Settings, CloseUpdatesKeysInPlaceAndKeepsHandWrittenOnes) {
    // The section and several keys are spelled in other cases than the ones the program writes,
    // and a plain-text password is stored.
    WriteBytes(
        CfgPath(),
        QByteArray("[system]\r\nzNUM=3\r\nCustom=0\r\nLangVisible=0\r\nlanguage=1\r\nPassword=secret\r\n"));
    Load(true);
    // Appended after loading but before saving, so the save must keep keys it did not load itself.
    WriteBytes(CfgPath(), ReadBytes(CfgPath()) + "Note=added while running\r\n");
    mainWindow.atClose.Z2Checked = true;
    mainWindow.atClose.UserName = QStringLiteral("admin");
    // With no upgrade dialog, no Upgrade keys are written.
    EXPECT_EQ(SaveSettings(mainWindow, nullptr), std::nullopt);

    // Keys the save writes keep their place but take the program's spelling and new values (zNUM=3
    // becomes ZNum=2, language=1 becomes Language=0 from the default Chinese=false), while Custom,
    // LangVisible and Note stay as they were. RealTimeHelp, LocalCom and UserName were missing, so
    // they are appended at the end in write order.
    EXPECT_EQ(ReadBytes(CfgPath()), QByteArray("[system]\r\n"
                                               "ZNum=2\r\n"
                                               "Custom=0\r\n"
                                               "LangVisible=0\r\n"
                                               "Language=0\r\n"
                                               "Password=\r\n"
                                               "Note=added while running\r\n"
                                               "RealTimeHelp=1\r\n"
                                               "LocalCom=\r\n"
                                               "UserName=admin\r\n"));
}

// Only Z2 alone gives 2 and only Z3 alone gives 3; Z1 alone, no box checked, or all three checked
// give 1.
TEST_F(Settings, ModelChoiceWrittenAtClose) {
    struct Row {
        bool z1, z2, z3;
        const char* zNum;
    };
    const Row rows[] = {
        {true, false, false, "ZNum=1"},  {false, true, false, "ZNum=2"}, {false, false, true, "ZNum=3"},
        {false, false, false, "ZNum=1"}, {true, true, true, "ZNum=1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.zNum);
        Load(false);
        mainWindow.atClose.Z1Checked = r.z1;
        mainWindow.atClose.Z2Checked = r.z2;
        mainWindow.atClose.Z3Checked = r.z3;
        SaveSettings(mainWindow, nullptr);
        // The trailing CRLF makes the match cover the whole value, so "ZNum=1" cannot match a
        // longer line that starts the same way.
        EXPECT_TRUE(ReadBytes(CfgPath()).contains(QByteArray(r.zNum) + "\r\n"));
        CloseSettings();
    }
}

// SaveLanguage writes at once, without SaveSettings; with no file before, only the section and the
// Language key appear.
TEST_F(Settings, ALanguageChoiceIsOnDiskAtOnce) {
    Load(false);
    SaveLanguage(true);
    EXPECT_EQ(ReadBytes(CfgPath()), QByteArray("[System]\r\nLanguage=1\r\n"));
    SaveLanguage(false);
    EXPECT_EQ(ReadBytes(CfgPath()), QByteArray("[System]\r\nLanguage=0\r\n"));
}

// Once CloseSettings has run, SettingsFile is null, the save calls create no file, and
// LoadUpgradeSettings still replaces the stale fields with empty ones.
TEST_F(Settings, NothingIsWrittenOnceClosed) {
    Load(false);
    CloseSettings();
    EXPECT_EQ(SettingsFile, nullptr);
    SaveLanguage(true);
    SaveSettings(mainWindow, &upgrade);
    LoadUpgradeSettings(upgrade);
    EXPECT_EQ(upgrade.fields.IP, QString());
    EXPECT_FALSE(QFile::exists(CfgPath()));
}

// Root may write anywhere, but nobody creates a file below a regular file.
TEST_F(Settings, AnUnwritableDirectoryNeverStopsTheProgram) {
    // A regular file used as the settings folder, so Cfg.ini can never be created below it, not
    // even by root.
    const QString notADir = dir.filePath(QStringLiteral("plain"));
    WriteBytes(notADir, QByteArray("x"));
    LoadSettings(notADir, mainWindow, true);
    ASSERT_TRUE(mainWindow.applied.has_value());
    // The defaults serve: Chinese from the system flag that was passed as true, and COM1 as the
    // port.
    EXPECT_TRUE(mainWindow.applied->Chinese);
    EXPECT_EQ(mainWindow.applied->LocalCom, QStringLiteral("COM1"));
    LoadUpgradeSettings(upgrade);
    EXPECT_EQ(upgrade.fields.IP, QString());

    SaveLanguage(false);
    SaveSettings(mainWindow, &upgrade);
    CloseSettings();
    EXPECT_EQ(ReadBytes(notADir), QByteArray("x"));
}

TEST_F(Settings, AReadOnlyFileIsReadAndLeftAsItIs) {
    const QByteArray content("[System]\r\nLanguage=1\r\nZNum=3\r\n");
    WriteBytes(CfgPath(), content);
    // The owner may only read, so both save paths must fail while the Load still reads the file.
    ASSERT_TRUE(QFile::setPermissions(CfgPath(), QFileDevice::ReadOwner));
    EXPECT_TRUE(Load(false).Chinese);
    // Each failure names the file and why, for the window to say once.
    for (const std::optional<PlaceProblem>& failed :
         {SaveLanguage(false), SaveSettings(mainWindow, &upgrade)}) {
        ASSERT_TRUE(failed.has_value());
        EXPECT_EQ(failed->Path, CfgPath());
        EXPECT_FALSE(failed->Reason.isEmpty());
    }
    // Both failed saves left every byte of the file as it was.
    EXPECT_EQ(ReadBytes(CfgPath()), content);
}

} // namespace
