// The upgrade dialog: fields persisted in Cfg.ini, the
// device list's pop-up setters, the file chooser, and Program's checks.
#include "UpgradeDialog.h"
#include "AppLang.h"
#include "NetnsLab.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <QAbstractSocket>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// A main-window view that applies nothing and gathers default close values, so SaveSettings can
// run with only the upgrade dialog's fields.
class FakeMainWindow : public TMainSettingsView {
public:
    void ApplyStartSettings(const StartSettings&) override {}
    CloseValues GatherCloseValues() const override { return CloseValues{}; }
};

// Closes every message box that comes up, and remembers its text; gives up after
// a bounded number of looks so a test cannot hang on a box it did not expect.
class MessageBoxCloser {
public:
    // Every 20 ms the timer accepts a message box if one is the active modal widget and records
    // its text, so a box opened from inside a click does not block the test.
    MessageBoxCloser() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.append(box->text());
                box->accept();
            }
            // Each tick counts, whether or not a box was found, so after 500 looks (about ten
            // seconds) the timer stops.
            if (++looks_ > MaxLooks)
                timer_.stop();
        });
        timer_.start();
    }
    // Texts of the accepted boxes, in the order they appeared.
    QStringList texts;

private:
    static constexpr int MaxLooks = 500;
    QTimer timer_;
    int looks_ = 0;
};

