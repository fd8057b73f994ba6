/*
 * Builds the main window and routes the work between its parts: the UDP endpoint's callbacks feed
 * the device list, the two log panes and the parameter pages, and the serial session gets slots
 * into the same logs and pages. A read reply sets pagesOrigin_, which records which module and
 * source filled the pages; writes, exports and imports are checked against it before anything is
 * sent or saved. A LAN write becomes a plan of steps, sent in order and followed through
 * writeWatch_ until every step is acknowledged, one is refused, or a timer runs out. The
 * constructor builds in a fixed order and Shutdown takes things down in reverse, so the log,
 * settings and translator outlive everything that still writes to them.
 */
#include "MainWindow.h"

#include "AppLang.h"
#include "ApplyTexts.h"
#include "BaudRateList.h"
#include "Convert.h"
#include "Credentials.h"
#include "HexLog.h"
#include "LangTranslator.h"
#include "LocalAddr.h"
#include "Profile.h"
#include "SerialFrames.h"
#include "SerialPorts.h"
#include "SerialSession.h"
#include "WriteFlows.h"
#include "Z1Page.h"
#include "Z2Pages.h"
#include "Z3Page.h"

#include <QAction>

#include <algorithm>
#include <cstdio>

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

namespace {

// Geometry of the regions, in client pixels.
constexpr int ClientWidth = 939;
// The fixed window height adds the menu bar and status bar to this; the test buttons sit 40 pixels
// below it, out of sight.
constexpr int ClientHeight = 593;
// Collapsed, the window is SrchRect.width() + 2 * left + 6 = 413 + 28 + 6 = 447 pixels wide
// (ShowPanel, PanelNone).
constexpr QRect SrchRect{14, 14, 413, 280};
constexpr QRect LogsRect{14, 308, 411, 262};
// With the pages shown the width is ParamRect.left + page width + 14 + 4; at the design width that
// is 440 + 481 + 18 = 939, ClientWidth.
constexpr QRect ParamRect{440, 14, 481, 554};
// ApplyStartSettings falls back to this when the stored pause is zero or negative.
constexpr int DefaultHintPauseMs = 600000; // hints stay up to ten minutes
// Where users report problems: the project's own documentation.
const char* const WorkOrderUrl = "https://zconfig.example.org/docs/issues.html";

// The port list refreshes itself each time it drops down, and selects its first item when closed empty.
class TPortCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Set by the window to refill the list; left empty, the list is not refreshed.
    std::function<void()> OnDropDown;
    // The refresh runs before the popup opens, so the list shown holds the ports present at the
    // moment of the click.
    void showPopup() override {
        if (OnDropDown)
            OnDropDown();
        QComboBox::showPopup();
    }
    void hidePopup() override {
        // A refill leaves the index at -1; closing the list without a choice then takes the first
        // port, so the combo does not stay without a current port while ports exist.
        QComboBox::hidePopup();
        if (currentIndex() < 0 && count() > 0)
            setCurrentIndex(0);
    }
};

// Names the action so that click handlers can compare it and it can be found by name, and returns
// it for the member pointer.
QAction* NamedAction(QMenu* menu, const char* name, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QLatin1String(name));
    return a;
}

// "Hall-3_025A43000001.json": the module's name where it makes a file name, then its MAC.
QString ProfileFileName(const TDeviceRow& row) {
    // Each character that is not a letter, digit, '-' or '.' becomes '_': a name "Hall 3/A" gives
    // "Hall_3_A". An empty or all-space name leaves only the MAC as StripSpaces returns it.
    QString name;
    for (const QChar c : row.Name.trimmed())
        name += c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.') ? c : QLatin1Char('_');
    const QString mac = StripSpaces(row.Mac);
    return (name.isEmpty() ? mac : name + QLatin1Char('_') + mac) + QStringLiteral(".json");
}

// The module as search --json lists it.
QJsonObject ProfileModuleInfo(const TDeviceRow& row, const QString& localAddress) {
    // version is written as a number; a version text that is not one gives 0 through toInt.
    return QJsonObject{{"ip", row.Ip},           {"name", row.Name},
                       {"mac", row.Mac},         {"version", row.Version.toInt()},
                       {"model", row.Model},     {"modelName", ModelName(row.Model)},
                       {"ipIndex", row.IpIndex}, {"localAddress", localAddress}};
}

// How long the answers of a write sequence may lag behind its last step.
constexpr int WriteAnswerWaitMs = 1500;

// The language key naming a step of a write sequence.
QString WriteStepKey(uint8_t command) {
    // Any command not listed here is named as the restart step.
    switch (command) {
    case CmdWriteBase:
        return QStringLiteral("lang_Step_Base");
    case CmdWritePort:
        return QStringLiteral("lang_Step_Port");
    case CmdWriteCloud:
        return QStringLiteral("lang_Step_Cloud");
    case CmdWriteHeartReg:
        return QStringLiteral("lang_Step_HeartReg");
    case CmdWriteHttpdUrl:
        return QStringLiteral("lang_Step_HttpdUrl");
    case CmdWriteHttpdHeader:
        return QStringLiteral("lang_Step_HttpdHeader");
    case CmdCommitZ3:
        return QStringLiteral("lang_Step_Commit");
    default:
        return QStringLiteral("lang_Step_Restart");
    }
}

} // namespace

// Delegates to the other constructor with the settings place beside the program folder.
TFrm_Main::TFrm_Main(const QString& programDir, QWidget* parent)
    : TFrm_Main(SettingsPlaceBeside(programDir), parent) {}

TFrm_Main::TFrm_Main(const SettingsPlace& place, QWidget* parent) : QMainWindow(parent), place_(place) {
    setObjectName(QStringLiteral("Frm_Main"));
    // The window is laid out for a 12-pixel font.
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    // Held in std::function members, so the calls below go through whatever these hold at the
    // time.
    OpenUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
    SetClipboardText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    // Answers the chosen path, or an empty QString when the dialog is cancelled; every caller
    // treats empty as a cancel.
    ChooseProfilePath = [this](bool saving, const QString& suggested) {
        // For saving, the dialog opens in the suggestion's folder and preselects its file name;
        // for opening, suggested is itself the folder.
        QFileDialog dialog(
            this, LangText(saving ? QStringLiteral("lang_ExportTitle") : QStringLiteral("lang_ImportTitle")),
            saving ? QFileInfo(suggested).absolutePath() : suggested,
            LangText(QStringLiteral("lang_FileDlg_Profiles")));
        // The toolkit's own chooser, so its texts follow the language table.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (saving) {
            dialog.setDefaultSuffix(QStringLiteral("json"));
            dialog.selectFile(QFileInfo(suggested).fileName());
        }
        // selectedFiles is tested for emptiness first, because first() needs a list with at least
        // one entry.
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };
    // Exports and imports start in the home folder; each chosen file moves this to that file's
    // folder.
    profileDir_ = QDir::homePath();

    // Widgets and menus first: the settings and texts applied below reach the controls and actions
    // these create.
    BuildRegions();
    BuildMenus();

    // Creation order: language table, settings, texts, panels, endpoint.
    QString langError;
    // langWritten false means the table could not be written; langError then carries the reason on
    // to ReportSettingsPlace.
    const bool langWritten = CreateLangList(place_.Dir, place_.DataDir, &langError);
    // Installed before the texts are applied, and removed from the application in Shutdown before
    // it is destroyed.
    translator_ = std::make_unique<TLangTranslator>();
    QCoreApplication::installTranslator(translator_.get());
    LoadSettings(place_.Dir, *this, TLangList::IsSystemChinese());
    ApplyTexts();
    // PanelInitial selects the network tab, the operation log and the Z2 button; PanelNone then
    // collapses the window to the search region.
    ShowPanel(PanelInitial);
    ShowPanel(PanelNone);
    ReportSettingsPlace(
        langWritten ? std::nullopt : std::optional<PlaceProblem>({place_.FilePath(LangFileName), langError}));
    // The endpoint is made only after the panes and pages, since the callbacks set next write to
    // them.
    udp_ = std::make_unique<TUdpSvr>();
    ConnectEndpoint();
    ConnectSerial();
    // The application-wide filter gives the hex stream focus, scrolls the Z2 pages by wheel and
    // shows tooltips; the destructor removes it before Shutdown.
    qApp->installEventFilter(this);
}

// Shutdown may already have run from closeEvent; its shutDown_ flag makes this second call return
// at once.
TFrm_Main::~TFrm_Main() {
    qApp->removeEventFilter(this);
    Shutdown();
}

