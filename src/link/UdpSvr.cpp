#include "UdpSvr.h"

#include "Convert.h"
#include "Datagram.h"
#include "ExtBlocks.h"
#include "LocalAddr.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ListenerWaitMs = 1000;
constexpr int ReceiveBufferSize = 8192;
// Kernel receive queue per socket: a burst of a thousand search replies must
// fit even while the listener is momentarily descheduled.
constexpr int SocketReceiveQueue = 4 * 1024 * 1024;

// One socket tied to one local IPv4 address, with its listener thread.
struct Binding {
    QString address;
    uint16_t port = 0;
    int fd = -1;
    std::thread listener;
};

} // namespace

// The set of bindings and the hand-over of received datagrams to the main thread.
// Listeners only receive and queue; every dispatch runs on the thread that owns
// the endpoint, in the order the datagrams were taken off the sockets.
struct TUdpSvr::Server {
    explicit Server(TUdpSvr* owner) : owner(owner) { context = std::make_unique<QObject>(); }
    ~Server() { Stop(); }

    TUdpSvr* owner;
    std::unique_ptr<QObject> context; // lives on the main thread; posted drains die with it
    QStringList addresses;            // the bindings' addresses, in IpIndex order
    std::vector<std::unique_ptr<Binding>> bindings;
    bool started = false;
    int stopFd = -1;
    int socketsOpened = 0;

    std::mutex queueMutex;
    std::deque<TIncomingDatagram> queue;
    bool drainPosted = false;

