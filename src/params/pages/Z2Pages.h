// The Z2 pages: base and port settings of a Z2 module, its httpd, heartbeat
// and registration groups, filled from a read and gathered for a write.
#pragma once

#include "BaudRateList.h"
#include "ExtBlocks.h"
#include "PageWidgets.h"
#include "ParamBlocks.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QWidget;

// Every character's GBK bytes as two upper-case hex digits, no separator;
// nullopt when a character has no GBK form.
std::optional<QString> TextToHexPairs(const QString& text);
// Pairs of hex digits back to text (a final odd digit is dropped); nullopt when
// a pair is not hexadecimal.
std::optional<QString> HexPairsToText(const QString& hex);

class TZ2Pages : public QWidget {
    Q_OBJECT

public:
    // The MAC text of the device list's selected row; nullopt when no row is selected.
    using TSelectedMacFn = std::function<std::optional<QString>()>;

    explicit TZ2Pages(QWidget* parent = nullptr);

    void SetSelectedMacSource(TSelectedMacFn source) { selectedMac_ = std::move(source); }

    // Handler of a read reply (LAN: skip off; serial: skip on). Ignored on a MAC
    // mismatch or an empty selection; ReadOk for every model code otherwise,
    // though only a Z2 record fills the pages.
    TFillOutcome FillZ2Pages(const TBaseParam& base, const TarrComParam& ports, bool skipMacCheck, int model);
    void FillCloud(const TarrCloudParam& cloud, bool skipMacCheck, int model);
    // The 85-byte block; only for model code ModelZ2.
    void FillHeartReg(const uint8_t* block, bool skipMacCheck, int model);
    void FillHttpd(const QString& url, const QString& header);

    TBaseZ2Fields GatherBaseZ2() const;
    TPortZ2Fields GatherPortZ2() const;
    TCloudFields GatherCloud() const;
    THeartRegFields GatherHeartReg() const;
    // Header lines separated by CR LF.
    THttpdTexts GatherHttpd() const;

    // What the write sequence asks of the page besides the blocks.
    int RegTypeIndex() const;
    int WorkModeIndex() const;
    // The web port the device list's "open web page" item uses.
    QString HTTPServerPortText() const;

    // The caption of the label beside the field an encode named; the field name
    // itself when the page has no such field.
    QString FieldLabel(const QString& failedField) const;

    void FuncFlagsToBoxes(uint8_t flags);

    // Address type 0 DHCP greys the four address fields; 1 restores them.
    void SetStaticAddrFields(int addrType);
    void cbb_AddrTypeChange();
    void ApplyWorkMode();
    void cbb_WorkMode0Change();
    void RzComboBox1Change();
    void RzComboBox2Change();
    // The Hex box just changed: its tag says which edit it converts.
    void rzchckbxHeartDtHexClick(QCheckBox* box);

    // Whether the search control shows its network tab: the httpd, heartbeat and
    // registration settings and the serial-set switch exist only on the LAN.
    void SetNetworkTabActive(bool active);
    bool NetworkTabActive() const { return networkTab_; }

    void SetBaudRatePrompt(TBaudRatePrompt prompt) { prompt_ = std::move(prompt); }

    QPushButton* NetSetButton() const { return btn_Z2NetSet; }
    QPushButton* ComSetButton() const { return btn_Z2ComSet; }

signals:
    // A Z2 record is about to fill the pages: the window shows this panel state.
    void ShowPanelRequested(int state);

private:
    void BuildBaseSave(QWidget* parent);
    void BuildComParam(QWidget* parent);
    void BuildHttpd(QWidget* parent);
    void BuildHeart(QWidget* parent);
    void BuildRegHeart(QWidget* parent);
    void FillPort(const TPortParam& p);

    QScrollArea* ScrollBox1;
    QGroupBox* grp_BaseSave;
    QGroupBox* grp_ComParam;
    QGroupBox* RzGroupBoxHttpd;
    QGroupBox* RzGroupBoxHeart;
    QGroupBox* rzgrpbxRegHeart;
    QWidget* RzPanel1;
    QPushButton* btn_Z2NetSet;
    QPushButton* btn_Z2ComSet;

