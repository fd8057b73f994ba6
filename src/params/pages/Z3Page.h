// The Z3 page: network and port settings of a Z3 module for the network
// write. A read never fills it; the user types what the write sends.
#pragma once

#include "BaudRateList.h"
#include "PageWidgets.h"
#include "ParamBlocks.h"

#include <QString>
#include <QWidget>

#include <utility>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TZ3Page : public QWidget {
    Q_OBJECT

public:
    explicit TZ3Page(QWidget* parent = nullptr);

    // Shows fields as a gather would return them, so a write sends what they hold.
    // The page has no filler of a read; an import of a profile fills it.
    void FillZ3Page(const TBaseZ3Fields& base, const TPortZ3Fields& port);

    TBaseZ3Fields GatherBaseZ3() const;
    TPortZ3Fields GatherPortZ3() const;

    // The caption of the label beside the field an encode named; the field name
    // itself when the page has no such field.
    QString FieldLabel(const QString& failedField) const;

    // Address type 0 DHCP greys the three address fields; 1 restores them.
    void SetStaticAddrFields(int addrType);
    void cbb_AddrTypeChange();
    void ApplyWorkMode();
    void cbb_WorkMode0Z3Change();

    void SetBaudRatePrompt(TBaudRatePrompt prompt) { prompt_ = std::move(prompt); }

    QPushButton* NetSetButton() const { return btn_Z3NetSet; }

private:
    QGroupBox* grp_BaseSaveZ3;
    QGroupBox* grp_ComParamZ3;

    QLabel* lbl_AddrTypeZ3;
    QComboBox* cbb_AddrTypeZ3;
    QLabel* lbl_LocationURLPortZ3;
    QLineEdit* edt_LocationURLPortZ3;
    QLabel* lbl_HTTPServerPortZ3;
    QLineEdit* edt_HTTPServerPortZ3;
    QLabel* lbl_StaticIPZ3;
    QLineEdit* edt_StaticIPZ3;
    QLabel* lbl_SubnetMaskZ3;
    QLineEdit* edt_SubnetMaskZ3;
    QLabel* lbl_GatewayIPZ3;
    QLineEdit* edt_GatewayIPZ3;
    QLabel* lbl_ModNameZ3;
    QLineEdit* edt_ModNameZ3;
    QLabel* lbl_usernameZ3;
    QLineEdit* edt_usernameZ3;
    QLabel* lbl_passwordZ3;
    QLineEdit* edt_passwordZ3;
    QLabel* lbl_IdTypeZ3;
    QLineEdit* edt_IdTypeZ3;
    QLabel* lbl_UserMACZ3;
    QLineEdit* edt_UserMACZ3;
    QLabel* lbl_Id3Z3;
    QLineEdit* edt_Id3Z3; // shown, never sent

    QLabel* lbl_BaudRate0Z3;
    QComboBox* cbb_BaudRate0Z3;
    QLabel* lbl_PDS0Z3;
    QComboBox* cbb_P0Z3;
    QComboBox* cbb_D0Z3;
    QComboBox* cbb_S0Z3;
    QLabel* lbl_FlowControl0Z3;
    QComboBox* cbb_FlowControl0Z3;
    QLabel* lbl_LocalPort0Z3;
    QLineEdit* edt_LocalPort0Z3;
    QLabel* lbl_RemotePort0Z3;
    QLineEdit* edt_RemotePort0Z3;
    QLabel* lbl_WorkMode0Z3;
    QComboBox* cbb_WorkMode0Z3;
    QLabel* lbl_ModbusTCP0Z3;
    QComboBox* cbb_ModbusTCP0Z3;
    QLabel* lbl_RemoteIP0Z3;
    QLineEdit* edt_RemoteIP0Z3;
    QLabel* lbl_UARTTime0Z3;
    QLineEdit* edt_UARTTime0Z3; // never sent
    QLabel* lbl_UARTLength0Z3;
    QLineEdit* edt_UARTLength0Z3;
    QCheckBox* chk_RFC22170Z3;
    QLabel* lbl_TCPSvrCount0Z3;    // hidden
    QComboBox* cbb_TCPSvrCount0Z3; // hidden
    QLabel* lbl_TCPStyle0Z3;       // hidden
    QComboBox* cbb_TCPStyle0Z3;    // hidden

    QPushButton* btn_Z3NetSet;

    TBaudRatePrompt prompt_;
};
