#include "RunOnce.h"

#include "NetnsLab.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// A name of its own per test, so tests never meet a running program or each other.
QString TestName(const char* what) {
    return QStringLiteral("zc-test-runonce-%1-%2").arg(QCoreApplication::applicationPid()).arg(what);
}

bool WaitForOutput(QProcess& p, const QString& text, QString& seen, int timeoutMs) {
    return WaitUntil(
               [&] {
                   seen += QString::fromLocal8Bit(p.readAllStandardOutput());
                   return seen.contains(text) || p.state() == QProcess::NotRunning;
               },
               timeoutMs) &&
           seen.contains(text);
}

// Kills the holder by its PID whatever way the test ends.
struct HolderProcess {
    QProcess process;
    ~HolderProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

TEST(RunOnceGuard, SecondStartActivatesTheRunningCopyAndEnds) {
    const QString name = TestName("second");
    RunOnceGuard first(name);
    int activations = 0;
    first.OnActivate = [&] { ++activations; };
    ASSERT_FALSE(first.ActivatePrevInstance());
    EXPECT_TRUE(first.IsRegistered());

    // Every further start asks once and is told to end; none takes the name.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        RunOnceGuard next(name);
        int nextActivations = 0;
        next.OnActivate = [&] { ++nextActivations; };
        EXPECT_TRUE(next.ActivatePrevInstance());
        EXPECT_FALSE(next.IsRegistered());
        EXPECT_TRUE(WaitUntil([&] { return activations == start; }, 5000));
        EXPECT_EQ(nextActivations, 0);
    }
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(activations, 2);
    EXPECT_TRUE(first.IsRegistered());
}

TEST(RunOnceGuard, NextStartRegistersOnceTheRunningCopyIsGone) {
    const QString name = TestName("release");
    {
        RunOnceGuard first(name);
        ASSERT_FALSE(first.ActivatePrevInstance());
        first.ReleaseRunOnceMapping();
        EXPECT_FALSE(first.IsRegistered());

        RunOnceGuard second(name);
        EXPECT_FALSE(second.ActivatePrevInstance());
        EXPECT_TRUE(second.IsRegistered());
        // second ends with its scope, as a program that quits.
    }
    RunOnceGuard third(name);
    EXPECT_FALSE(third.ActivatePrevInstance());
    EXPECT_TRUE(third.IsRegistered());
}

TEST(RunOnceGuard, KilledHolderLeavesNoStaleGuard) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const bool withLock : {false, true}) {
        SCOPED_TRACE(withLock ? "lock and socket" : "socket alone");
        const QString name = TestName(withLock ? "killed-lock" : "killed");
        const QString lock = withLock ? RunOnceLockFor(folder.path()) : QString();
        HolderProcess holder;
        holder.process.start(QStringLiteral(ZC_RUNONCE_HOLDER),
                             withLock ? QStringList{name, lock} : QStringList{name});
        ASSERT_TRUE(holder.process.waitForStarted(5000));
        QString seen;
        ASSERT_TRUE(WaitForOutput(holder.process, QStringLiteral("held"), seen, 10000)) << seen.toStdString();

        // Across processes: this start finds the holder and brings it to the front.
        {
            RunOnceGuard second(name, lock);
            EXPECT_TRUE(second.ActivatePrevInstance());
            EXPECT_FALSE(second.IsRegistered());
            EXPECT_FALSE(second.CannotReachRunningCopy());
        }
        EXPECT_TRUE(WaitForOutput(holder.process, QStringLiteral("activated"), seen, 10000))
            << seen.toStdString();

        holder.process.kill(); // SIGKILL: no clean-up code runs in the holder
        ASSERT_TRUE(holder.process.waitForFinished(5000));

        RunOnceGuard next(name, lock);
        EXPECT_FALSE(next.ActivatePrevInstance());
        EXPECT_TRUE(next.IsRegistered());
    }
}

// The guard belongs to the settings folder: the same folder, however it is
// reached, has one copy; another folder has its own.
TEST(RunOnceGuard, OneCopyPerSettingsFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString mine = root.filePath("mine");
    const QString other = root.filePath("other");
    const QString alias = root.filePath("alias");
    ASSERT_TRUE(QDir().mkpath(mine) && QDir().mkpath(other));
    ASSERT_TRUE(QFile::link(mine, alias));
    EXPECT_NE(RunOnceNameFor(mine), RunOnceNameFor(other));

    RunOnceGuard first(RunOnceNameFor(mine), RunOnceLockFor(mine));
    int activations = 0;
    first.OnActivate = [&] { ++activations; };
    ASSERT_FALSE(first.ActivatePrevInstance());
    ASSERT_TRUE(first.IsRegistered());
    EXPECT_TRUE(QFile::exists(RunOnceLockFor(mine)));

    const struct {
        const char* what;
        QString folder;
        bool ends;
    } starts[] = {{"the same folder", mine, true},
                  {"the same folder by a link", alias, true},
                  {"another folder", other, false}};
    int expected = 0;
    for (const auto& start : starts) {
        SCOPED_TRACE(start.what);
        RunOnceGuard next(RunOnceNameFor(start.folder), RunOnceLockFor(start.folder));
        EXPECT_EQ(next.ActivatePrevInstance(), start.ends);
        EXPECT_EQ(next.IsRegistered(), !start.ends);
        EXPECT_FALSE(next.CannotReachRunningCopy());
        expected += start.ends ? 1 : 0;
        EXPECT_TRUE(WaitUntil([&] { return activations == expected; }, 5000));
    }
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(activations, expected);
}

