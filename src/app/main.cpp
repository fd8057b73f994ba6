// zconfig: start-up in the required order, and the single-instance guard
// before any window exists.
#include "AboutDialog.h"
#include "ApplyTexts.h"
#include "MainWindow.h"
#include "ProgramIcon.h"
#include "PswdDialog.h"
#include "RunOnce.h"
#include "Settings.h"
#include "SettingsPlace.h"
#include "UpgradeDialog.h"
#include "Version.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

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

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> done = AnswerInfoOption(argc, argv))
        return *done;
    QApplication app(argc, argv);
    app.setWindowIcon(ProgramIcon());

    // A second start hands over to the running copy and reads or writes nothing.
    RunOnceGuard guard;
    guard.CreateRunOnceMapping();
    if (guard.ActivatePrevInstance())
        return 0;

    const SettingsPlace& place = SettingsPlaceInUse();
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
    guard.OnActivate = [&] {
        main.showNormal();
        main.raise();
        main.activateWindow();
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->raise();
            modal->activateWindow();
        }
    };

    main.show();
    // Tests start an installed copy and need its ordinary close, which saves the settings.
    if (const int ms = qEnvironmentVariableIntValue("ZCONFIG_CLOSE_AFTER_MS"); ms > 0)
        QTimer::singleShot(ms, &main, &QWidget::close);
    if (!about.PictureError().isEmpty())
        QMessageBox::critical(&main, main.windowTitle(), about.PictureError());
    return app.exec();
}
