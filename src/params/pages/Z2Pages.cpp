/*
 * Builds the Z2 parameter panel and moves values between it and the parameter records. The panel
 * is a scroll area holding five groups (base settings, serial port, Httpd, heartbeat,
 * registration) above a row with two save buttons. The Fill methods write received records into
 * the widgets and then call the change handlers themselves, so visibility and enabled state follow
 * the new values. The Gather methods read the widgets back as raw texts, checkbox states and list
 * indices. The networkTab_ flag is kept by SetNetworkTabActive and also read by ApplyWorkMode, so
 * the Httpd group shows only when both the network tab and the HTTPD Client mode are active.
 */
#include "Z2Pages.h"

#include "Convert.h"
#include "WriteFlows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int AddressTyped = 15;
constexpr int DnsTyped = 17;
constexpr int MacTyped = 17;
constexpr int LoginTyped = 5;
constexpr int ModNameTyped = 14;
constexpr int PortTyped = 5;
constexpr int RemoteIPTyped = 30;

constexpr int AddrTypeDhcp = 0;
constexpr int AddrTypeStatic = 1;
constexpr int BaudRateDesignItem = 11;
constexpr int DataBitsDesignItem = 3;
// Index 3 of Numbers(1, TCPSvrCountItems) is the text "4", because that list starts at 1.
constexpr int TCPSvrCountDesignItem = 3; // "4"
// The connection count list runs from "1" to "16", so a valid index is 0 to 15.
constexpr int TCPSvrCountItems = 16;

// Which data edit a Hex box converts.
constexpr int HexTagHeart = 1;
constexpr int HexTagReg = 2;
const char* const HexTagProperty = "tag";

// Item 0 and item 11 both read "115200", and item 1 is the custom entry. BaudRateDesignItem (11)
// selects the second "115200", not the first.
const QStringList& Z2BaudRates() {
    static const QStringList items = {
        QStringLiteral("115200"), QStringLiteral("自定义"), QStringLiteral("600"),
        QStringLiteral("1200"),   QStringLiteral("2400"),   QStringLiteral("4800"),
        QStringLiteral("9600"),   QStringLiteral("14400"),  QStringLiteral("19200"),
        QStringLiteral("38400"),  QStringLiteral("57600"),  QStringLiteral("115200"),
        QStringLiteral("230400"), QStringLiteral("256000"), QStringLiteral("460800"),
        QStringLiteral("921600")};
    return items;
}

// Both ends are included. For example, Numbers(5, 8) gives "5","6","7","8", so DataBitsDesignItem
// 3 selects "8". A range with from greater than to gives an empty list.
QStringList Numbers(int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out;
}

QGroupBox* NewGroup(QWidget* parent, const char* name, const QString& title) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(QString::fromLatin1(name));
    return g;
}

// A labelled edit: the caption label carries the edit's name with a suffix.
QLineEdit* NewLabeledEdit(QWidget* parent, const char* name, const QString& caption, QLabel** label) {
    QLineEdit* e = NewEdit(parent, name);
    *label = new QLabel(caption, parent);
    (*label)->setObjectName(EditLabelName(e->objectName()));
    (*label)->setBuddy(e);
    return e;
}

// Reparents each widget into a margin-free horizontal row. The trailing stretch keeps the widgets
// packed to the left.
QWidget* Row(QWidget* parent, std::initializer_list<QWidget*> widgets) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets) {
        w->setParent(row);
        layout->addWidget(w);
    }
    layout->addStretch();
    return row;
}

void HideAll(std::initializer_list<QWidget*> widgets) {
    for (QWidget* w : widgets)
        w->hide();
}

// Sets one visibility for the whole set, unlike HideAll, which only hides.
void ShowAll(std::initializer_list<QWidget*> widgets, bool show) {
    for (QWidget* w : widgets)
        w->setVisible(show);
}

} // namespace

// Returns nullopt when TextToGbk gives no byte form for the text. Otherwise the GBK bytes are
// formatted by BytesToHexText, with an empty QString as its last argument.
std::optional<QString> TextToHexPairs(const QString& text) {
    const std::optional<QByteArray> bytes = TextToGbk(text);
    if (!bytes)
        return std::nullopt;
    return BytesToHexText(reinterpret_cast<const uint8_t*>(bytes->constData()),
                          static_cast<int>(bytes->size()), QString());
}

// Reads two characters per byte. A trailing odd character is dropped, so "414" decodes only "41".
// Any character that HexDigit rejects makes the whole result nullopt. An empty string yields the
// text of zero bytes.
std::optional<QString> HexPairsToText(const QString& hex) {
    QByteArray bytes;
    for (int i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]);
        const int lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // The high digit times 16 plus the low one. For example, "4F" gives 4*16+15 = 79.
        bytes.append(static_cast<char>(hi * 16 + lo));
    }
    return BytesToText(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<int>(bytes.size()));
}

