/*
 * Builds the page for the Z1 block: a group of general settings, a group of ID and function
 * options, and two save buttons of which one is shown. DecodeZ1Fields takes a raw 28-byte block,
 * decodes it and fills every control through FillZ1. EncodeZ1Fields gathers the controls back into
 * TZ1Fields and encodes them into the caller's block. The work-mode list decides which destination
 * controls are enabled, both on a user change and after a fill, and the baud-rate list passes its
 * ask item to the shared baud-rate helpers. FieldLabel turns an encoder failure name into the
 * caption the user sees.
 */
#include "Z1Page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// At most five characters can be typed into a port or ID edit; a longer text set by a fill stays
// whole.
constexpr int PortTyped = 5;
constexpr int IdTyped = 5;
// Item 12 is the second "115200"; the custom slot at item 0 starts with the same text.
constexpr int BaudRateDesignItem = 12;
constexpr int DataBitsDesignItem = 3;

const QStringList& Z1BaudRates() {
    // Item 0 is the custom-rate slot and item 1 the ask entry, as BaudItemCustomRate and
    // BaudItemAsk fix them. Because findText returns the first match, a decoded 115200 selects
    // item 0, not item 12.
    static const QStringList items = {
        QStringLiteral("115200"), QStringLiteral("自定义"), QStringLiteral("300"),   QStringLiteral("600"),
        QStringLiteral("1200"),   QStringLiteral("2400"),   QStringLiteral("4800"),  QStringLiteral("9600"),
        QStringLiteral("14400"),  QStringLiteral("19200"),  QStringLiteral("38400"), QStringLiteral("57600"),
        QStringLiteral("115200"), QStringLiteral("230400"), QStringLiteral("460800")};
    return items;
}

} // namespace

