/*
 * Tests DelayWithMessages: it must block for at least the given time while the calling thread's
 * events still run, return at once for zero or negative times, and end early when that thread's
 * event loop is told to quit.
 */
#include "Delay.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

namespace {

TEST(DelayWithMessages, WaitsTheTimeWhileEventsAreHandled) {
    QObject context;
    bool posted = false;
    bool timerFired = false;
    // Neither the queued call nor the 50 ms timer can run unless events are processed during the
    // wait, since nothing else runs this thread's loop before the checks.
    QMetaObject::invokeMethod(
        &context, [&] { posted = true; }, Qt::QueuedConnection);
    QTimer::singleShot(50, &context, [&] { timerFired = true; });

    QElapsedTimer clock;
    clock.start();
    DelayWithMessages(300);
    const qint64 took = clock.elapsed();

    EXPECT_GE(took, 300);
    // Only catches a wait that never ends.
    EXPECT_LT(took, 10000);
    EXPECT_TRUE(posted);
    EXPECT_TRUE(timerFired);
}

TEST(DelayWithMessages, NothingToWaitForReturnsAtOnce) {
    for (const int ms : {0, -5}) {
        SCOPED_TRACE(ms);
        QElapsedTimer clock;
        clock.start();
        DelayWithMessages(ms);
        EXPECT_LT(clock.elapsed(), 1000);
    }
}

// When the application (here: the thread's event loop) is told to quit during
// the wait, nested loops return at once; the wait ends instead of spinning.
TEST(DelayWithMessages, EndsWhenTheLoopIsToldToQuit) {
    qint64 took = -1;
    // Runs in its own thread so that quitting that thread's loop leaves the test's main thread
    // alone.
    QThread* worker = QThread::create([&] {
        QTimer::singleShot(50, [] { QThread::currentThread()->quit(); });
        QElapsedTimer clock;
        clock.start();
        DelayWithMessages(5000);
        took = clock.elapsed();
    });
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    delete worker;
    EXPECT_GE(took, 50);
    EXPECT_LT(took, 2500);
}

} // namespace
