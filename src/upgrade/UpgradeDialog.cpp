/*
 * Builds the upgrade dialog at fixed pixel positions, loads its three fields from the settings and
 * runs the upgrade through UpgradeEngine. Program first checks the IP, MAC and file. It then picks
 * a local address on the target's network, disables both buttons and starts the engine. Engine
 * signals update the status line and progress bar, and a stage that settles turns the buttons back
 * on. Exit stops the engine and closes the dialog, and Escape is ignored while Exit is disabled,
 * so the dialog cannot close mid-upgrade.
 */
#include "UpgradeDialog.h"

#include "AppLang.h"
#include "Convert.h"
#include "LocalAddr.h"
#include "UpgradeInputs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    // Plain text keeps markup-like characters in file names or status text from being rendered as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QRect& geometry) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(geometry);
    return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    return button;
}

} // namespace

Tfrm_Upgrade::Tfrm_Upgrade(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      localAddresses_([] { return LocalIPv4Addresses(); }) {
    setObjectName(QStringLiteral("frm_Upgrade"));
    setWindowTitle(QStringLiteral("固件升级"));
    setModal(true);
    setFixedSize(342, 248);

    grp1_ = new QGroupBox(QStringLiteral("选择升级目标"), this);
    grp1_->setObjectName(QStringLiteral("grp1"));
    grp1_->setGeometry(8, 6, 326, 88);
    lbl_IP_ = MakeLabel(grp1_, "lbl_IP", QStringLiteral("目标IP地址："), QRect(12, 26, 136, 20));
    edt_IP_ = MakeEdit(grp1_, "edt_IP", QRect(150, 24, 164, 24));
    edt_IP_->setMaxLength(MaxIPChars);
    lbl_MAC_ = MakeLabel(grp1_, "lbl_MAC", QStringLiteral("目标MAC地址："), QRect(12, 56, 136, 20));
    edt_MAC_ = MakeEdit(grp1_, "edt_MAC", QRect(150, 54, 164, 24));
    edt_MAC_->setMaxLength(MaxMACChars);

    grp2_ = new QGroupBox(QStringLiteral("选择固件文件"), this);
    grp2_->setObjectName(QStringLiteral("grp2"));
    grp2_->setGeometry(8, 100, 326, 60);
    edt_BinFileName_ = MakeEdit(grp2_, "edt_BinFileName", QRect(12, 24, 264, 24));
    btn_Browse_ = MakeButton(grp2_, "btn_Browse", QStringLiteral("..."), QRect(282, 23, 32, 26));

    btn_Program_ = MakeButton(this, "btn_Program", QStringLiteral("升级"), QRect(70, 168, 90, 30));
    btn_Exit_ = MakeButton(this, "btn_Exit", QStringLiteral("退出"), QRect(182, 168, 90, 30));

    lbl_Info_ = MakeLabel(this, "lbl_Info", QString(), QRect(8, 206, 246, 36));
    lbl_Info_->setWordWrap(true);
    pb1_ = new QProgressBar(this);
    pb1_->setObjectName(QStringLiteral("pb1"));
    pb1_->setGeometry(260, 216, 74, 16);
    pb1_->setRange(0, 100);
    pb1_->setValue(0);
    pb1_->setTextVisible(false);

    dlgOpen1_ = new QFileDialog(this);
    dlgOpen1_->setObjectName(QStringLiteral("dlgOpen1"));
    dlgOpen1_->setFileMode(QFileDialog::ExistingFile);
    dlgOpen1_->setNameFilter(QStringLiteral("*.bin"));
    // The same dialog on every desktop, and one a test can drive.
    dlgOpen1_->setOption(QFileDialog::DontUseNativeDialog);

    tmr_TmrOut_ = new QTimer(this);
    tmr_TmrOut_->setObjectName(QStringLiteral("tmr_TmrOut"));
    tmr_TmrOut_->setInterval(LoaderWaitMs);
    tmr_TmrOut_->setTimerType(Qt::PreciseTimer);
    // The dialog owns the timer, but the engine is given it to drive.
    engine_ = new UpgradeEngine(tmr_TmrOut_, this);
    connect(engine_, &UpgradeEngine::StatusChanged, this, &Tfrm_Upgrade::ShowStatus);
    connect(engine_, &UpgradeEngine::ProgressChanged, pb1_, &QProgressBar::setValue);

    connect(btn_Browse_, &QPushButton::clicked, this, &Tfrm_Upgrade::btn_BrowseClick);
    connect(btn_Program_, &QPushButton::clicked, this, &Tfrm_Upgrade::btn_ProgramClick);
    connect(btn_Exit_, &QPushButton::clicked, this, &Tfrm_Upgrade::btn_ExitClick);

    // This comes last because it writes through SetUpgradeFields, which needs the edits to exist.
    LoadUpgradeSettings(*this);
}

void Tfrm_Upgrade::SetUpgradeFields(const UpgradeFields& fields) {
    edt_IP_->setText(fields.IP);
    edt_MAC_->setText(fields.MAC);
    edt_BinFileName_->setText(fields.FileName);
}

UpgradeFields Tfrm_Upgrade::GetUpgradeFields() const {
    return UpgradeFields{edt_IP_->text(), edt_MAC_->text(), edt_BinFileName_->text()};
}

void Tfrm_Upgrade::SetClient(const QString& ip, const QString& macText) {
    if (ip.isEmpty())
        return;
    edt_IP_->setText(ip);
    edt_MAC_->setText(StripSpaces(macText));
}

void Tfrm_Upgrade::ShowInfo(const QString& text, const QString& detail, const QString& remedy) {
    // For example, text "Failed" with detail "timeout" shows two lines, and the tooltip holds the
    // detail plus the remedy; an empty detail leaves a single line.
    lbl_Info_->setText(detail.isEmpty() ? text : text + QLatin1Char('\n') + detail);
    lbl_Info_->setToolTip(remedy.isEmpty() ? detail : detail + QLatin1Char('\n') + remedy);
}

void Tfrm_Upgrade::ShowStatus(const UpgradeStatus& status) {
    // Most blocks leave the percentage as it was; the line is looked up only when it changes.
    const bool repeated = status.Stage == UpgradeStage::Progress && shown_.Stage == UpgradeStage::Progress &&
                          status.Percent == shown_.Percent;
    shown_ = status;
    if (!repeated)
        ShowInfo(UpgradeStatusText(status), status.Detail, status.Remedy);
    if (UpgradeStatusSettles(status.Stage))
        SetButtonsEnabled(true);
}

void Tfrm_Upgrade::SetButtonsEnabled(bool enabled) {
    btn_Program_->setEnabled(enabled);
    btn_Exit_->setEnabled(enabled);
}

void Tfrm_Upgrade::btn_BrowseClick() {
    const QString current = edt_BinFileName_->text();
    // With an empty field, the browser keeps whatever directory it showed last.
    if (!current.isEmpty())
        dlgOpen1_->setDirectory(QFileInfo(current).absolutePath());
    if (dlgOpen1_->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dlgOpen1_->selectedFiles();
    if (!chosen.isEmpty())
        edt_BinFileName_->setText(chosen.first());
}

void Tfrm_Upgrade::btn_ProgramClick() {
    // The targets are stored before the check, so TargetIP and TargetMAC reflect the latest press
    // even when it is refused.
    targetIP_ = edt_IP_->text();
    targetMAC_ = edt_MAC_->text();
    const UpgradeInputFault fault = CheckUpgradeInputs(targetIP_, targetMAC_, edt_BinFileName_->text());
    if (fault != UpgradeInputFault::None) {
        ShowInfo(UpgradeInputMessage(fault));
        return;
    }

    // An empty address list from the source, or no address on the target's segment, gives an empty
    // result and the warning box.
    const QString localIP =
        ChooseUpgradeLocalIP(localIP_, targetIP_, localAddresses_ ? localAddresses_() : QStringList());
    if (localIP.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        LangText(QStringLiteral("lang_Hint_UpNoSamNetwork")), QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("msg_UpNoSamNetwork"));
        box.exec();
        return;
    }
    // The chosen address is kept, so the next Program press passes it to ChooseUpgradeLocalIP
    // again.
    localIP_ = localIP;

    // Both buttons stay disabled until ShowStatus receives a settling stage, which also blocks
    // closing with Escape.
    SetButtonsEnabled(false);
    engine_->Program(UpgradeJob{targetIP_, targetMAC_, localIP_, edt_BinFileName_->text()});
}

void Tfrm_Upgrade::btn_ExitClick() {
    engine_->Stop();
    btn_Program_->setEnabled(true);
    pb1_->setValue(0);
    // The base class is called directly, because the override would route back through the Exit
    // check.
    QDialog::reject();
}

void Tfrm_Upgrade::reject() {
    if (btn_Exit_->isEnabled())
        btn_ExitClick();
}
