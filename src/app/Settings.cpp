/*
 * Reads and writes the "System" section of Cfg.ini through the one IniFile held in SettingsFile.
 * LoadSettings opens it and hands the start values to the main window. LoadUpgradeSettings,
 * SaveLanguage and SaveSettings then use that same object, and do nothing or give empty fields
 * while it is not open. StoredLanguageChinese opens its own file for a single read. Writes go on
 * after a failure and report only the first failing path and reason.
 */
#include "Settings.h"

#include <QDir>

std::unique_ptr<IniFile> SettingsFile;

const char* const SettingsFileName = "Cfg.ini";

namespace {

const QString Section = QStringLiteral("System");

// A hint stays up to ten minutes while the mouse rests on its control.
constexpr int HintHidePauseMs = 600000;

QString Key(const char* name) {
    return QString::fromLatin1(name);
}

} // namespace

void LoadSettings(const QString& programDir, TMainSettingsView& mainWindow, bool systemChinese) {
    SettingsFile = std::make_unique<IniFile>(QDir(programDir).filePath(QLatin1String(SettingsFileName)));
    const IniFile& ini = *SettingsFile;

    StartSettings s;
    s.CustomBuild = ini.ReadBool(Section, Key("Custom"), true);
    s.Chinese = ini.ReadBool(Section, Key("Language"), systemChinese);
    s.LangMenuVisible = ini.ReadBool(Section, Key("LangVisible"), true);
    s.RealTimeHelp = ini.ReadBool(Section, Key("RealTimeHelp"), true);
    // The upgrade and work-order items show only when the build is not custom.
    s.ExtraHelpItemsVisible = !s.CustomBuild;
    s.HintHidePause = HintHidePauseMs;
    s.LocalCom = ini.ReadString(Section, Key("LocalCom"), QStringLiteral("COM1"));
    const int32_t zNum = ini.ReadInteger(Section, Key("ZNum"), 1);
    // Only 2 and 3 are kept; any other stored number, such as 0 or 7, gives 1.
    s.ZNum = (zNum == 2 || zNum == 3) ? zNum : 1;
    mainWindow.ApplyStartSettings(s);
}

bool StoredLanguageChinese(const QString& dir, bool systemChinese) {
    const IniFile ini(QDir(dir).filePath(QLatin1String(SettingsFileName)));
    return ini.ReadBool(Section, Key("Language"), systemChinese);
}

void LoadUpgradeSettings(TUpgradeSettingsView& upgradeDialog) {
    UpgradeFields f;
    if (SettingsFile) {
        f.IP = SettingsFile->ReadString(Section, Key("UpgradeIP"), QString());
        f.MAC = SettingsFile->ReadString(Section, Key("UpgradeMAC"), QString());
        f.FileName = SettingsFile->ReadString(Section, Key("UpgradeFileName"), QString());
    }
    upgradeDialog.SetUpgradeFields(f);
}

std::optional<PlaceProblem> SaveLanguage(bool chinese) {
    // No open file counts as success; only a failed write returns the file and its reason.
    if (!SettingsFile || SettingsFile->WriteBool(Section, Key("Language"), chinese))
        return std::nullopt;
    return PlaceProblem{SettingsFile->Path(), SettingsFile->LastError()};
}

std::optional<PlaceProblem> SaveSettings(const TMainSettingsView& mainWindow,
                                         const TUpgradeSettingsView* upgradeDialog) {
    if (!SettingsFile)
        return std::nullopt;
    const CloseValues v = mainWindow.GatherCloseValues();
    // The language is written first, so its failure, when there is one, is the failure reported.
    std::optional<PlaceProblem> failure = SaveLanguage(v.Chinese);
    IniFile& ini = *SettingsFile;
    auto write = [&](const char* key, const QString& value) {
        // Every key is still tried after a failure, but only the first failure is kept.
        if (!ini.WriteString(Section, Key(key), value) && !failure)
            failure = PlaceProblem{ini.Path(), ini.LastError()};
    };
    write("RealTimeHelp", v.HintChecked ? QStringLiteral("1") : QStringLiteral("0"));
    write("LocalCom", v.LocalCom);
    // Z1 wins when several are checked, and none checked stores 1.
    write("ZNum", QString::number(v.Z1Checked ? 1 : v.Z2Checked ? 2 : v.Z3Checked ? 3 : 1));
    write("UserName", v.UserName);
    write("Password", QString());
    if (upgradeDialog) {
        const UpgradeFields f = upgradeDialog->GetUpgradeFields();
        write("UpgradeIP", f.IP);
        write("UpgradeMAC", f.MAC);
        write("UpgradeFileName", f.FileName);
    }
    return failure;
}

void CloseSettings() {
    SettingsFile.reset();
}