    bool Start() {
        if (started)
            return true;
        stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stopFd < 0)
            return false;
        for (int i = 0; i < addresses.size(); ++i) {
            auto b = std::make_unique<Binding>();
            b->address = addresses[i];
            if (!Open(*b)) {
                if (b->fd >= 0)
                    ::close(b->fd);
                CloseAll();
                return false;
            }
            bindings.push_back(std::move(b));
        }
        for (int i = 0; i < int(bindings.size()); ++i) {
            Binding* b = bindings[size_t(i)].get();
            b->listener = std::thread([this, b, i] { Listen(*b, i); });
        }
        started = true;
        return true;
    }

    void Stop() {
        if (stopFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(stopFd, &one, sizeof one);
        }
        for (auto& b : bindings) {
            if (b->listener.joinable())
                b->listener.join();
        }
        CloseAll();
        started = false;
    }

    void CloseAll() {
        for (auto& b : bindings) {
            if (b->fd >= 0)
                ::close(b->fd);
        }
        bindings.clear();
        if (stopFd >= 0)
            ::close(stopFd);
        stopFd = -1;
    }

    bool Open(Binding& b) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = 0;
        if (inet_pton(AF_INET, b.address.toLatin1().constData(), &sa.sin_addr) != 1)
            return false;
        b.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (b.fd < 0)
            return false;
        ++socketsOpened;
        const int on = 1;
        if (::setsockopt(b.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
            return false;
        // The forced size needs privileges; the plain one is capped by the system.
        const int queueSize = SocketReceiveQueue;
        if (::setsockopt(b.fd, SOL_SOCKET, SO_RCVBUFFORCE, &queueSize, sizeof queueSize) != 0)
            ::setsockopt(b.fd, SOL_SOCKET, SO_RCVBUF, &queueSize, sizeof queueSize);
        // Bound to the unicast address, a broadcast leaves through that address's interface.
        if (::bind(b.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            return false;
        socklen_t len = sizeof sa;
        if (::getsockname(b.fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            return false;
        b.port = ntohs(sa.sin_port);
        return true;
    }

    void Listen(Binding& b, int ipIndex) {
        std::vector<char> buf(ReceiveBufferSize);
        for (;;) {
            pollfd fds[2] = {{b.fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
            const int r = ::poll(fds, 2, ListenerWaitMs);
            if (r < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            if (r <= 0 || !(fds[0].revents & POLLIN))
                continue;
            // Drain everything that is queued before waiting again.
            for (;;) {
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                const ssize_t n = ::recvfrom(b.fd, buf.data(), buf.size(), MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &fromLen);
                if (n < 0)
                    break; // would block, or a receive error: wait again
                TIncomingDatagram d;
                d.Bytes = QByteArray(buf.data(), int(n));
                char text[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
                d.SenderAddr = QString::fromLatin1(text);
                d.SenderPort = ntohs(from.sin_port);
                d.LocalAddr = b.address;
                d.LocalPort = b.port;
                d.IpIndex = ipIndex;
                HandOver(std::move(d));
            }
        }
    }

    void HandOver(TIncomingDatagram&& d) {
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.push_back(std::move(d));
        if (!drainPosted) {
            drainPosted = true;
            QMetaObject::invokeMethod(context.get(), [this] { Drain(); }, Qt::QueuedConnection);
        }
    }

    // Takes one datagram at a time, so a handler that runs the event loop
    // meanwhile cannot reorder or lose the rest.
    void Drain() {
        QPointer<QObject> alive(context.get());
        for (;;) {
            TIncomingDatagram d;
            {
                std::lock_guard<std::mutex> lock(queueMutex);
                if (queue.empty()) {
                    drainPosted = false;
                    return;
                }
                d = std::move(queue.front());
                queue.pop_front();
            }
            owner->Dispatch(d);
            if (!alive)
                return;
        }
    }
};

TUdpSvr::TUdpSvr() : server_(std::make_unique<Server>(this)), addressSource_(LocalIPv4Addresses) {
    destination_ = QString::fromLatin1(BroadcastAddress);
}

TUdpSvr::~TUdpSvr() = default;

void TUdpSvr::SetAddressSource(std::function<QStringList()> source) { addressSource_ = std::move(source); }

void TUdpSvr::SetDestination(const QString& address) { destination_ = address; }

int TUdpSvr::BindingCount() const { return int(server_->addresses.size()); }

QString TUdpSvr::BindingAddress(int ipIndex) const { return server_->addresses.value(ipIndex); }

uint16_t TUdpSvr::BindingPort(int ipIndex) const {
    if (ipIndex < 0 || ipIndex >= int(server_->bindings.size()))
        return 0;
    return server_->bindings[size_t(ipIndex)]->port;
}

int TUdpSvr::SocketsOpened() const { return server_->socketsOpened; }

void TUdpSvr::RaiseStatus(int code, const QString& text) {
    if (OnStatus)
        OnStatus(code, text);
}

void TUdpSvr::RebuildBindings() {
    const QStringList now = addressSource_ ? addressSource_() : QStringList();
    if (now == server_->addresses || now.isEmpty())
        return;
    server_->Stop();
    server_->addresses = now;
    if (!server_->Start())
        RaiseStatus(StatusPortInUse, QStringLiteral("port is used"));
}

bool TUdpSvr::PrepareSend() {
    // Unconnected UDP sockets on this system never report ICMP errors on receive,
    // so starting the server is all there is to prepare.
    return server_->Start();
}

void TUdpSvr::Search() {
    RebuildBindings();
    const QByteArray request = BuildSearchRequest();
    for (int i = 0; i < BindingCount(); ++i) {
        if (!PrepareSend())
            return; // the sockets cannot be started: no search, no status
        SendTo(i, PortZ2, request);
    }
    RaiseStatus(StatusSearchSent, QString());
}

void TUdpSvr::SendTo(int ipIndex, uint16_t port, const QByteArray& datagram) {
    if (ipIndex < 0 || ipIndex >= int(server_->bindings.size()))
        return;
    const Binding& b = *server_->bindings[size_t(ipIndex)];
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (inet_pton(AF_INET, destination_.toLatin1().constData(), &to.sin_addr) != 1)
        return;
    const ssize_t n = ::sendto(b.fd, datagram.constData(), size_t(datagram.size()), 0,
                               reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (n != datagram.size())
        return;
    if (OnSend)
        OnSend(datagram, destination_, b.address, port, b.port);
}

void TUdpSvr::SendCommand(int ipIndex, const QString& mac, uint8_t command, const QString& user,
                          const QString& password) {
    SendPayload(ipIndex, mac, command, user, password, nullptr, 0);
}

void TUdpSvr::SendCommandZ3(int ipIndex, const QString& mac, uint8_t command, const QString& user,
                            const QString& password) {
    SendPayloadZ3(ipIndex, mac, command, user, password, nullptr, 0);
}

void TUdpSvr::SendPayload(int ipIndex, const QString& mac, uint8_t command, const QString& user,
                          const QString& password, const uint8_t* payload, int n) {
    const std::optional<QByteArray> d = BuildPayload(mac, command, user, password, payload, n);
    if (!d || !PrepareSend())
        return;
    SendTo(ipIndex, PortZ2, *d);
}

void TUdpSvr::SendPayloadZ3(int ipIndex, const QString& mac, uint8_t command, const QString& user,
                            const QString& password, const uint8_t* payload, int n) {
    const std::optional<QByteArray> d = BuildPayload(mac, command, user, password, payload, n);
    if (!d || !PrepareSend())
        return;
    SendTo(ipIndex, PortZ3, *d);
}

void TUdpSvr::Dispatch(const TIncomingDatagram& d) {
    current_ = {d.SenderAddr, d.IpIndex};
    if (OnReceive)
        OnReceive(d.Bytes, d.SenderAddr, d.LocalAddr, d.SenderPort, d.LocalPort);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(d.Bytes.constData());
    const int model = ModelFromPort(d.SenderPort);
    switch (RecognizeReply(d.Bytes)) {
    case ReplyKind::ChecksumError:
        RaiseStatus(StatusChecksumError, BytesToHexText(p + 1, 1, QString()));
        break;
    case ReplyKind::Ack:
        RaiseStatus(StatusAck, QStringLiteral("ACK"));
        break;
    case ReplyKind::OtherError:
        RaiseStatus(StatusOtherError, QStringLiteral("Other Error"));
        break;
    case ReplyKind::LoginError:
        RaiseStatus(StatusLoginError, QStringLiteral("UsrName or Password Error"));
        break;
    case ReplyKind::Search:
        if (const std::optional<TSearchReply> r = DecodeSearchReply(d.Bytes, d.SenderPort); r && OnDevice)
            OnDevice(r->Ip, r->Name, r->Mac, r->VersionText, r->Model, d.IpIndex);
        break;
    case ReplyKind::Ignored:
        break;
    case ReplyKind::Cloud: {
        std::memcpy(image_.Cloud.data(), p, CloudBlockLen);
        const TarrCloudParam cloud{DecodeCloudParam(image_.Cloud.data(), model)};
        if (OnCloud)
            OnCloud(cloud, 0, model);
        break;
    }
    case ReplyKind::HeartReg:
        std::memcpy(image_.HeartReg.data(), p, HeartRegBlockLen);
        if (OnHeartReg)
            OnHeartReg(image_.HeartReg, 0, model);
        break;
    case ReplyKind::Read: {
        image_.LastBaseFlags = p[ImageBaseFlagsOff];
        image_.LastPortFlags = p[ImagePortFlagsOff];
        std::memcpy(image_.Read.data(), p, ReadImageLen);
        const TBaseParam base = DecodeBaseParam(image_.Base(), model);
        const TarrComParam ports{DecodePortParam(image_.Port(), model)};
        if (OnBasePort)
            OnBasePort(base, ports, 0, model);
        break;
    }
    case ReplyKind::OtherSeries:
        RaiseStatus(StatusOtherSeries, QStringLiteral("Read Q8/Q72"));
        break;
    case ReplyKind::Httpd: {
        std::memcpy(image_.HttpdUrl.data(), p, HttpdUrlBlockLen);
        std::memcpy(image_.HttpdHeader.data(), p + HttpdUrlBlockLen, HttpdHeaderBlockLen);
        const THttpdTexts texts = SplitHttpdReply(p);
        if (OnHttpd)
            OnHttpd(texts.Url, texts.Header);
        break;
    }
    case ReplyKind::Unknown:
        RaiseStatus(StatusUnknownLength, QString::number(d.Bytes.size()));
        break;
    }
}
