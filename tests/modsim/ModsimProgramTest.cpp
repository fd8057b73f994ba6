// The zconfig-modsim program as scripts and other tests use it: it says when
// it is ready, answers, and ends cleanly on SIGTERM; usage mistakes exit 2.
#include "SimClient.h"

#include "Datagram.h"
#include "NetnsLab.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <set>

namespace {

// Exit status that each row of the usage test expects from the program.
constexpr int ExitUsage = 2;

// Reads standard output until it shows text or the time is up.
bool WaitForOutput(QProcess& p, const QByteArray& text, QByteArray& out, int timeoutMs) {
    // The loop stops when the text appears, the deadline passes, or the process exits, so a
    // program that dies early does not use up the whole timeout. Each read waits at most 50 ms, so
    // the deadline is checked often.
    QDeadlineTimer deadline(timeoutMs);
    while (!out.contains(text) && !deadline.hasExpired() && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(50);
        out += p.readAllStandardOutput();
    }
    // Checks the collected output instead of the loop condition, so text that arrives in the last
    // read still counts.
    return out.contains(text);
}

TEST(ModsimProgram, AnnouncesReadinessAnswersAndEndsCleanlyOnSigterm) {
    ZC_REQUIRE_PRIVATE_NETNS();
    QProcess p;
    // One Z2 and one Z3 module, the second named Lab, so the readiness line must report 2 modules.
    p.start(BuiltProgram("zconfig-modsim"), {"lan", "--module", "z2:4017", "--module", "z3:3021:Lab"});
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray out;
    // If the readiness line never comes, standard error is printed with the failure to show why.
    ASSERT_TRUE(WaitForOutput(p, "modsim: ready", out, 10000)) << p.readAllStandardError().constData();
    EXPECT_TRUE(out.contains("modsim: ready, 2 modules on 0.0.0.0 ports 1500/1901\n")) << out.constData();

    SimClient client;
    client.Search();
    EXPECT_TRUE(client.WaitFor(2));
    std::set<uint16_t> ports;
    for (const SimReply& r : client.Replies) {
        ASSERT_TRUE(DecodeSearchReply(r.Bytes, r.FromPort));
        ports.insert(r.FromPort);
    }
    // Comparing the set of source ports shows that each module answered from its model's port,
    // whatever order the replies came in.
    EXPECT_EQ(ports, (std::set<uint16_t>{PortZ2, PortZ3}));

    // terminate sends SIGTERM, and the program must then exit normally with status 0 rather than
    // be killed.
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(ModsimProgram, UsageMistakesExitWithStatus2AndSayWhy) {
    struct Row {
        QStringList args;
        const char* message;
    };
    // Each row pairs bad arguments with text that standard error must contain; the message is
    // matched as a substring.
    const Row rows[] = {
        {{"lan", "--count", "0"}, "--count"},
        {{"--fault", "slow"}, "--fault"},
        {{"frobnicate"}, "unknown subcommand 'frobnicate'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.join(' ').toStdString());
        QProcess p;
        p.start(BuiltProgram("zconfig-modsim"), row.args);
        // No terminate here: a usage mistake must end the program on its own within the timeout.
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), ExitUsage);
        EXPECT_TRUE(p.readAllStandardError().contains(row.message));
    }
}

} // namespace
