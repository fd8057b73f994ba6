// The upgrade dialog driven as a user would, with the engine on real sockets:
// a module behind a veth pair is upgraded from the local address on its
// segment, in either language; a port in use and silence end with Program and
// Exit offered again.
#include "AppLang.h"
#include "NetnsLab.h"
#include "UpgradeDialog.h"
#include "UpgradeTestUtil.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace upgradetest;

// Limit for each WaitUntil in these tests.
constexpr int EndWithinMs = 15000;

// The namespaces and the simulated loader are built once and shared by every test, so that state
// is static. ready records whether building them worked.
class UpgradeDialogFlow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!InPrivateNetns())
            return;
        dir = new QTemporaryDir;
        lab = new NetnsLab;
        ready = dir->isValid() && lab->AddSegment("zcdlA", "zcda", "10.77.71.1/24", "10.77.71.2/24") &&
                lab->AddSegment("zcdlB", "zcdb", "10.77.72.1/24", "10.77.72.2/24") &&
                lab->Start("zcdlB", BuiltProgram("zconfig-modsim"),
                           {"loader", "--mac", LoaderMacText, "--ip", "10.77.72.2", "--firmware-id",
                            LoaderIdText, "--store", StoredPath()},
                           "modsim: loader ready");
    }
    // The lab goes first, so the loader is stopped before the directory holding its store file is
    // removed.
    static void TearDownTestSuite() {
        delete lab;
        lab = nullptr;
        delete dir;
        dir = nullptr;
    }
    static QString StoredPath() { return dir->filePath(QStringLiteral("stored.bin")); }

    // LangList is rebuilt for every test and reset in TearDown, so one test's language choice does
    // not carry into the next.
    void SetUp() override {
        ZC_REQUIRE_PRIVATE_NETNS();
        if (!ready)
            GTEST_SKIP() << "could not build the veth namespaces and the loader here";
        LangList = std::make_unique<TLangList>();
        FillBuiltInTable(*LangList);
        firmware_ = dir->filePath(QStringLiteral("fw.bin"));
    }
    void TearDown() override { LangList.reset(); }

    // A missing child is reported with its object name as a non-fatal failure, and nullptr is
    // returned.
    template <typename T> static T* Find(Tfrm_Upgrade& d, const char* name) {
        auto* w = d.findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The field's text is replaced through key events (select all, delete, type), so the dialog
    // sees the same edits a user would make.
    static void Type(Tfrm_Upgrade& d, const char* edit, const QString& text) {
        QLineEdit* e = Find<QLineEdit>(d, edit);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    static void Enter(Tfrm_Upgrade& d, const QString& ip, const QString& file) {
        Type(d, "edt_IP", ip);
        Type(d, "edt_MAC", QLatin1String(LoaderMacText));
        Type(d, "edt_BinFileName", file);
    }
    static QString Info(Tfrm_Upgrade& d) { return Find<QLabel>(d, "lbl_Info")->text(); }
    static bool ButtonsEnabled(Tfrm_Upgrade& d) {
        return Find<QPushButton>(d, "btn_Program")->isEnabled() &&
               Find<QPushButton>(d, "btn_Exit")->isEnabled();
    }

    static NetnsLab* lab;
    static QTemporaryDir* dir;
    static bool ready;
    QString firmware_;
};

NetnsLab* UpgradeDialogFlow::lab = nullptr;
QTemporaryDir* UpgradeDialogFlow::dir = nullptr;
bool UpgradeDialogFlow::ready = false;

TEST_F(UpgradeDialogFlow, ProgramUpgradesTheModuleFromTheLocalAddressOnItsSegment) {
    struct Row {
        const char* name;
        bool chinese;
        QString success;
        QString last;
    };
    const Row rows[] = {
        {"English", false, QStringLiteral(" Upgrade successful.please restore factory default."),
         QStringLiteral(" Upgrade progress...100%")},
        {"Chinese", true, QString::fromUtf8(" 升级已完成，请恢复出厂默认。"),
         QString::fromUtf8(" 升级进度...100%")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LangList->IsChinese = row.chinese;
        const QByteArray image = Image(12 * 512 + 99, row.chinese ? 5 : 6);
        ASSERT_TRUE(WriteFirmware(firmware_, image));
        // The old store file is removed so the size wait below sees only this row's transfer.
        QFile::remove(StoredPath());

        Tfrm_Upgrade dialog;
        dialog.SetLocalAddressSource([] { return QStringList{"127.0.0.1", "10.77.71.1", "10.77.72.1"}; });
        dialog.SetLocalIP(QStringLiteral("10.77.71.1"));
        dialog.open();
        Enter(dialog, QStringLiteral("10.77.72.2"), firmware_);
        QStringList infos;
        int highest = 0;
        // Each status change records the info label as it stands then. The bar's highest value is
        // tracked because the bar is expected back at 0 at the end.
        QObject::connect(&dialog.Engine(), &UpgradeEngine::StatusChanged,
                         [&](const UpgradeStatus&) { infos << Info(dialog); });
        QObject::connect(Find<QProgressBar>(dialog, "pb1"), &QProgressBar::valueChanged,
                         [&](int v) { highest = std::max(highest, v); });

        // While the upgrade runs, both buttons are expected disabled and Escape must not close the
        // dialog.
        QTest::mouseClick(Find<QPushButton>(dialog, "btn_Program"), Qt::LeftButton);
        EXPECT_EQ(dialog.LocalIP(), QStringLiteral("10.77.72.1"));
        EXPECT_FALSE(Find<QPushButton>(dialog, "btn_Program")->isEnabled());
        EXPECT_FALSE(Find<QPushButton>(dialog, "btn_Exit")->isEnabled());
        // Escape does not end a running upgrade.
        QTest::keyClick(Find<QLineEdit>(dialog, "edt_IP"), Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());

        ASSERT_TRUE(WaitUntil([&] { return Info(dialog) == row.success; }, EndWithinMs))
            << Info(dialog).toStdString();
        EXPECT_TRUE(ButtonsEnabled(dialog));
        EXPECT_EQ(highest, 100);
        EXPECT_EQ(Find<QProgressBar>(dialog, "pb1")->value(), 0);
        // The status just before success must be the 100% progress text, and the first one the
        // searching hint.
        ASSERT_GE(infos.size(), 2);
        EXPECT_EQ(infos[infos.size() - 2], row.last);
        EXPECT_EQ(infos.front(), LangText(QStringLiteral("lang_Hint_UpSearching")));
        // The stored file is awaited until its size matches the image, then compared byte for
        // byte.
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo(StoredPath()).size() == image.size(); }, EndWithinMs));
        QFile stored(StoredPath());
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_EQ(stored.readAll(), image);

        // Exit closes the dialog, and the engine must report it is no longer bound.
        QTest::mouseClick(Find<QPushButton>(dialog, "btn_Exit"), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.Engine().IsBound());
    }
}