TZ2Pages::TZ2Pages(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rztbsht_Z3"));
    setWindowTitle(QStringLiteral("Z2串口网络"));

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setWidgetResizable(true);
    // Tab goes straight to the fields; the box scrolls to the one with the focus.
    ScrollBox1->setFocusPolicy(Qt::NoFocus);
    // The content widget has no parent until setWidget hands it to the scroll area.
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    BuildBaseSave(content);
    BuildComParam(content);
    BuildHttpd(content);
    BuildHeart(content);
    BuildRegHeart(content);
    // The casts let one initializer list hold the group boxes and the plain widget pointers.
    for (QWidget* g : {static_cast<QWidget*>(grp_BaseSave), static_cast<QWidget*>(grp_ComParam),
                       static_cast<QWidget*>(RzGroupBoxHttpd), static_cast<QWidget*>(RzGroupBoxHeart),
                       static_cast<QWidget*>(rzgrpbxRegHeart)})
        stack->addWidget(g);
    stack->addStretch();
    ScrollBox1->setWidget(content);

    // The LAN and serial set buttons share one place; the search tab decides which shows.
    RzPanel1 = new QWidget(this);
    RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
    auto* buttons = new QHBoxLayout(RzPanel1);
    btn_Z2NetSet = new QPushButton(QStringLiteral("保存参数"), RzPanel1);
    btn_Z2NetSet->setObjectName(QStringLiteral("btn_Z2NetSet"));
    btn_Z2ComSet = new QPushButton(QStringLiteral("保存参数"), RzPanel1);
    btn_Z2ComSet->setObjectName(QStringLiteral("btn_Z2ComSet"));
    // Starts hidden; the search tab decides which of the two buttons shows.
    btn_Z2ComSet->hide();
    buttons->addStretch();
    buttons->addWidget(btn_Z2NetSet);
    buttons->addWidget(btn_Z2ComSet);

    auto* page = new QVBoxLayout(this);
    page->addWidget(ScrollBox1, 1);
    page->addWidget(RzPanel1);

    // The signals are connected only after every group is built. The default selections made by
    // NewList therefore fire no handler, which is why the handlers are called once by hand at the
    // end.
    connect(cbb_AddrType, &QComboBox::currentIndexChanged, this, [this] { cbb_AddrTypeChange(); });
    connect(cbb_WorkMode0, &QComboBox::currentIndexChanged, this, [this] { cbb_WorkMode0Change(); });
    connect(RzComboBox1, &QComboBox::currentIndexChanged, this, [this] { RzComboBox1Change(); });
    connect(RzComboBox2, &QComboBox::currentIndexChanged, this, [this] { RzComboBox2Change(); });
    connect(cbb_BaudRate0, &QComboBox::activated, this,
            [this](int item) { cbb_BaudRateClick(cbb_BaudRate0, item, prompt_); });
    // The box is captured so the shared handler knows which checkbox was clicked. clicked comes
    // only from the user, not from setChecked.
    for (QCheckBox* box : {rzchckbxHeartDtHex, rzchckbxRegDtHex})
        connect(box, &QCheckBox::clicked, this, [this, box] { rzchckbxHeartDtHexClick(box); });

    // Brings the visibility and enabled state in line with the initial selections. The work mode
    // list starts with no item selected (-1).
    ApplyWorkMode();
    RzComboBox1Change();
    RzComboBox2Change();
}

void TZ2Pages::BuildBaseSave(QWidget* parent) {
    grp_BaseSave = NewGroup(parent, "grp_BaseSave", QStringLiteral(" 基础设置 "));
    QWidget* g = grp_BaseSave;
    auto* grid = new QGridLayout(g);
    TPairGrid pairs(grid, 2);

    lbl_AddrType = NewLabel(g, "lbl_AddrType", QStringLiteral("IP地址类型"));
    // Starts on the static IP item, so the address fields begin enabled until a fill or a change
    // says otherwise.
    cbb_AddrType =
        NewList(g, "cbb_AddrType", {QStringLiteral("DHCP/动态IP"), QStringLiteral("静态IP")}, AddrTypeStatic);
    pairs.Add(lbl_AddrType, cbb_AddrType);
    lbl_StaticIP = NewLabel(g, "lbl_StaticIP", QStringLiteral("静态IP地址"));
    edt_StaticIP = NewEdit(g, "edt_StaticIP", {}, AddressTyped);
    pairs.Add(lbl_StaticIP, edt_StaticIP);
    lbl_SubnetMask = NewLabel(g, "lbl_SubnetMask", QStringLiteral("子网掩码"));
    edt_SubnetMask = NewEdit(g, "edt_SubnetMask", {}, AddressTyped);
    pairs.Add(lbl_SubnetMask, edt_SubnetMask);
    lbl_GatewayIP = NewLabel(g, "lbl_GatewayIP", QStringLiteral("网关"));
    edt_GatewayIP = NewEdit(g, "edt_GatewayIP", {}, AddressTyped);
    pairs.Add(lbl_GatewayIP, edt_GatewayIP);
    lblDns = NewLabel(g, "lblDns", QStringLiteral("DNS服务器"));
    edtDns = NewEdit(g, "edtDns", {}, DnsTyped);
    pairs.Add(lblDns, edtDns);
    lbl_UserMAC = NewLabel(g, "lbl_UserMAC", QStringLiteral("用户MAC"));
    lbl_UserMAC->setToolTip(QStringLiteral("全F为使用设备默认MAC"));
    edt_UserMAC = NewEdit(g, "edt_UserMAC", {}, MacTyped);
    pairs.Add(lbl_UserMAC, edt_UserMAC);
    lbl_HTTPServerPort = NewLabel(g, "lbl_HTTPServerPort", QStringLiteral("网页端口"));
    edt_HTTPServerPort = NewEdit(g, "edt_HTTPServerPort");
    pairs.Add(lbl_HTTPServerPort, edt_HTTPServerPort);
    lbl_ModName = NewLabel(g, "lbl_ModName", QStringLiteral("模块名称"));
    edt_ModName = NewEdit(g, "edt_ModName", {}, ModNameTyped);
    pairs.Add(lbl_ModName, edt_ModName);
    lbl_username = NewLabel(g, "lbl_username", QStringLiteral("用户名"));
    edt_username = NewEdit(g, "edt_username", {}, LoginTyped);
    pairs.Add(lbl_username, edt_username);
    lbl_password = NewLabel(g, "lbl_password", QStringLiteral("密码"));
    edt_password = NewEdit(g, "edt_password", {}, LoginTyped);
    pairs.Add(lbl_password, edt_password);
    // The caption label is stored through the pointer, so FieldLabel and the grid can reach it.
    LabeledEdit1 = NewLabeledEdit(g, "LabeledEdit1", QStringLiteral("无数据重启时间(秒)"), &lbl_LabeledEdit1);
    pairs.Add(lbl_LabeledEdit1, LabeledEdit1);

    RzCheckBox2 = NewCheck(g, "RzCheckBox2", QStringLiteral("连接前清空串口缓存"));
    rzchckbxComSetEnable = NewCheck(g, "rzchckbxComSetEnable", QStringLiteral("串口设置参数"));
    pairs.AddRow(Row(g, {RzCheckBox2, rzchckbxComSetEnable}));
    rzchckbx_Index = NewCheck(g, "rzchckbx_Index", QStringLiteral("Index"));
    rzchckbx_Reset = NewCheck(g, "rzchckbx_Reset", QStringLiteral("Reset"));
    rzchckbx_Link = NewCheck(g, "rzchckbx_Link", QStringLiteral("Link"));
    rzchckbx_RFC2217 = NewCheck(g, "rzchckbx_RFC2217", QStringLiteral("RFC2217"), true);
    pairs.AddRow(Row(g, {rzchckbx_Index, rzchckbx_Reset, rzchckbx_Link, rzchckbx_RFC2217}));

    // Hidden: the UPNP port goes back with every write; the rest takes part in nothing.
    lbl_LocationURLPort = NewLabel(g, "lbl_LocationURLPort", QStringLiteral("UPNP端口"));
    edt_LocationURLPort = NewEdit(g, "edt_LocationURLPort");
    lbl_LocationURLPort->setBuddy(edt_LocationURLPort);
    QLabel* lbl_Id3 = NewLabel(g, "lbl_Id3", QStringLiteral("设备ID"));
    QLineEdit* edt_Id3 = NewEdit(g, "edt_Id3");
    lbl_Id3->setBuddy(edt_Id3);
    QLabel* lbl_IdType = NewLabel(g, "lbl_IdType", QStringLiteral("ID类型"));
    QLineEdit* edt_IdType = NewEdit(g, "edt_IdType");
    lbl_IdType->setBuddy(edt_IdType);
    // These widgets stay children of the group, so they live as long as the panel. Only
    // edt_LocationURLPort and lbl_LocationURLPort are kept in members.
    HideAll({lbl_LocationURLPort, edt_LocationURLPort, lbl_Id3, edt_Id3, lbl_IdType, edt_IdType,
             NewCheck(g, "rzchckbx_ConnSendId", QStringLiteral("建立连接后发送ID号")),
             NewCheck(g, "rzchckbx_DataWithId", QStringLiteral("发送数据时携带ID号")),
             NewCheck(g, "rzchckbx_RS422", QStringLiteral("RS422")),
             NewCheck(g, "rzchckbx_RS485", QStringLiteral("RS485")),
             NewCheck(g, "chkReload", QStringLiteral("Reload"))});
}

