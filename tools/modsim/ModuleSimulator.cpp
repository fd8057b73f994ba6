/*
 * Simulates a set of configuration modules behind two UDP ports, Z2 and Z3. ReadPending passes
 * each datagram to Handle, which answers a search for every module and hands a command to each
 * module whose MAC it carries; AnswerCommand then checks checksum, login and command and builds
 * the answers. Every answer goes through Reply, which may drop it at random and otherwise queues
 * it, and Drain sends the queue from a timer in slices, retrying temporary send failures.
 * SetFaults changes every later answer, and answers can leave only after Start has bound both
 * sockets.
 */
#include "ModuleSimulator.h"

#include "Datagram.h"
#include "InterfaceUdpSocket.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Sending in slices lets a reader in the same event loop (or a slower peer) keep up with a burst.
constexpr int BurstLen = 64;
// A pause of 1 ms between slices. After a temporary send failure the same datagram is retried
// every 2 ms; the fiftieth failure drops it, after about 100 ms.
constexpr int PaceDelayMs = 1;
// A datagram the socket cannot take yet is retried this often before it is given up.
constexpr int MaxSendTries = 50;
constexpr int RetryDelayMs = 2;
// Bounds the work done per wake-up; the rest waits for the next one.
constexpr int MaxReadsPerWake = 4096;
// The host's addresses are looked up again at most this often when one is missing.
constexpr int LocalAddressesRefreshMs = 500;
// No datagram of the protocol is longer than this.
constexpr qint64 MaxDatagramLen = 1024;

// Lengths of the junk datagrams: one the tool reports as unknown, one it ignores.
constexpr int JunkUnknownLen = 37;
// Both junk datagrams consist of this byte repeated.
constexpr uint8_t JunkFill = 0xEE;

// Drop percentages are compared with rng_() % 100, which is 0..99, so DropPercent 25 drops the
// draws 0..24.
constexpr int PercentScale = 100;

const uint8_t* Bytes(const QByteArray& b) {
    return reinterpret_cast<const uint8_t*>(b.constData());
}

QByteArray FromBlock(const uint8_t* block, int n) {
    return QByteArray(reinterpret_cast<const char*>(block), n);
}

// Start mark, length byte, the command being answered and the result code.
QByteArray ResultReply(uint8_t command, uint8_t result) {
    const char r[ResultReplyLen] = {char(StartMark), char(ResultReplyLenByte), char(command), char(result)};
    return QByteArray(r, ResultReplyLen);
}

// A zero-filled reply of fixed length. IP and MAC come from the running configuration, and the
// version is stored low byte first, so 0x0102 becomes 0x02, 0x01. The name is cut to
// SearchNameLen, and a shorter name leaves zero padding.
QByteArray SearchReply(const SimModule& m) {
    QByteArray r(SearchReplyLen, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(r.data());
    p[0] = StartMark;
    p[1] = SearchReplyLenByte;
    p[2] = SearchReplyKind;
    std::copy(m.Running.Ip.begin(), m.Running.Ip.end(), p + SearchIpOffset);
    std::copy(m.Running.Mac.begin(), m.Running.Mac.end(), p + SearchMacOffset);
    p[SearchVersionOffset] = static_cast<uint8_t>(m.Config.Version & 0xFF);
    p[SearchVersionOffset + 1] = static_cast<uint8_t>((m.Config.Version >> 8) & 0xFF);
    std::memcpy(p + SearchNameOffset, m.Running.Name.constData(),
                static_cast<size_t>(std::min<qsizetype>(SearchNameLen, m.Running.Name.size())));
    return r;
}

// Used only for verbose notes.
const char* CommandName(uint8_t command) {
    switch (command) {
    case CmdRestart:
        return "restart";
    case CmdRead:
        return "read";
    case CmdCommitZ3:
        return "commit";
    case CmdWriteBase:
        return "write base";
    case CmdWritePort:
        return "write port";
    case CmdFactoryReset:
        return "factory reset";
    case CmdWriteCloud:
        return "write cloud";
    case CmdWriteHeartReg:
        return "write heartbeat/registration";
    case CmdWriteHttpdUrl:
        return "write httpd url";
    case CmdWriteHttpdHeader:
        return "write httpd header";
    default:
        return "unknown command";
    }
}

// QUdpSocket cannot choose the source address of a datagram on a wildcard
// socket; the kernel can, from the packet information sendmsg carries.
// Returns the bytes sent or the negated error number.
qint64 SendFrom(QUdpSocket* s, const QByteArray& bytes, const QHostAddress& to, uint16_t port,
                const QHostAddress& from, uint ifIndex) {
    // Addresses are converted to network byte order; MSG_DONTWAIT makes a full send buffer fail
    // with EAGAIN instead of blocking the event loop, and Drain treats that as temporary.
    const long n = SendWithPacketInfo(int(s->socketDescriptor()), bytes, htonl(to.toIPv4Address()), port,
                                      htonl(from.toIPv4Address()), int(ifIndex), MSG_DONTWAIT);
    return n < 0 ? -qint64(errno) : qint64(n);
}

} // namespace

