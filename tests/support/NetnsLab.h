// Helpers for tests that put datagrams on a network: they run only inside the
// private namespace the in-private-netns wrapper makes, and may build further
// namespaces joined by veth pairs there (10.77.0.0/16).
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// True inside the wrapper's private namespace, where every interface is
// loopback or one the tests made (named "zc...").
bool InPrivateNetns();

// Skips the test with a clear message where no private namespace could be made,
// so nothing is ever sent on the machine's own network.
#define ZC_REQUIRE_PRIVATE_NETNS()                                                                           \
    do {                                                                                                     \
        if (!InPrivateNetns())                                                                               \
            GTEST_SKIP()                                                                                     \
                << "needs a private network namespace (run through tests/support/in-private-netns)";         \
    } while (0)

// Runs the Qt event loop until cond() holds or timeoutMs passes; returns cond().
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs);

// Makes this process's UDP socket on localPort report ICMP errors on receive, as
// sockets do on systems that report them by default: the next error one of its
// sends provokes then fails its receive. False when no such socket is found.
bool ReportIcmpErrorsOn(uint16_t localPort);

// Path of an executable built by this project.
QString BuiltProgram(const QString& name);

// What a program run to its end printed and returned. exitCode is -1 when it
// crashed, or did not end within the limit and was killed.
struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QJsonObject json() const; // standard output read as one JSON object
    QString outText() const { return QString::fromLocal8Bit(out); }
    QString errText() const { return QString::fromLocal8Bit(err); }
};
ProgramRun RunProgram(const QString& program, const QStringList& args, int timeoutMs = 20000,
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// Runs a command to its end (bounded by timeoutMs); true when it exited 0.
bool RunCommand(const QString& program, const QStringList& args, int timeoutMs = 10000,
                QString* output = nullptr);

// Namespaces joined to this one by veth pairs, and the processes started in
// them. Everything is removed when the lab is destroyed.
class NetnsLab {
public:
    NetnsLab() = default;
    ~NetnsLab();
    NetnsLab(const NetnsLab&) = delete;
    NetnsLab& operator=(const NetnsLab&) = delete;

    // Makes namespace ns with a veth pair: hostIf/hostAddr here, "eth0"/peerAddr there
    // (addresses with prefix, e.g. "10.77.1.1/24"). False when it cannot be made.
    bool AddSegment(const QString& ns, const QString& hostIf, const QString& hostAddr,
                    const QString& peerAddr);

    // Starts program in namespace ns; waits until its standard output shows
    // readyText (or timeoutMs passes). Returns the process or nullptr. Its
    // standard error goes to the test's own, or is kept for reading with
    // QProcess::SeparateChannels.
    QProcess* Start(const QString& ns, const QString& program, const QStringList& args,
                    const QString& readyText, int timeoutMs = 10000,
                    QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel);

    // A UDP socket made inside namespace ns, on its "eth0" and its wildcard
    // address and allowed to broadcast, for sending from a module's side; -1
    // when it cannot be made. The caller owns the descriptor (QUdpSocket::setSocketDescriptor).
    static int UdpSocketIn(const QString& ns);

private:
    QStringList namespaces_;
    QStringList hostIfs_;
    std::vector<std::unique_ptr<QProcess>> procs_;
};