void TZ2Pages::BuildComParam(QWidget* parent) {
    grp_ComParam = NewGroup(parent, "grp_ComParam", QStringLiteral("端口设置"));
    QWidget* g = grp_ComParam;
    auto* grid = new QGridLayout(g);
    TPairGrid pairs(grid, 2);

    lbl_BaudRate0 = NewLabel(g, "lbl_BaudRate0", QStringLiteral("波特率"));
    // Starts on item 11, the second "115200" entry. A click is passed to cbb_BaudRateClick
    // together with prompt_.
    cbb_BaudRate0 = NewList(g, "cbb_BaudRate0", Z2BaudRates(), BaudRateDesignItem);
    pairs.Add(lbl_BaudRate0, cbb_BaudRate0);
    lbl_PDS0 = NewLabel(g, "lbl_PDS0", QStringLiteral("校验/数据/停止位"));
    cbb_P0 = NewList(g, "cbb_P0",
                     {QStringLiteral("NONE"), QStringLiteral("ODD"), QStringLiteral("EVEN"),
                      QStringLiteral("MARK"), QStringLiteral("SPACE")},
                     0);
    cbb_D0 = NewList(g, "cbb_D0", Numbers(5, 8), DataBitsDesignItem);
    cbb_S0 = NewList(g, "cbb_S0", Numbers(1, 2), 0);
    pairs.Add(lbl_PDS0, Row(g, {cbb_P0, cbb_D0, cbb_S0}));
    // Adds a caption to each of the three unlabelled lists of the shared parity/data/stop row.
    NewSpokenCaption(cbb_P0, "lbl_P0", QStringLiteral("校验位"));
    NewSpokenCaption(cbb_D0, "lbl_D0", QStringLiteral("数据位"));
    NewSpokenCaption(cbb_S0, "lbl_S0", QStringLiteral("停止位"));
    lbl_LocalPort0 = NewLabel(g, "lbl_LocalPort0", QStringLiteral("本地端口"));
    edt_LocalPort0 = NewEdit(g, "edt_LocalPort0", QStringLiteral("5555"), PortTyped);
    pairs.Add(lbl_LocalPort0, edt_LocalPort0);
    lbl_RemotePort0 = NewLabel(g, "lbl_RemotePort0", QStringLiteral("目标端口"));
    edt_RemotePort0 = NewEdit(g, "edt_RemotePort0", QStringLiteral("5555"), PortTyped);
    pairs.Add(lbl_RemotePort0, edt_RemotePort0);
    lbl_WorkMode0 = NewLabel(g, "lbl_WorkMode0", QStringLiteral("工作方式"));
    // The -1 default leaves no mode selected until a fill or the user picks one. ApplyWorkMode
    // runs in the constructor with that empty selection.
    cbb_WorkMode0 =
        NewList(g, "cbb_WorkMode0",
                {QStringLiteral("UDP Client"), QStringLiteral("TCP Client"), QStringLiteral("UDP Server"),
                 QStringLiteral("TCP Server"), QStringLiteral("HTTPD Client")},
                -1);
    pairs.Add(lbl_WorkMode0, cbb_WorkMode0);
    lbl_TCPSvrCount0 = NewLabel(g, "lbl_TCPSvrCount0", QStringLiteral("TCP服务器连接数"));
    // Starts on "4". A fill replaces it with TCPSvrCount - TCPSvrCountFirst.
    cbb_TCPSvrCount0 = NewList(g, "cbb_TCPSvrCount0", Numbers(1, TCPSvrCountItems), TCPSvrCountDesignItem);
    pairs.Add(lbl_TCPSvrCount0, cbb_TCPSvrCount0);
    lbl_RemoteIP0 = NewLabel(g, "lbl_RemoteIP0", QStringLiteral("目标IP/域名"));
    edt_RemoteIP0 = NewEdit(g, "edt_RemoteIP0", QStringLiteral("192.168.0.131"), RemoteIPTyped);
    pairs.Add(lbl_RemoteIP0, edt_RemoteIP0);
    LabeledEditShortTime = NewLabeledEdit(g, "LabeledEditShortTime", QStringLiteral("短连接时间(秒)"),
                                          &lbl_LabeledEditShortTime);
    pairs.Add(lbl_LabeledEditShortTime, LabeledEditShortTime);
    RzCheckBox1 = NewCheck(g, "RzCheckBox1", QStringLiteral("新连接踢掉旧连接"));
    RzCheckBoxShortEnable = NewCheck(g, "RzCheckBoxShortEnable", QStringLiteral("启用短连接"));
    pairs.AddRow(Row(g, {RzCheckBox1, RzCheckBoxShortEnable}));

    // Hidden holders: a fill sets them and a write sends them back.
    lbl_FlowControl0 = NewLabel(g, "lbl_FlowControl0", QStringLiteral("流控"));
    cbb_FlowControl0 =
        NewList(g, "cbb_FlowControl0",
                {QStringLiteral("None"), QStringLiteral("Hardware"), QStringLiteral("RS485")}, 0);
    lbl_ModbusTCP0 = NewLabel(g, "lbl_ModbusTCP0", QStringLiteral("Modbus TCP转换"));
    cbb_ModbusTCP0 = NewList(g, "cbb_ModbusTCP0", {QStringLiteral("None"), QStringLiteral("ModbusTCP")}, 0);
    chk_RFC22170 = NewCheck(g, "chk_RFC22170", QStringLiteral("波特率同步(类RFC2217)"), true);
    lbl_TCPStyle0 = NewLabel(g, "lbl_TCPStyle0", QStringLiteral("TCP服务器发送方式"));
    cbb_TCPStyle0 = NewList(g, "cbb_TCPStyle0",
                            {QStringLiteral("透明传输"), QStringLiteral("按ID发送-无ID则丢弃"),
                             QStringLiteral("按ID发送-无ID则群发")},
                            0);
    edt_UARTLength0 = NewEdit(g, "edt_UARTLength0", QStringLiteral("200"));
    QLabel* lbl_UARTLength0 = NewLabel(g, "lbl_UARTLength0", QStringLiteral("串口打包长度"));
    QLabel* lbl_UARTTime0 = NewLabel(g, "lbl_UARTTime0", QStringLiteral("串口打包时间"));
    QLineEdit* edt_UARTTime0 = NewEdit(g, "edt_UARTTime0", QStringLiteral("10"));
    lbl_FlowControl0->setBuddy(cbb_FlowControl0);
    lbl_ModbusTCP0->setBuddy(cbb_ModbusTCP0);
    lbl_TCPStyle0->setBuddy(cbb_TCPStyle0);
    lbl_UARTLength0->setBuddy(edt_UARTLength0);
    lbl_UARTTime0->setBuddy(edt_UARTTime0);
    HideAll({lbl_FlowControl0, cbb_FlowControl0, lbl_ModbusTCP0, cbb_ModbusTCP0, chk_RFC22170, lbl_TCPStyle0,
             cbb_TCPStyle0, edt_UARTLength0, lbl_UARTLength0, lbl_UARTTime0, edt_UARTTime0});
}