// Single-shot: Reply and Drain restart it with the delay each one needs.
ModuleSimulator::ModuleSimulator(QObject* parent) : QObject(parent) {
    drainTimer_.setSingleShot(true);
    connect(&drainTimer_, &QTimer::timeout, this, &ModuleSimulator::Drain);
}

ModuleSimulator::~ModuleSimulator() {
    Stop();
}

// MakeModule decides; only a module it produced is appended, and the result, error included, goes
// back to the caller either way.
SimModuleResult ModuleSimulator::AddModule(const SimModuleConfig& cfg) {
    SimModuleResult r = MakeModule(cfg);
    if (r.Module)
        modules_.push_back(*r.Module);
    return r;
}

// Reseeding makes the random drop pattern repeat for the same seed.
void ModuleSimulator::SetFaults(const SimFaults& faults) {
    faults_ = faults;
    rng_.seed(faults.Seed);
}

// Both sockets must bind before either is kept. Because of ||, a failure of z2 leaves z3 unbound,
// so the unbound one is the one reported.
bool ModuleSimulator::Start(const QHostAddress& bind, uint16_t portZ2, uint16_t portZ3) {
    Stop();
    error_.clear();
    auto* z2 = new QUdpSocket(this);
    auto* z3 = new QUdpSocket(this);
    if (!z2->bind(bind, portZ2) || !z3->bind(bind, portZ3)) {
        QUdpSocket* failed = z2->state() == QAbstractSocket::BoundState ? z3 : z2;
        error_ = QStringLiteral("cannot bind %1 port %2: %3")
                     .arg(bind.toString())
                     .arg(failed == z2 ? portZ2 : portZ3)
                     .arg(failed->errorString());
        delete z2;
        delete z3;
        return false;
    }
    sockZ2_ = z2;
    sockZ3_ = z3;
    // The lambdas capture this; the sockets are its children and are deleted in Stop.
    connect(z2, &QUdpSocket::readyRead, this, [this] { ReadPending(Port::Z2); });
    connect(z3, &QUdpSocket::readyRead, this, [this] { ReadPending(Port::Z3); });
    return true;
}

// Queued answers are discarded; modules, faults and counters are kept for a later Start.
void ModuleSimulator::Stop() {
    drainTimer_.stop();
    queue_.clear();
    delete sockZ2_;
    delete sockZ3_;
    sockZ2_ = nullptr;
    sockZ3_ = nullptr;
}

uint16_t ModuleSimulator::BoundPortZ2() const {
    return sockZ2_ ? sockZ2_->localPort() : 0;
}
uint16_t ModuleSimulator::BoundPortZ3() const {
    return sockZ3_ ? sockZ3_->localPort() : 0;
}

uint16_t ModuleSimulator::PortNumber(Port port) const {
    return port == Port::Z2 ? BoundPortZ2() : BoundPortZ3();
}

void ModuleSimulator::ReadPending(Port port) {
    QUdpSocket* s = Socket(port);
    // Reads at most MaxReadsPerWake datagrams per signal; receiveDatagram keeps at most
    // MaxDatagramLen bytes of each.
    for (int i = 0; i < MaxReadsPerWake && s && s->hasPendingDatagrams(); ++i) {
        const QNetworkDatagram d = s->receiveDatagram(MaxDatagramLen);
        if (!d.isValid())
            break;
        Handle(port, d.data(), d.senderAddress(), static_cast<uint16_t>(d.senderPort()), d.interfaceIndex());
    }
}