class UpgradeDialogTest : public ::testing::Test {
protected:
    // Each test gets a fresh language table and a nine-byte firmware file, long enough to pass the
    // identifier check that the two-byte short.bin fails.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        LangList = std::make_unique<TLangList>();
        FillBuiltInTable(*LangList);
        firmware_ = dir_.filePath(QStringLiteral("fw.bin"));
        WriteFile(firmware_, QByteArray("\x11\x22\x33\x44image", 9));
    }
    // CloseSettings drops any settings file a test opened, so the next test starts without one.
    void TearDown() override {
        CloseSettings();
        LangList.reset();
    }

    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QString CfgPath() const { return dir_.filePath(QStringLiteral("Cfg.ini")); }
    // The dialog reads its fields from the global SettingsFile when it is built, so this must run
    // before the dialog is made.
    void OpenSettings() { SettingsFile = std::make_unique<IniFile>(CfgPath()); }

    // Finds a child of type T by object name, recording a failure that names it when absent.
    template <typename T> static T* Find(Tfrm_Upgrade& dialog, const char* name) {
        auto* widget = dialog.findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static QLineEdit* Edit(Tfrm_Upgrade& d, const char* name) { return Find<QLineEdit>(d, name); }
    static QPushButton* Button(Tfrm_Upgrade& d, const char* name) { return Find<QPushButton>(d, name); }
    static QString Info(Tfrm_Upgrade& d) { return Find<QLabel>(d, "lbl_Info")->text(); }

    static void Retype(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    // Fills the client IP, the MAC and the firmware file, each replacing what the field held.
    static void Enter(Tfrm_Upgrade& d, const QString& ip, const QString& mac, const QString& file) {
        Retype(Edit(d, "edt_IP"), ip);
        Retype(Edit(d, "edt_MAC"), mac);
        Retype(Edit(d, "edt_BinFileName"), file);
    }

    QTemporaryDir dir_;
    QString firmware_;
};

// The [System] keys are written with CRLF line ends and loaded by the dialog when it is built.
// SaveSettings writes the edited fields back, and they are read here through a new IniFile.
TEST_F(UpgradeDialogTest, FieldsComeFromTheSettingsFileAndGoBackAtClose) {
    WriteFile(CfgPath(), "[System]\r\nUpgradeIP=192.168.1.50\r\nUpgradeMAC=001A2B3C4D5E\r\n"
                         "UpgradeFileName=/opt/fw/z2.bin\r\n");
    OpenSettings();
    Tfrm_Upgrade dialog;
    EXPECT_EQ(Edit(dialog, "edt_IP")->text(), QStringLiteral("192.168.1.50"));
    EXPECT_EQ(Edit(dialog, "edt_MAC")->text(), QStringLiteral("001A2B3C4D5E"));
    EXPECT_EQ(Edit(dialog, "edt_BinFileName")->text(), QStringLiteral("/opt/fw/z2.bin"));
    // No local address is taken from the settings file.
    EXPECT_TRUE(dialog.LocalIP().isEmpty());

    dialog.show();
    Enter(dialog, QStringLiteral("10.1.2.3"), QStringLiteral("A0B1C2D3E4F5"), QStringLiteral("/tmp/new.bin"));
    FakeMainWindow main;
    // SaveSettings is given the upgrade dialog alongside the main view, which is how its fields
    // reach Cfg.ini.
    SaveSettings(main, &dialog);
    const IniFile ini(CfgPath());
    const QString section = QStringLiteral("System");
    EXPECT_EQ(ini.ReadString(section, QStringLiteral("UpgradeIP"), QString()), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(ini.ReadString(section, QStringLiteral("UpgradeMAC"), QString()),
              QStringLiteral("A0B1C2D3E4F5"));
    EXPECT_EQ(ini.ReadString(section, QStringLiteral("UpgradeFileName"), QString()),
              QStringLiteral("/tmp/new.bin"));
}

// There is no OpenSettings call here, so no settings file is open and the fields start empty.
TEST_F(UpgradeDialogTest, WithoutASettingsFileTheFieldsStartEmpty) {
    Tfrm_Upgrade dialog;
    EXPECT_TRUE(Edit(dialog, "edt_IP")->text().isEmpty());
    EXPECT_TRUE(Edit(dialog, "edt_MAC")->text().isEmpty());
    EXPECT_TRUE(Edit(dialog, "edt_BinFileName")->text().isEmpty());
}

TEST_F(UpgradeDialogTest, TheTimeOutTimerIsPreciseSoTheWaitsEndOnTime) {
    Tfrm_Upgrade dialog;
    // A precise timer fires close to its interval, where a coarse one may fire late.
    EXPECT_EQ(Find<QTimer>(dialog, "tmr_TmrOut")->timerType(), Qt::PreciseTimer);
}

// The IP field keeps 15 characters, exactly a dotted address of four three-digit groups. The MAC
// field keeps 17: six byte pairs with five spaces.
TEST_F(UpgradeDialogTest, TheClientFieldsTakeNoMoreThanTheirLimits) {
    struct Row {
        const char* edit;
        const char* typed;
        const char* kept;
    };
    const Row rows[] = {
        {"edt_IP", "192.168.100.1001234", "192.168.100.100"},
        {"edt_MAC", "00 1A 2B 3C 4D 5E 6F", "00 1A 2B 3C 4D 5E"},
    };
    Tfrm_Upgrade dialog;
    dialog.show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.edit);
        QLineEdit* edit = Edit(dialog, row.edit);
        Retype(edit, QLatin1String(row.typed));
        EXPECT_EQ(edit->text(), QLatin1String(row.kept));
    }
}