void TFrm_Main::BuildRegions() {
    setWindowTitle(ProgramName());
    pnl_Bg = new QWidget(this);
    pnl_Bg->setObjectName(QStringLiteral("pnl_Bg"));
    setCentralWidget(pnl_Bg);

    rzpgcntrl_Srch = new QTabWidget(pnl_Bg);
    rzpgcntrl_Srch->setObjectName(QStringLiteral("rzpgcntrl_Srch"));
    rzpgcntrl_Srch->setGeometry(SrchRect);

    rztbsht_Net = new QWidget;
    rztbsht_Net->setObjectName(QStringLiteral("rztbsht_Net"));
    // A click reads the selected module; the context menu reads it as well, then shows the popup.
    lv_Dev = new TDeviceList(rztbsht_Net);
    lv_Dev->setGeometry(12, 14, 385, 162);
    lv_Dev->OnClick = [this] { lv_DevClick(); };
    lv_Dev->OnContextMenu = [this](const QPoint& p) { pm_NetDevPopup(p); };
    btn_Search = new QPushButton(QStringLiteral("搜索设备"), rztbsht_Net);
    btn_Search->setObjectName(QStringLiteral("btn_Search"));
    btn_Search->setGeometry(12, 190, 385, 40);
    // Every button goes through btn_Click, which tells them apart by objectName, so a renamed
    // button loses its branch there.
    connect(btn_Search, &QPushButton::clicked, this, [this] { btn_Click(btn_Search); });
    rzpgcntrl_Srch->addTab(rztbsht_Net, QStringLiteral("网络操作"));

    rztbsht_Com = new QWidget;
    rztbsht_Com->setObjectName(QStringLiteral("rztbsht_Com"));
    lbl_SelectCom = new QLabel(QStringLiteral("选择串口"), rztbsht_Com);
    lbl_SelectCom->setObjectName(QStringLiteral("lbl_SelectCom"));
    lbl_SelectCom->setGeometry(24, 24, 110, 24);
    // A TPortCombo, so opening the list refreshes it from the system's ports.
    auto* portCombo = new TPortCombo(rztbsht_Com);
    portCombo->OnDropDown = [this] { RefreshPortList(); };
    cbb_SelectCom = portCombo;
    cbb_SelectCom->setObjectName(QStringLiteral("cbb_SelectCom"));
    cbb_SelectCom->setGeometry(140, 24, 240, 24);
    lbl_SelectCom->setBuddy(cbb_SelectCom);
    lbl1 = new QLabel(QStringLiteral("波特率"), rztbsht_Com);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->setGeometry(24, 62, 110, 24);
    cbbSoftBitRate = new QComboBox(rztbsht_Com);
    cbbSoftBitRate->setObjectName(QStringLiteral("cbbSoftBitRate"));
    cbbSoftBitRate->setGeometry(140, 62, 240, 24);
    lbl1->setBuddy(cbbSoftBitRate);
    // Item 0 repeats "115200" at the top, item 1 is the custom entry, and the rates follow from
    // "600" at index 2.
    cbbSoftBitRate->addItems({"115200", QStringLiteral("自定义"), "600", "1200", "2400", "4800", "9600", "14400",
                              "19200", "38400", "57600", "115200", "230400", "256000", "460800", "921600"});
    // Index 6 is "9600" in the list above, so 9600 is the rate shown until settings change it.
    cbbSoftBitRate->setCurrentIndex(6);
    // activated, not currentIndexChanged: choosing the item already shown still reaches the
    // handler.
    connect(cbbSoftBitRate, QOverload<int>::of(&QComboBox::activated), this,
            [this](int item) { cbb_BaudRateClick(cbbSoftBitRate, item, AskBaudRate); });
    // These stay hidden, yet the Z1/Z2/Z3 choice they hold is what btn_ComRead passes to
    // SerialReadCode and GatherCloseValues keeps.
    lblZNum = new QLabel(rztbsht_Com);
    lblZNum->setObjectName(QStringLiteral("lblZNum"));
    lblZNum->hide();
    rbZ1 = new QRadioButton(QStringLiteral("Z1"), rztbsht_Com);
    rbZ1->setObjectName(QStringLiteral("rbZ1"));
    rbZ2 = new QRadioButton(QStringLiteral("Z2"), rztbsht_Com);
    rbZ2->setObjectName(QStringLiteral("rbZ2"));
    rbZ3 = new QRadioButton(QStringLiteral("Z3"), rztbsht_Com);
    rbZ3->setObjectName(QStringLiteral("rbZ3"));
    for (QRadioButton* rb : {rbZ1, rbZ2, rbZ3})
        rb->hide();
    btn_ComRead = new QPushButton(QStringLiteral("读取参数"), rztbsht_Com);
    btn_ComRead->setObjectName(QStringLiteral("btn_ComRead"));
    // Same place as btn_Search on the other tab, so the two tabs line up.
    btn_ComRead->setGeometry(12, 190, 385, 40);
    connect(btn_ComRead, &QPushButton::clicked, this, [this] { btn_Click(btn_ComRead); });
    rzpgcntrl_Srch->addTab(rztbsht_Com, QStringLiteral("串口操作"));
    // The pages and buttons follow the tab however it changes: mouse, keyboard or code.
    connect(rzpgcntrl_Srch, &QTabWidget::currentChanged, this, [this](int index) {
        // index is -1 when the tab widget has no current tab; nothing is switched then.
        if (index >= 0)
            rzpgcntrl_SrchTabClick(index);
    });

    rzpgcntrl_Logs = new QTabWidget(pnl_Bg);
    rzpgcntrl_Logs->setObjectName(QStringLiteral("rzpgcntrl_Logs"));
    rzpgcntrl_Logs->setTabPosition(QTabWidget::South);
    rzpgcntrl_Logs->setGeometry(LogsRect);
    auto* logSheet = new QWidget;
    logSheet->setObjectName(QStringLiteral("rztbsht_Log"));
    // The operation log keeps at most 20 000 lines, the hex stream below 200 000 (the limits in
    // LogPane.h).
    redt_Log = new TLogPane(logSheet, OpLogLimits);
    redt_Log->setObjectName(QStringLiteral("redt_Log"));
    redt_Log->setGeometry(12, 12, 385, 194);
    rzpgcntrl_Logs->addTab(logSheet, QStringLiteral("操作日志"));
    auto* hexSheet = new QWidget;
    hexSheet->setObjectName(QStringLiteral("rztbsht_Hex"));
    redt_Hex = new TLogPane(hexSheet, HexStreamLimits);
    redt_Hex->setObjectName(QStringLiteral("redt_Hex"));
    redt_Hex->setGeometry(12, 12, 385, 194);
    // Mouse tracking makes the viewport send moves without a button pressed, which eventFilter
    // turns into focus for the wheel.
    redt_Hex->viewport()->setMouseTracking(true);
    redt_Hex->viewport()->installEventFilter(this);
    rzpgcntrl_Logs->addTab(hexSheet, QStringLiteral("数据流"));

    rzpgcntrl_Param = new QTabWidget(pnl_Bg);
    rzpgcntrl_Param->setObjectName(QStringLiteral("rzpgcntrl_Param"));
    rzpgcntrl_Param->setGeometry(ParamRect);
    z1Page_ = new TZ1Page;
    z2Pages_ = new TZ2Pages;
    z3Page_ = new TZ3Page;
    // ShowPanel selects tab state - 1, so the order Z1, Z2, Z3 here must match panel states 1 to
    // 3.
    for (QWidget* page : {static_cast<QWidget*>(z1Page_), static_cast<QWidget*>(z2Pages_),
                          static_cast<QWidget*>(z3Page_)})
        rzpgcntrl_Param->addTab(page, page->windowTitle());
    // The MAC test of a read compares with the row selected at the moment the reply arrives.
    z2Pages_->SetSelectedMacSource([this]() -> std::optional<QString> {
        const std::optional<TDeviceRow> row = lv_Dev->SelectedRow();
        if (!row)
            return std::nullopt;
        return row->Mac;
    });
    // A page may ask for a panel change itself; it goes through ShowPanel like the tabs and test
    // buttons.
    connect(z2Pages_, &TZ2Pages::ShowPanelRequested, this, [this](int state) { ShowPanel(state); });
    // The save buttons of all pages also go through btn_Click by object name.
    for (QPushButton* b : {z1Page_->SetButton(), z1Page_->ComSetButton(), z2Pages_->NetSetButton(),
                           z2Pages_->ComSetButton(), z3Page_->NetSetButton()})
        connect(b, &QPushButton::clicked, this, [this, b] { btn_Click(b); });

    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("stat1"));
    // Two status panels, at least 400 and 50 pixels wide.
    for (int w : {400, 50}) {
        auto* panel = new QLabel(bar);
        panel->setMinimumWidth(w);
        bar->addWidget(panel);
    }
    setStatusBar(bar);

    // Test buttons below the visible client area: panel states 1 to 3.
    for (int i = 1; i <= 3; ++i) {
        // Each test button calls ShowPanel directly with its own number.
        auto* b = new QPushButton(QStringLiteral("btn%1").arg(i), pnl_Bg);
        b->setObjectName(QStringLiteral("btn%1").arg(i));
        b->setGeometry(0, ClientHeight + 40, 10, 10);
        connect(b, &QPushButton::clicked, this, [this, i] { ShowPanel(i); });
    }
}