void ModuleSimulator::Handle(Port port, const QByteArray& bytes, const QHostAddress& from, uint16_t fromPort,
                             uint ifIndex) {
    // Req carries a null source; each module's own source is filled in when it is addressed.
    ++handled_;
    const Request req{port, from, fromPort, ifIndex, QHostAddress()};
    if (verbose_)
        emit Note(QStringLiteral("%1 bytes from %2:%3 on port %4")
                      .arg(bytes.size())
                      .arg(from.toString())
                      .arg(fromPort)
                      .arg(PortNumber(port)));
    // A search request must match the built request byte for byte.
    if (bytes == BuildSearchRequest()) {
        // The search goes to the search port only; Z3 modules still answer it from their own port.
        if (port == Port::Z2)
            AnswerSearch(req);
        return;
    }
    const uint8_t* p = Bytes(bytes);
    const int size = static_cast<int>(bytes.size());
    // A datagram that is too short, lacks the start mark or has a length byte that does not fit
    // its real size is dropped here, so no checksum error reply follows.
    if (size < CommandLen || p[0] != StartMark ||
        p[LengthByteOffset] != size - (CommandLen - EnvelopeLenByte))
        return;
    const uint8_t command = p[CommandCodeOffset];
    // Every module with that MAC answers, so two modules sharing one MAC both reply.
    for (SimModule& m : modules_) {
        if (!std::equal(m.Running.Mac.begin(), m.Running.Mac.end(), p + MacOffset))
            continue;
        // Both models take a restart on the search port; otherwise each listens on its own port only.
        const bool listens = port == Port::Z2 ? (m.IsZ2() || command == CmdRestart) : !m.IsZ2();
        // A muted module still reaches AnswerCommand, which records the command before checking
        // Silent.
        if (listens && !m.Vanished)
            AnswerCommand(m, Request{req.At, req.From, req.FromPort, req.IfIndex, SourceFor(m)}, bytes);
    }
}

// In Host mode this returns a null address, and Drain then uses writeDatagram. In Module mode the
// module's own IP is used only while the host has it; when it is missing, the host's address list
// is read again at most every 500 ms, not for every datagram.
QHostAddress ModuleSimulator::SourceFor(const SimModule& m) {
    if (replySource_ != SimReplySource::Module)
        return QHostAddress();
    const QHostAddress own(m.Running.IpText());
    if (!localAddresses_.contains(own) &&
        (!localAddressesAge_.isValid() || localAddressesAge_.elapsed() >= LocalAddressesRefreshMs)) {
        localAddresses_ = QNetworkInterface::allAddresses();
        localAddressesAge_.start();
    }
    return localAddresses_.contains(own) ? own : QHostAddress();
}

// A module that vanished, or hung after its share of commands, answers nothing more.
bool ModuleSimulator::Silent(const SimModule& m) const {
    if (m.Vanished)
        return true;
    // A per-module MuteAfter above 0 overrides the global one; a limit of 0 never mutes, and
    // otherwise the module goes quiet once CommandsReceived exceeds the limit.
    const int limit = m.MuteAfter > 0 ? m.MuteAfter : faults_.MuteAfter;
    return limit > 0 && m.CommandsReceived > limit;
}

void ModuleSimulator::AnswerSearch(const Request& req) {
    for (SimModule& m : modules_) {
        if (Silent(m))
            continue;
        // Each module answers from the socket of its own model, so a Z3 module's search reply
        // leaves from the Z3 port.
        const Request from{m.IsZ2() ? Port::Z2 : Port::Z3, req.From, req.FromPort, req.IfIndex, SourceFor(m)};
        Reply(from, SearchReply(m));
        if (faults_.Junk) {
            Reply(from, QByteArray(JunkUnknownLen, char(JunkFill)));
            Reply(from, QByteArray(IgnoredReplyLen, char(JunkFill)));
        }
    }
}

// Commands that return false here get ResultOtherError in AnswerCommand.
bool ModuleSimulator::Knows(const SimModule& m, uint8_t command) const {
    switch (command) {
    case CmdRead:
    case CmdRestart:
    case CmdWriteBase:
    case CmdWritePort:
    case CmdFactoryReset:
        return true;
    case CmdCommitZ3:
        return !m.IsZ2();
    case CmdWriteCloud:
        return m.IsZ2();
    case CmdWriteHeartReg:
    case CmdWriteHttpdUrl:
    case CmdWriteHttpdHeader:
        return m.HasExtendedBlocks();
    default:
        return false;
    }
}