// SetLocalIP fills the LocalIP property. SetClient fills both client fields and drops the spaces
// from the MAC, so "00 1A 2B 3C 4D 5E" shows as "001A2B3C4D5E".
TEST_F(UpgradeDialogTest, ThePopupPutsTheRowsClientAndLocalAddressIntoTheDialog) {
    Tfrm_Upgrade dialog;
    dialog.SetLocalIP(QStringLiteral("192.168.1.7"));
    dialog.SetClient(QStringLiteral("192.168.1.20"), QStringLiteral("00 1A 2B 3C 4D 5E"));
    EXPECT_EQ(dialog.property("LocalIP").toString(), QStringLiteral("192.168.1.7"));
    EXPECT_EQ(Edit(dialog, "edt_IP")->text(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(Edit(dialog, "edt_MAC")->text(), QStringLiteral("001A2B3C4D5E"));

    // No row selected: the local address is cleared, the client fields stay.
    dialog.SetLocalIP(QString());
    dialog.SetClient(QString(), QString());
    EXPECT_TRUE(dialog.LocalIP().isEmpty());
    EXPECT_EQ(Edit(dialog, "edt_IP")->text(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(Edit(dialog, "edt_MAC")->text(), QStringLiteral("001A2B3C4D5E"));
}

// The rows share one dialog, so the cancelled row expects the file that the chosen row put in the
// field.
TEST_F(UpgradeDialogTest, BrowsePutsTheChosenFileIntoTheFieldAndCancelKeepsIt) {
    Tfrm_Upgrade dialog;
    dialog.show();
    struct Row {
        const char* name;
        bool accept;
        QString expected;
    };
    const Row rows[] = {
        {"chosen", true, firmware_},
        {"cancelled", false, firmware_},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool seen = false;
        // The zero-delay timer fires once the click has opened the chooser and its own event loop
        // runs. Without a chooser named dlgOpen1 it does nothing, seen stays false and the row
        // fails.
        QTimer::singleShot(0, &dialog, [&] {
            auto* chooser = dialog.findChild<QFileDialog*>(QStringLiteral("dlgOpen1"));
            if (!chooser)
                return;
            seen = chooser->isVisible();
            if (row.accept) {
                chooser->selectFile(firmware_);
                static_cast<QDialog*>(chooser)->accept();
            } else {
                chooser->reject();
            }
        });
        QTest::mouseClick(Button(dialog, "btn_Browse"), Qt::LeftButton);
        EXPECT_TRUE(seen);
        EXPECT_EQ(Edit(dialog, "edt_BinFileName")->text(), row.expected);
    }
}

// Each row fails one of Program's checks, and the status must name it with a leading space. The
// dialog must stay open and idle: no box, no socket, no local address picked, the timer stopped
// and both buttons enabled.
TEST_F(UpgradeDialogTest, ProgramNamesWhatIsMissingOrWrongAndSendsNothing) {
    const QString ip = QStringLiteral("192.168.1.20");
    const QString mac = QStringLiteral("001A2B3C4D5E");
    const QString shortFile = dir_.filePath(QStringLiteral("short.bin"));
    WriteFile(shortFile, QByteArray("\x11\x22", 2));
    struct Row {
        const char* name;
        bool chinese;
        QString ip, mac, file, status;
    };
    const Row rows[] = {
        {"no IP", false, QString(), mac, firmware_, QStringLiteral(" Please Select Client first.")},
        {"no MAC", false, ip, QString(), firmware_, QStringLiteral(" Please Select Client first.")},
        {"no MAC, Chinese", true, ip, QString(), firmware_, QStringLiteral(" 未选择升级目标。")},
        {"no file", false, ip, mac, QString(), QStringLiteral(" Please Select .bin file first.")},
        {"no file, Chinese", true, ip, mac, QString(), QStringLiteral(" 未选择升级文件。")},
        {"bad IP", false, QStringLiteral("192.168.1.300"), mac, firmware_,
         QStringLiteral(" Client IP address is not valid.")},
        {"bad MAC", false, ip, QStringLiteral("00:1A:2B:3C:4D"), firmware_,
         QStringLiteral(" Client MAC address is not valid.")},
        {"missing file", false, ip, mac, dir_.filePath(QStringLiteral("gone.bin")),
         QStringLiteral(" The .bin file cannot be opened.")},
        {"file without identifier", false, ip, mac, shortFile,
         QStringLiteral(" The .bin file is too short to hold a firmware identifier.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The language setting only changes which text the status shows.
        LangList->IsChinese = row.chinese;
        Tfrm_Upgrade dialog;
        // An injected address list keeps the checks off the machine's real interfaces.
        dialog.SetLocalAddressSource([] { return QStringList{QStringLiteral("192.168.1.7")}; });
        dialog.open();
        Enter(dialog, row.ip, row.mac, row.file);
        MessageBoxCloser boxes;
        QTest::mouseClick(Button(dialog, "btn_Program"), Qt::LeftButton);

        EXPECT_EQ(Info(dialog), row.status);
        // These failures are reported in the status line, never in a message box.
        EXPECT_TRUE(boxes.texts.isEmpty());
        EXPECT_TRUE(dialog.LocalIP().isEmpty());
        EXPECT_TRUE(dialog.findChildren<QAbstractSocket*>().isEmpty());
        EXPECT_FALSE(Find<QTimer>(dialog, "tmr_TmrOut")->isActive());
        EXPECT_TRUE(Button(dialog, "btn_Program")->isEnabled());
        EXPECT_TRUE(Button(dialog, "btn_Exit")->isEnabled());
        EXPECT_TRUE(dialog.isVisible());
    }
}

TEST_F(UpgradeDialogTest, ProgramWithGoodInputsPicksTheLocalAddressAndHandsTheUpgradeToTheEngine) {
    ZC_REQUIRE_PRIVATE_NETNS();
    Tfrm_Upgrade dialog;
    // Documentation addresses: no interface holds them, so the engine stops before it binds or sends.
    dialog.SetLocalAddressSource([] {
        return QStringList{QStringLiteral("10.0.0.5"), QStringLiteral("192.0.2.9")};
    });
    dialog.SetLocalIP(QStringLiteral("10.0.0.5"));
    dialog.open();
    Enter(dialog, QStringLiteral("192.0.2.20"), QStringLiteral("00 1A 2B 3C 4D 5E"), firmware_);
    MessageBoxCloser boxes;
    QTest::mouseClick(Button(dialog, "btn_Program"), Qt::LeftButton);

    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(Info(dialog), QStringLiteral(" Upgrade failed!\nno interface has the address '192.0.2.9'"));
    EXPECT_EQ(dialog.LocalIP(), QStringLiteral("192.0.2.9"));
    EXPECT_EQ(dialog.TargetIP(), QStringLiteral("192.0.2.20"));
    // The MAC is kept with its spaces as typed, unlike SetClient, which drops them.
    EXPECT_EQ(dialog.TargetMAC(), QStringLiteral("00 1A 2B 3C 4D 5E"));
    EXPECT_EQ(Find<QProgressBar>(dialog, "pb1")->value(), 0);
    EXPECT_FALSE(dialog.Engine().IsBound());
    EXPECT_FALSE(Find<QTimer>(dialog, "tmr_TmrOut")->isActive());
    EXPECT_TRUE(Button(dialog, "btn_Program")->isEnabled());
    EXPECT_TRUE(Button(dialog, "btn_Exit")->isEnabled());
}

// The only local address is on another segment than the client, so Program stops with a message
// box, leaves the status empty and keeps the preset local address.
TEST_F(UpgradeDialogTest, ProgramWithoutALocalAddressOnTheClientsSegmentSaysSoInAMessageBox) {
    Tfrm_Upgrade dialog;
    dialog.SetLocalAddressSource([] { return QStringList{QStringLiteral("10.0.0.5")}; });
    dialog.SetLocalIP(QStringLiteral("10.0.0.5"));
    dialog.open();
    Enter(dialog, QStringLiteral("192.168.1.20"), QStringLiteral("001A2B3C4D5E"), firmware_);
    MessageBoxCloser boxes;
    QTest::mouseClick(Button(dialog, "btn_Program"), Qt::LeftButton);

    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0],
              QStringLiteral("Please set the module and the computer on the same network segment, "
                             "otherwise unable to upgrade."));
    EXPECT_TRUE(Info(dialog).isEmpty());
    EXPECT_EQ(dialog.LocalIP(), QStringLiteral("10.0.0.5"));
    EXPECT_TRUE(dialog.isVisible());
}

// Escape is sent to the IP field and closes the dialog only while Exit is enabled; disabling Exit
// by hand stands for a running transfer.
TEST_F(UpgradeDialogTest, ExitAndEscapeCloseTheDialogOnlyWhileExitIsEnabled) {
    struct Row {
        const char* name;
        bool exitEnabled;
        bool closed;
    };
    const Row rows[] = {
        {"Exit enabled", true, true},
        {"Exit disabled during a transfer", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Tfrm_Upgrade dialog;
        dialog.open();
        Button(dialog, "btn_Exit")->setEnabled(row.exitEnabled);
        QTest::keyClick(Edit(dialog, "edt_IP"), Qt::Key_Escape);
        EXPECT_EQ(dialog.isVisible(), !row.closed);
    }
    Tfrm_Upgrade dialog;
    dialog.open();
    // A click on the enabled Exit button closes the dialog too.
    QTest::mouseClick(Button(dialog, "btn_Exit"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