TZ1Page::TZ1Page(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rztbsht_Z1"));
    setWindowTitle(QStringLiteral("Z1串口网络 Z3串口"));

    grp_Param = new QGroupBox(QStringLiteral("常规功能"), this);
    grp_Param->setObjectName(QStringLiteral("grp_Param"));
    auto* paramGrid = new QGridLayout(grp_Param);
    TPairGrid param(paramGrid, 1);

    lbl_ModuleWork = NewLabel(grp_Param, "lbl_ModuleWork", QStringLiteral("工作方式"));
    // The list starts with no work mode selected (-1), which SetZ1DestFields leaves alone, so the
    // destination controls start enabled.
    cbb_ModuleWork = NewList(grp_Param, "cbb_ModuleWork",
                             {QStringLiteral("UDP Mode"), QStringLiteral("TCP Client"),
                              QStringLiteral("UDP Server"), QStringLiteral("TCP Server")},
                             -1);
    param.Add(lbl_ModuleWork, cbb_ModuleWork);
    lbl_ModuleIP = NewLabel(grp_Param, "lbl_ModuleIP", QStringLiteral("模块IP"));
    edt_ModuleIP = NewEdit(grp_Param, "edt_ModuleIP", QStringLiteral("192.168.0.7"));
    param.Add(lbl_ModuleIP, edt_ModuleIP);
    lbl_Mask = NewLabel(grp_Param, "lbl_Mask", QStringLiteral("子网掩码"));
    edt_Mask = NewEdit(grp_Param, "edt_Mask", QStringLiteral("255.255.255.0"));
    param.Add(lbl_Mask, edt_Mask);
    lbl_Gateway = NewLabel(grp_Param, "lbl_Gateway", QStringLiteral("网关"));
    edt_Gateway = NewEdit(grp_Param, "edt_Gateway", QStringLiteral("192.168.0.201"));
    param.Add(lbl_Gateway, edt_Gateway);
    lbl_BaudRate = NewLabel(grp_Param, "lbl_BaudRate", QStringLiteral("波特率"));
    cbb_BaudRate = NewList(grp_Param, "cbb_BaudRate", Z1BaudRates(), BaudRateDesignItem);
    param.Add(lbl_BaudRate, cbb_BaudRate);

    lbl_PDS = NewLabel(grp_Param, "lbl_PDS", QStringLiteral("校验/数据/停止位"));
    // The three format lists share one row and one visible label. As a container without focus,
    // this widget gets no buddy from TPairGrid::Add.
    auto* pds = new QWidget(grp_Param);
    auto* pdsRow = new QHBoxLayout(pds);
    pdsRow->setContentsMargins(0, 0, 0, 0);
    cbb_P = NewList(pds, "cbb_P",
                    {QStringLiteral("NONE"), QStringLiteral("ODD"), QStringLiteral("EVEN"),
                     QStringLiteral("MARK"), QStringLiteral("SPACE")},
                    0);
    cbb_D = NewList(pds, "cbb_D",
                    {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")},
                    DataBitsDesignItem);
    cbb_S = NewList(pds, "cbb_S", {QStringLiteral("1"), QStringLiteral("2")}, 0);
    pdsRow->addWidget(cbb_P);
    pdsRow->addWidget(cbb_D);
    pdsRow->addWidget(cbb_S);
    param.Add(lbl_PDS, pds);
    // These hidden captions are created in pds beside the lists, so each list still has a spoken
    // name.
    NewSpokenCaption(cbb_P, "lbl_P", QStringLiteral("校验位"));
    NewSpokenCaption(cbb_D, "lbl_D", QStringLiteral("数据位"));
    NewSpokenCaption(cbb_S, "lbl_S", QStringLiteral("停止位"));

    lbl_ModulePort = NewLabel(grp_Param, "lbl_ModulePort", QStringLiteral("本地端口"));
    // The starting text has six characters, more than PortTyped allows; LimitTyping keeps a text
    // set by code whole.
    edt_ModulePort = NewEdit(grp_Param, "edt_ModulePort", QStringLiteral("201108"), PortTyped);
    param.Add(lbl_ModulePort, edt_ModulePort);
    lbl_DeIP = NewLabel(grp_Param, "lbl_DeIP", QStringLiteral("目标IP"));
    edt_DeIP = NewEdit(grp_Param, "edt_DeIP", QStringLiteral("192.168.0.201"));
    param.Add(lbl_DeIP, edt_DeIP);
    lbl_DePort = NewLabel(grp_Param, "lbl_DePort", QStringLiteral("目标端口"));
    edt_DePort = NewEdit(grp_Param, "edt_DePort", QStringLiteral("8234"), PortTyped);
    param.Add(lbl_DePort, edt_DePort);

    grp_Special = new QGroupBox(QStringLiteral("扩展功能"), this);
    grp_Special->setObjectName(QStringLiteral("grp_Special"));
    auto* specialGrid = new QGridLayout(grp_Special);
    TPairGrid special(specialGrid, 1);
    lbl_ID = NewLabel(grp_Special, "lbl_ID", QStringLiteral("设备ID"));
    edt_ID = NewEdit(grp_Special, "edt_ID", QStringLiteral("0"), IdTyped);
    edt_ID->setToolTip(QStringLiteral("设备ID，十进制，0到65535"));
    special.Add(lbl_ID, edt_ID);
    lbl_IdTypez1 = NewLabel(grp_Special, "lbl_IdTypez1", QStringLiteral("ID类型"));
    auto* idType = new QWidget(grp_Special);
    auto* idTypeRow = new QHBoxLayout(idType);
    idTypeRow->setContentsMargins(0, 0, 0, 0);
    chk_ConnSendId = NewCheck(idType, "chk_ConnSendId", QStringLiteral("建立连接后发送ID号"));
    chk_DataWithId = NewCheck(idType, "chk_DataWithId", QStringLiteral("发送数据时携带ID号"));
    idTypeRow->addWidget(chk_ConnSendId);
    idTypeRow->addWidget(chk_DataWithId);
    special.Add(lbl_IdTypez1, idType);

    auto* boxes = new QWidget(grp_Special);
    auto* boxGrid = new QGridLayout(boxes);
    boxGrid->setContentsMargins(0, 0, 0, 0);
    chk_RS485 = NewCheck(boxes, "chk_RS485", QStringLiteral("RS485"));
    chk_RS422 = NewCheck(boxes, "chk_RS422", QStringLiteral("RS422"));
    chk_Reset = NewCheck(boxes, "chk_Reset", QStringLiteral("Reset"));
    chk_Link = NewCheck(boxes, "chk_Link", QStringLiteral("Link"));
    chk_Index = NewCheck(boxes, "chk_Index", QStringLiteral("Index"));
    chk_RFC2217 = NewCheck(boxes, "chk_RFC2217", QStringLiteral("RFC2217"));
    QCheckBox* const order[] = {chk_RS485, chk_RS422, chk_Reset, chk_Link, chk_Index, chk_RFC2217};
    // Six boxes in two rows of three: box i goes to row i / 3, column i % 3.
    for (int i = 0; i < 6; ++i)
        boxGrid->addWidget(order[i], i / 3, i % 3);
    special.AddRow(boxes);

    // The LAN and serial set buttons share one place; the search tab decides which shows.
    btn_Z1Set = new QPushButton(QStringLiteral("保存参数"), this);
    btn_Z1Set->setObjectName(QStringLiteral("btn_Z1Set"));
    btn_ComSet = new QPushButton(QStringLiteral("保存参数"), this);
    btn_ComSet->setObjectName(QStringLiteral("btn_ComSet"));
    // Only the LAN button shows at first.
    btn_ComSet->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_Z1Set);
    buttons->addWidget(btn_ComSet);

    auto* page = new QVBoxLayout(this);
    page->addWidget(grp_Param);
    page->addWidget(grp_Special);
    page->addStretch();
    page->addLayout(buttons);

    // currentIndexChanged fires for fills as well as user picks, so the SelectItem call in FillZ1
    // already updates the destination controls when the mode changes.
    connect(cbb_ModuleWork, &QComboBox::currentIndexChanged, this, [this] { cbb_ModuleWorkChange(); });
    // activated fires only for user picks, so SelectBaudRate and ApplyCustomBaudRate selecting
    // item 0 never re-open the prompt.
    connect(cbb_BaudRate, &QComboBox::activated, this,
            [this](int item) { cbb_BaudRateClick(cbb_BaudRate, item, prompt_); });
}

