/*
 * Builds the Z3 page as two group boxes, base and port settings, above a save button, and ties the
 * address-type, work-mode and baud-rate lists to their handlers. FillZ3Page copies the base and
 * port field structs into the widgets and then reapplies the address greying and the work-mode
 * rules. GatherBaseZ3 and GatherPortZ3 read the same widgets back into those structs. The hidden
 * TCP server count and style lists carry their indices from a fill to a gather unchanged.
 * FieldLabel turns the field name an encode reports into the caption of that field's label.
 */
#include "Z3Page.h"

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

// Handed to NewEdit as its last argument for the edits built with one; the edits built without it
// get NewEdit's default.
constexpr int AddressTyped = 15;
constexpr int ModNameTyped = 16;
constexpr int LoginTyped = 5;
constexpr int IdTypeTyped = 1;
constexpr int MacTyped = 17;
constexpr int PortTyped = 5;
constexpr int RemoteIPTyped = 30;
constexpr int UARTTimeTyped = 3;
constexpr int UARTLengthTyped = 4;

// These match the item order of cbb_AddrTypeZ3: item 0 is DHCP, item 1 is static.
constexpr int AddrTypeDhcp = 0;
constexpr int AddrTypeStatic = 1;
// This is an index into Z3BaudRates. The list starts with "115200" and then the custom entry, so
// the design selection is the second "115200", at index 11.
constexpr int BaudRateDesignItem = 11;
// This is an index into Numbers(5, 8), so item 3 is "8" data bits.
constexpr int DataBitsDesignItem = 3;
constexpr int TCPSvrCountItems = 8;
constexpr int TCPSvrCountDesignItem = 7; // "8"
// Each of the two values fills half a byte, so 0 to 15 can arrive. The fill lets a hidden list
// grow to at most this many items.
constexpr int NibbleValues = 16;         // the count and the style share port byte 58

// Built once on first call and shared by reference. Item 1 is the custom entry, which the
// activated handler passes to cbb_BaudRateClick together with prompt_.
const QStringList& Z3BaudRates() {
    static const QStringList items = {
        QStringLiteral("115200"), QStringLiteral("自定义"), QStringLiteral("600"),
        QStringLiteral("1200"),   QStringLiteral("2400"),   QStringLiteral("4800"),
        QStringLiteral("9600"),   QStringLiteral("14400"),  QStringLiteral("19200"),
        QStringLiteral("38400"),  QStringLiteral("57600"),  QStringLiteral("115200"),
        QStringLiteral("230400"), QStringLiteral("256000"), QStringLiteral("460800"),
        QStringLiteral("921600"), QStringLiteral("1024000")};
    return items;
}

// Both ends are included, so Numbers(5, 8) gives "5","6","7","8". When from is greater than to,
// the list is empty.
QStringList Numbers(int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out;
}

} // namespace

