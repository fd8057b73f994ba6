// The program's persistent settings in Cfg.ini in the settings folder
// (SettingsPlace.h), section "System". The file stays open as SettingsFile from the main window's
// creation to its close. A file that cannot be read gives the defaults and
// a write that fails is reported to the caller: settings never stop the program.
#pragma once

#include "IniFile.h"
#include "SettingsPlace.h"

#include <QString>

#include <memory>

extern std::unique_ptr<IniFile> SettingsFile;

extern const char* const SettingsFileName;

// What the main window takes from the file at start.
struct StartSettings {
    bool CustomBuild = true;
    bool Chinese = false;
    bool LangMenuVisible = true;        // mni_Lang
    bool RealTimeHelp = true;           // the check mark of mni_Hint, and whether hints show
    bool ExtraHelpItemsVisible = false; // mni_Up and mni_WorkOrder
    int HintHidePause = 0;              // milliseconds a hint stays up
    QString LocalCom;                   // the text of cbb_SelectCom
    int ZNum = 1;                       // the model radio button to check: 1 rbZ1, 2 rbZ2, 3 rbZ3
};

// What the main window gives back at close.
struct CloseValues {
    bool Chinese = false;
    bool HintChecked = true; // mni_Hint
    QString LocalCom;        // the text of cbb_SelectCom
    bool Z1Checked = false;  // rbZ1, rbZ2, rbZ3
    bool Z2Checked = false;
    bool Z3Checked = false;
    QString UserName; // CurUserName; the password is never stored
};

// The three fields of the upgrade dialog.
struct UpgradeFields {
    QString IP;       // edt_IP
    QString MAC;      // edt_MAC
    QString FileName; // edt_BinFileName
};

class TMainSettingsView {
public:
    virtual ~TMainSettingsView() = default;
    virtual void ApplyStartSettings(const StartSettings& settings) = 0;
    virtual CloseValues GatherCloseValues() const = 0;
};

class TUpgradeSettingsView {
public:
    virtual ~TUpgradeSettingsView() = default;
    virtual void SetUpgradeFields(const UpgradeFields& fields) = 0;
    virtual UpgradeFields GetUpgradeFields() const = 0;
};

// Opens SettingsFile on Cfg.ini in the folder programDir and hands the start-time keys to
// the main window. systemChinese is the language when the file names none.
void LoadSettings(const QString& programDir, TMainSettingsView& mainWindow, bool systemChinese);

// The language Cfg.ini in dir names, read without opening SettingsFile; systemChinese when it names none.
bool StoredLanguageChinese(const QString& dir, bool systemChinese);

// Fills the upgrade dialog's fields; empty when no settings file is open.
void LoadUpgradeSettings(TUpgradeSettingsView& upgradeDialog);

// Writes the current language at once. The file and the reason when it could not be written.
std::optional<PlaceProblem> SaveLanguage(bool chinese);

// Writes the close-time keys; the upgrade keys only while the dialog exists.
// Password is written empty: it is never read back, so a stored one would only
// lie around in plain text. The first failure, when a key could not be written.
std::optional<PlaceProblem> SaveSettings(const TMainSettingsView& mainWindow,
                                         const TUpgradeSettingsView* upgradeDialog);

void CloseSettings();