TFillOutcome TZ1Page::DecodeZ1Fields(const QByteArray& block) {
    // Any other length is refused before decoding, so DecodeZ1Block never reads past the array.
    if (block.size() != Z1BlockLen)
        return TFillOutcome::Error;
    const TZ1Fields f = DecodeZ1Block(reinterpret_cast<const uint8_t*>(block.constData()));
    // The destination controls are enabled first. A mode that SetZ1DestFields does not know, which
    // SelectItem turns into -1, then leaves them enabled rather than as the previous mode had
    // them.
    SetZ1DestFields(WorkModeUdpClient);
    FillZ1(f);
    // Applied again explicitly, because the signal does not fire when the decoded mode equals the
    // one already selected.
    SetZ1DestFields(cbb_ModuleWork->currentIndex());
    return TFillOutcome::ReadOk;
}

void TZ1Page::FillZ1(const TZ1Fields& f) {
    Z1FlagsToBoxes(f.Flags);
    // A work-mode value outside the four items selects none.
    SelectItem(cbb_ModuleWork, f.WorkModeIndex);
    edt_ModuleIP->setText(f.ModuleIP);
    edt_Mask->setText(f.Mask);
    edt_Gateway->setText(f.Gateway);
    SelectBaudRate(cbb_BaudRate, f.BaudRate);
    SelectItem(cbb_P, f.ParityIndex);
    SelectItem(cbb_D, f.DataBitsIndex);
    SelectItem(cbb_S, f.StopBitsIndex);
    edt_ModulePort->setText(f.ModulePort);
    edt_DeIP->setText(f.DeIP);
    edt_DePort->setText(f.DePort);
    edt_ID->setText(f.ID);
}

void TZ1Page::ZeroEmptyId() {
    // An empty ID edit is set to the text "0".
    if (edt_ID->text().isEmpty())
        edt_ID->setText(QStringLiteral("0"));
}