void TZ2Pages::BuildHttpd(QWidget* parent) {
    RzGroupBoxHttpd = NewGroup(parent, "RzGroupBoxHttpd", QStringLiteral("Httpd"));
    QWidget* g = RzGroupBoxHttpd;
    auto* grid = new QGridLayout(g);
    // A single column of pairs, unlike the two-column grids of the base and port groups.
    TPairGrid pairs(grid, 1);
    lblGetPost = NewLabel(g, "lblGetPost", QStringLiteral("请求方式"));
    cbbGetPost = NewList(g, "cbbGetPost", {QStringLiteral("GET"), QStringLiteral("POST")}, 0);
    pairs.Add(lblGetPost, cbbGetPost);
    LabeledEdit2 =
        NewLabeledEdit(g, "LabeledEdit2", QStringLiteral("Httpd URL(<100byte) "), &lbl_LabeledEdit2);
    pairs.Add(lbl_LabeledEdit2, LabeledEdit2);
    lblHttpdHeader = NewLabel(g, "lblHttpdHeader", QStringLiteral("Httpd Header(<200byte) "));
    RzRichEdit1 = new QPlainTextEdit(g);
    RzRichEdit1->setObjectName(QStringLiteral("RzRichEdit1"));
    // Header lines hold no tabs; Tab moves on, as in every other field.
    RzRichEdit1->setTabChangesFocus(true);
    lblHttpdHeader->setBuddy(RzRichEdit1);
    pairs.Add(lblHttpdHeader, RzRichEdit1);
    RzCheckBox3 = NewCheck(g, "RzCheckBox3", QStringLiteral("移除Httpd包头"));
    pairs.AddRow(RzCheckBox3);
}

