// Where zconfig-cli takes a module's password from, against a simulated module
// that wants its own: a file, the environment, a prompt without echo on a real
// pseudo-terminal, and the visible option; and what it refuses.
#include "NetnsLab.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Bounds the simulator's start, each CLI run, and each wait on the pseudo-terminal.
constexpr int StartMs = 10000;
const QString Mac = "02:5A:43:00:0D:01";
const QString Secret = "s3cret";

// One simulator per suite, which expects Secret. ready stays false if either the segment or the
// simulator fails, and SetUp then skips each test.
class Password : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!InPrivateNetns())
            return;
        lab = new NetnsLab;
        // The && short-circuits, so the simulator is started only once the segment exists.
        ready =
            lab->AddSegment("zcpw", "zcpw", "10.77.24.1/24", "10.77.24.2/24") &&
            lab->Start("zcpw", BuiltProgram("zconfig-modsim"),
                       {"--mac", Mac, "--ip", "10.77.24.2", "--password", Secret}, "modsim: ready", StartMs);
    }
    static void TearDownTestSuite() {
        delete lab;
        lab = nullptr;
    }
    void SetUp() override {
        ZC_REQUIRE_PRIVATE_NETNS();
        if (!ready)
            GTEST_SKIP() << "could not build the veth namespace here";
        ASSERT_TRUE(dir.isValid());
    }

    struct Run {
        int exitCode = -1;
        QString err;
    };
    // On timeout the CLI is killed and the run reports exit code -1 with empty stderr; a crash
    // also gives -1.
    static Run Cli(const QStringList& args, const QProcessEnvironment& env) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(BuiltProgram("zconfig-cli"), args);
        Run r;
        if (!p.waitForFinished(StartMs)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }
    // A failed write is reported through EXPECT, but the path is still returned so the row still
    // runs.
    QString File(const char* name, const QByteArray& content) const {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        return path;
    }

    // Each test gets a fresh fixture, and with it a fresh directory.
    QTemporaryDir dir;
    static inline NetnsLab* lab = nullptr;
    static inline bool ready = false;
};

TEST_F(Password, FromTheFileTheEnvironmentOrTheOptionAndNeverFromNowhere) {
    // The CRLF ending and the trailing line check that only the first line, without its carriage
    // return, is used.
    const QString good = File("good", "s3cret\r\nthe second line is not read\n");
    const QString bad = File("bad", "lumen\n");
    const QProcessEnvironment plain = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment withVar = plain;
    withVar.insert("ZCONFIG_PASSWORD", Secret);
    struct Row {
        const char* name;
        QStringList args;
        QProcessEnvironment env;
        int exitCode;
        const char* said; // a part of standard error
    };
    const QString missing = dir.filePath("missing");
    // The bad file combined with the correct environment is refused, which shows the file wins.
    // Exit code 3 marks a refused login, and 1 marks a rejected source.
    const Row rows[] = {
        {"the file's first line", {"--password-file", good}, plain, 0, ""},
        {"the file before the environment", {"--password-file", bad}, withVar, 3, "refused"},
        {"the environment", {}, withVar, 0, ""},
        {"the visible option", {"--password", Secret}, plain, 0, ""},
        {"no source and no terminal: the default", {}, plain, 3, "refused"},
        {"a file that cannot be read", {"--password-file", missing}, withVar, 1, "missing"},
        {"both the option and the file", {"--password", Secret, "--password-file", good}, plain, 1, "either"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Run r = Cli(QStringList{"read", Mac, "--wait", "1000"} + row.args, row.env);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.err.toStdString();
        // An empty said matches any stderr.
        EXPECT_TRUE(r.err.contains(QLatin1String(row.said))) << r.err.toStdString();
    }
}

// The CLI on a real pseudo-terminal asks, does not echo what is typed, and logs in with it.
TEST_F(Password, APromptWithoutEchoWhenATerminalIsAttached) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const QByteArray program = QFile::encodeName(BuiltProgram("zconfig-cli"));
    const QByteArray mac = Mac.toLatin1();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // In the child, setsid leaves the test's session, and stdin, stdout and stderr all become the
    // slave. ZCONFIG_PASSWORD is removed so the environment cannot answer before the prompt.
    if (pid == 0) {
        setsid();
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        ::close(master);
        ::close(slave);
        ::unsetenv("ZCONFIG_PASSWORD");
        execl(program.constData(), program.constData(), "read", mac.constData(), "--wait", "1000", nullptr);
        // Reached only if execl fails; _exit keeps the child from running the parent's exit
        // handlers.
        _exit(127);
    }
    ::close(slave);
    QByteArray screen;
    // Polls the master in 50 ms slices for up to ms. It stops early once until appears, or when a
    // read returns nothing or fails.
    auto readFor = [&](int ms, const char* until) {
        for (int waited = 0; waited < ms && !(until && screen.contains(until)); waited += 50) {
            pollfd fd{master, POLLIN, 0};
            if (::poll(&fd, 1, 50) > 0) {
                char buf[4096];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0)
                    break;
                screen.append(buf, n);
            }
        }
    };
    readFor(StartMs, "Password");
    ASSERT_TRUE(screen.contains("Password")) << screen.toStdString();
    // The password is typed followed by a newline, seven bytes in all.
    ASSERT_EQ(::write(master, "s3cret\n", 7), 7);
    readFor(StartMs, "StaticIP");
    int status = 0;
    // Keeps draining output for up to 200 rounds of 50 ms while the child still runs, so its
    // writes to the terminal do not stall.
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        readFor(50, nullptr);
    // If the child is still running, it is killed and reaped, so status then records the signal.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ::close(master);
    // The module's own base block shows its login further down; the echo would come before it.
    const qsizetype printed = screen.indexOf("module ");
    EXPECT_FALSE(screen.left(printed).contains(Secret.toLatin1())) << "echoed:\n" << screen.toStdString();
    // A child killed above fails here, and the signal number is reported.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << screen.toStdString();
    EXPECT_EQ(WEXITSTATUS(status), 0) << screen.toStdString();
    EXPECT_TRUE(screen.contains("StaticIP")) << screen.toStdString();
}

} // namespace