TEST_F(UpgradeDialogFlow, APortInUseAndSilenceEachEndWithProgramAndExitOfferedAgain) {
    ASSERT_TRUE(WriteFirmware(firmware_, Image(2000)));
    LangList->IsChinese = false;
    // Another program holds the boot server port.
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(PortBootServer);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    // The holder binds the boot server port on the wildcard address, so the engine's own bind is
    // expected to fail with "Address already in use".
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);

    Tfrm_Upgrade dialog;
    dialog.Engine().SetTimings(UpgradeTimings{300, 50});
    dialog.SetLocalAddressSource([] { return QStringList{"127.0.0.1"}; });
    dialog.open();
    Enter(dialog, QStringLiteral("127.0.0.9"), firmware_);
    QTest::mouseClick(Find<QPushButton>(dialog, "btn_Program"), Qt::LeftButton);

    // The failed bind ends the attempt at once. The label shows the failure with the system's
    // detail, the tooltip holds the detail alone, the time-out timer is off and OpenDescriptorsOf
    // the firmware is 0.
    const QString detail = QStringLiteral("port 67: Address already in use");
    EXPECT_EQ(Info(dialog), QStringLiteral(" Upgrade failed!\n") + detail);
    EXPECT_EQ(Find<QLabel>(dialog, "lbl_Info")->toolTip(), detail);
    EXPECT_TRUE(ButtonsEnabled(dialog));
    EXPECT_FALSE(Find<QTimer>(dialog, "tmr_TmrOut")->isActive());
    EXPECT_EQ(OpenDescriptorsOf(firmware_), 0);

    // Once the port is free, nobody answers: the wait runs out.
    ::close(holder);
    // The same dialog is programmed again, so the earlier failure must have left it ready; the old
    // tooltip is expected cleared.
    QTest::mouseClick(Find<QPushButton>(dialog, "btn_Program"), Qt::LeftButton);
    EXPECT_EQ(Info(dialog), QStringLiteral(" Searching device..."));
    EXPECT_TRUE(Find<QLabel>(dialog, "lbl_Info")->toolTip().isEmpty());
    EXPECT_FALSE(ButtonsEnabled(dialog));
    EXPECT_TRUE(Find<QTimer>(dialog, "tmr_TmrOut")->isActive());
    // The wait is on the buttons coming back. Only then are the time-out text, the unbound engine
    // and the firmware's descriptor count checked.
    ASSERT_TRUE(WaitUntil([&] { return ButtonsEnabled(dialog); }, EndWithinMs));
    EXPECT_EQ(Info(dialog), QStringLiteral(" Upgrade time out!"));
    EXPECT_FALSE(dialog.Engine().IsBound());
    EXPECT_EQ(OpenDescriptorsOf(firmware_), 0);
    QTest::mouseClick(Find<QPushButton>(dialog, "btn_Exit"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