void TZ2Pages::BuildHeart(QWidget* parent) {
    RzGroupBoxHeart = NewGroup(parent, "RzGroupBoxHeart", QStringLiteral("心跳包"));
    QWidget* g = RzGroupBoxHeart;
    auto* grid = new QGridLayout(g);
    RzLabel1 = NewLabel(g, "RzLabel1", QStringLiteral("心跳包类型"));
    // The index doubles as the heart type: RzComboBox1Change checks it against the range
    // HeartTypeNone to HeartTypeNet.
    RzComboBox1 =
        NewList(g, "RzComboBox1",
                {QStringLiteral("心跳包关闭"), QStringLiteral("串口心跳包"), QStringLiteral("网络心跳包")},
                HeartTypeNone);
    lblHeartTm = NewLabel(g, "lblHeartTm", QStringLiteral("心跳间隔(秒)"));
    edtHeartTm = NewEdit(g, "edtHeartTm");
    lblHeartDt = NewLabel(g, "lblHeartDt", QStringLiteral("心跳数据"));
    edtHeartDt = NewEdit(g, "edtHeartDt");
    rzchckbxHeartDtHex = NewCheck(g, "rzchckbxHeartDtHex", QStringLiteral("Hex"));
    rzchckbxHeartDtHex->setProperty(HexTagProperty, HexTagHeart);
    RzLabel1->setBuddy(RzComboBox1);
    lblHeartTm->setBuddy(edtHeartTm);
    lblHeartDt->setBuddy(edtHeartDt);
    // Laid out by hand in a three-column grid, so the Hex checkbox sits beside the data edit.
    grid->addWidget(RzLabel1, 0, 0);
    grid->addWidget(RzComboBox1, 0, 1);
    grid->addWidget(lblHeartTm, 1, 0);
    grid->addWidget(edtHeartTm, 1, 1);
    grid->addWidget(lblHeartDt, 2, 0);
    grid->addWidget(edtHeartDt, 2, 1);
    grid->addWidget(rzchckbxHeartDtHex, 2, 2);
}

void TZ2Pages::BuildRegHeart(QWidget* parent) {
    rzgrpbxRegHeart = NewGroup(parent, "rzgrpbxRegHeart", QStringLiteral("注册包"));
    QWidget* g = rzgrpbxRegHeart;
    auto* grid = new QGridLayout(g);
    RzLabel2 = NewLabel(g, "RzLabel2", QStringLiteral("注册包类型"));
    // The item order matches the range RegTypeNone to RegTypeCloud that RzComboBox2Change checks.
    RzComboBox2 = NewList(g, "RzComboBox2",
                          {QStringLiteral("注册包关闭"), QStringLiteral("MAC地址注册包"),
                           QStringLiteral("自定义注册包"), QStringLiteral("云注册")},
                          RegTypeNone);
    lblRegSnd = NewLabel(g, "lblRegSnd", QStringLiteral("发送方式"));
    rzchckbxRegDataWith = NewCheck(g, "rzchckbxRegDataWith", QStringLiteral("数据携带"));
    rzchckbxRegConnTo = NewCheck(g, "rzchckbxRegConnTo", QStringLiteral("连接发送"));
    lblRegTp = NewLabel(g, "lblRegTp", QStringLiteral("注册数据"));
    edtRegDt = NewEdit(g, "edtRegDt");
    rzchckbxRegDtHex = NewCheck(g, "rzchckbxRegDtHex", QStringLiteral("Hex"));
    rzchckbxRegDtHex->setProperty(HexTagProperty, HexTagReg);
    lblDid = NewLabel(g, "lblDid", QStringLiteral("设备编号"));
    edtDid = NewEdit(g, "edtDid", QStringLiteral("11111111111111111110"));
    lblCompass = NewLabel(g, "lblCompass", QStringLiteral("通讯密码"));
    edtCompass = NewEdit(g, "edtCompass");
    RzLabel2->setBuddy(RzComboBox2);
    lblRegTp->setBuddy(edtRegDt);
    lblDid->setBuddy(edtDid);
    lblCompass->setBuddy(edtCompass);
    grid->addWidget(RzLabel2, 0, 0);
    // The type list, the device number and the password each span columns 1 and 2. The data edit
    // shares its row with its Hex box.
    grid->addWidget(RzComboBox2, 0, 1, 1, 2);
    grid->addWidget(lblRegSnd, 1, 0);
    grid->addWidget(rzchckbxRegDataWith, 1, 1);
    grid->addWidget(rzchckbxRegConnTo, 1, 2);
    grid->addWidget(lblRegTp, 2, 0);
    grid->addWidget(edtRegDt, 2, 1);
    grid->addWidget(rzchckbxRegDtHex, 2, 2);
    grid->addWidget(lblDid, 3, 0);
    grid->addWidget(edtDid, 3, 1, 1, 2);
    grid->addWidget(lblCompass, 4, 0);
    grid->addWidget(edtCompass, 4, 1, 1, 2);

    // Base flag bits 0 and 2, shown and never written back.
    cbbHeartTp = NewList(g, "cbbHeartTp",
                         {QStringLiteral("向服务器发送心跳包"), QStringLiteral("向串口终端发送心跳包")}, 0);
    cbbRegSnd = NewList(g, "cbbRegSnd",
                        {QStringLiteral("与服务器建立连接时向服务器发送一次"),
                         QStringLiteral("向服务器发送的每个数据包前都加上")},
                        0);
    HideAll({cbbHeartTp, cbbRegSnd});
}

