/*
 * Gives tests a namespace guard, process runners and a lab of extra network namespaces joined by
 * veth pairs. InPrivateNetns gates the namespace-changing paths: AddSegment and UdpSocketIn both
 * refuse outside the private namespace, and AddSegment also refuses host interface names without
 * the "zc" prefix. NetnsLab records each namespace, host-side interface and started process as
 * soon as it exists. Its destructor stops the processes before deleting interfaces and namespaces.
 * RunCommand drives the ip tool, and Start runs programs through "ip netns exec" and polls their
 * output with WaitUntil, which keeps the Qt event loop turning.
 */
#include "NetnsLab.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QThread>

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Two tests must both pass: the environment flag is exactly "1", and every non-loopback interface
// has a name beginning with "zc". An empty interface list also passes, since the loop then never
// returns false.
bool InPrivateNetns() {
    if (qEnvironmentVariable("ZC_PRIVATE_NETNS") != QLatin1String("1"))
        return false;
    // Belt and braces: refuse if any interface is neither loopback nor ours.
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        if (i.type() == QNetworkInterface::Loopback)
            continue;
        if (!i.name().startsWith(QLatin1String("zc")))
            return false;
    }
    return true;
}

// Polls cond between short rounds of event processing (up to 20 ms each, then a 1 ms sleep), so
// signals and socket reads can change what cond sees. Once the deadline passes, cond is asked one
// last time, so a change at the last moment still counts.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        if (deadline.hasExpired())
            return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Finds the socket by probing descriptors 0 to 4095. getsockopt SO_TYPE fails on numbers that are
// not open sockets, and only an IPv4 datagram socket bound to localPort is taken. The first match
// gets IP_RECVERR and the result of that call is returned. A matching socket on a higher
// descriptor is not found.
bool ReportIcmpErrorsOn(uint16_t localPort) {
    constexpr int HighestDescriptor = 4096;
    for (int fd = 0; fd < HighestDescriptor; ++fd) {
        int type = 0;
        socklen_t typeLen = sizeof type;
        sockaddr_in local{};
        socklen_t localLen = sizeof local;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLen) != 0 || type != SOCK_DGRAM ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != localPort)
            continue;
        const int on = 1;
        return ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0;
    }
    return false;
}

// Two programs live in their own subdirectories under ZC_BIN_DIR, and any other name is taken
// directly under it, e.g. "foo" gives "$ZC_BIN_DIR/foo".
QString BuiltProgram(const QString& name) {
    const QString dir = qEnvironmentVariable("ZC_BIN_DIR");
    if (name == QLatin1String("zconfig-modsim"))
        return dir + QLatin1String("/tools/modsim/zconfig-modsim");
    if (name == QLatin1String("zconfig-cli"))
        return dir + QLatin1String("/src/cli/zconfig-cli");
    return dir + QLatin1Char('/') + name;
}

ProgramRun RunProgram(const QString& program, const QStringList& args, int timeoutMs,
                      const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProgramRun r;
    // A program that never starts, or does not end in time, takes this path. The default
    // ProgramRun is returned, so exitCode stays -1 and out and err stay empty. The second, short
    // wait reaps the killed process before p is destroyed.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return r;
    }
    // A crash reports -1, the same value as a timeout.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Output that is not a single JSON object yields an empty object.
QJsonObject ProgramRun::json() const {
    return QJsonDocument::fromJson(out).object();
}

// Standard error is merged into standard output, so output holds both in the order written. The
// limit applies to starting and again to finishing. A start failure, a timeout or a crash returns
// false, and output is filled only when the command ends in time.
bool RunCommand(const QString& program, const QStringList& args, int timeoutMs, QString* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(timeoutMs))
        return false;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Each process is stopped gently first, then by force, with each wait bounded to 2 s. Errors from
// ip are ignored so every remaining entry is still tried, and deleting a host-side veth end also
// removes its peer.
NetnsLab::~NetnsLab() {
    for (auto& p : procs_) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(2000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }
    procs_.clear();
    for (const QString& i : hostIfs_)
        RunCommand(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("del"), i});
    for (const QString& ns : namespaces_)
        RunCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), ns});
}

