// How the window's life meets the desktop: a second start brings the running
// copy to the front, and termination signals close it as its close box does,
// after any open dialog has been dismissed and its loop has returned.
#include "EndOnSignals.h"
#include "MainWindow.h"
#include "NetnsLab.h"
#include "RunOnce.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

class WindowLife : public ::testing::Test {
protected:
    void SetUp() override {
        // The window opens the LAN endpoint.
        ZC_REQUIRE_PRIVATE_NETNS();
        ASSERT_TRUE(dir.isValid());
        win = std::make_unique<TFrm_Main>(dir.path());
        win->show();
        ASSERT_TRUE(WaitUntil([&] { return win->isVisible(); }, 2000));
    }

    QString CfgPath() const { return dir.filePath("Cfg.ini"); }

    QTemporaryDir dir;
    std::unique_ptr<TFrm_Main> win;
};

TEST_F(WindowLife, ASecondStartRestoresAndRaisesTheRunningCopy) {
    RunOnceGuard running(RunOnceNameFor(dir.path()), RunOnceLockFor(dir.path()));
    running.OnActivate = [&] { win->BringToFront(); };
    ASSERT_FALSE(running.ActivatePrevInstance());

    win->showMinimized();
    ASSERT_TRUE(WaitUntil([&] { return win->isMinimized(); }, 2000));
    {
        RunOnceGuard next(RunOnceNameFor(dir.path()), RunOnceLockFor(dir.path()));
        ASSERT_TRUE(next.ActivatePrevInstance());
        EXPECT_FALSE(next.CannotReachRunningCopy());
    }
    EXPECT_TRUE(WaitUntil([&] { return !win->isMinimized() && win->isActiveWindow(); }, 5000));

    // With a modal dialog open, the dialog is what comes to the front.
    QDialog dialog(win.get());
    dialog.setModal(true);
    dialog.show();
    win->showMinimized();
    ASSERT_TRUE(WaitUntil([&] { return win->isMinimized(); }, 2000));
    {
        RunOnceGuard next(RunOnceNameFor(dir.path()), RunOnceLockFor(dir.path()));
        ASSERT_TRUE(next.ActivatePrevInstance());
    }
    EXPECT_TRUE(
        WaitUntil([&] { return !win->isMinimized() && QApplication::activeWindow() == &dialog; }, 5000));
}

TEST_F(WindowLife, ASignalClosesTheWindowAsItsCloseBoxDoes) {
    TEndOnSignals ending;
    ASSERT_TRUE(ending.IsWatching());
    // The tests turn the event loop by hand, so the window idles at depth 0.
    ending.SetWindow(win.get(), 0);
    std::raise(SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return !win->isVisible(); }, 5000));
    EXPECT_EQ(ending.Received(), 1);
    EXPECT_TRUE(QFile::exists(CfgPath()));
    win->OpLog().Flush();
    EXPECT_EQ(win->OpLog().LineText(win->OpLog().LineCount() - 1), QStringLiteral("Serial is Close"));
}

// A dialog's loop may sit on a handler that uses the window: the signal
// dismisses the dialog, and the window closes only after that loop returned.
TEST_F(WindowLife, ASignalDismissesAnOpenDialogBeforeTheWindowCloses) {
    TEndOnSignals ending;
    ending.SetWindow(win.get(), 0);
    QDialog dialog(win.get());
    QTimer::singleShot(50, [] { std::raise(SIGINT); });
    const int result = dialog.exec();
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(win->isVisible()) << "the window closed inside the dialog's loop";
    EXPECT_FALSE(QFile::exists(CfgPath()));
    EXPECT_TRUE(WaitUntil([&] { return !win->isVisible(); }, 5000));
    EXPECT_TRUE(QFile::exists(CfgPath()));
}

} // namespace
