// The Ansible collection's module against simulated modules in a private
// namespace: ansible-playbook (run offline, on the local host) changes a
// module once, then reports no change, check mode writes nothing, and a bad
// value fails with the CLI's message.
#include "NetnsLab.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Limit for the simulator's start and readiness, and for each wait while stopping a process.
constexpr int StartMs = 10000;
// Limit for one whole ansible-playbook run; past it the run is killed.
constexpr int PlaybookLimitMs = 120000;
// The same string is passed to the simulator's --mac and written into each playbook.
const char* const Mac = "02:5A:43:41:00:01";

struct PlaybookRun {
    // Stays -1 when the run timed out, with out left empty.
    int exitCode = -1;
    QString out;
};

class AnsibleModule : public ::testing::Test {
protected:
    // The order matters: the namespace check and the executable lookup come before the segment is
    // built, and the simulator is started inside zcans only once the segment exists.
    void SetUp() override {
        ZC_REQUIRE_PRIVATE_NETNS();
        playbook = QStandardPaths::findExecutable("ansible-playbook");
        ASSERT_FALSE(playbook.isEmpty())
            << "ansible-playbook is missing: scripts/deps.sh installs ansible-core";
        ASSERT_TRUE(dir.isValid());
        if (!lab.AddSegment("zcans", "zcans", "10.77.41.1/24", "10.77.41.2/24"))
            GTEST_SKIP() << "could not build the veth namespace here";
        sim.start("ip", {"netns", "exec", "zcans", BuiltProgram("zconfig-modsim"), "--count", "2", "--mac",
                         Mac, "--ip", "10.77.41.10", "--verbose"});
        QByteArray out;
        // Output is accumulated across reads, because the ready line may arrive split over several
        // chunks.
        ASSERT_TRUE(sim.waitForStarted(StartMs) && WaitUntil(
                                                       [&] {
                                                           out += sim.readAllStandardOutput();
                                                           return out.contains("modsim: ready");
                                                       },
                                                       StartMs));
    }
    // The simulator is asked to terminate first and killed only if it outlasts StartMs; the last
    // wait collects the exit.
    void TearDown() override {
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            if (!sim.waitForFinished(StartMs))
                sim.kill();
            sim.waitForFinished(StartMs);
        }
    }

    QString Write(const QString& name, const QString& text) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        return path;
    }

    // The multi-argument arg fills placeholders by ascending number, so the fourth argument, the
    // password, goes into %4 even though %4 is written before %3.
    QString Playbook(const QString& name, const QString& settings, const QString& password = "lumen") {
        return Write(name, QStringLiteral("- hosts: localhost\n"
                                          "  gather_facts: false\n"
                                          "  tasks:\n"
                                          "    - name: commission\n"
                                          "      zconfig.fleet.zconfig_settings:\n"
                                          "        mac: \"%1\"\n"
                                          "        cli: %2\n"
                                          "        password: %4\n"
                                          "        settings: %3\n")
                               .arg(QLatin1String(Mac), BuiltProgram("zconfig-cli"), settings, password));
    }

    // "localhost," with its trailing comma is an inline host list, and -c local runs the task
    // without SSH. Merged channels let the check for the recap or error text see both stdout and
    // stderr.
    PlaybookRun Run(const QString& book, bool check = false) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Offline and self-contained: no galaxy, no configuration or state outside the test's directory.
        env.insert("HOME", dir.path());
        env.insert("ANSIBLE_CONFIG", dir.filePath("none.cfg"));
        env.insert("ANSIBLE_COLLECTIONS_PATH", QStringLiteral(ZC_SOURCE_DIR "/contrib/ansible"));
        env.insert("ANSIBLE_LOCAL_TEMP", dir.filePath("tmp"));
        env.insert("ANSIBLE_REMOTE_TEMP", dir.filePath("tmp"));
        env.insert("ANSIBLE_PYTHON_INTERPRETER", "/usr/bin/python3");
        env.insert("ANSIBLE_NOCOLOR", "1");
        env.insert("ANSIBLE_RETRY_FILES_ENABLED", "0");
        env.insert("ANSIBLE_GALAXY_DISABLE_GPG_VERIFY", "1");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{"-i", "localhost,", "-c", "local", book};
        if (check)
            args << "--check";
        p.start(playbook, args);
        PlaybookRun r;
        if (!p.waitForFinished(PlaybookLimitMs)) {
            p.kill();
            p.waitForFinished(StartMs);
            return r;
        }
        r.exitCode = p.exitCode();
        r.out = QString::fromLocal8Bit(p.readAll());
        return r;
    }

    // Write commands the simulator handled since the last call.
    int NewWrites() {
        // The 100 ms wait with a never-true condition only gives the simulator time to log.
        // Reading standard error drains it, so each call counts "  write " lines from that point
        // on.
        WaitUntil([] { return false; }, 100);
        return int(QString::fromLocal8Bit(sim.readAllStandardError()).count(QLatin1String("  write ")));
    }

    NetnsLab lab;
    QTemporaryDir dir;
    QProcess sim;
    QString playbook;
};

TEST_F(AnsibleModule, ChangesOnceThenReportsNoChangeAndCheckModeWritesNothing) {
    const QString book = Playbook("commission.yml", "{BaudRate: 9600, ModName: Press-4}");
    struct Step {
        const char* name;
        bool check;
        const char* recap;
        bool writes;
    };
    // The order of these steps is part of the test: check mode runs first, while the change is
    // still pending, so it reports changed=1 without writing. The first real run writes, and the
    // second finds nothing left to change.
    const Step steps[] = {
        {"check mode", true, "ok=1    changed=1    unreachable=0    failed=0", false},
        {"first run", false, "ok=1    changed=1    unreachable=0    failed=0", true},
        {"second run", false, "ok=1    changed=0    unreachable=0    failed=0", false},
    };
    // Discards whatever the simulator logged during SetUp, so the first step counts only its own
    // writes.
    NewWrites();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const PlaybookRun r = Run(book, s.check);
        EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QLatin1String(s.recap))) << r.out.toStdString();
        EXPECT_EQ(NewWrites() > 0, s.writes);
    }

    // A value out of range must fail the play with the CLI's message before anything is written to
    // the module.
    const PlaybookRun bad = Run(Playbook("bad.yml", "{LocalPort: 70000}"));
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_TRUE(bad.out.contains("LocalPort: expected a whole number from 0 to 65535"))
        << bad.out.toStdString();
    EXPECT_EQ(NewWrites(), 0);

    // The password reaches the module (a wrong one is refused) without showing in the output.
    const PlaybookRun wrong = Run(Playbook("wrong.yml", "{BaudRate: 19200}", "Secret9"));
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_TRUE(wrong.out.contains("user name or password")) << wrong.out.toStdString();
    // The wrong password must not appear anywhere in the merged output.
    EXPECT_FALSE(wrong.out.contains("Secret9")) << wrong.out.toStdString();
    EXPECT_EQ(NewWrites(), 0);
}

} // namespace