// Copies the payload only when its length equals the target block's exactly; a wrong length or a
// command outside the table returns false, and the caller answers ResultOtherError.
bool ModuleSimulator::Store(SimModule& m, uint8_t command, const uint8_t* payload, int n) {
    struct Target {
        uint8_t Command;
        int Len;
        uint8_t* Block;
    };
    const Target targets[] = {
        {CmdWriteBase, BaseBlockLen, m.Stored.Base()},
        {CmdWritePort, PortBlockLen, m.Stored.Port()},
        {CmdWriteCloud, CloudBlockLen, m.Stored.Cloud.data()},
        {CmdWriteHeartReg, HeartRegBlockLen, m.Stored.HeartReg.data()},
        {CmdWriteHttpdUrl, HttpdUrlBlockLen, m.Stored.HttpdUrl.data()},
        {CmdWriteHttpdHeader, HttpdHeaderBlockLen, m.Stored.HttpdHeader.data()},
    };
    for (const Target& t : targets) {
        if (t.Command != command)
            continue;
        if (n != t.Len)
            return false;
        std::memcpy(t.Block, payload, static_cast<size_t>(n));
        return true;
    }
    return false;
}

void ModuleSimulator::AnswerCommand(SimModule& m, const Request& req, const QByteArray& bytes) {
    const uint8_t* p = Bytes(bytes);
    const int size = static_cast<int>(bytes.size());
    const uint8_t command = p[CommandCodeOffset];
    m.NoteCommand(command);
    if (verbose_)
        emit Note(QStringLiteral("  %1 to %2").arg(QLatin1String(CommandName(command)), m.Running.MacText()));
    if (Silent(m))
        return;

    // Sums size - 2 bytes starting at the length byte; the datagram's last byte must equal that
    // sum.
    const uint8_t sum = Checksum8(p + LengthByteOffset, size - 2);
    const bool loginOk = std::equal(m.Running.User.begin(), m.Running.User.end(), p + UserOffset) &&
                         std::equal(m.Running.Password.begin(), m.Running.Password.end(), p + PasswordOffset);
    // Checksum comes first, then login, then whether the model knows the command; each fault flag
    // forces its error even for a correct request.
    if (faults_.BadChecksum || sum != p[size - 1]) {
        const char r[ChecksumErrorReplyLen] = {char(ChecksumErrorMark), char(sum)};
        Reply(req, QByteArray(r, ChecksumErrorReplyLen));
    } else if (faults_.WrongLogin || !loginOk) {
        Reply(req, ResultReply(command, ResultLoginError));
    } else if (!Knows(m, command)) {
        Reply(req, ResultReply(command, ResultOtherError));
    } else if (command == CmdRead) {
        // Pads the read image with zeros to the length of the other series' reply.
        if (faults_.OtherSeries) {
            QByteArray r = FromBlock(m.Stored.Read.data(), ReadImageLen);
            r.append(OtherSeriesReplyLenA - ReadImageLen, '\0');
            Reply(req, r);
        } else {
            // Vanished is set before this read is answered, so this reply still goes out and later
            // requests get nothing.
            m.Vanished = m.Faults.VanishAfterRead || faults_.Module.VanishAfterRead;
            Reply(req, FromBlock(m.Stored.Read.data(), ReadImageLen));
            // Each extended block is its own datagram after the read image; a lost flag, per
            // module or global, suppresses one, and the httpd URL and header travel together.
            if (m.HasExtendedBlocks()) {
                const SimLostReplies& lost = faults_.Lost;
                if (!m.Lost.Cloud && !lost.Cloud)
                    Reply(req, FromBlock(m.Stored.Cloud.data(), CloudBlockLen));
                if (!m.Lost.HeartReg && !lost.HeartReg)
                    Reply(req, FromBlock(m.Stored.HeartReg.data(), HeartRegBlockLen));
                if (!m.Lost.Httpd && !lost.Httpd)
                    Reply(req, FromBlock(m.Stored.HttpdUrl.data(), HttpdUrlBlockLen) +
                                   FromBlock(m.Stored.HttpdHeader.data(), HttpdHeaderBlockLen));
            }
        }
    } else if (command == CmdRestart || command == CmdCommitZ3) {
        // The stored blocks become the running configuration, so later search replies carry the
        // new IP and later commands must use the running MAC.
        Reply(req, ResultReply(command, ResultAck));
        m.ApplyStored();
    } else if (command == CmdFactoryReset) {
        m.FactoryReset();
        Reply(req, ResultReply(command, ResultAck));
    } else {
        // A module that ignores writes still acknowledges them.
        const bool ignores = m.Faults.IgnoreWrites || faults_.Module.IgnoreWrites;
        // When writes are ignored, a copy takes the write: the length check still chooses
        // acknowledgement or error, but m stays unchanged.
        SimModule scratch = m;
        const bool stored = Store(ignores ? scratch : m, command, p + PayloadOffset, size - CommandLen);
        Reply(req, ResultReply(command, stored ? ResultAck : ResultOtherError));
    }
    if (faults_.Junk) {
        Reply(req, QByteArray(JunkUnknownLen, char(JunkFill)));
        Reply(req, QByteArray(IgnoredReplyLen, char(JunkFill)));
    }
}