// A copy in another network namespace cannot be reached on its socket, yet it
// holds the folder: the next start here must not run beside it. The holder
// sends nothing, so a namespace of its own is all it needs.
TEST(RunOnceGuard, ACopyInAnotherNetworkNamespaceKeepsItsFolder) {
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty() || !RunCommand(unshare, {"-rn", "true"}))
        GTEST_SKIP() << "cannot make a network namespace here (unshare -rn)";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString name = RunOnceNameFor(folder.path());
    const QString lock = RunOnceLockFor(folder.path());

    HolderProcess holder;
    holder.process.start(unshare, {"-rn", QStringLiteral(ZC_RUNONCE_HOLDER), name, lock});
    ASSERT_TRUE(holder.process.waitForStarted(5000));
    QString seen;
    ASSERT_TRUE(WaitForOutput(holder.process, QStringLiteral("held"), seen, 10000)) << seen.toStdString();

    {
        RunOnceGuard here(name, lock);
        EXPECT_TRUE(here.ActivatePrevInstance());
        EXPECT_TRUE(here.CannotReachRunningCopy());
        EXPECT_FALSE(here.IsRegistered());
    }
    EXPECT_FALSE(WaitForOutput(holder.process, QStringLiteral("activated"), seen, 300)) << seen.toStdString();

    // Once that copy is gone the folder is free again.
    holder.process.kill();
    ASSERT_TRUE(holder.process.waitForFinished(5000));
    RunOnceGuard next(name, lock);
    EXPECT_FALSE(next.ActivatePrevInstance());
    EXPECT_TRUE(next.IsRegistered());
}

TEST(RunOnceGuard, OnlyTheRequestActivates) {
    const QString name = TestName("junk");
    RunOnceGuard first(name);
    int activations = 0;
    first.OnActivate = [&] { ++activations; };
    ASSERT_FALSE(first.ActivatePrevInstance());

    const QByteArray junk[] = {QByteArrayLiteral("hello, anyone?\n"), QByteArrayLiteral("activ"),
                               QByteArray(4096, 'a')};
    for (const QByteArray& bytes : junk) {
        SCOPED_TRACE(bytes.left(20).toStdString());
        QLocalSocket client;
        client.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        client.connectToServer(name);
        ASSERT_TRUE(client.waitForConnected(2000));
        client.write(bytes);
        client.waitForBytesWritten(2000);
        WaitUntil([] { return false; }, 200);
        client.abort();
    }
    // A silent client does not block the next start either.
    QLocalSocket silent;
    silent.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    silent.connectToServer(name);
    ASSERT_TRUE(silent.waitForConnected(2000));

    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(activations, 0);
    RunOnceGuard second(name);
    EXPECT_TRUE(second.ActivatePrevInstance());
    EXPECT_TRUE(WaitUntil([&] { return activations == 1; }, 5000));
}

// Abstract socket names carry no permissions, so the guard checks the user at
// the other end itself: another user's copy neither stops us nor is raised by
// us, and another user cannot raise ours.
TEST(RunOnceGuard, CopiesOfOtherUsersAreIgnored) {
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (getuid() != 0 || setpriv.isEmpty())
        GTEST_SKIP() << "needs root and setpriv to act as another user";
    const QStringList asNobody{"--reuid=65534", "--regid=65534", "--clear-groups"};

    const QString theirs = TestName("theirs");
    HolderProcess holder;
    holder.process.start(setpriv, asNobody + QStringList{QStringLiteral(ZC_RUNONCE_HOLDER), theirs});
    ASSERT_TRUE(holder.process.waitForStarted(5000));
    QString seen;
    ASSERT_TRUE(WaitForOutput(holder.process, QStringLiteral("held"), seen, 10000)) << seen.toStdString();
    {
        RunOnceGuard mine(theirs);
        EXPECT_FALSE(mine.ActivatePrevInstance()); // runs, unguarded
        EXPECT_FALSE(mine.IsRegistered());
    }
    EXPECT_FALSE(WaitForOutput(holder.process, QStringLiteral("activated"), seen, 500)) << seen.toStdString();

    const QString ours = TestName("ours");
    RunOnceGuard mine(ours);
    int activations = 0;
    mine.OnActivate = [&] { ++activations; };
    ASSERT_FALSE(mine.ActivatePrevInstance());
    // The same request reaches it from our own user, and not from another.
    for (const bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "another user" : "our user");
        QProcess sender;
        const QStringList send{QStringLiteral(ZC_RUNONCE_HOLDER), "--send", ours};
        if (foreign)
            sender.start(setpriv, asNobody + send);
        else
            sender.start(send[0], send.mid(1));
        ASSERT_TRUE(sender.waitForStarted(5000));
        ASSERT_TRUE(WaitUntil([&] { return sender.state() == QProcess::NotRunning; }, 10000));
        // The running copy may hang up on a foreign sender before its request is even written.
        if (!foreign) {
            EXPECT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();
        }
        WaitUntil([&] { return activations > 1; }, 300);
        EXPECT_EQ(activations, 1);
    }
}

TEST(RunOnceGuard, GuardThatCannotBeSetUpLetsTheProgramRun) {
    const QString names[] = {QString(), QString(300, QLatin1Char('x'))};
    for (const QString& name : names) {
        SCOPED_TRACE(name.size());
        RunOnceGuard guard(name);
        EXPECT_FALSE(guard.ActivatePrevInstance());
        EXPECT_FALSE(guard.IsRegistered());
    }
}

} // namespace