void TFrm_Main::BuildMenus() {
    QMenuBar* mm1 = menuBar();
    mm1->setObjectName(QStringLiteral("mm1"));
    // The menu's action carries the menu's object name too, so either can be found by it.
    mni_File = mm1->addMenu(QStringLiteral("文件"));
    mni_File->setObjectName(QStringLiteral("mni_File"));
    mni_File->menuAction()->setObjectName(QStringLiteral("mni_File"));
    mni_Pswd = NamedAction(mni_File, "mni_Pswd", QStringLiteral("用户配置"));
    mni_File->addSeparator();
    mni_Export = NamedAction(mni_File, "mni_Export", QStringLiteral("导出参数…"));
    mni_Import = NamedAction(mni_File, "mni_Import", QStringLiteral("导入参数…"));
    mni_File->addSeparator();
    mni_Exit = NamedAction(mni_File, "mni_Exit", QStringLiteral("退出"));
    // Both need the selected module's read in the pages; the menu says so before a click does.
    connect(mni_File, &QMenu::aboutToShow, this, [this] { UpdateProfileItems(); });
    // A new selection can make the pages belong to another module than the selected row, so the
    // items are checked again.
    connect(lv_Dev, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateProfileItems(); });
    // With no row selected yet, ProfileRow answers nullopt, so both items start disabled.
    UpdateProfileItems();

    mni_Lang = mm1->addMenu(QStringLiteral("语言"));
    mni_Lang->setObjectName(QStringLiteral("mni_Lang"));
    mni_Lang->menuAction()->setObjectName(QStringLiteral("mni_Lang"));
    mni_Cn = NamedAction(mni_Lang, "mni_Cn", QStringLiteral("简体中文"));
    mni_En = NamedAction(mni_Lang, "mni_En", QStringLiteral("English"));
    // An exclusive group (the QActionGroup default): checking one language unchecks the other.
    auto* group = new QActionGroup(this);
    for (QAction* a : {mni_Cn, mni_En}) {
        a->setCheckable(true);
        group->addAction(a);
    }

    mni_Help = mm1->addMenu(QStringLiteral("帮助"));
    mni_Help->setObjectName(QStringLiteral("mni_Help"));
    mni_Help->menuAction()->setObjectName(QStringLiteral("mni_Help"));
    mni_About = NamedAction(mni_Help, "mni_About", QStringLiteral("关于..."));
    mni_Hint = NamedAction(mni_Help, "mni_Hint", QStringLiteral("实时帮助"));
    // Checkable: its check mark is the state hintsOn_ follows.
    mni_Hint->setCheckable(true);
    mni_Up = NamedAction(mni_Help, "mni_Up", QStringLiteral("最新版本"));
    mni_WorkOrder = NamedAction(mni_Help, "mni_WorkOrder", QStringLiteral("问题反馈"));
    // Hidden until ApplyStartSettings shows them from the stored settings.
    mni_Up->setVisible(false);
    mni_WorkOrder->setVisible(false);
    // The main menu's items share mni_MenuClick, which tells them apart by the action pointer.
    for (QAction* a : {mni_Pswd, mni_Export, mni_Import, mni_Exit, mni_Cn, mni_En, mni_About, mni_Hint,
                       mni_Up, mni_WorkOrder})
        connect(a, &QAction::triggered, this, [this, a] { mni_MenuClick(a); });

    pm_NetDev = new QMenu(this);
    pm_NetDev->setObjectName(QStringLiteral("pm_NetDev"));
    mniReadTheParam = NamedAction(pm_NetDev, "mniReadTheParam", QStringLiteral("读取参数"));
    // Hidden here; the action keeps its name and its place in the menu.
    mniReadTheParam->setVisible(false);
    pm_NetDev->addSeparator();
    mni_OpenWeb = NamedAction(pm_NetDev, "mni_OpenWeb", QStringLiteral("打开网页"));
    mni_Restart = NamedAction(pm_NetDev, "mni_Restart", QStringLiteral("重启设备"));
    mni_FirmwareUp = NamedAction(pm_NetDev, "mni_FirmwareUp", QStringLiteral("固件升级"));
    mni_Reset = NamedAction(pm_NetDev, "mni_Reset", QStringLiteral("恢复出厂设置"));
    pm_NetDev->addSeparator();
    mni_CopyTheMac = NamedAction(pm_NetDev, "mni_CopyTheMac", QStringLiteral("复制选中MAC"));
    mni_CopeAllMac = NamedAction(pm_NetDev, "mni_CopeAllMac", QStringLiteral("复制所有MAC"));
    // The context menu's items go through mni_LvRightMmClick, compared by pointer there.
    for (QAction* a : {mni_OpenWeb, mni_Restart, mni_FirmwareUp, mni_Reset, mni_CopyTheMac, mni_CopeAllMac})
        connect(a, &QAction::triggered, this, [this, a] { mni_LvRightMmClick(a); });
}

// Every callback captures this; udp_ is reset in Shutdown, so the endpoint and its callbacks go
// before the window does.
void TFrm_Main::ConnectEndpoint() {
    udp_->OnSend = [this](const QByteArray& b, const QString& dest, const QString& local, uint16_t destPort,
                          uint16_t localPort) { LogSent(b, dest, local, destPort, localPort); };
    udp_->OnReceive = [this](const QByteArray& b, const QString& sender, const QString& local,
                             uint16_t senderPort, uint16_t localPort) {
        LogReceived(b, sender, local, senderPort, localPort);
    };
    udp_->OnDevice = [this](const QString& ip, const QString& name, const QString& mac, const QString& version,
                            int model, int ipIndex) { lv_Dev->AddDeviceRow(ip, name, mac, version, model, ipIndex); };
    // Each status is counted against a running write first, then logged.
    udp_->OnStatus = [this](int code, const QString& text) {
        CountWriteAnswer(code);
        ShowStatus(code, text);
    };
    // The reply's own TBaseParam and ports go to TakeLanReadReply with its model; the unnamed int
    // is not used.
    udp_->OnBasePort = [this](const TBaseParam& base, const TarrComParam& ports, int, int model) {
        TakeLanReadReply(base, ports, model);
    };
    udp_->OnCloud = [this](const TarrCloudParam& cloud, int, int model) {
        // A cloud block reaches the pages only while it belongs to the read that filled them
        // (TakeExtendedReply).
        if (TakeExtendedReply(TExtBlock::Cloud))
            z2Pages_->FillCloud(cloud, false, model);
    };
    udp_->OnHeartReg = [this](const std::array<uint8_t, HeartRegBlockLen>& block, int, int model) {
        // Only a Z2 block fills the controls, so only a Z2 block counts as read.
        if (model == ModelZ2 && TakeExtendedReply(TExtBlock::HeartReg))
            z2Pages_->FillHeartReg(block.data(), false, model);
    };
    // The same test for the HTTP server block: a reply from another module or read is dropped.
    udp_->OnHttpd = [this](const QString& url, const QString& header) {
        if (TakeExtendedReply(TExtBlock::Httpd))
            z2Pages_->FillHttpd(url, header);
    };
}

// Otherwise the reply becomes pagesOrigin_, together with the endpoint's current origin and image,
// which writes, exports and imports are later checked against.
void TFrm_Main::TakeLanReadReply(const TBaseParam& base, const TarrComParam& ports, int model) {
    const TFillOutcome outcome = z2Pages_->FillZ2Pages(base, ports, false, model);
    // A Z3 read fills no page, yet its blocks are what a Z3 write starts from.
    if (outcome == TFillOutcome::Ignored)
        NoteOtherReadReply(pagesOrigin_, base.UserMAC, udp_->CurrentOrigin());
    else
        pagesOrigin_ = LanPagesOrigin(base.UserMAC, udp_->CurrentOrigin(), udp_->Image());
    // The menu items follow at once, since an export or import may have just become possible or
    // impossible.
    ReportRead(int(outcome));
    UpdateProfileItems();
}

