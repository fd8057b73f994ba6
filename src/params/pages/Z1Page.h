// The Z1 panel: the network and serial settings of a Z1 module (or of a Z3
// module configured over its serial line), carried in the 28-byte Z1 block.
#pragma once

#include "BaudRateList.h"
#include "PageWidgets.h"
#include "Z1Block.h"

#include <QByteArray>
#include <QWidget>

#include <utility>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TZ1Page : public QWidget {
    Q_OBJECT

public:
    explicit TZ1Page(QWidget* parent = nullptr);

    // Fills the panel from a received 28-byte block. Error (nothing filled)
    // when the block has another length.
    TFillOutcome DecodeZ1Fields(const QByteArray& block);
    // The panel into a 28-byte block; the block is untouched on failure.
    EncodeResult EncodeZ1Fields(uint8_t* block) const;

    void FillZ1(const TZ1Fields& f);
    // The serial set sends an empty device ID as 0 and shows it so.
    void ZeroEmptyId();
    TZ1Fields GatherZ1() const;

    void Z1FlagsToBoxes(uint8_t flags);
    uint8_t Z1BoxesToFlags() const;

    // Destination fields only for the client modes (0 UDP, 1 TCP client).
    void SetZ1DestFields(int workMode);
    void cbb_ModuleWorkChange();

    // The caption of the label beside the field an encode named.
    QString FieldLabel(const QString& failedField) const;

    void SetBaudRatePrompt(TBaudRatePrompt prompt) { prompt_ = std::move(prompt); }

    QPushButton* SetButton() const { return btn_Z1Set; }
    QPushButton* ComSetButton() const { return btn_ComSet; }

private:
    QGroupBox* grp_Param;
    QGroupBox* grp_Special;
    QLabel* lbl_ModuleWork;
    QComboBox* cbb_ModuleWork;
    QLabel* lbl_ModuleIP;
    QLineEdit* edt_ModuleIP;
    QLabel* lbl_Mask;
    QLineEdit* edt_Mask;
    QLabel* lbl_Gateway;
    QLineEdit* edt_Gateway;
    QLabel* lbl_BaudRate;
    QComboBox* cbb_BaudRate;
    QLabel* lbl_PDS;
    QComboBox* cbb_P;
    QComboBox* cbb_D;
    QComboBox* cbb_S;
    QLabel* lbl_ModulePort;
    QLineEdit* edt_ModulePort;
    QLabel* lbl_DeIP;
    QLineEdit* edt_DeIP;
    QLabel* lbl_DePort;
    QLineEdit* edt_DePort;
    QLabel* lbl_ID;
    QLineEdit* edt_ID;
    QLabel* lbl_IdTypez1;
    QCheckBox* chk_ConnSendId;
    QCheckBox* chk_DataWithId;
    QCheckBox* chk_RS485;
    QCheckBox* chk_RS422;
    QCheckBox* chk_Reset;
    QCheckBox* chk_Link;
    QCheckBox* chk_Index;
    QCheckBox* chk_RFC2217;
    QPushButton* btn_Z1Set;
    QPushButton* btn_ComSet;

    TBaudRatePrompt prompt_;
};