    // Base settings.
    QLabel* lbl_AddrType;
    QComboBox* cbb_AddrType;
    QLabel* lbl_StaticIP;
    QLineEdit* edt_StaticIP;
    QLabel* lbl_SubnetMask;
    QLineEdit* edt_SubnetMask;
    QLabel* lbl_GatewayIP;
    QLineEdit* edt_GatewayIP;
    QLabel* lblDns;
    QLineEdit* edtDns;
    QLabel* lbl_UserMAC;
    QLineEdit* edt_UserMAC;
    QLabel* lbl_LabeledEdit1;
    QLineEdit* LabeledEdit1;
    QCheckBox* RzCheckBox2;
    QCheckBox* rzchckbxComSetEnable;
    QLabel* lbl_HTTPServerPort;
    QLineEdit* edt_HTTPServerPort;
    QLabel* lbl_username;
    QLineEdit* edt_username;
    QLabel* lbl_password;
    QLineEdit* edt_password;
    QLabel* lbl_ModName;
    QLineEdit* edt_ModName;
    QCheckBox* rzchckbx_Index;
    QCheckBox* rzchckbx_Reset;
    QCheckBox* rzchckbx_Link;
    QCheckBox* rzchckbx_RFC2217;
    QLabel* lbl_LocationURLPort;    // hidden
    QLineEdit* edt_LocationURLPort; // hidden; written back by the write

    // Port settings.
    QLabel* lbl_BaudRate0;
    QComboBox* cbb_BaudRate0;
    QLabel* lbl_PDS0;
    QComboBox* cbb_P0;
    QComboBox* cbb_D0;
    QComboBox* cbb_S0;
    QLabel* lbl_LocalPort0;
    QLineEdit* edt_LocalPort0;
    QLabel* lbl_RemotePort0;
    QLineEdit* edt_RemotePort0;
    QLabel* lbl_WorkMode0;
    QComboBox* cbb_WorkMode0;
    QLabel* lbl_RemoteIP0;
    QLineEdit* edt_RemoteIP0;
    QLabel* lbl_TCPSvrCount0;
    QComboBox* cbb_TCPSvrCount0;
    QCheckBox* RzCheckBox1;
    QLabel* lbl_LabeledEditShortTime;
    QLineEdit* LabeledEditShortTime;
    QCheckBox* RzCheckBoxShortEnable;
    // Hidden holders that carry the module's values from a read to a write.
    QLabel* lbl_FlowControl0;
    QComboBox* cbb_FlowControl0;
    QLabel* lbl_ModbusTCP0;
    QComboBox* cbb_ModbusTCP0;
    QCheckBox* chk_RFC22170;
    QLabel* lbl_TCPStyle0;
    QComboBox* cbb_TCPStyle0;
    QLineEdit* edt_UARTLength0;

    // Httpd.
    QLabel* lblGetPost;
    QComboBox* cbbGetPost;
    QLabel* lbl_LabeledEdit2;
    QLineEdit* LabeledEdit2;
    QLabel* lblHttpdHeader;
    QPlainTextEdit* RzRichEdit1;
    QCheckBox* RzCheckBox3;

    // Heartbeat.
    QLabel* RzLabel1;
    QComboBox* RzComboBox1;
    QLabel* lblHeartTm;
    QLineEdit* edtHeartTm;
    QLabel* lblHeartDt;
    QLineEdit* edtHeartDt;
    QCheckBox* rzchckbxHeartDtHex;

    // Registration.
    QLabel* RzLabel2;
    QComboBox* RzComboBox2;
    QLabel* lblRegSnd;
    QCheckBox* rzchckbxRegDataWith;
    QCheckBox* rzchckbxRegConnTo;
    QLabel* lblRegTp;
    QLineEdit* edtRegDt;
    QCheckBox* rzchckbxRegDtHex;
    QLabel* lblDid;
    QLineEdit* edtDid;
    QLabel* lblCompass;
    QLineEdit* edtCompass;
    QComboBox* cbbHeartTp; // hidden; shows base flag bit 0
    QComboBox* cbbRegSnd;  // hidden; shows base flag bit 2

    TSelectedMacFn selectedMac_;
    TBaudRatePrompt prompt_;
    bool networkTab_ = true;
};