// Each name is recorded right after ip creates it, so a failure later in the chain still leaves it
// for the destructor to remove. The peer end is first named hostIf plus "p" here (e.g. "zcda"
// gives "zcdap"), moved into ns, then renamed eth0 there. The && chain stops at the first failing
// step and returns false.
bool NetnsLab::AddSegment(const QString& ns, const QString& hostIf, const QString& hostAddr,
                          const QString& peerAddr) {
    if (!InPrivateNetns() || !hostIf.startsWith(QLatin1String("zc")))
        return false;
    const QString peer = hostIf + QLatin1String("p");
    const QString ip = QStringLiteral("ip");
    if (!RunCommand(ip, {"netns", "add", ns}))
        return false;
    namespaces_ << ns;
    if (!RunCommand(ip, {"link", "add", hostIf, "type", "veth", "peer", "name", peer}))
        return false;
    hostIfs_ << hostIf;
    return RunCommand(ip, {"link", "set", peer, "netns", ns}) &&
           RunCommand(ip, {"-n", ns, "link", "set", peer, "name", "eth0"}) &&
           RunCommand(ip, {"-n", ns, "addr", "add", peerAddr, "dev", "eth0"}) &&
           RunCommand(ip, {"-n", ns, "link", "set", "eth0", "up"}) &&
           RunCommand(ip, {"-n", ns, "link", "set", "lo", "up"}) &&
           RunCommand(ip, {"addr", "add", hostAddr, "dev", hostIf}) &&
           RunCommand(ip, {"link", "set", hostIf, "up"});
}

// A start failure returns before the process is recorded, and the QProcess is destroyed here.
// Otherwise the process is kept in procs_ even when readiness fails, so the destructor still stops
// it. Output is accumulated across polls because readyText may arrive split over several reads.
QProcess* NetnsLab::Start(const QString& ns, const QString& program, const QStringList& args,
                          const QString& readyText, int timeoutMs, QProcess::ProcessChannelMode channels) {
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(channels);
    QStringList all{QStringLiteral("netns"), QStringLiteral("exec"), ns, program};
    all << args;
    p->start(QStringLiteral("ip"), all);
    if (!p->waitForStarted(timeoutMs))
        return nullptr;
    QString seen;
    QProcess* raw = p.get();
    const bool ready = WaitUntil(
        [&] {
            seen += QString::fromLocal8Bit(raw->readAllStandardOutput());
            return seen.contains(readyText) || raw->state() == QProcess::NotRunning;
        },
        timeoutMs);
    procs_.push_back(std::move(p));
    // A process that exited without printing readyText ends the wait early but still counts as a
    // failure.
    if (!ready || !seen.contains(readyText))
        return nullptr;
    return raw;
}

// A separate thread joins ns through its file under /run/netns, so the calling thread stays in its
// own namespace; join waits for it, and result carries the descriptor back. The socket binds to
// port 0 on the wildcard address, so the kernel picks the port, and SO_BINDTODEVICE keeps it on
// eth0 inside ns. Any failed step closes the socket and leaves -1.
int NetnsLab::UdpSocketIn(const QString& ns) {
    if (!InPrivateNetns())
        return -1;
    int result = -1;
    // Joining a namespace changes only the calling thread, and the socket keeps
    // that namespace after the thread is gone.
    std::thread([&] {
        const QByteArray path = QByteArrayLiteral("/run/netns/") + ns.toLocal8Bit();
        const int nsFd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0)
            return;
        const bool joined = ::setns(nsFd, CLONE_NEWNET) == 0;
        ::close(nsFd);
        if (!joined)
            return;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in any{};
        any.sin_family = AF_INET;
        if (fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 &&
            ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, "eth0", 4) == 0 &&
            ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0)
            result = fd;
        else if (fd >= 0)
            ::close(fd);
    }).join();
    return result;
}