void ModuleSimulator::Reply(const Request& req, const QByteArray& bytes) {
    // The drop is decided when the answer is queued; a dropped answer never reaches the queue and
    // is counted in dropped_.
    if (faults_.DropPercent > 0 && static_cast<int>(rng_() % PercentScale) < faults_.DropPercent) {
        ++dropped_;
        return;
    }
    // Tries starts at 0 and counts failed sends of this entry.
    queue_.push_back({req.At, bytes, req.From, req.FromPort, req.IfIndex, req.Source, 0});
    if (!drainTimer_.isActive())
        drainTimer_.start(0);
}

// Sends up to BurstLen queued answers, oldest first.
void ModuleSimulator::Drain() {
    for (int i = 0; i < BurstLen && !queue_.empty(); ++i) {
        Outgoing& o = queue_.front();
        QUdpSocket* s = Socket(o.From);
        // With the sockets gone after Stop, nothing can be sent, so the whole queue is discarded.
        if (!s) {
            queue_.clear();
            return;
        }
        QNetworkDatagram d(o.Bytes, o.To, o.ToPort);
        // Broadcast mode sends to the limited broadcast address at the requester's port, on the
        // interface the request came in on.
        if (replyMode_ == SimReplyMode::Broadcast) {
            d.setDestination(QHostAddress(QHostAddress::Broadcast), o.ToPort);
            d.setInterfaceIndex(o.IfIndex);
        }
        // A null source goes through Qt; otherwise SendFrom sets the source address, and passes
        // the interface only in broadcast mode.
        const qint64 n = o.Source.isNull() ? s->writeDatagram(d)
                                           : SendFrom(s, o.Bytes, d.destinationAddress(), o.ToPort, o.Source,
                                                      replyMode_ == SimReplyMode::Broadcast ? o.IfIndex : 0);
        if (n < 0) {
            const QAbstractSocket::SocketError e = s->error();
            // The two paths report errors differently: Qt through the socket's error code,
            // SendFrom through a negated errno.
            const bool transient =
                o.Source.isNull() ? e == QAbstractSocket::TemporaryError || e == QAbstractSocket::NetworkError
                                  : n == -EAGAIN || n == -EWOULDBLOCK || n == -ENOBUFS;
            // The entry stays at the front, so order is kept; returning ends this slice, and the
            // timer resumes it after 2 ms.
            if (transient && ++o.Tries < MaxSendTries) {
                drainTimer_.start(RetryDelayMs);
                return;
            }
            ++dropped_;
            if (verbose_)
                emit Note(QStringLiteral("send to %1:%2 failed: %3")
                              .arg(d.destinationAddress().toString())
                              .arg(o.ToPort)
                              .arg(o.Source.isNull() ? s->errorString()
                                                     : QString::fromLocal8Bit(std::strerror(int(-n)))));
        } else {
            ++sent_;
        }
        // Removed after a successful send or a final failure.
        queue_.pop_front();
    }
    // Anything left after a full slice is sent 1 ms later.
    if (!queue_.empty())
        drainTimer_.start(PaceDelayMs);
}