// Returns Ignored when the MAC check is wanted and the selected device's MAC, spaces stripped,
// differs from base.UserMAC. It also returns Ignored when there is no selection callback or no
// selection. Any model other than ModelZ2 returns ReadOk without touching the panel.
TFillOutcome TZ2Pages::FillZ2Pages(const TBaseParam& base, const TarrComParam& ports, bool skipMacCheck,
                                   int model) {
    if (!skipMacCheck) {
        // With no selectedMac_ callback set, the result counts as having no selection, so the
        // record is ignored.
        const std::optional<QString> selected = selectedMac_ ? selectedMac_() : std::nullopt;
        if (!selected || StripSpaces(*selected) != StripSpaces(base.UserMAC))
            return TFillOutcome::Ignored;
    }
    if (model != ModelZ2)
        return TFillOutcome::ReadOk;

    // Asks for the Z2 panel to be shown before the widgets are filled.
    emit ShowPanelRequested(PanelStateZ2);
    // Enables all four address fields first. The real address type is applied again near the end,
    // once every field is filled.
    SetStaticAddrFields(AddrTypeStatic);
    SelectItem(cbbHeartTp, base.HeartTp);
    SelectItem(cbbRegSnd, base.RegSnd);
    // Any nonzero address type counts as static. For example, 2 selects the static IP item.
    cbb_AddrType->setCurrentIndex(base.AddrType != 0 ? AddrTypeStatic : AddrTypeDhcp);
    // Called by hand because setCurrentIndex emits nothing when the index stays the same.
    cbb_AddrTypeChange();
    edt_LocationURLPort->setText(QString::number(base.LocationURLPort));
    edt_HTTPServerPort->setText(QString::number(base.HTTPServerPort));
    edt_StaticIP->setText(base.StaticIP);
    edt_GatewayIP->setText(base.GatewayIP);
    edt_SubnetMask->setText(base.SubnetMask);
    edt_ModName->setText(base.ModName);
    edt_username->setText(base.UserName);
    edt_password->setText(base.Password);
    // Only the low byte of FuncFlags reaches the four function checkboxes.
    FuncFlagsToBoxes(static_cast<uint8_t>(base.FuncFlags));
    edt_UserMAC->setText(base.UserMAC);
    edtDns->setText(base.Dns);
    SetStaticAddrFields(cbb_AddrType->currentIndex());
    LabeledEditShortTime->setText(QString::number(base.ShortTime));
    RzCheckBoxShortEnable->setChecked(base.ShortEnable);
    RzCheckBox2->setChecked(base.ClearBuffer);
    // The port fields are filled only when exactly one port record arrived. Zero or several
    // records leave them as they were.
    if (ports.size() == 1)
        FillPort(ports.front());
    // Runs after FillPort, so the visibility rules see the newly filled work mode even when the
    // index did not change.
    ApplyWorkMode();
    return TFillOutcome::ReadOk;
}

void TZ2Pages::FillPort(const TPortParam& p) {
    // Re-enables the widgets that the work mode rules may have disabled. ApplyWorkMode, which
    // FillZ2Pages calls after FillPort, sets them again for the filled mode.
    for (QWidget* w : {static_cast<QWidget*>(cbb_TCPStyle0), static_cast<QWidget*>(cbb_ModbusTCP0),
                       static_cast<QWidget*>(edt_RemoteIP0), static_cast<QWidget*>(cbb_TCPSvrCount0)})
        w->setEnabled(true);

    RzComboBox2->setCurrentIndex(RegTypeOf(p));
    // Called by hand in case the registration type index did not change and so emitted no signal.
    RzComboBox2Change();

    RzCheckBox1->setChecked(p.KickOld);
    SelectBaudRate(cbb_BaudRate0, QString::number(p.BaudRate));
    SelectItem(cbb_D0, p.DataBits - DataBitsFirst);
    SelectItem(cbb_P0, p.Parity - ParityFirst);
    // Matched by text: a stop bits value of 2 finds "2" at index 1. A value not in the list gives
    // -1 and leaves nothing selected.
    cbb_S0->setCurrentIndex(cbb_S0->findText(QString::number(p.StopBits)));
    cbb_FlowControl0->setCurrentIndex(FlowControlIndexOf(p.FlowControl));
    edt_LocalPort0->setText(QString::number(p.LocalPort));
    edt_RemotePort0->setText(QString::number(p.RemotePort));
    edt_RemoteIP0->setText(p.RemoteIP);
    SelectItem(cbb_ModbusTCP0, p.ModbusTCP);
    // Only 0 and 1 change the hidden RFC2217 box; any other value leaves its current state.
    if (p.RFC2217 == 1)
        chk_RFC22170->setChecked(true);
    else if (p.RFC2217 == 0)
        chk_RFC22170->setChecked(false);
    SelectItem(cbb_WorkMode0, p.WorkMode);
    edt_UARTLength0->setText(QString::number(p.UARTLength));
    SelectItem(cbbGetPost, p.GetPost);
    SelectItem(cbb_TCPSvrCount0, p.TCPSvrCount - TCPSvrCountFirst);
    LabeledEdit1->setText(QString::number(p.ResetTimeout));
    SelectItem(cbb_TCPStyle0, p.TCPStyle - TCPStyleFirst);
}

// Fills the device ID and communication password only when exactly one cloud record arrived. The
// MAC check and model arguments are not used.
void TZ2Pages::FillCloud(const TarrCloudParam& cloud, bool /*skipMacCheck*/, int /*model*/) {
    if (cloud.size() != 1)
        return;
    edtDid->setText(cloud.front().DeviceId);
    edtCompass->setText(cloud.front().CommCode);
}

void TZ2Pages::FillHeartReg(const uint8_t* block, bool /*skipMacCheck*/, int model) {
    if (model != ModelZ2)
        return;
    // Each heartbeat and registration checkbox is set from its own bit of the decoded flags.
    const THeartReg r = DecodeHeartReg(block);
    // setChecked does not emit clicked, so no hex conversion runs while the Hex boxes are filled.
    rzchckbxHeartDtHex->setChecked(r.Flags & HeartBitHeartHex);
    rzchckbxRegDtHex->setChecked(r.Flags & HeartBitRegHex);
    rzchckbxComSetEnable->setChecked(r.Flags & HeartBitComSetEnable);
    rzchckbxRegDataWith->setChecked(r.Flags & HeartBitRegDataWith);
    rzchckbxRegConnTo->setChecked(r.Flags & HeartBitRegConnTo);
    RzCheckBox3->setChecked(r.Flags & HeartBitRemoveHttpdHead);
    RzComboBox1->setCurrentIndex(HeartTypeFromFlags(r.Flags));
    RzComboBox1Change();
    edtHeartTm->setText(QString::number(r.Interval));
    // The Hex boxes are set first, so each data text is rendered in the same form that its box now
    // shows.
    edtHeartDt->setText(HeartRegDataText(r.HeartData, rzchckbxHeartDtHex->isChecked()));
    edtRegDt->setText(HeartRegDataText(r.RegData, rzchckbxRegDtHex->isChecked()));
}

