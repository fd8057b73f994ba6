// Screenshots of the window on a real X server, in both languages, saved
// beside the build for people to look at. They also check that the window
// shows its regions at all; nothing compares pixels.
#include "MainWindow.h"
#include "ModuleSimulator.h"
#include "NetnsLab.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString ShotDir() {
    const QString dir = qEnvironmentVariable("ZC_BIN_DIR") + "/screenshots";
    QDir().mkpath(dir);
    return dir;
}

// The window as the X server shows it, frame excluded.
QImage Shoot(QWidget& w) {
    w.raise();
    QTest::qWait(150);
    QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    return screen->grabWindow(w.winId()).toImage();
}

class Screenshots : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ZC_REQUIRE_PRIVATE_NETNS();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (run through xvfb-run)";
        ASSERT_TRUE(dir.isValid());
        SimModuleConfig z2;
        z2.Mac = {0x02, 0x5A, 0x43, 0x00, 0x00, 0x01};
        z2.Ip = 0xC0A80007;
        z2.Name = "Workshop-7";
        ASSERT_TRUE(sim.AddModule(z2).Module);
        SimModuleConfig z3 = z2;
        z3.Model = ModelZ3;
        z3.Version = 3021;
        z3.Mac[5] = 2;
        z3.Ip += 1;
        z3.Name = "Line-2";
        ASSERT_TRUE(sim.AddModule(z3).Module);
        ASSERT_TRUE(sim.Start());
        win = std::make_unique<TFrm_Main>(dir.path());
        win->Endpoint().SetAddressSource([] { return QStringList{"127.0.0.1"}; });
        win->mni_MenuClick(win->findChild<QAction*>(QString::fromLatin1(GetParam())));
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    }

    QTemporaryDir dir;
    ModuleSimulator sim;
    std::unique_ptr<TFrm_Main> win;
};

TEST_P(Screenshots, MainWindowAfterASearch) {
    win->findChild<QPushButton*>("btn_Search")->click();
    ASSERT_TRUE(WaitUntil([&] { return win->DeviceList().RowCount() == 2; }, 3000));
    const QImage shot = Shoot(*win);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.width(), win->width());
    const QString lang = QString::fromLatin1(GetParam()) == "mni_Cn" ? "zh" : "en";
    EXPECT_TRUE(shot.save(ShotDir() + "/main-search-" + lang + ".png"));
}

TEST_P(Screenshots, ParameterPages) {
    const QString lang = QString::fromLatin1(GetParam()) == "mni_Cn" ? "zh" : "en";
    win->findChild<QPushButton*>("btn_Search")->click();
    ASSERT_TRUE(WaitUntil([&] { return win->DeviceList().RowCount() == 2; }, 3000));
    // Read the Z2 module: the window widens to its pages.
    QTreeWidget& list = win->DeviceList();
    const QRect r = list.visualItemRect(list.topLevelItem(0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_TRUE(WaitUntil([&] { return win->PanelState() == PanelZ2; }, 3000));
    WaitUntil([] { return false; }, 300);
    EXPECT_TRUE(Shoot(*win).save(ShotDir() + "/z2-pages-" + lang + ".png"));
    // The Z1 and Z3 pages, through the test buttons below the client area.
    win->findChild<QPushButton*>("btn1")->click();
    EXPECT_TRUE(Shoot(*win).save(ShotDir() + "/z1-page-" + lang + ".png"));
    win->findChild<QPushButton*>("btn3")->click();
    EXPECT_TRUE(Shoot(*win).save(ShotDir() + "/z3-page-" + lang + ".png"));
}

TEST_P(Screenshots, LanguageSwitchWithThePagesOpen) {
    const bool chinese = QString::fromLatin1(GetParam()) == "mni_Cn";
    win->findChild<QPushButton*>("btn2")->click();
    WaitUntil([] { return false; }, 200);
    const int width = win->width();
    // The other language, then back: the pages fit each time and return to their width.
    win->mni_MenuClick(win->findChild<QAction*>(chinese ? "mni_En" : "mni_Cn"));
    WaitUntil([] { return false; }, 200);
    EXPECT_TRUE(Shoot(*win).save(ShotDir() + "/z2-pages-switched-to-" + (chinese ? "en" : "zh") + ".png"));
    win->mni_MenuClick(win->findChild<QAction*>(QString::fromLatin1(GetParam())));
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(win->width(), width);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, Screenshots, ::testing::Values("mni_Cn", "mni_En"));

} // namespace
