// zconfig: start-up in the required order, and the single-instance guard
// before any window exists.
#include "AboutDialog.h"
#include "AppLang.h"
#include "ApplyTexts.h"
#include "EndOnSignals.h"
#include "MainWindow.h"
#include "ProgramIcon.h"
#include "PswdDialog.h"
#include "RunOnce.h"
#include "Settings.h"
#include "SettingsPlace.h"
#include "UpgradeDialog.h"
#include "Version.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>

#include <cstdio>
#include <optional>
#include <string>

namespace {

// Shows a dialog modally, or brings it to the front when it already shows.
void ShowOrRaise(QDialog& dialog) {
    if (dialog.isVisible()) {
        dialog.raise();
        dialog.activateWindow();
        return;
    }
    dialog.exec();
}

// --help and --version answer on standard output before anything else: no
// display, no window, no single-instance guard.
std::optional<int> AnswerInfoOption(int argc, char** argv) {
    if (argc != 2)
        return std::nullopt;
    const std::string a = argv[1];
    if (a == "--version") {
        std::printf("zconfig %s\n", GetFileVersionText().toLocal8Bit().constData());
        return 0;
    }
    if (a == "--help" || a == "-h") {
        std::fputs("usage: zconfig [--help | --version]\n"
                   "  the desktop tool for the Z1, Z2 and Z3 modules; it takes no other options.\n"
                   "  Its settings (Cfg.ini) and texts (Lang.txt) live beside the program when\n"
                   "  that folder is writable and the program is not installed, else in\n"
                   "  $XDG_CONFIG_HOME/zconfig (~/.config/zconfig); $ZCONFIG_CONFIG_DIR names another.\n"
                   "  Help > About shows the folder in use.\n"
                   "  zconfig-cli does the same from a shell.\n",
                   stdout);
        return 0;
    }
    return std::nullopt;
}

// Exit status when another copy holds the settings folder and cannot be brought to the front.
constexpr int ExitPlaceInUse = 1;

// Says that the folder is in use, in the language that copy shows, from texts
// read but never written: the folder belongs to the other copy.
void SayPlaceInUse(const SettingsPlace& place) {
    LangList = std::make_unique<TLangList>();
    FillBuiltInTable(*LangList);
    const QString langFile = place.FilePath(LangFileName);
    LangList->ReadLangFile(QFile::exists(langFile) || place.DataDir.isEmpty()
                               ? langFile
                               : QDir(place.DataDir).filePath(QLatin1String(LangFileName)));
    LangList->IsChinese = StoredLanguageChinese(place.Dir, TLangList::IsSystemChinese());
    const QString text =
        LangText(QStringLiteral("lang_Hint_PlaceInUse")).arg(QDir::toNativeSeparators(place.Dir));
    std::fprintf(stderr, "zconfig: %s\n", text.trimmed().toLocal8Bit().constData());
    QMessageBox box(QMessageBox::Warning, ProgramName(), text.trimmed(), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("msg_PlaceInUse"));
    box.exec();
    FreeLangList();
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> done = AnswerInfoOption(argc, argv))
        return *done;
    QApplication app(argc, argv);
    app.setWindowIcon(ProgramIcon());
    TEndOnSignals endOnSignals;

    // One copy per settings folder: a second start hands over to the running
    // copy and writes nothing, and never shares its Cfg.ini.
    const SettingsPlace& place = SettingsPlaceInUse();
    RunOnceGuard guard(RunOnceNameFor(place.Dir), RunOnceLockFor(place.Dir));
    guard.CreateRunOnceMapping();
    if (guard.ActivatePrevInstance()) {
        if (!guard.CannotReachRunningCopy())
            return 0;
        SayPlaceInUse(place);
        return ExitPlaceInUse;
    }

    TFrm_Main main(place);

    TFrm_About about(QCoreApplication::applicationFilePath(), place, &main);
    ApplyAboutTexts(&about);
    TFrm_Pswd pswd(&main);
    ApplyPswdTexts(&pswd);
    Tfrm_Upgrade upgrade(&main);
    ApplyUpgradeTexts(&upgrade);
    main.UpgradeView = &upgrade;

    main.ShowAboutDialog = [&] { ShowOrRaise(about); };
    main.ShowPswdDialog = [&] { ShowOrRaise(pswd); };
    main.ShowUpgradeDialog = [&](const QString& ip, const QString& mac, const QString& localIp, bool haveRow) {
        if (haveRow)
            upgrade.SetClient(ip, mac);
        upgrade.SetLocalIP(localIp);
        ShowOrRaise(upgrade);
    };
    main.ApplyDialogTexts = [&] {
        ApplyAboutTexts(&about);
        ApplyPswdTexts(&pswd);
        ApplyUpgradeTexts(&upgrade);
    };
    guard.OnActivate = [&] { main.BringToFront(); };
    endOnSignals.SetWindow(&main);

    main.show();
    if (!about.PictureError().isEmpty())
        QMessageBox::critical(&main, main.windowTitle(), about.PictureError());
    return app.exec();
}