void TZ2Pages::FillHttpd(const QString& url, const QString& header) {
    LabeledEdit2->setText(url);
    QString lines = header;
    // Header lines arrive CRLF-separated and are edited one per line. For example, "A: 1\r\nB: 2"
    // is shown as two lines, and GatherHttpd puts the CRLF back.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    RzRichEdit1->setPlainText(lines);
}

// The texts are returned unparsed. FuncFlags is packed from the four function checkboxes by
// BoxesToFuncFlags.
TBaseZ2Fields TZ2Pages::GatherBaseZ2() const {
    TBaseZ2Fields f;
    f.AddrTypeIndex = cbb_AddrType->currentIndex();
    f.LocationURLPort = edt_LocationURLPort->text();
    f.HTTPServerPort = edt_HTTPServerPort->text();
    f.StaticIP = edt_StaticIP->text();
    f.GatewayIP = edt_GatewayIP->text();
    f.SubnetMask = edt_SubnetMask->text();
    f.ModName = edt_ModName->text();
    f.UserName = edt_username->text();
    f.Password = edt_password->text();
    f.FuncFlags = BoxesToFuncFlags(rzchckbx_Reset->isChecked(), rzchckbx_Link->isChecked(),
                                   rzchckbx_Index->isChecked(), rzchckbx_RFC2217->isChecked());
    f.UserMAC = edt_UserMAC->text();
    f.Dns = edtDns->text();
    f.ShortTime = LabeledEditShortTime->text();
    f.ShortEnable = RzCheckBoxShortEnable->isChecked();
    f.ClearBuffer = RzCheckBox2->isChecked();
    return f;
}

// Values are returned as list indices, -1 when nothing is selected, plus raw texts. The baud rate
// is the shown text, so the custom entry gives that item's own text.
TPortZ2Fields TZ2Pages::GatherPortZ2() const {
    TPortZ2Fields f;
    f.BaudRate = cbb_BaudRate0->currentText();
    f.DataBitsIndex = cbb_D0->currentIndex();
    f.ParityIndex = cbb_P0->currentIndex();
    f.StopBitsIndex = cbb_S0->currentIndex();
    f.FlowControlIndex = cbb_FlowControl0->currentIndex();
    f.LocalPort = edt_LocalPort0->text();
    f.RemotePort = edt_RemotePort0->text();
    f.RemoteIP = edt_RemoteIP0->text();
    f.ModbusTCPIndex = cbb_ModbusTCP0->currentIndex();
    f.RegTypeIndex = RzComboBox2->currentIndex();
    f.WorkModeIndex = cbb_WorkMode0->currentIndex();
    f.KickOld = RzCheckBox1->isChecked();
    f.RFC2217 = chk_RFC22170->isChecked();
    f.TCPSvrCountIndex = cbb_TCPSvrCount0->currentIndex();
    f.ResetTimeout = LabeledEdit1->text();
    f.GetPostIndex = cbbGetPost->currentIndex();
    return f;
}

TCloudFields TZ2Pages::GatherCloud() const {
    TCloudFields f;
    f.DeviceId = edtDid->text();
    f.CommCode = edtCompass->text();
    return f;
}

THeartRegFields TZ2Pages::GatherHeartReg() const {
    THeartRegFields f;
    f.HeartTypeIndex = RzComboBox1->currentIndex();
    f.RegConnTo = rzchckbxRegConnTo->isChecked();
    f.RegDataWith = rzchckbxRegDataWith->isChecked();
    f.RemoveHttpdHead = RzCheckBox3->isChecked();
    f.ComSetEnable = rzchckbxComSetEnable->isChecked();
    f.HeartHex = rzchckbxHeartDtHex->isChecked();
    f.RegHex = rzchckbxRegDtHex->isChecked();
    f.Interval = edtHeartTm->text();
    f.HeartData = edtHeartDt->text();
    f.RegData = edtRegDt->text();
    return f;
}

THttpdTexts TZ2Pages::GatherHttpd() const {
    THttpdTexts t;
    t.Url = LabeledEdit2->text();
    t.Header = RzRichEdit1->toPlainText();
    // Every LF becomes CRLF, including line breaks the user typed. This reverses the conversion in
    // FillHttpd.
    t.Header.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return t;
}

int TZ2Pages::RegTypeIndex() const {
    return RzComboBox2->currentIndex();
}

int TZ2Pages::WorkModeIndex() const {
    return cbb_WorkMode0->currentIndex();
}

QString TZ2Pages::HTTPServerPortText() const {
    return edt_HTTPServerPort->text();
}

