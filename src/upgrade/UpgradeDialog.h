// The firmware upgrade dialog: the client (IP and MAC), the .bin file, the
// Program and Exit buttons, a status line and a progress bar. Its three fields
// persist in Cfg.ini. Program checks the inputs and hands the upgrade to the
// engine; the status line follows the engine in the current language.
#pragma once

#include "Settings.h"
#include "UpgradeEngine.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class Tfrm_Upgrade : public QDialog, public TUpgradeSettingsView {
    Q_OBJECT
    Q_PROPERTY(QString LocalIP READ LocalIP WRITE SetLocalIP)
public:
    static constexpr int MaxIPChars = 15;
    static constexpr int MaxMACChars = 17;

    using AddressSource = std::function<QStringList()>;

    // Reads the three fields from the open settings file (empty without one).
    explicit Tfrm_Upgrade(QWidget* parent = nullptr);

    void SetUpgradeFields(const UpgradeFields& fields) override;
    UpgradeFields GetUpgradeFields() const override;

    // The local address the upgrade runs from: set by the device list's pop-up
    // from the binding the device was found on; empty when no row is selected.
    const QString& LocalIP() const { return localIP_; }
    void SetLocalIP(const QString& localIP) { localIP_ = localIP; }

    // The selected device list row: its IP text and its MAC text, which is kept
    // without spaces. A row without an IP text leaves both fields as they are.
    void SetClient(const QString& ip, const QString& macText);

    // Where Program looks for a local address on the client's segment; the
    // PC's IPv4 addresses by default.
    void SetLocalAddressSource(AddressSource source) { localAddresses_ = std::move(source); }

    // Taken from the fields when Program is pressed.
    const QString& TargetIP() const { return targetIP_; }
    const QString& TargetMAC() const { return targetMAC_; }

    // The upgrade itself; tests shorten its waits through it.
    UpgradeEngine& Engine() { return *engine_; }

public slots:
    // Escape closes the dialog only while Exit is enabled.
    void reject() override;

private slots:
    void btn_BrowseClick();
    void btn_ProgramClick();
    void btn_ExitClick();

private:
    // The status line, with what failed on a second line and how to mend it in the tooltip.
    void ShowInfo(const QString& text, const QString& detail = QString(), const QString& remedy = QString());
    void ShowStatus(const UpgradeStatus& status);
    void SetButtonsEnabled(bool enabled);

    QGroupBox* grp1_ = nullptr;
    QLabel* lbl_IP_ = nullptr;
    QLineEdit* edt_IP_ = nullptr;
    QLabel* lbl_MAC_ = nullptr;
    QLineEdit* edt_MAC_ = nullptr;
    QGroupBox* grp2_ = nullptr;
    QLineEdit* edt_BinFileName_ = nullptr;
    QPushButton* btn_Browse_ = nullptr;
    QPushButton* btn_Program_ = nullptr;
    QPushButton* btn_Exit_ = nullptr;
    QLabel* lbl_Info_ = nullptr;
    QProgressBar* pb1_ = nullptr;
    QFileDialog* dlgOpen1_ = nullptr;
    QTimer* tmr_TmrOut_ = nullptr;
    UpgradeEngine* engine_ = nullptr;
    UpgradeStatus shown_;

    QString localIP_;
    QString targetIP_;
    QString targetMAC_;
    AddressSource localAddresses_;
};
