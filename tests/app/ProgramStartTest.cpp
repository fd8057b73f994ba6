// The program itself: a second start hands over to the running copy and
// touches no file; a copy that died leaves nothing that blocks the next start.
#include "NetnsLab.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override {
        // The guard lives in the namespace's abstract sockets: keep it away from a real session.
        ZC_REQUIRE_PRIVATE_NETNS();
        ASSERT_TRUE(dir.isValid());
        program = dir.filePath("zconfig");
        ASSERT_TRUE(QFile::copy(BuiltProgram("src/app/zconfig"), program));
    }

    std::unique_ptr<QProcess> Launch() {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program, {});
        return p;
    }

    static void End(QProcess& p) {
        if (p.state() == QProcess::NotRunning)
            return;
        p.kill(); // as a crash would end it
        p.waitForFinished(5000);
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

} // namespace