// Maps a field name from a failed encode to its label caption by a linear search. An unknown name
// is returned unchanged, so the message still names something.
QString TZ2Pages::FieldLabel(const QString& failedField) const {
    const std::pair<const char*, const QLabel*> labels[] = {
        {"LocationURLPort", lbl_LocationURLPort},
        {"HTTPServerPort", lbl_HTTPServerPort},
        {"StaticIP", lbl_StaticIP},
        {"GatewayIP", lbl_GatewayIP},
        {"SubnetMask", lbl_SubnetMask},
        {"ModName", lbl_ModName},
        {"UserName", lbl_username},
        {"Password", lbl_password},
        {"UserMAC", lbl_UserMAC},
        {"Dns", lblDns},
        {"BaudRate", lbl_BaudRate0},
        {"LocalPort", lbl_LocalPort0},
        {"RemotePort", lbl_RemotePort0},
        {"RemoteIP", lbl_RemoteIP0},
        {"DeviceId", lblDid},
        {"CommCode", lblCompass},
        {"Interval", lblHeartTm},
        {"HeartData", lblHeartDt},
        {"RegData", lblRegTp},
        {"Url", lbl_LabeledEdit2},
        {"Header", lblHttpdHeader},
    };
    for (const auto& [field, label] : labels)
        if (failedField == QLatin1String(field))
            return LabelCaption(label);
    return failedField;
}

void TZ2Pages::FuncFlagsToBoxes(uint8_t flags) {
    rzchckbx_Reset->setChecked(flags & FuncBitReset);
    rzchckbx_Link->setChecked(flags & FuncBitLink);
    rzchckbx_Index->setChecked(flags & FuncBitIndex);
    rzchckbx_RFC2217->setChecked(flags & FuncBitRFC2217);
}

// Any index other than DHCP or static, such as -1 from an empty list, changes nothing. Static
// enables the four edits and clears the silver labels; DHCP disables them and greys the labels.
void TZ2Pages::SetStaticAddrFields(int addrType) {
    if (addrType != AddrTypeDhcp && addrType != AddrTypeStatic)
        return;
    const bool on = addrType == AddrTypeStatic;
    for (QLineEdit* e : {edt_StaticIP, edt_GatewayIP, edt_SubnetMask, edtDns})
        e->setEnabled(on);
    for (QLabel* l : {lbl_StaticIP, lbl_GatewayIP, lbl_SubnetMask, lblDns})
        SetLabelSilver(l, !on);
}

void TZ2Pages::cbb_AddrTypeChange() {
    SetStaticAddrFields(cbb_AddrType->currentIndex());
}

// Bundles the controls that the shared work mode rules act on. The rules' returned mode decides
// whether the Httpd controls are enabled.
void TZ2Pages::ApplyWorkMode() {
    TWorkModeControls c;
    c.WorkMode = cbb_WorkMode0;
    c.TCPStyle = cbb_TCPStyle0;
    c.RemoteIPLabel = lbl_RemoteIP0;
    c.ModbusLabel = lbl_ModbusTCP0;
    c.TCPStyleLabel = lbl_TCPStyle0;
    c.TCPSvrCountLabel = lbl_TCPSvrCount0;
    c.RemoteIP = edt_RemoteIP0;
    c.TCPSvrCount = cbb_TCPSvrCount0;
    c.ModbusTCP = cbb_ModbusTCP0;
    const bool httpd = ApplyWorkModeRules(c) == WorkModeHttpdClient;
    cbbGetPost->setEnabled(httpd);
    lblGetPost->setEnabled(httpd);
    // The Httpd group needs both the HTTPD Client mode and the network tab. SetNetworkTabActive
    // applies the same rule from the other side.
    RzGroupBoxHttpd->setVisible(httpd && networkTab_);
}

void TZ2Pages::cbb_WorkMode0Change() {
    ApplyWorkMode();
}

// An out-of-range index, such as -1, is ignored. Any heart type other than HeartTypeNone shows the
// interval, the data edit and its Hex box.
void TZ2Pages::RzComboBox1Change() {
    const int item = RzComboBox1->currentIndex();
    if (item < HeartTypeNone || item > HeartTypeNet)
        return;
    ShowAll({lblHeartTm, edtHeartTm, lblHeartDt, edtHeartDt, rzchckbxHeartDtHex}, item != HeartTypeNone);
}

// Cloud registration shows the device number and password. The MAC and custom types show the two
// send checkboxes, and only the custom type shows the data edit and its Hex box.
void TZ2Pages::RzComboBox2Change() {
    const int item = RzComboBox2->currentIndex();
    if (item < RegTypeNone || item > RegTypeCloud)
        return;
    ShowAll({lblDid, lblCompass, edtDid, edtCompass}, item == RegTypeCloud);
    ShowAll({lblRegSnd, rzchckbxRegDataWith, rzchckbxRegConnTo}, item == RegTypeMac || item == RegTypeCustom);
    ShowAll({edtRegDt, lblRegTp, rzchckbxRegDtHex}, item == RegTypeCustom);
}

// The tag property picks the edit: HexTagHeart gives edtHeartDt and HexTagReg gives edtRegDt. An
// unknown tag does nothing.
void TZ2Pages::rzchckbxHeartDtHexClick(QCheckBox* box) {
    const int tag = box->property(HexTagProperty).toInt();
    QLineEdit* edit = tag == HexTagHeart ? edtHeartDt : tag == HexTagReg ? edtRegDt : nullptr;
    if (!edit)
        return;
    if (box->isChecked()) {
        const std::optional<QString> hex = TextToHexPairs(edit->text());
        if (hex)
            edit->setText(*hex);
        else
            box->setChecked(false); // a text without byte form stays text
        return;
    }
    // When unchecking, the hex text is turned back into plain text. If it does not decode, the
    // edit keeps its hex text while the box stays unchecked.
    const std::optional<QString> text = HexPairsToText(edit->text());
    if (text)
        edit->setText(*text);
}

// Keeps the flag for later ApplyWorkMode calls. The heartbeat and registration groups, and the
// serial setting checkbox, show only on the network tab.
void TZ2Pages::SetNetworkTabActive(bool active) {
    networkTab_ = active;
    RzGroupBoxHeart->setVisible(active);
    rzgrpbxRegHeart->setVisible(active);
    rzchckbxComSetEnable->setVisible(active);
    RzGroupBoxHttpd->setVisible(active && cbb_WorkMode0->currentIndex() == WorkModeHttpdClient);
}