TZ1Fields TZ1Page::GatherZ1() const {
    TZ1Fields f;
    f.DeIP = edt_DeIP->text();
    f.DePort = edt_DePort->text();
    f.ModuleIP = edt_ModuleIP->text();
    f.ModulePort = edt_ModulePort->text();
    f.Gateway = edt_Gateway->text();
    f.WorkModeIndex = cbb_ModuleWork->currentIndex();
    // The text that currentText returns is what gets encoded, so a custom rate in item 0 is
    // written as it stands there.
    f.BaudRate = cbb_BaudRate->currentText();
    // An unselected format list gives -1, which SerialFormatByte replaces with its default.
    f.ParityIndex = cbb_P->currentIndex();
    f.DataBitsIndex = cbb_D->currentIndex();
    f.StopBitsIndex = cbb_S->currentIndex();
    f.ID = edt_ID->text();
    f.Flags = Z1BoxesToFlags();
    f.Mask = edt_Mask->text();
    return f;
}

EncodeResult TZ1Page::EncodeZ1Fields(uint8_t* block) const {
    return EncodeZ1Block(GatherZ1(), block);
}

void TZ1Page::Z1FlagsToBoxes(uint8_t flags) {
    // Bits 0..3 hold the ID and interface options. The function bits use the FuncBit constants
    // that BoxesToFuncFlags sets, so boxes and flags round-trip through Z1BoxesToFlags.
    chk_ConnSendId->setChecked(flags & Z1BitConnSendId);
    chk_DataWithId->setChecked(flags & Z1BitDataWithId);
    chk_RS485->setChecked(flags & Z1BitRS485);
    chk_RS422->setChecked(flags & Z1BitRS422);
    chk_Reset->setChecked(flags & FuncBitReset);
    chk_Link->setChecked(flags & FuncBitLink);
    chk_Index->setChecked(flags & FuncBitIndex);
    chk_RFC2217->setChecked(flags & FuncBitRFC2217);
}

uint8_t TZ1Page::Z1BoxesToFlags() const {
    uint8_t f = BoxesToFuncFlags(chk_Reset->isChecked(), chk_Link->isChecked(), chk_Index->isChecked(),
                                 chk_RFC2217->isChecked());
    if (chk_ConnSendId->isChecked())
        f |= Z1BitConnSendId;
    if (chk_DataWithId->isChecked())
        f |= Z1BitDataWithId;
    if (chk_RS485->isChecked())
        f |= Z1BitRS485;
    if (chk_RS422->isChecked())
        f |= Z1BitRS422;
    return f;
}

void TZ1Page::SetZ1DestFields(int workMode) {
    // Client modes enable the controls and server modes disable them. Any other value, including
    // -1, returns without changing anything.
    bool enable = false;
    if (workMode == WorkModeUdpClient || workMode == WorkModeTcpClient)
        enable = true;
    else if (workMode != WorkModeUdpServer && workMode != WorkModeTcpServer)
        return;
    for (QWidget* w : {static_cast<QWidget*>(edt_DeIP), static_cast<QWidget*>(edt_DePort),
                       static_cast<QWidget*>(lbl_DeIP), static_cast<QWidget*>(lbl_DePort)})
        w->setEnabled(enable);
}

void TZ1Page::cbb_ModuleWorkChange() {
    SetZ1DestFields(cbb_ModuleWork->currentIndex());
}

QString TZ1Page::FieldLabel(const QString& failedField) const {
    // The names match those EncodeZ1Block reports. LabelCaption drops the star that the text
    // applier adds.
    const std::pair<const char*, const QLabel*> labels[] = {
        {"DeIP", lbl_DeIP},
        {"DePort", lbl_DePort},
        {"ModuleIP", lbl_ModuleIP},
        {"ModulePort", lbl_ModulePort},
        {"Gateway", lbl_Gateway},
        {"BaudRate", lbl_BaudRate},
        {"ID", lbl_ID},
        {"Mask", lbl_Mask},
    };
    for (const auto& [field, label] : labels)
        if (failedField == QLatin1String(field))
            return LabelCaption(label);
    // A name with no label here is shown as it is.
    return failedField;
}
