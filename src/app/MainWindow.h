// The main window: the search and serial tabs with the device list, the two
// log panes, the parameter pages, the menus; it owns the LAN endpoint and
// turns its events into rows, log lines and page fills.
#pragma once

#include "DeviceList.h"
#include "LogPane.h"
#include "PagesOrigin.h"
#include "Settings.h"
#include "SettingsPlace.h"
#include "UdpSvr.h"

#include <QMainWindow>

#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TLangTranslator;
class TSerialSession;
class TZ1Page;
class TZ2Pages;
class TZ3Page;
class QAction;
class QActionGroup;
class QMenu;
class QPushButton;
class QTabWidget;
class QComboBox;
class QLabel;
class QRadioButton;

// Panel states.
constexpr int PanelInitial = -1;
constexpr int PanelNone = 0;
constexpr int PanelZ1 = 1;
constexpr int PanelZ2 = 2;
constexpr int PanelZ3 = 3;

class TFrm_Main : public QMainWindow, public TMainSettingsView {
public:
    // programDir holds Cfg.ini, Lang.txt and About.jpg.
    explicit TFrm_Main(const QString& programDir, QWidget* parent = nullptr);
    // Cfg.ini and Lang.txt in the place's folder, a packaged Lang.txt in its data directory.
    explicit TFrm_Main(const SettingsPlace& place, QWidget* parent = nullptr);
    ~TFrm_Main() override;

    // Log writers: the operation log and the hex stream.
    void LogOp(const QString& text);
    void LogOpColor(const QString& text, const QColor& color);
    void LogHex(const QString& text);
    void LogHexColor(const QString& text, const QColor& color);

    void ShowPanel(int state);
    int PanelState() const { return panelState_; }

    // What a second start asks of the running copy: restore the window if it
    // is minimised, raise it and give it the focus, and then its open modal dialog.
    void BringToFront();

    // Handlers, public so tests drive them as the controls do.
    void btn_Click(QObject* sender);
    void lv_DevClick();
    void pm_NetDevPopup(const QPoint& globalPos);
    void mni_LvRightMmClick(QAction* item);
    void mni_MenuClick(QAction* item);
    void ShowStatus(int code, const QString& text);
    void ApplyTexts();
    // Runs whenever the search tab changes, by mouse, keyboard or code.
    void rzpgcntrl_SrchTabClick(int index);
    void RefreshPortList();

    TUdpSvr& Endpoint() { return *udp_; }
    TDeviceList& DeviceList() { return *lv_Dev; }
    TLogPane& OpLog() { return *redt_Log; }
    TLogPane& HexLog() { return *redt_Hex; }
    QMenu& DeviceMenu() { return *pm_NetDev; }
    TZ1Page& Z1Page() { return *z1Page_; }
    TZ2Pages& Z2Pages() { return *z2Pages_; }
    TZ3Page& Z3Page() { return *z3Page_; }
    TSerialSession& Serial() { return *serial_; }
    const TPagesOrigin& PagesOrigin() const { return pagesOrigin_; }

    // The dialogs, created after the window; shown by the menus and the status handler.
    std::function<void()> ShowPswdDialog;
    std::function<void()> ShowAboutDialog;
    std::function<void(const QString& ip, const QString& mac, const QString& localIp, bool haveRow)>
        ShowUpgradeDialog;
    std::function<void()> ApplyDialogTexts; // About, credentials, upgrade, in that order
    TUpgradeSettingsView* UpgradeView = nullptr;
    // Opens an address with the desktop's handler; replaceable in tests.
    std::function<void(const QString& url)> OpenUrl;
    // Clipboard text; replaceable in tests.
    std::function<void(const QString& text)> SetClipboardText;
    // The file a profile is exported to (saving, starting from a suggested path) or imported
    // from; empty when the user cancels. Replaceable in tests.
    std::function<QString(bool saving, const QString& suggested)> ChooseProfilePath;

    // TMainSettingsView
    void ApplyStartSettings(const StartSettings& settings) override;
    CloseValues GatherCloseValues() const override;

