// Where the program keeps Cfg.ini and the user's Lang.txt, and where an
// installed copy finds its packaged data. A portable copy or the build tree
// keeps them beside the program; an installed copy, or one whose folder takes
// no new file, keeps them in the user's XDG configuration folder.
#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

// Names the settings folder outright, for tests and the demo.
extern const char* const SettingsDirVariable;

// A file or folder the program cannot write, and the system's reason.
struct PlaceProblem {
    QString Path;
    QString Reason;
};

struct SettingsPlace {
    QString Dir;     // holds Cfg.ini and the user's Lang.txt
    QString DataDir; // the installed data (a packaged Lang.txt, About.jpg); empty when there is none
    // Set when Dir cannot be made or takes no new file: nothing will be saved there.
    std::optional<PlaceProblem> Problem;

    QString FilePath(const char* name) const;
};

// Beside the program, no packaged data: how a copy outside an install tree runs.
SettingsPlace SettingsPlaceBeside(const QString& programDir);

// Decides the place for a program whose executable lies in programDir; makes
// the chosen folder when it is missing. Decides, in this order: the folder
// named by ZCONFIG_CONFIG_DIR; the XDG folder when the program is installed
// (its data directory exists); the program's folder when it takes a new file;
// else the XDG folder ($XDG_CONFIG_HOME/zconfig, default ~/.config/zconfig).
SettingsPlace FindSettingsPlace(const QString& programDir, const QProcessEnvironment& env);

// The place this process uses, decided once from its executable's folder and
// its environment. Needs the application object.
const SettingsPlace& SettingsPlaceInUse();

// Why an existing file cannot be opened for writing; nothing when it can or does not exist.
std::optional<PlaceProblem> ExistingFileProblem(const QString& path);
