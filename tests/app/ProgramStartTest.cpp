// The program itself: a second start hands over to the running copy and
// touches no file; a copy that died leaves nothing that blocks the next start;
// one copy per settings folder in any network namespace; termination signals
// close the window as its close box does.
#include "NetnsLab.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// File names and modification times of a directory.
QStringList Snapshot(const QString& dir) {
    QStringList out;
    for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files, QDir::Name))
        out << fi.fileName() + "@" + QString::number(fi.lastModified().toMSecsSinceEpoch()) + "#" +
                   QString::number(fi.size());
    return out;
}

QString ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override {
        // The guard lives in the namespace's abstract sockets: keep it away from a real session.
        ZC_REQUIRE_PRIVATE_NETNS();
        ASSERT_TRUE(dir.isValid());
        program = dir.filePath("zconfig");
        ASSERT_TRUE(QFile::copy(BuiltProgram("src/app/zconfig"), program));
    }

    // Starts the copy beside its settings, or with settingsDir as its folder;
    // otherNetns puts it in a network namespace of its own.
    std::unique_ptr<QProcess> Launch(const QString& settingsDir = QString(), bool otherNetns = false) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LANG", "C");
        env.remove("LANGUAGE");
        env.remove("LC_ALL");
        if (!settingsDir.isEmpty())
            env.insert("ZCONFIG_CONFIG_DIR", settingsDir);
        p->setProcessEnvironment(env);
        if (otherNetns)
            p->start(QStringLiteral("unshare"), {"-n", program});
        else
            p->start(program, {});
        return p;
    }

    static void End(QProcess& p) {
        if (p.state() == QProcess::NotRunning)
            return;
        p.kill(); // as a crash would end it
        p.waitForFinished(5000);
    }

    static void Signal(QProcess& p, int signal) { ::kill(pid_t(p.processId()), signal); }

    // Standard error up to the moment text shows, or the process ends.
    static bool WaitForError(QProcess& p, const QString& text, QString& seen, int timeoutMs) {
        WaitUntil(
            [&] {
                seen += QString::fromLocal8Bit(p.readAllStandardError());
                return seen.contains(text) || p.state() == QProcess::NotRunning;
            },
            timeoutMs);
        seen += QString::fromLocal8Bit(p.readAllStandardError());
        return seen.contains(text);
    }

    QTemporaryDir dir;
    QString program;
};

TEST_F(ProgramStart, ASecondStartHandsOverAndWritesNothing) {
    auto first = Launch();
    ASSERT_TRUE(first->waitForStarted(5000));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(dir.filePath("Lang.txt")); }, 10000));
    WaitUntil([] { return false; }, 300);
    const QStringList before = Snapshot(dir.path());

    auto second = Launch();
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(Snapshot(dir.path()), before);
    EXPECT_EQ(first->state(), QProcess::Running);

    // The first copy dies without a word; the next start must run.
    End(*first);
    auto third = Launch();
    EXPECT_FALSE(third->waitForFinished(1500)) << "the next start ended at once: a stale guard";
    End(*third);
}

// A logout (SIGTERM), Ctrl+C (SIGINT) or a closed terminal (SIGHUP) closes the
// window as its close box does: the settings are saved and the program ends normally.
TEST_F(ProgramStart, TerminationSignalsCloseTheWindowAsItsCloseBoxDoes) {
    const struct {
        const char* name;
        int signal;
    } signals_[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& s : signals_) {
        SCOPED_TRACE(s.name);
        const QString place = dir.filePath(QLatin1String(s.name));
        auto p = Launch(place);
        ASSERT_TRUE(p->waitForStarted(5000));
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(place + "/Lang.txt"); }, 10000));
        EXPECT_FALSE(QFile::exists(place + "/Cfg.ini"));
        WaitUntil([] { return false; }, 300);
        Signal(*p, s.signal);
        ASSERT_TRUE(p->waitForFinished(10000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        const QString cfg = ReadFile(place + "/Cfg.ini");
        for (const char* key : {"Language=", "RealTimeHelp=", "ZNum=", "UserName=", "UpgradeIP="})
            EXPECT_TRUE(cfg.contains(QLatin1String(key))) << key << " not in Cfg.ini:\n" << cfg.toStdString();
    }
}

// Two copies never share one Cfg.ini: a start in another network namespace,
// which cannot reach the running copy, says so and ends; another folder runs.
TEST_F(ProgramStart, OneCopyPerSettingsFolderInAnyNetworkNamespace) {
    const QString shared = dir.filePath("shared");
    const QString own = dir.filePath("own");
    auto first = Launch(shared);
    ASSERT_TRUE(first->waitForStarted(5000));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(shared + "/Lang.txt"); }, 10000));
    WaitUntil([] { return false; }, 300);
    const QStringList before = Snapshot(shared);

    auto elsewhere = Launch(shared, true);
    ASSERT_TRUE(elsewhere->waitForStarted(5000));
    QString said;
    ASSERT_TRUE(WaitForError(*elsewhere, QStringLiteral("Another copy"), said, 10000)) << said.toStdString();
    EXPECT_TRUE(said.contains(shared)) << said.toStdString();
    // It waits on its message box; a signal dismisses that as it would close a window.
    EXPECT_EQ(elsewhere->state(), QProcess::Running);
    Signal(*elsewhere, SIGTERM);
    ASSERT_TRUE(elsewhere->waitForFinished(10000));
    EXPECT_EQ(elsewhere->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(elsewhere->exitCode(), 1);
    EXPECT_EQ(Snapshot(shared), before);

    auto second = Launch(own);
    ASSERT_TRUE(second->waitForStarted(5000));
    EXPECT_TRUE(WaitUntil([&] { return QFile::exists(own + "/Lang.txt"); }, 10000));
    EXPECT_FALSE(second->waitForFinished(1000)) << "a copy with its own folder did not run";

    EXPECT_FALSE(QFile::exists(shared + "/Cfg.ini"));
    for (QProcess* p : {first.get(), second.get()}) {
        Signal(*p, SIGTERM);
        ASSERT_TRUE(p->waitForFinished(10000));
        EXPECT_EQ(p->exitCode(), 0);
    }
    EXPECT_TRUE(ReadFile(shared + "/Cfg.ini").contains("UserName="));
    EXPECT_TRUE(ReadFile(own + "/Cfg.ini").contains("UserName="));
}

} // namespace