    bool HintsOn() const { return hintsOn_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildRegions();
    void BuildMenus();
    void ConnectEndpoint();
    void LogSent(const QByteArray& bytes, const QString& destAddr, const QString& localAddr, uint16_t destPort,
                 uint16_t localPort);
    void LogReceived(const QByteArray& bytes, const QString& senderAddr, const QString& localAddr,
                     uint16_t senderPort, uint16_t localPort);
    void SetLanguage(bool chinese);
    void ConnectSerial();
    void ReportRead(int outcome);
    void TakeLanReadReply(const TBaseParam& base, const TarrComParam& ports, int model);
    // True when the extended reply being dispatched belongs to the pages; its block is then kept.
    bool TakeExtendedReply(TExtBlock block);
    // Writes the refusal's red line; false when there is none.
    bool RefuseWrite(TWriteRefusal refusal);
    void WriteZ2(const TDeviceRow& row);
    void WriteZ3(const TDeviceRow& row);
    // Sends a planned sequence, every step to the row.
    void SendPlan(const TWritePlan& plan, const TDeviceRow& row, bool z3);
    void LogFieldNotConverted(const QString& label);
    // The selected row when the pages hold its module's LAN read, which export and import start
    // from; otherwise nullopt, and with report one red line says why.
    std::optional<TDeviceRow> ProfileRow(bool report);
    void UpdateProfileItems();
    void ExportSettings();
    void ImportSettings();
    // The pages show the module's blocks as a read of them would.
    void FillPagesFromImage(const TDeviceRow& row, const TParamImage& image);
    int ParamContentWidth() const;
    void FitParamArea();
    void Shutdown();
    void ReportSettingsPlace(const std::optional<PlaceProblem>& langFile);
    void ReportSettingsWrite(const std::optional<PlaceProblem>& failure);
    // Counts the answers of the write just sent; a module that falls silent is named, with its steps.
    void CountWriteAnswer(int code);
    void EndWriteWatch();

    SettingsPlace place_;
    std::unique_ptr<TUdpSvr> udp_;
    std::unique_ptr<TSerialSession> serial_;
    std::unique_ptr<TLangTranslator> translator_;
    int panelState_ = PanelInitial;
    bool hintsOn_ = true;
    int hintHidePause_ = 600000;
    bool shutDown_ = false;
    bool cfgReported_ = false; // Cfg.ini was named as unwritable once already
    // What the pages show and where it came from; every write starts from it.
    TPagesOrigin pagesOrigin_;
    QString localCom_;   // the stored port name, kept in the list when the system does not list it
    QString profileDir_; // where the last profile was exported to or imported from
    // The last write sequence while its answers come in: answers are not paired with
    // requests, but a module acknowledges its steps in order until it stops.
    struct TWriteWatch {
        TReplyOrigin From; // the row's address and binding
        QString Mac;       // as listed
        std::vector<uint8_t> Steps;
        int Acks = 0;
        bool Refused = false; // an error answer, which has its own line
    };
    std::optional<TWriteWatch> writeWatch_;
    QTimer* writeWatchTimer_ = nullptr;

    QWidget* pnl_Bg = nullptr;
    QTabWidget* rzpgcntrl_Srch = nullptr;
    QWidget* rztbsht_Net = nullptr;
    QWidget* rztbsht_Com = nullptr;
    TDeviceList* lv_Dev = nullptr;
    QPushButton* btn_Search = nullptr;
    QLabel* lbl_SelectCom = nullptr;
    QComboBox* cbb_SelectCom = nullptr;
    QLabel* lbl1 = nullptr;
    QComboBox* cbbSoftBitRate = nullptr;
    QLabel* lblZNum = nullptr;
    QRadioButton* rbZ1 = nullptr;
    QRadioButton* rbZ2 = nullptr;
    QRadioButton* rbZ3 = nullptr;
    QPushButton* btn_ComRead = nullptr;
    QTabWidget* rzpgcntrl_Logs = nullptr;
    TLogPane* redt_Log = nullptr;
    TLogPane* redt_Hex = nullptr;
    QTabWidget* rzpgcntrl_Param = nullptr;
    TZ1Page* z1Page_ = nullptr;
    TZ2Pages* z2Pages_ = nullptr;
    TZ3Page* z3Page_ = nullptr;

    QMenu* mni_File = nullptr;
    QMenu* mni_Lang = nullptr;
    QMenu* mni_Help = nullptr;
    QAction* mni_Pswd = nullptr;
    QAction* mni_Export = nullptr;
    QAction* mni_Import = nullptr;
    QAction* mni_Exit = nullptr;
    QAction* mni_Cn = nullptr;
    QAction* mni_En = nullptr;
    QAction* mni_About = nullptr;
    QAction* mni_Hint = nullptr;
    QAction* mni_Up = nullptr;
    QAction* mni_WorkOrder = nullptr;

    QMenu* pm_NetDev = nullptr;
    QAction* mniReadTheParam = nullptr;
    QAction* mni_OpenWeb = nullptr;
    QAction* mni_Restart = nullptr;
    QAction* mni_FirmwareUp = nullptr;
    QAction* mni_Reset = nullptr;
    QAction* mni_CopyTheMac = nullptr;
    QAction* mni_CopeAllMac = nullptr;
};