TZ3Page::TZ3Page(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rztbsht_Z3Net"));
    setWindowTitle(QStringLiteral("Z3Net"));

    grp_BaseSaveZ3 = new QGroupBox(QStringLiteral(" 基础设置 "), this);
    grp_BaseSaveZ3->setObjectName(QStringLiteral("grp_BaseSaveZ3"));
    QWidget* b = grp_BaseSaveZ3;
    TPairGrid base(new QGridLayout(b), 2);

    lbl_AddrTypeZ3 = NewLabel(b, "lbl_AddrTypeZ3", QStringLiteral("IP地址类型"));
    cbb_AddrTypeZ3 = NewList(b, "cbb_AddrTypeZ3", {QStringLiteral("DHCP/动态IP"), QStringLiteral("静态IP")},
                             AddrTypeStatic);
    base.Add(lbl_AddrTypeZ3, cbb_AddrTypeZ3);
    lbl_StaticIPZ3 = NewLabel(b, "lbl_StaticIPZ3", QStringLiteral("静态IP地址"));
    edt_StaticIPZ3 = NewEdit(b, "edt_StaticIPZ3", {}, AddressTyped);
    base.Add(lbl_StaticIPZ3, edt_StaticIPZ3);
    lbl_SubnetMaskZ3 = NewLabel(b, "lbl_SubnetMaskZ3", QStringLiteral("子网掩码"));
    edt_SubnetMaskZ3 = NewEdit(b, "edt_SubnetMaskZ3", {}, AddressTyped);
    base.Add(lbl_SubnetMaskZ3, edt_SubnetMaskZ3);
    lbl_GatewayIPZ3 = NewLabel(b, "lbl_GatewayIPZ3", QStringLiteral("网关"));
    edt_GatewayIPZ3 = NewEdit(b, "edt_GatewayIPZ3", {}, AddressTyped);
    base.Add(lbl_GatewayIPZ3, edt_GatewayIPZ3);
    lbl_LocationURLPortZ3 = NewLabel(b, "lbl_LocationURLPortZ3", QStringLiteral("UPNP端口"));
    edt_LocationURLPortZ3 = NewEdit(b, "edt_LocationURLPortZ3");
    base.Add(lbl_LocationURLPortZ3, edt_LocationURLPortZ3);
    lbl_HTTPServerPortZ3 = NewLabel(b, "lbl_HTTPServerPortZ3", QStringLiteral("网页端口"));
    edt_HTTPServerPortZ3 = NewEdit(b, "edt_HTTPServerPortZ3");
    base.Add(lbl_HTTPServerPortZ3, edt_HTTPServerPortZ3);
    lbl_ModNameZ3 = NewLabel(b, "lbl_ModNameZ3", QStringLiteral("模块名称"));
    edt_ModNameZ3 = NewEdit(b, "edt_ModNameZ3", {}, ModNameTyped);
    base.Add(lbl_ModNameZ3, edt_ModNameZ3);
    lbl_UserMACZ3 = NewLabel(b, "lbl_UserMACZ3", QStringLiteral("用户MAC"));
    edt_UserMACZ3 = NewEdit(b, "edt_UserMACZ3", {}, MacTyped);
    base.Add(lbl_UserMACZ3, edt_UserMACZ3);
    lbl_usernameZ3 = NewLabel(b, "lbl_usernameZ3", QStringLiteral("用户名"));
    edt_usernameZ3 = NewEdit(b, "edt_usernameZ3", {}, LoginTyped);
    base.Add(lbl_usernameZ3, edt_usernameZ3);
    lbl_passwordZ3 = NewLabel(b, "lbl_passwordZ3", QStringLiteral("密码"));
    edt_passwordZ3 = NewEdit(b, "edt_passwordZ3", {}, LoginTyped);
    base.Add(lbl_passwordZ3, edt_passwordZ3);
    lbl_IdTypeZ3 = NewLabel(b, "lbl_IdTypeZ3", QStringLiteral("ID类型"));
    edt_IdTypeZ3 = NewEdit(b, "edt_IdTypeZ3", {}, IdTypeTyped);
    base.Add(lbl_IdTypeZ3, edt_IdTypeZ3);
    lbl_Id3Z3 = NewLabel(b, "lbl_Id3Z3", QStringLiteral("设备ID"));
    edt_Id3Z3 = NewEdit(b, "edt_Id3Z3");
    base.Add(lbl_Id3Z3, edt_Id3Z3);

    grp_ComParamZ3 = new QGroupBox(QStringLiteral("端口设置"), this);
    grp_ComParamZ3->setObjectName(QStringLiteral("grp_ComParamZ3"));
    QWidget* c = grp_ComParamZ3;
    TPairGrid port(new QGridLayout(c), 2);

    lbl_BaudRate0Z3 = NewLabel(c, "lbl_BaudRate0Z3", QStringLiteral("波特率"));
    cbb_BaudRate0Z3 = NewList(c, "cbb_BaudRate0Z3", Z3BaudRates(), BaudRateDesignItem);
    port.Add(lbl_BaudRate0Z3, cbb_BaudRate0Z3);
    lbl_PDS0Z3 = NewLabel(c, "lbl_PDS0Z3", QStringLiteral("校验/数据/停止位"));
    auto* pds = new QWidget(c);
    auto* pdsRow = new QHBoxLayout(pds);
    pdsRow->setContentsMargins(0, 0, 0, 0);
    cbb_P0Z3 = NewList(pds, "cbb_P0Z3",
                       {QStringLiteral("NONE"), QStringLiteral("ODD"), QStringLiteral("EVEN"),
                        QStringLiteral("MARK"), QStringLiteral("SPACE")},
                       0);
    cbb_D0Z3 = NewList(pds, "cbb_D0Z3", Numbers(5, 8), DataBitsDesignItem);
    cbb_S0Z3 = NewList(pds, "cbb_S0Z3", Numbers(1, 2), 0);
    pdsRow->addWidget(cbb_P0Z3);
    pdsRow->addWidget(cbb_D0Z3);
    pdsRow->addWidget(cbb_S0Z3);
    port.Add(lbl_PDS0Z3, pds);
    NewSpokenCaption(cbb_P0Z3, "lbl_P0Z3", QStringLiteral("校验位"));
    NewSpokenCaption(cbb_D0Z3, "lbl_D0Z3", QStringLiteral("数据位"));
    NewSpokenCaption(cbb_S0Z3, "lbl_S0Z3", QStringLiteral("停止位"));
    lbl_FlowControl0Z3 = NewLabel(c, "lbl_FlowControl0Z3", QStringLiteral("流控"));
    cbb_FlowControl0Z3 =
        NewList(c, "cbb_FlowControl0Z3",
                {QStringLiteral("None"), QStringLiteral("Hardware"), QStringLiteral("RS485")}, 0);
    port.Add(lbl_FlowControl0Z3, cbb_FlowControl0Z3);
    lbl_WorkMode0Z3 = NewLabel(c, "lbl_WorkMode0Z3", QStringLiteral("工作方式"));
    cbb_WorkMode0Z3 =
        NewList(c, "cbb_WorkMode0Z3",
                {QStringLiteral("UDP"), QStringLiteral("TCP Client"), QStringLiteral("UDP Server"),
                 QStringLiteral("TCP Server"), QStringLiteral("HTTPD Client")},
                WorkModeTcpClient);
    port.Add(lbl_WorkMode0Z3, cbb_WorkMode0Z3);
    lbl_LocalPort0Z3 = NewLabel(c, "lbl_LocalPort0Z3", QStringLiteral("本地端口"));
    edt_LocalPort0Z3 = NewEdit(c, "edt_LocalPort0Z3", QStringLiteral("5555"), PortTyped);
    port.Add(lbl_LocalPort0Z3, edt_LocalPort0Z3);
    lbl_RemotePort0Z3 = NewLabel(c, "lbl_RemotePort0Z3", QStringLiteral("目标端口"));
    edt_RemotePort0Z3 = NewEdit(c, "edt_RemotePort0Z3", QStringLiteral("5555"), PortTyped);
    port.Add(lbl_RemotePort0Z3, edt_RemotePort0Z3);
    lbl_RemoteIP0Z3 = NewLabel(c, "lbl_RemoteIP0Z3", QStringLiteral("目标IP/域名"));
    edt_RemoteIP0Z3 = NewEdit(c, "edt_RemoteIP0Z3", QStringLiteral("192.168.0.131"), RemoteIPTyped);
    port.Add(lbl_RemoteIP0Z3, edt_RemoteIP0Z3);
    lbl_ModbusTCP0Z3 = NewLabel(c, "lbl_ModbusTCP0Z3", QStringLiteral("Modbus TCP转换"));
    cbb_ModbusTCP0Z3 =
        NewList(c, "cbb_ModbusTCP0Z3", {QStringLiteral("None"), QStringLiteral("ModbusTCP")}, 0);
    port.Add(lbl_ModbusTCP0Z3, cbb_ModbusTCP0Z3);
    lbl_UARTTime0Z3 = NewLabel(c, "lbl_UARTTime0Z3", QStringLiteral("串口打包时间"));
    edt_UARTTime0Z3 = NewEdit(c, "edt_UARTTime0Z3", QStringLiteral("10"), UARTTimeTyped);
    port.Add(lbl_UARTTime0Z3, edt_UARTTime0Z3);
    lbl_UARTLength0Z3 = NewLabel(c, "lbl_UARTLength0Z3", QStringLiteral("串口打包长度"));
    edt_UARTLength0Z3 = NewEdit(c, "edt_UARTLength0Z3", QStringLiteral("200"), UARTLengthTyped);
    port.Add(lbl_UARTLength0Z3, edt_UARTLength0Z3);
    chk_RFC22170Z3 = NewCheck(c, "chk_RFC22170Z3", QStringLiteral("波特率同步(类RFC2217)"), true);
    port.AddRow(chk_RFC22170Z3);

    // Hidden: a Z3 write sends their design values unless code changes them.
    lbl_TCPSvrCount0Z3 = NewLabel(c, "lbl_TCPSvrCount0Z3", QStringLiteral("TCP服务器连接数"));
    cbb_TCPSvrCount0Z3 =
        NewList(c, "cbb_TCPSvrCount0Z3", Numbers(1, TCPSvrCountItems), TCPSvrCountDesignItem);
    lbl_TCPStyle0Z3 = NewLabel(c, "lbl_TCPStyle0Z3", QStringLiteral("TCP服务器发送方式"));
    cbb_TCPStyle0Z3 = NewList(c, "cbb_TCPStyle0Z3",
                              {QStringLiteral("透明传输"), QStringLiteral("按ID发送-无ID则丢弃"),
                               QStringLiteral("按ID发送-无ID则群发")},
                              0);
    // These labels are never placed in the grid. The buddy link still ties each label to its list
    // for ApplyWorkModeRules, which receives both.
    lbl_TCPSvrCount0Z3->setBuddy(cbb_TCPSvrCount0Z3);
    lbl_TCPStyle0Z3->setBuddy(cbb_TCPStyle0Z3);
    for (QWidget* w : {static_cast<QWidget*>(lbl_TCPSvrCount0Z3), static_cast<QWidget*>(cbb_TCPSvrCount0Z3),
                       static_cast<QWidget*>(lbl_TCPStyle0Z3), static_cast<QWidget*>(cbb_TCPStyle0Z3)})
        w->hide();

    btn_Z3NetSet = new QPushButton(QStringLiteral("保存参数"), this);
    btn_Z3NetSet->setObjectName(QStringLiteral("btn_Z3NetSet"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_Z3NetSet);

    auto* page = new QVBoxLayout(this);
    page->addWidget(grp_BaseSaveZ3);
    page->addWidget(grp_ComParamZ3);
    page->addStretch();
    page->addLayout(buttons);

    // currentIndexChanged also fires when code calls setCurrentIndex, but only when the index
    // really changes.
    connect(cbb_AddrTypeZ3, &QComboBox::currentIndexChanged, this, [this] { cbb_AddrTypeChange(); });
    connect(cbb_WorkMode0Z3, &QComboBox::currentIndexChanged, this, [this] { cbb_WorkMode0Z3Change(); });
    // activated fires only on a user's choice, so the SelectBaudRate call in FillZ3Page never
    // raises the custom-rate prompt.
    connect(cbb_BaudRate0Z3, &QComboBox::activated, this,
            [this](int item) { cbb_BaudRateClick(cbb_BaudRate0Z3, item, prompt_); });

    // Run once here so the visible fields match the TCP Client default before any fill or user
    // change.
    ApplyWorkMode();
}

void TZ3Page::FillZ3Page(const TBaseZ3Fields& b, const TPortZ3Fields& p) {
    // Every nonzero index counts as static, so a stored 3 selects item 1. This keeps the index
    // inside the two-item list.
    cbb_AddrTypeZ3->setCurrentIndex(b.AddrTypeIndex != AddrTypeDhcp ? AddrTypeStatic : AddrTypeDhcp);
    edt_LocationURLPortZ3->setText(b.LocationURLPort);
    edt_HTTPServerPortZ3->setText(b.HTTPServerPort);
    edt_StaticIPZ3->setText(b.StaticIP);
    edt_GatewayIPZ3->setText(b.GatewayIP);
    edt_SubnetMaskZ3->setText(b.SubnetMask);
    edt_ModNameZ3->setText(b.ModName);
    edt_usernameZ3->setText(b.UserName);
    edt_passwordZ3->setText(b.Password);
    edt_IdTypeZ3->setText(b.IdType);
    edt_UserMACZ3->setText(b.UserMAC);
    // Called directly because setCurrentIndex with the index already shown emits no signal.
    // Without this call, the greying could stay stale.
    cbb_AddrTypeChange();

    SelectBaudRate(cbb_BaudRate0Z3, p.BaudRate);
    SelectItem(cbb_D0Z3, p.DataBitsIndex);
    SelectItem(cbb_P0Z3, p.ParityIndex);
    SelectItem(cbb_S0Z3, p.StopBitsIndex);
    SelectItem(cbb_FlowControl0Z3, p.FlowControlIndex);
    edt_LocalPort0Z3->setText(p.LocalPort);
    edt_RemotePort0Z3->setText(p.RemotePort);
    edt_RemoteIP0Z3->setText(p.RemoteIP);
    SelectItem(cbb_ModbusTCP0Z3, p.ModbusTCPIndex);
    chk_RFC22170Z3->setChecked(p.RFC2217);
    edt_UARTLength0Z3->setText(p.UARTLength);
    // The hidden lists hold fewer entries than the byte can carry; a value past them is added, not lost.
    for (QComboBox* hidden : {cbb_TCPSvrCount0Z3, cbb_TCPStyle0Z3}) {
        const int index = hidden == cbb_TCPSvrCount0Z3 ? p.TCPSvrCountIndex : p.TCPStyleIndex;
        while (index >= hidden->count() && hidden->count() < NibbleValues)
            hidden->addItem(QString::number(hidden->count() + 1));
        SelectItem(hidden, index);
    }
    // Set last, after the hidden lists, so that ApplyWorkMode sees their final state. The explicit
    // call covers an unchanged index, which emits no signal.
    SelectItem(cbb_WorkMode0Z3, p.WorkModeIndex);
    ApplyWorkMode();
}

// Returns the widgets' current contents with no checks, leaving validation to whatever encodes the
// struct. edt_Id3Z3 is not gathered.
TBaseZ3Fields TZ3Page::GatherBaseZ3() const {
    TBaseZ3Fields f;
    // This is the raw list index, -1 if the list were empty. FillZ3Page folds any nonzero value
    // back to 1.
    f.AddrTypeIndex = cbb_AddrTypeZ3->currentIndex();
    f.LocationURLPort = edt_LocationURLPortZ3->text();
    f.HTTPServerPort = edt_HTTPServerPortZ3->text();
    f.StaticIP = edt_StaticIPZ3->text();
    f.GatewayIP = edt_GatewayIPZ3->text();
    f.SubnetMask = edt_SubnetMaskZ3->text();
    f.ModName = edt_ModNameZ3->text();
    f.UserName = edt_usernameZ3->text();
    f.Password = edt_passwordZ3->text();
    f.IdType = edt_IdTypeZ3->text();
    f.UserMAC = edt_UserMACZ3->text();
    return f;
}

// edt_UARTTime0Z3 is not gathered. The baud rate goes out as the list's text, not as its index.
TPortZ3Fields TZ3Page::GatherPortZ3() const {
    TPortZ3Fields f;
    f.BaudRate = cbb_BaudRate0Z3->currentText();
    f.DataBitsIndex = cbb_D0Z3->currentIndex();
    f.ParityIndex = cbb_P0Z3->currentIndex();
    f.StopBitsIndex = cbb_S0Z3->currentIndex();
    f.FlowControlIndex = cbb_FlowControl0Z3->currentIndex();
    f.LocalPort = edt_LocalPort0Z3->text();
    f.RemotePort = edt_RemotePort0Z3->text();
    f.RemoteIP = edt_RemoteIP0Z3->text();
    f.ModbusTCPIndex = cbb_ModbusTCP0Z3->currentIndex();
    f.WorkModeIndex = cbb_WorkMode0Z3->currentIndex();
    f.RFC2217 = chk_RFC22170Z3->isChecked();
    f.UARTLength = edt_UARTLength0Z3->text();
    // The hidden lists return whatever index the last fill or the design default left. A grown
    // item such as index 10 therefore goes back out as 10.
    f.TCPSvrCountIndex = cbb_TCPSvrCount0Z3->currentIndex();
    f.TCPStyleIndex = cbb_TCPStyle0Z3->currentIndex();
    return f;
}

// A linear search over the fields that have a label on this page. A name not in the table, such as
// "WorkModeIndex", comes back unchanged.
QString TZ3Page::FieldLabel(const QString& failedField) const {
    const std::pair<const char*, const QLabel*> labels[] = {
        {"LocationURLPort", lbl_LocationURLPortZ3},
        {"HTTPServerPort", lbl_HTTPServerPortZ3},
        {"StaticIP", lbl_StaticIPZ3},
        {"GatewayIP", lbl_GatewayIPZ3},
        {"SubnetMask", lbl_SubnetMaskZ3},
        {"ModName", lbl_ModNameZ3},
        {"UserName", lbl_usernameZ3},
        {"Password", lbl_passwordZ3},
        {"IdType", lbl_IdTypeZ3},
        {"UserMAC", lbl_UserMACZ3},
        {"BaudRate", lbl_BaudRate0Z3},
        {"LocalPort", lbl_LocalPort0Z3},
        {"RemotePort", lbl_RemotePort0Z3},
        {"RemoteIP", lbl_RemoteIP0Z3},
        {"UARTLength", lbl_UARTLength0Z3},
    };
    for (const auto& [field, label] : labels)
        if (failedField == QLatin1String(field))
            return LabelCaption(label);
    return failedField;
}

void TZ3Page::SetStaticAddrFields(int addrType) {
    // Any other value is ignored, including the -1 that currentIndex gives when no item is
    // selected. In that case the fields keep their current state.
    if (addrType != AddrTypeDhcp && addrType != AddrTypeStatic)
        return;
    // Only the static IP, gateway and mask follow the address type. Ports, name and login stay
    // editable under DHCP.
    const bool on = addrType == AddrTypeStatic;
    for (QLineEdit* e : {edt_StaticIPZ3, edt_GatewayIPZ3, edt_SubnetMaskZ3})
        e->setEnabled(on);
    for (QLabel* l : {lbl_StaticIPZ3, lbl_GatewayIPZ3, lbl_SubnetMaskZ3})
        SetLabelSilver(l, !on);
}

void TZ3Page::cbb_AddrTypeChange() {
    SetStaticAddrFields(cbb_AddrTypeZ3->currentIndex());
}

// The visibility and enabling rules live in the shared ApplyWorkModeRules. This page only names
// which of its controls play each role.
void TZ3Page::ApplyWorkMode() {
    TWorkModeControls c;
    c.WorkMode = cbb_WorkMode0Z3;
    c.TCPStyle = cbb_TCPStyle0Z3;
    c.RemoteIPLabel = lbl_RemoteIP0Z3;
    c.ModbusLabel = lbl_ModbusTCP0Z3;
    c.TCPStyleLabel = lbl_TCPStyle0Z3;
    c.TCPSvrCountLabel = lbl_TCPSvrCount0Z3;
    c.RemoteIP = edt_RemoteIP0Z3;
    c.TCPSvrCount = cbb_TCPSvrCount0Z3;
    c.ModbusTCP = cbb_ModbusTCP0Z3;
    ApplyWorkModeRules(c);
}

void TZ3Page::cbb_WorkMode0Z3Change() {
    ApplyWorkMode();
}