// The test comes before TakeExtendedBlock, so a block from another module or an older read neither
// enters pagesOrigin_ nor, through the callers, the pages.
bool TFrm_Main::TakeExtendedReply(TExtBlock block) {
    if (!ExtendedReplyBelongs(pagesOrigin_, udp_->CurrentOrigin()))
        return false;
    TakeExtendedBlock(pagesOrigin_, block, udp_->Image());
    return true;
}

// Takes the TFillOutcome cast to int and casts it back; Ignored writes no line.
void TFrm_Main::ReportRead(int outcome) {
    switch (TFillOutcome(outcome)) {
    case TFillOutcome::ReadOk:
        LogOp(LangText(QStringLiteral("lang_ts_Read")) + LangText(QStringLiteral("lang_ts_OK")));
        break;
    case TFillOutcome::Error:
        LogOpColor(LangText(QStringLiteral("lang_Hint_FillError")), LogRed);
        break;
    case TFillOutcome::Ignored:
        break;
    }
}

// The session holds no widgets: every log line and page access goes through the slots set here,
// all capturing this.
void TFrm_Main::ConnectSerial() {
    serial_ = std::make_unique<TSerialSession>();
    TSerialLogSlots& log = serial_->Log;
    log.LogOp = [this](const QString& t) { LogOp(t); };
    log.LogOpColor = [this](const QString& t, const QColor& c) { LogOpColor(t, c); };
    log.LogHex = [this](const QString& t) { LogHex(t); };
    log.LogHexColor = [this](const QString& t, const QColor& c) { LogHexColor(t, c); };
    TSerialPageSlots& pages = serial_->Pages;
    pages.ShowPanel = [this](int state) { ShowPanel(state); };
    pages.FillZ2Pages = [this](const TBaseParam& base, const TarrComParam& ports, bool skip, int model) {
        // A serial read makes the serial port the pages' origin before the fill, whatever the
        // fill's outcome.
        pagesOrigin_ = SerialPagesOrigin();
        ReportRead(int(z2Pages_->FillZ2Pages(base, ports, skip, model)));
    };
    // The extended reply completes a serial read; after a LAN read in between it is not the pages' module.
    pages.FillCloud = [this](const TarrCloudParam& c, bool skip, int model) {
        if (pagesOrigin_.Source == TPagesSource::Serial)
            z2Pages_->FillCloud(c, skip, model);
    };
    pages.FillHeartReg = [this](const uint8_t* b, bool skip, int model) {
        if (pagesOrigin_.Source == TPagesSource::Serial)
            z2Pages_->FillHeartReg(b, skip, model);
    };
    // A Z1 read fills the Z1 page only and leaves pagesOrigin_ as it was.
    pages.FillZ1 = [this](const QByteArray& block) { ReportRead(int(z1Page_->DecodeZ1Fields(block))); };
    pages.ZeroEmptyZ1Id = [this] { z1Page_->ZeroEmptyId(); };
    pages.GatherZ1 = [this] { return z1Page_->GatherZ1(); };
    pages.GatherBaseZ2 = [this] { return z2Pages_->GatherBaseZ2(); };
    pages.GatherPortZ2 = [this] { return z2Pages_->GatherPortZ2(); };
    // Labels for conversion failures: a Z1 field's comes from the Z1 page, every other model's
    // from the Z2 pages.
    pages.FieldLabel = [this](int model, const QString& field) {
        return model == ModelZ1 ? z1Page_->FieldLabel(field) : z2Pages_->FieldLabel(field);
    };
    // SaveLastFlags stays empty: a LAN write starts from its own module's read, never from a serial one.
}

// clear() drops the current choice; the stored port localCom_ is passed along with the system's
// ports.
void TFrm_Main::RefreshPortList() {
    cbb_SelectCom->clear();
    cbb_SelectCom->addItems(WithStoredPort(ListSerialPorts(), localCom_));
}

// Only the save buttons for the active tab show: index 0 is the network tab, any other index the
// serial one.
void TFrm_Main::rzpgcntrl_SrchTabClick(int index) {
    const bool net = index == 0;
    z1Page_->ComSetButton()->setVisible(!net);
    z1Page_->SetButton()->setVisible(net);
    z2Pages_->ComSetButton()->setVisible(!net);
    z2Pages_->NetSetButton()->setVisible(net);
    if (net) {
        LogOpColor(LangText(QStringLiteral("lang_rztbsht_Net")) + QStringLiteral(",") +
                       LangText(QStringLiteral("lang_ts_CfgFree")),
                   LogDarkRed);
    } else {
        // The refresh leaves no current item, so the first port, if there is one, is selected for
        // the next read.
        RefreshPortList();
        if (cbb_SelectCom->currentIndex() < 0 && cbb_SelectCom->count() > 0)
            cbb_SelectCom->setCurrentIndex(0);
        LogOpColor(LangText(QStringLiteral("lang_rztbsht_Com")) + QStringLiteral(",") +
                       LangText(QStringLiteral("lang_ts_CfgGnd")),
                   LogDarkRed);
    }
    // Either tab change collapses the window to the search region.
    ShowPanel(PanelNone);
    z2Pages_->SetNetworkTabActive(net);
}

// Operation lines default to green, hex lines to the pane's own text colour.
void TFrm_Main::LogOp(const QString& text) { redt_Log->AppendLine(text, LogGreen); }

void TFrm_Main::LogOpColor(const QString& text, const QColor& color) { redt_Log->AppendLine(text, color); }

void TFrm_Main::LogHex(const QString& text) { redt_Hex->AppendLine(text); }

void TFrm_Main::LogHexColor(const QString& text, const QColor& color) { redt_Hex->AppendLine(text, color); }

void TFrm_Main::LogSent(const QByteArray& bytes, const QString& destAddr, const QString& localAddr,
                        uint16_t destPort, uint16_t localPort) {
    // Each sent datagram also gets an operation line; received ones go to the hex stream only.
    redt_Hex->AppendLines(LanHexEntry(THexDirection::Sent, bytes, localAddr, localPort, destAddr, destPort));
    LogOp(LangText(QStringLiteral("lang_Hint_Sending")));
}

void TFrm_Main::LogReceived(const QByteArray& bytes, const QString& senderAddr, const QString& localAddr,
                            uint16_t senderPort, uint16_t localPort) {
    redt_Hex->AppendLines(
        LanHexEntry(THexDirection::Received, bytes, localAddr, localPort, senderAddr, senderPort));
}

// panelState_ is set first, for every state, so ApplyTexts can tell whether the parameter area
// needs refitting.
void TFrm_Main::ShowPanel(int state) {
    panelState_ = state;
    switch (state) {
    case PanelInitial:
        // The switch runs once: through the tab change when there is one, else here.
        if (rzpgcntrl_Srch->currentIndex() != 0)
            rzpgcntrl_Srch->setCurrentIndex(0);
        else
            rzpgcntrl_SrchTabClick(0);
        // Then the operation log tab and the Z2 button; panelState_ stays PanelInitial.
        rzpgcntrl_Logs->setCurrentIndex(0);
        rbZ2->setChecked(true);
        return;
    case PanelNone: {
        rzpgcntrl_Param->hide();
        // 413 + 2 * 14 + 6 = 447 pixels: the search region with its margins.
        const int width = SrchRect.width() + 2 * SrchRect.left() + 6;
        // setFixedSize resizes the window and stops the user resizing it; the height adds the menu
        // and status bars to the client height.
        setFixedSize(width, ClientHeight + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
        // Collapsed, only the two copy items stay usable; firmware upgrade is enabled again just
        // below.
        for (QAction* a : pm_NetDev->actions())
            a->setEnabled(a == mni_CopyTheMac || a == mni_CopeAllMac);
        mni_FirmwareUp->setEnabled(true);
        return;
    }
    case PanelZ1:
    case PanelZ2:
    case PanelZ3: {
        FitParamArea();
        rzpgcntrl_Param->show();
        // The tab bar is shown only for the switch and hidden again: the page follows the state,
        // not a click on a tab.
        rzpgcntrl_Param->tabBar()->show();
        rzpgcntrl_Param->setCurrentIndex(state - 1);
        rzpgcntrl_Param->tabBar()->hide();
        for (QAction* a : pm_NetDev->actions())
            a->setEnabled(true);
        // A Z1 panel offers no web page, restart or firmware upgrade from the context menu.
        if (state == PanelZ1) {
            mni_OpenWeb->setEnabled(false);
            mni_Restart->setEnabled(false);
            mni_FirmwareUp->setEnabled(false);
        }
        return;
    }
    default:
        panelState_ = state;
        return;
    }
}

// Refits to the widest page in the current language: a widest page of 520 pixels gives a window of
// 440 + 520 + 18 = 978.
void TFrm_Main::FitParamArea() {
    // The pages get the room their texts need in the current language, never less than the design.
    const int width = std::max(ParamRect.width(), ParamContentWidth());
    rzpgcntrl_Param->setGeometry(ParamRect.left(), ParamRect.top(), width, ParamRect.height());
    setFixedSize(ParamRect.left() + width + SrchRect.left() + 4,
                 ClientHeight + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
}

int TFrm_Main::ParamContentWidth() const {
    int content = 0;
    for (QWidget* page : {static_cast<QWidget*>(z1Page_), static_cast<QWidget*>(z2Pages_),
                          static_cast<QWidget*>(z3Page_)}) {
        int w = page->sizeHint().width();
        // A scrolled page needs the width of what it scrolls plus its scroll bar.
        if (auto* area = page->findChild<QScrollArea*>(QStringLiteral("ScrollBox1")); area && area->widget())
            w = std::max(w, area->widget()->sizeHint().width() + area->verticalScrollBar()->sizeHint().width() +
                                2 * area->frameWidth() + 24);
        content = std::max(content, w);
    }
    // The tab widget's frame and page margins.
    return content + 12;
}

// Dispatch by object name; a null sender gives an empty name, which matches no branch.
void TFrm_Main::btn_Click(QObject* sender) {
    const QString name = sender ? sender->objectName() : QString();
    if (name == QLatin1String("btn_Search")) {
        // A new search empties both logs, pending lines included, and the list, so only this
        // search's modules and lines remain.
        redt_Hex->Clear();
        redt_Log->Clear();
        lv_Dev->clear();
        udp_->Search();
        return;
    }
    // The serial port and rate as the controls show them at the click.
    const TSerialPortChoice port{cbb_SelectCom->currentText(), cbbSoftBitRate->currentText()};
    if (name == QLatin1String("btn_ComRead")) {
        redt_Hex->Clear();
        redt_Log->Clear();
        // The button is disabled only for the span of the ReadConfig call.
        btn_ComRead->setEnabled(false);
        serial_->ReadConfig(port, SerialReadCode(rbZ1->isChecked(), rbZ2->isChecked(), rbZ3->isChecked()));
        btn_ComRead->setEnabled(true);
        return;
    }
    if (name == QLatin1String("btn_ComSet")) {
        // A Z1 serial write is not checked against pagesOrigin_; a Z2 one is, through
        // SerialSaveRefusal.
        serial_->SetConfig(port, ModelZ1);
        return;
    }
    if (name == QLatin1String("btn_Z2ComSet")) {
        if (!RefuseWrite(SerialSaveRefusal(pagesOrigin_)))
            serial_->SetConfig(port, ModelZ2);
        return;
    }
    if (name == QLatin1String("btn_Z1Set") || name == QLatin1String("btn_Z2NetSet") ||
        name == QLatin1String("btn_Z3NetSet")) {
        const std::optional<TDeviceRow> row = lv_Dev->SelectedRow();
        // With nothing selected the window collapses and a red line says there is no target.
        if (!row) {
            ShowPanel(PanelNone);
            LogOpColor(LangText(QStringLiteral("lang_Hint_NoTarget")), LogRed);
            return;
        }
        // The button must match the row's model: Z2 save on a Z2 row, Z3 save on a Z3 row. Every
        // other case, btn_Z1Set among them, returns below without sending.
        const bool z2 = name == QLatin1String("btn_Z2NetSet") && row->Model == ModelZ2;
        const bool z3 = name == QLatin1String("btn_Z3NetSet") && row->Model == ModelZ3;
        // LanWriteRefusal is consulted only when the model matches, and a refusal logs its own
        // line.
        if ((!z2 && !z3) || RefuseWrite(LanWriteRefusal(pagesOrigin_, row->Mac)))
            return;
        if (z2)
            WriteZ2(*row);
        else
            WriteZ3(*row);
        return;
    }
}

// True when the write must not go, with the reason logged in red; the PagesOtherModule text gets
// the pages' MAC for its placeholder.
bool TFrm_Main::RefuseWrite(TWriteRefusal refusal) {
    if (refusal == TWriteRefusal::None)
        return false;
    QString line = LangText(RefusalKey(refusal));
    if (refusal == TWriteRefusal::PagesOtherModule)
        line = line.arg(MacAsListed(pagesOrigin_.Mac));
    LogOpColor(line, LogRed);
    return true;
}

void TFrm_Main::LogFieldNotConverted(const QString& label) {
    // One red line, and nothing sent: a half-written module is worse than none.
    LogOpColor(FieldNotConvertedText(label), LogRed);
}

// Gathers every Z2 block from the pages, plans against the image read from the module, and sends
// nothing when a field fails to convert.
void TFrm_Main::WriteZ2(const TDeviceRow& row) {
    TZ2WriteInput in;
    in.Base = z2Pages_->GatherBaseZ2();
    in.Port = z2Pages_->GatherPortZ2();
    in.Cloud = z2Pages_->GatherCloud();
    in.HeartReg = z2Pages_->GatherHeartReg();
    const THttpdTexts httpd = z2Pages_->GatherHttpd();
    in.HttpdUrl = httpd.Url;
    in.HttpdHeader = httpd.Header;
    // Version 0 when the row's version text is not a number.
    in.Version = row.Version.toInt();
    // The read flags of the pages' origin: which extended blocks the read brought.
    in.Read = pagesOrigin_.Read;
    const TWritePlan plan = PlanZ2Write(in, pagesOrigin_.Image);
    if (!plan.ok()) {
        LogFieldNotConverted(z2Pages_->FieldLabel(plan.FailedField));
        return;
    }
    // The module keeps its own settings for what it never sent; the user learns which.
    for (TExtBlock block : plan.Skipped)
        LogOpColor(LangText(QStringLiteral("lang_Hint_BlockNotRead")).arg(LangText(BlockNameKey(block))),
                   LogRed);
    SendPlan(plan, row, false);
}

// A Z3 plan comes from the base and port fields only, against the image of the read.
void TFrm_Main::WriteZ3(const TDeviceRow& row) {
    const TWritePlan plan = PlanZ3Write(z3Page_->GatherBaseZ3(), z3Page_->GatherPortZ3(), pagesOrigin_.Image);
    if (!plan.ok()) {
        LogFieldNotConverted(z3Page_->FieldLabel(plan.FailedField));
        return;
    }
    SendPlan(plan, row, true);
}

// Any earlier watch ends first, so its unanswered steps are reported before this write starts.
void TFrm_Main::SendPlan(const TWritePlan& plan, const TDeviceRow& row, bool z3) {
    const QString mac = StripSpaces(row.Mac);
    const int ipIndex = row.IpIndex;
    EndWriteWatch();
    // The read reply's origin: a write goes only to the module whose read filled the pages.
    TWriteWatch watch{pagesOrigin_.Reply, row.Mac, {}, 0, false};
    // The watch keeps each step's command in order, so a report can name which steps are done and
    // which are open.
    for (const TWriteStep& step : plan.Steps)
        watch.Steps.push_back(step.Command);
    writeWatch_ = watch;
    // The steps go out back to back within this call, and each msleep holds the GUI thread, so the
    // event loop does not run until the loop ends.
    for (const TWriteStep& step : plan.Steps) {
        const auto* payload = reinterpret_cast<const uint8_t*>(step.Payload.constData());
        // Z3 steps go through the Z3 sends; a step with an empty payload is sent as a bare
        // command.
        if (z3 && step.Payload.isEmpty())
            udp_->SendCommandZ3(ipIndex, mac, step.Command, CurUserName, CurPassword);
        else if (z3)
            udp_->SendPayloadZ3(ipIndex, mac, step.Command, CurUserName, CurPassword, payload,
                                int(step.Payload.size()));
        else if (step.Payload.isEmpty())
            udp_->SendCommand(ipIndex, mac, step.Command, CurUserName, CurPassword);
        else
            udp_->SendPayload(ipIndex, mac, step.Command, CurUserName, CurPassword, payload,
                              int(step.Payload.size()));
        // The module needs the pause to store a block; replies wait in the endpoint's queue meanwhile.
        if (step.PauseAfter)
            QThread::msleep(WriteStepPauseMs);
    }
    // The timer is created once and reused; start restarts it for each write.
    if (!writeWatchTimer_) {
        writeWatchTimer_ = new QTimer(this);
        writeWatchTimer_->setSingleShot(true);
        connect(writeWatchTimer_, &QTimer::timeout, this, [this] { EndWriteWatch(); });
    }
    // 1500 ms after the last step the watch ends, reporting what is still unanswered.
    writeWatchTimer_->start(WriteAnswerWaitMs);
}

// Counts only module answers from the origin the watch was made for. One non-ACK marks the write
// refused; a three-step plan ends its watch on the third ACK.
void TFrm_Main::CountWriteAnswer(int code) {
    if (!writeWatch_ || !IsModuleAnswer(code) || udp_->CurrentOrigin() != writeWatch_->From)
        return;
    if (code != StatusAck)
        writeWatch_->Refused = true;
    else if (++writeWatch_->Acks >= int(writeWatch_->Steps.size()))
        writeWatch_.reset(); // all answered: the ACK lines say it
}

// A refused or fully acknowledged write ends without a line here; each answer already had its
// status line.
void TFrm_Main::EndWriteWatch() {
    if (writeWatchTimer_)
        writeWatchTimer_->stop();
    if (!writeWatch_)
        return;
    // Copied and reset before any logging, so the report works on its own copy.
    const TWriteWatch w = *writeWatch_;
    writeWatch_.reset();
    if (w.Refused || w.Acks >= int(w.Steps.size()))
        return;
    QStringList done;
    QStringList open;
    // Acks count from the first step: with 4 steps and 2 ACKs, steps 0 and 1 are done, 2 and 3
    // open.
    for (size_t i = 0; i < w.Steps.size(); ++i)
        (int(i) < w.Acks ? done : open) << LangText(WriteStepKey(w.Steps[i]));
    // An empty done list reads as the none text; open has at least one step here, as Acks is below
    // the step count.
    const QString none = LangText(QStringLiteral("lang_Step_None"));
    LogOpColor(
        LangText(QStringLiteral("lang_Hint_WriteIncomplete"))
            .arg(w.Mac)
            .arg(w.Acks)
            .arg(int(w.Steps.size()))
            .arg(done.isEmpty() ? none : done.join(QStringLiteral(", ")), open.join(QStringLiteral(", "))),
        LogRed);
}

// A click sends a read; the reply, not this click, fills the pages.
void TFrm_Main::lv_DevClick() {
    const std::optional<TDeviceRow> row = lv_Dev->SelectedRow();
    if (!row) {
        ShowPanel(PanelNone);
        return;
    }
    const QString mac = StripSpaces(row->Mac);
    LogOp(LangText(QStringLiteral("lang_ts_Read")) + QStringLiteral(" [ Mac : ") + row->Mac +
          QStringLiteral(" ]"));
    switch (row->Model) {
    // A row without a usable model collapses the window and is reported as incompatible.
    case ModelNone:
        ShowPanel(PanelNone);
        LogOpColor(LangText(QStringLiteral("lang_Hint_VerIncompatible")), LogRed);
        break;
    case ModelZ2:
        udp_->SendCommand(row->IpIndex, mac, CmdRead, CurUserName, CurPassword);
        break;
    case ModelZ3:
        udp_->SendCommandZ3(row->IpIndex, mac, CmdRead, CurUserName, CurPassword);
        break;
    // Any other model, ModelZ1 among them, gets no read over the network.
    default:
        break;
    }
}

void TFrm_Main::pm_NetDevPopup(const QPoint& globalPos) {
    // A right click starts the same read as a left click, then shows the menu at the pointer.
    lv_DevClick();
    pm_NetDev->popup(globalPos);
}

// Copy all and firmware upgrade need no selection; every other item collapses the window when none
// is selected.
void TFrm_Main::mni_LvRightMmClick(QAction* item) {
    const std::optional<TDeviceRow> row = lv_Dev->SelectedRow();
    if (item == mni_CopeAllMac) {
        // With no rows nothing is copied, and the clipboard keeps what it held.
        if (lv_Dev->RowCount() == 0)
            return;
        QStringList macs;
        for (int i = 0; i < lv_Dev->RowCount(); ++i)
            macs << lv_Dev->Row(i).Mac;
        // One MAC per line, separated by CR LF.
        SetClipboardText(macs.join(QStringLiteral("\r\n")));
        return;
    }
    if (item == mni_FirmwareUp) {
        // With a row the dialog gets its address, MAC and the endpoint's binding address for its
        // interface index; without one, empty texts and false.
        if (ShowUpgradeDialog) {
            if (row)
                ShowUpgradeDialog(row->Ip, StripSpaces(row->Mac),
                                  udp_->BindingAddress(row->IpIndex), true);
            else
                ShowUpgradeDialog(QString(), QString(), QString(), false);
        }
        return;
    }
    if (!row) {
        ShowPanel(PanelNone);
        return;
    }
    const QString mac = StripSpaces(row->Mac);
    if (item == mni_OpenWeb) {
        // No ARP cache step: the system resolves the module's address afresh itself.
        const QString port = z2Pages_->HTTPServerPortText();
        OpenUrl(QStringLiteral("http://") + row->Ip + (port.isEmpty() ? QStringLiteral(":80") : ":" + port));
    } else if (item == mni_Restart) {
        udp_->SendCommand(row->IpIndex, mac, CmdRestart, CurUserName, CurPassword);
    } else if (item == mni_Reset) {
        // A factory reset is sent for Z2 and Z3 rows only; other models get nothing.
        if (row->Model == ModelZ2)
            udp_->SendCommand(row->IpIndex, mac, CmdFactoryReset, CurUserName, CurPassword);
        else if (row->Model == ModelZ3)
            udp_->SendCommandZ3(row->IpIndex, mac, CmdFactoryReset, CurUserName, CurPassword);
    } else if (item == mni_CopyTheMac) {
        SetClipboardText(row->Mac);
    }
}

// Turns each endpoint status into a log line; a code not listed writes nothing.
void TFrm_Main::ShowStatus(int code, const QString& text) {
    switch (code) {
    case StatusSearchSent:
        LogOp(LangText(QStringLiteral("lang_H_lv_Dev")));
        break;
    case StatusChecksumError:
        LogOpColor(LangText(QStringLiteral("lang_Hint_CheckErr")) + text, LogRed);
        break;
    case StatusAck:
        LogOp(LangText(QStringLiteral("lang_Hint_ACK")));
        break;
    case StatusOtherError:
        LogOpColor(LangText(QStringLiteral("lang_Hint_OtherErr")), LogRed);
        break;
    case StatusLoginError:
        LogOpColor(LangText(QStringLiteral("lang_Hint_PswdErr")), LogRed);
        // A login error opens the user settings as if the menu item had been clicked.
        mni_MenuClick(mni_Pswd);
        break;
    case StatusPortInUse: {
        // The line starts with the code's own number and is also shown in a message box.
        const QString line = QString::number(StatusPortInUse) + LangText(QStringLiteral("lang_Hint_UDPPortInUse"));
        LogOpColor(line, LogRed);
        QMessageBox::warning(this, windowTitle(), line);
        break;
    }
    case StatusOtherSeries:
        ShowPanel(PanelNone);
        LogOpColor(LangText(QStringLiteral("lang_Hint_VerIncompatible")), LogRed);
        break;
    case StatusUnknownLength:
        LogOpColor(LangText(QStringLiteral("lang_Hint_ReceiveOther")) + text, LogRed);
        break;
    case StatusReceiveFailed: {
        // Receive and send failures both use ParseReceiveFailure to split the text into local
        // address and reason.
        const TReceiveFailure f = ParseReceiveFailure(text);
        LogOpColor(LangText(QStringLiteral("lang_Hint_ReceiveFailed")).arg(f.LocalAddr, f.Reason), LogRed);
        break;
    }
    case StatusDatagramsDropped:
        LogOpColor(LangText(QStringLiteral("lang_Hint_ReceiveDropped")).arg(text), LogRed);
        break;
    case StatusSendFailed: {
        const TReceiveFailure f = ParseReceiveFailure(text);
        LogOpColor(LangText(QStringLiteral("lang_Hint_SendFailed")).arg(f.LocalAddr, f.Reason), LogRed);
        break;
    }
    default:
        break;
    }
}

// Every main menu item lands here and is told apart by its pointer.
void TFrm_Main::mni_MenuClick(QAction* item) {
    if (item == mni_Hint) {
        // The action toggles its own check mark when clicked; a call from code toggles it here.
        if (sender() != mni_Hint)
            mni_Hint->setChecked(!mni_Hint->isChecked());
        // Turning hints off also hides a tip already on screen.
        hintsOn_ = mni_Hint->isChecked();
        if (!hintsOn_)
            QToolTip::hideText();
    } else if (item == mni_Export) {
        ExportSettings();
    } else if (item == mni_Import) {
        ImportSettings();
    } else if (item == mni_Exit) {
        close();
    } else if (item == mni_About) {
        if (ShowAboutDialog)
            ShowAboutDialog();
    } else if (item == mni_Pswd) {
        if (ShowPswdDialog)
            ShowPswdDialog();
    } else if (item == mni_Cn || item == mni_En) {
        // The new language applies at once; a failed save of it is reported once, through
        // ReportSettingsWrite.
        SetLanguage(item == mni_Cn);
        ReportSettingsWrite(SaveLanguage(item == mni_Cn));
    } else if (item == mni_Up) {
        // The download address is itself a language text, so each language can have its own.
        OpenUrl(LangText(QStringLiteral("lang_Menu_DownUrl")));
    } else if (item == mni_WorkOrder) {
        OpenUrl(QString::fromLatin1(WorkOrderUrl));
    }
}

// A row qualifies only when it is Z2 or Z3 and LanWriteRefusal finds nothing against the pages'
// origin. With report false it only answers; with true it logs one reason, checking no selection,
// then the model, then the read.
std::optional<TDeviceRow> TFrm_Main::ProfileRow(bool report) {
    const std::optional<TDeviceRow> row = lv_Dev->SelectedRow();
    const bool configurable = row && (row->Model == ModelZ2 || row->Model == ModelZ3);
    if (configurable && LanWriteRefusal(pagesOrigin_, row->Mac) == TWriteRefusal::None)
        return row;
    if (!report)
        return std::nullopt;
    if (!row)
        LogOpColor(LangText(QStringLiteral("lang_Hint_NoTarget")), LogRed);
    else if (!configurable)
        LogOpColor(LangText(QStringLiteral("lang_Hint_VerIncompatible")), LogRed);
    else
        LogOpColor(LangText(QStringLiteral("lang_Hint_ProfileNeedsRead")).arg(row->Mac), LogRed);
    return std::nullopt;
}

// Called whenever the selection, a read or the menu's opening may change the answer.
void TFrm_Main::UpdateProfileItems() {
    const bool ready = ProfileRow(false).has_value();
    mni_Export->setEnabled(ready);
    mni_Import->setEnabled(ready);
}

void TFrm_Main::ExportSettings() {
    const std::optional<TDeviceRow> row = ProfileRow(true);
    if (!row)
        return;
    // The module's own blocks as its read brought them, not the pages, which the user may have changed.
    const TModuleSettings m =
        ModuleSettingsOf(row->Model, row->Version.toInt(), pagesOrigin_.Image, pagesOrigin_.Read);
    // Indented JSON holding the module's description beside its settings.
    const QByteArray bytes =
        QJsonDocument(ProfileDocument(m, ProfileModuleInfo(*row, udp_->BindingAddress(row->IpIndex))))
            .toJson(QJsonDocument::Indented);
    // Suggested as profileDir_ joined with ProfileFileName of the row.
    const QString path = ChooseProfilePath(true, QDir(profileDir_).filePath(ProfileFileName(*row)));
    if (path.isEmpty())
        return;
    // The folder is remembered even when the write below fails.
    profileDir_ = QFileInfo(path).absolutePath();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        LogOpColor(LangText(QStringLiteral("lang_Hint_ExportFailed"))
                       .arg(QDir::toNativeSeparators(path), file.errorString()),
                   LogRed);
        return;
    }
    LogOp(LangText(QStringLiteral("lang_Hint_Exported")).arg(row->Mac, QDir::toNativeSeparators(path)));
    // A block the module's write would carry but whose reply never came is not in the file.
    if (row->Model != ModelZ2)
        return;
    // A block is listed as lacking when the read did not bring it and the target's Z2 sequence
    // would carry it.
    const TSettingsTarget target = TargetOf(m);
    const std::pair<TExtBlock, bool> blocks[] = {{TExtBlock::Cloud, pagesOrigin_.Read.Cloud},
                                                 {TExtBlock::HeartReg, pagesOrigin_.Read.HeartReg},
                                                 {TExtBlock::Httpd, pagesOrigin_.Read.Httpd}};
    QStringList lacking;
    for (const auto& [block, read] : blocks)
        if (!read && Z2SequenceTakes(target.Z2, block))
            lacking << LangText(BlockNameKey(block));
    if (!lacking.isEmpty())
        LogOpColor(LangText(QStringLiteral("lang_Hint_ExportLacks")).arg(lacking.join(QStringLiteral(", "))),
                   LogRed);
}

// Every refusal comes before FillPagesFromImage, so the pages change only for a plan that passed.
void TFrm_Main::ImportSettings() {
    const std::optional<TDeviceRow> row = ProfileRow(true);
    if (!row)
        return;
    const QString path = ChooseProfilePath(false, profileDir_);
    if (path.isEmpty())
        return;
    profileDir_ = QFileInfo(path).absolutePath();
    const QString fileName = QFileInfo(path).fileName();
    // Nothing has changed yet when a line says why not: the pages keep what they showed.
    const auto refuse = [this](const QString& why) {
        LogOpColor(LangText(QStringLiteral("lang_Hint_ImportRefused")).arg(why), LogRed);
    };
    QString error;
    const std::optional<TProfile> profile = LoadProfile(path, error);
    if (!profile) {
        refuse(error);
        return;
    }
    // A profile naming no model is accepted for any row; one naming another model is refused with
    // both models named.
    if (profile->Model && *profile->Model != row->Model) {
        LogOpColor(LangText(QStringLiteral("lang_Hint_ImportOtherModel"))
                       .arg(fileName, ModelName(*profile->Model), row->Mac, ModelName(row->Model)),
                   LogRed);
        return;
    }
    const std::optional<TSettingValues> values = ProfileValuesFor(*profile, {}, {}, error);
    if (!values) {
        refuse(error);
        return;
    }
    // held: what the module's read brought, not the values the pages show now.
    const TModuleSettings held =
        ModuleSettingsOf(row->Model, row->Version.toInt(), pagesOrigin_.Image, pagesOrigin_.Read);
    const TProfileImport imported = PlanProfileImport(held, *values, row->Mac);
    if (!imported.Plan.ok()) {
        refuse(imported.Plan.Message);
        return;
    }

    // The origin keeps the module's own blocks: the pages now differ from them as after typing.
    FillPagesFromImage(*row, imported.Plan.Image);
    // The lines on blocks that never arrived and on keys not written are red warnings, logged even
    // when nothing changed.
    const QString separator = QStringLiteral(", ");
    if (!imported.NotArrived.isEmpty())
        LogOpColor(
            LangText(QStringLiteral("lang_Hint_ImportNotArrived")).arg(imported.NotArrived.join(separator)),
            LogRed);
    if (!imported.NotWritten.isEmpty())
        LogOpColor(
            LangText(QStringLiteral("lang_Hint_ImportNotWritten")).arg(imported.NotWritten.join(separator)),
            LogRed);
    // With no changed key only that is said; the pages were still refilled from the plan's image.
    if (imported.Plan.ChangedKeys.isEmpty()) {
        LogOp(LangText(QStringLiteral("lang_Hint_ImportUnchanged")).arg(row->Mac, fileName));
        return;
    }
    // The identity keys that apply to this model are named in the success line; FindSettingKey is
    // dereferenced unchecked, so it must find every name IdentityKeyNames gives.
    QStringList identity;
    for (const QString& name : IdentityKeyNames())
        if (KeyForModel(*FindSettingKey(name), row->Model))
            identity << name;
    LogOp(LangText(QStringLiteral("lang_Hint_Imported"))
              .arg(fileName, row->Mac, imported.Plan.ChangedKeys.join(separator), identity.join(separator),
                   LangText(QStringLiteral("lang_btn_ComSet"))));
}

// Builds settings from the given image with the origin's read flags, then fills the pages for the
// row's model.
void TFrm_Main::FillPagesFromImage(const TDeviceRow& row, const TParamImage& image) {
    const TModuleSettings s = ModuleSettingsOf(row.Model, row.Version.toInt(), image, pagesOrigin_.Read);
    if (row.Model == ModelZ3) {
        // A read fills no Z3 page; an import does, so that its Save sends what the page shows.
        z3Page_->FillZ3Page(BaseZ3FieldsOf(s.Base), PortZ3FieldsOf(s.Port, image.Port()));
        ShowPanel(PanelZ3);
        return;
    }
    // A failed base fill stops here, before any extended block is filled.
    if (z2Pages_->FillZ2Pages(s.Base, {s.Port}, true, ModelZ2) == TFillOutcome::Error) {
        LogOpColor(LangText(QStringLiteral("lang_Hint_FillError")), LogRed);
        return;
    }
    // Each extended block is filled only when the settings hold it.
    if (s.Cloud)
        z2Pages_->FillCloud({*s.Cloud}, true, ModelZ2);
    if (s.HeartReg)
        z2Pages_->FillHeartReg(image.HeartReg.data(), true, ModelZ2);
    if (s.Httpd)
        z2Pages_->FillHttpd(s.Httpd->Url, s.Httpd->Header);
}

// LangList may be null; the check mark and texts change either way.
void TFrm_Main::SetLanguage(bool chinese) {
    if (LangList)
        LangList->IsChinese = chinese;
    (chinese ? mni_Cn : mni_En)->setChecked(true);
    // Window texts first, then the dialogs', then a LanguageChange event to the whole application.
    ApplyTexts();
    if (ApplyDialogTexts)
        ApplyDialogTexts();
    // The toolkit's own windows (the file chooser) take their texts again from the translator.
    QEvent changed(QEvent::LanguageChange);
    QCoreApplication::sendEvent(qApp, &changed);
}

void TFrm_Main::ApplyTexts() {
    ApplyMainTexts(this);
    // The panes have no label of their own: a screen reader names them by their tabs.
    redt_Log->setAccessibleName(rzpgcntrl_Logs->tabText(0));
    redt_Hex->setAccessibleName(rzpgcntrl_Logs->tabText(1));
    // The new titles and captions may need other widths than the old ones.
    lv_Dev->FitColumns();
    // The parameter area is refit only while a page is shown; collapsed, the window keeps the
    // search width.
    if (panelState_ == PanelZ1 || panelState_ == PanelZ2 || panelState_ == PanelZ3)
        FitParamArea();
}

void TFrm_Main::ApplyStartSettings(const StartSettings& s) {
    if (LangList)
        LangList->IsChinese = s.Chinese;
    (s.Chinese ? mni_Cn : mni_En)->setChecked(true);
    mni_Lang->menuAction()->setVisible(s.LangMenuVisible);
    mni_Hint->setChecked(s.RealTimeHelp);
    hintsOn_ = s.RealTimeHelp;
    mni_Up->setVisible(s.ExtraHelpItemsVisible);
    mni_WorkOrder->setVisible(s.ExtraHelpItemsVisible);
    // A stored pause of 0 gives 600000 ms.
    hintHidePause_ = s.HintHidePause > 0 ? s.HintHidePause : DefaultHintPauseMs;
    // The stored port is preselected once the list is filled; a virtual port joins the list.
    localCom_ = s.LocalCom;
    RefreshPortList();
    // The stored port is looked up first as a device path, then as stored; found neither way, the
    // index is -1 and nothing is selected.
    const int stored = cbb_SelectCom->findText(SerialDevicePath(s.LocalCom));
    cbb_SelectCom->setCurrentIndex(stored >= 0 ? stored : cbb_SelectCom->findText(s.LocalCom));
    // Each button is checked only for its own ZNum.
    rbZ1->setChecked(s.ZNum == 1);
    rbZ2->setChecked(s.ZNum == 2);
    rbZ3->setChecked(s.ZNum == 3);
}

// Chinese is false when there is no language table.
CloseValues TFrm_Main::GatherCloseValues() const {
    CloseValues v;
    v.Chinese = LangList ? LangList->IsChinese : false;
    v.HintChecked = mni_Hint->isChecked();
    v.LocalCom = cbb_SelectCom->currentText();
    v.Z1Checked = rbZ1->isChecked();
    v.Z2Checked = rbZ2->isChecked();
    v.Z3Checked = rbZ3->isChecked();
    v.UserName = CurUserName;
    return v;
}

void TFrm_Main::BringToFront() {
    showNormal();
    raise();
    activateWindow();
    // An open modal dialog is raised above the window, so it stays in front of it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

// The close is always accepted; Shutdown's flag keeps the destructor from repeating it.
void TFrm_Main::closeEvent(QCloseEvent* event) {
    Shutdown();
    event->accept();
}

// Shutdown order: serial port, endpoint, settings, language table.
void TFrm_Main::Shutdown() {
    // Runs once; closeEvent and the destructor both call it.
    if (shutDown_)
        return;
    shutDown_ = true;
    if (serial_)
        serial_->CloseSerialPort(); // writes "Serial is Close"
    else
        LogOp(LangText(QStringLiteral("lang_ComIsClose")));
    // Flushed before the endpoint goes and again after the settings write, so the lines each step
    // adds reach the pane.
    redt_Log->Flush();
    udp_.reset();
    ReportSettingsWrite(SaveSettings(*this, UpgradeView));
    redt_Log->Flush();
    CloseSettings();
    // The translator is removed from the application before it is destroyed.
    QCoreApplication::removeTranslator(translator_.get());
    translator_.reset();
    FreeLangList();
}

// Said once, in the log and on standard error; the program goes on with its defaults.
void TFrm_Main::ReportSettingsPlace(const std::optional<PlaceProblem>& langFile) {
    QStringList lines;
    auto add = [&lines](const char* key, const PlaceProblem& p) {
        lines << LangText(QLatin1String(key)).arg(QDir::toNativeSeparators(p.Path), p.Reason);
    };
    // When the settings folder itself has a problem, only that is reported; otherwise the language
    // file and the existing settings file are checked.
    if (place_.Problem) {
        add("lang_Hint_SettingsDirUnwritable", *place_.Problem);
        // cfgReported_ keeps ReportSettingsWrite from reporting the settings file a second time.
        cfgReported_ = true;
    } else {
        if (langFile)
            add("lang_Hint_LangFileUnwritable", *langFile);
        if (const auto cfg = ExistingFileProblem(place_.FilePath(SettingsFileName))) {
            add("lang_Hint_CfgFileUnwritable", *cfg);
            cfgReported_ = true;
        }
    }
    for (const QString& line : lines) {
        LogOpColor(line, LogRed);
        std::fprintf(stderr, "zconfig:%s\n", line.toLocal8Bit().constData());
    }
}

// A full disk or a folder turned read-only shows only when a write fails; said once, like the start's report.
void TFrm_Main::ReportSettingsWrite(const std::optional<PlaceProblem>& failure) {
    // Nothing failed, or the settings file was already reported, at start or by an earlier write.
    if (!failure || cfgReported_)
        return;
    cfgReported_ = true;
    const QString line = LangText(QStringLiteral("lang_Hint_CfgFileUnwritable"))
                             .arg(QDir::toNativeSeparators(failure->Path), failure->Reason);
    LogOpColor(line, LogRed);
    std::fprintf(stderr, "zconfig:%s\n", line.toLocal8Bit().constData());
}

// A move over the hex viewport gives the pane focus unless focus is already inside it, its find
// bar included.
bool TFrm_Main::eventFilter(QObject* watched, QEvent* event) {
    // The pointer over the hex stream gives it the wheel, but not while its find bar is typed into.
    if (event->type() == QEvent::MouseMove && watched == redt_Hex->viewport() &&
        !redt_Hex->isAncestorOf(QApplication::focusWidget()))
        redt_Hex->setFocus(Qt::MouseFocusReason);
    if (event->type() == QEvent::Wheel) {
        // Over the Z2 pages the wheel scrolls them, even over a list that would change its value.
        auto* area = z2Pages_->findChild<QScrollArea*>(QStringLiteral("ScrollBox1"));
        // The scroll box is looked up by name on each event; without it, or outside it, the wheel
        // is not taken.
        auto* w = qobject_cast<QWidget*>(watched);
        if (area && w && (w == area || area->isAncestorOf(w))) {
            const auto* we = static_cast<QWheelEvent*>(event);
            QScrollBar* bar = area->verticalScrollBar();
            // One single step per event, up for a positive vertical delta and down otherwise,
            // whatever the delta's size.
            bar->triggerAction(we->angleDelta().y() > 0 ? QAbstractSlider::SliderSingleStepSub
                                                        : QAbstractSlider::SliderSingleStepAdd);
            // Consumed, so the widget under the pointer does not change its value.
            return true;
        }
    }
    // With hints off every tooltip is swallowed.
    if (event->type() == QEvent::ToolTip) {
        if (!hintsOn_)
            return true;
        auto* w = qobject_cast<QWidget*>(watched);
        auto* he = static_cast<QHelpEvent*>(event);
        if (w && !w->toolTip().isEmpty()) {
            // The tip stays up for hintHidePause_ milliseconds.
            QToolTip::showText(he->globalPos(), w->toolTip(), w, QRect(), hintHidePause_);
            return true;
        }
    }
    // Events not taken above go on to their target.
    return QMainWindow::eventFilter(watched, event);
}
