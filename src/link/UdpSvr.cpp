/*
 * Runs the LAN endpoint. Each local IPv4 address gets an InterfaceUdpSocket on a kernel-chosen
 * port under ToAddressOrBroadcast, plus a listener thread that polls it and queues what arrives.
 * The mutex-guarded queue is drained through calls posted to the thread that created the server.
 * There Dispatch classifies each datagram, updates the stored block image and calls the callbacks.
 * Sends build the datagram, start the server if needed and go out through the binding named by
 * IpIndex to the current destination. Search rebuilds the bindings before broadcasting, so an
 * IpIndex names the same address only until the address list changes.
 */
#include "UdpSvr.h"

#include "Convert.h"
#include "Datagram.h"
#include "ExtBlocks.h"
#include "InterfaceUdpSocket.h"
#include "LocalAddr.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Poll timeout; stopping does not depend on it, because the eventfd wakes poll at once.
constexpr int ListenerWaitMs = 1000;
// Kernel receive queue per socket: a burst of a thousand search replies must
// fit even while the listener is momentarily descheduled.
constexpr int SocketReceiveQueue = 4 * 1024 * 1024;
// One turn of the drain dispatches at most this much before it yields to the
// event loop, so a flood never freezes the window.
constexpr int DrainSliceDatagrams = 512;
constexpr auto DrainSliceTime = std::chrono::milliseconds(4);
const QLatin1String FailureSeparator(": ");

// One socket tied to one local IPv4 address, with its listener thread.
struct Binding {
    QString address;
    InterfaceUdpSocket socket;
    std::thread listener;
    // Atomic because the listener thread writes it and the main thread reads it.
    std::atomic<bool> deaf{false}; // the listener ended on a receive failure
};

} // namespace

QString ReceiveFailureText(const QString& localAddr, const QString& reason) {
    return localAddr + FailureSeparator + reason;
}

TReceiveFailure ParseReceiveFailure(const QString& text) {
    const qsizetype at = text.indexOf(FailureSeparator);
    // Without the separator the whole text becomes the first part and the reason is empty.
    if (at < 0)
        return {text, QString()};
    return {text.left(at), text.mid(at + FailureSeparator.size())};
}

// The set of bindings and the hand-over of received datagrams to the main thread.
// Listeners only receive and queue; every dispatch runs on the thread that owns
// the endpoint, in the order the datagrams were taken off the sockets.
struct TUdpSvr::Server {
    explicit Server(TUdpSvr* owner) : owner(owner) { context = std::make_unique<QObject>(); }
    ~Server() { Stop(); }

    // A datagram, or the news that a binding's listener has failed.
    struct Handed {
        TIncomingDatagram datagram;
        // A non-empty failure marks a listener failure; the datagram then carries only local
        // address, port and IpIndex.
        QString failure;
    };

    TUdpSvr* owner;
    std::unique_ptr<QObject> context; // lives on the main thread; posted drains die with it
    // Compared with the address source on each rebuild to decide between a full restart and
    // reopening deaf bindings.
    QStringList addresses;            // the bindings' addresses, in IpIndex order
    std::vector<std::unique_ptr<Binding>> bindings;
    bool started = false;
    // One eventfd shared by all listeners. Nothing reads it, so after one write its counter stays
    // non-zero and every listener's poll sees it.
    int stopFd = -1;
    // Counts every successful socket open, reopenings included.
    int socketsOpened = 0;

    mutable std::mutex queueMutex;
    std::deque<Handed> queue;
    // Sum of the sizes of the queued datagrams, checked against MaxQueuedBytes.
    size_t queuedBytes = 0;
    bool drainPosted = false;
    // dropped is the lifetime total; droppedUnreported counts drops since Drain last reported
    // them.
    uint64_t dropped = 0;
    uint64_t droppedUnreported = 0;

    // Calling it again after success changes nothing. All sockets are opened before any listener
    // starts, so a failure only has to close sockets and the eventfd, never join threads. started
    // stays false and the next call retries.
    bool Start() {
        if (started)
            return true;
        stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stopFd < 0)
            return false;
        for (const QString& address : std::as_const(addresses)) {
            auto b = std::make_unique<Binding>();
            b->address = address;
            if (!Open(*b)) {
                CloseAll();
                return false;
            }
            bindings.push_back(std::move(b));
        }
        for (size_t i = 0; i < bindings.size(); ++i)
            StartListener(int(i));
        started = true;
        return true;
    }

    void StartListener(int ipIndex) {
        Binding* b = bindings[size_t(ipIndex)].get();
        // Cleared before the thread starts, so a reopened binding is not still reported as deaf.
        b->deaf = false;
        // The raw Binding pointer stays valid while the vector grows, because the vector holds
        // unique_ptrs.
        b->listener = std::thread([this, b, ipIndex] { Listen(*b, ipIndex); });
    }

    void Stop() {
        if (stopFd >= 0) {
            const uint64_t one = 1;
            // Wakes every listener; a failed write is ignored.
            [[maybe_unused]] ssize_t n = ::write(stopFd, &one, sizeof one);
        }
        for (auto& b : bindings) {
            // Threads are joined before CloseAll, so no socket closes while a listener still polls
            // it. The queue is not cleared, so datagrams already queued are still dispatched.
            if (b->listener.joinable())
                b->listener.join();
        }
        CloseAll();
        started = false;
    }

    void CloseAll() {
        // Each binding's socket closes in its destructor.
        bindings.clear(); // each socket closes with its binding
        if (stopFd >= 0)
            ::close(stopFd);
        stopFd = -1;
    }

    bool AnyDeaf() const {
        for (const auto& b : bindings) {
            if (b->deaf)
                return true;
        }
        return false;
    }

    // A new socket and listener for every binding whose listener failed; the others keep theirs.
    bool ReopenDeaf() {
        bool ok = true;
        for (size_t i = 0; i < bindings.size(); ++i) {
            Binding& b = *bindings[i];
            if (!b.deaf)
                continue;
            // A deaf listener has already returned from Fail, so this join only collects the
            // finished thread.
            if (b.listener.joinable())
                b.listener.join();
            // Reopening uses port 0 again, so the binding may get a different port; replies to the
            // old port no longer arrive.
            b.socket.Close();
            if (!Open(b)) {
                ok = false; // stays deaf, so the next search tries again
                continue;
            }
            StartListener(int(i));
        }
        return ok;
    }

    bool Open(Binding& b) {
        // Open returns a failure when it fails, so a value here means the socket did not open.
        if (b.socket.Open(b.address, 0, false, ArrivalRule::ToAddressOrBroadcast))
            return false;
        ++socketsOpened;
        // The forced size needs privileges; the plain one is capped by the system.
        const int fd = b.socket.Descriptor();
        const int queueSize = SocketReceiveQueue;
        // The forced size is tried first, then the plain one. The fallback's result is ignored, so
        // a smaller queue is accepted.
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &queueSize, sizeof queueSize) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &queueSize, sizeof queueSize);
        return true;
    }

    void Listen(Binding& b, int ipIndex) {
        for (;;) {
            pollfd fds[2] = {{b.socket.Descriptor(), POLLIN, 0}, {stopFd, POLLIN, 0}};
            const int r = ::poll(fds, 2, ListenerWaitMs);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return Fail(b, ipIndex, QString::fromLocal8Bit(std::strerror(errno)));
            }
            // Stop is checked before reading, so datagrams still queued in the socket are left
            // unread once stop is signalled.
            if (fds[1].revents)
                return;
            if (r == 0)
                continue;
            // Take everything that is queued before waiting again.
            bool any = false;
            for (;;) {
                SocketFailure failure;
                std::optional<UdpArrival> a = b.socket.Receive(&failure);
                // Only a real receive error sets the text; an empty queue leaves it empty.
                if (!failure.Text.isEmpty())
                    return Fail(b, ipIndex, failure.Text);
                if (!a)
                    break;
                any = true;
                HandOver(std::move(*a), b, ipIndex);
            }
            // A socket that keeps signalling trouble without a datagram or an error would spin here.
            if (!any && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)))
                return Fail(b, ipIndex, PendingErrorText(b.socket.Descriptor()));
        }
    }

    static QString PendingErrorText(int fd) {
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error != 0)
            return QString::fromLocal8Bit(std::strerror(error));
        // Used when the socket reports no pending error, so the failure text is never empty.
        return QStringLiteral("the socket stopped receiving");
    }

    void Fail(Binding& b, int ipIndex, const QString& reason) {
        b.deaf = true;
        Handed h;
        h.datagram.LocalAddr = b.address;
        h.datagram.LocalPort = b.socket.Port();
        h.datagram.IpIndex = ipIndex;
        // Drain tells a failure from a datagram by a non-empty failure text, so this text must
        // never be empty.
        h.failure = reason.isEmpty() ? QStringLiteral("unknown error") : reason;
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.push_back(std::move(h)); // never dropped: at most one per binding and build
        PostDrain();
    }

    void HandOver(UdpArrival&& a, const Binding& b, int ipIndex) {
        std::lock_guard<std::mutex> lock(queueMutex);
        const size_t size = size_t(a.Bytes.size());
        // Either limit drops the datagram. With queuedBytes at MaxQueuedBytes - 10, a 20-byte
        // datagram is dropped even if the count limit is far off. The drop is reported later by
        // Drain.
        if (queue.size() >= size_t(MaxQueuedDatagrams) || queuedBytes + size > size_t(MaxQueuedBytes)) {
            ++dropped;
            ++droppedUnreported;
            return;
        }
        Handed h;
        h.datagram.Bytes = std::move(a.Bytes);
        h.datagram.SenderAddr = std::move(a.SenderAddr);
        h.datagram.SenderPort = a.SenderPort;
        h.datagram.LocalAddr = b.address;
        h.datagram.LocalPort = b.socket.Port();
        h.datagram.IpIndex = ipIndex;
        queue.push_back(std::move(h));
        queuedBytes += size;
        PostDrain();
    }

    // Called with the queue locked.
    void PostDrain() {
        // At most one drain is pending. Drain clears the flag under the lock when it finds the
        // queue empty, so a datagram queued after that posts a new one.
        if (drainPosted)
            return;
        drainPosted = true;
        QMetaObject::invokeMethod(
            context.get(), [this] { Drain(); }, Qt::QueuedConnection);
    }

    // Takes one datagram at a time, so a handler that runs the event loop
    // meanwhile cannot reorder or lose the rest; after a slice it yields and
    // comes back through the event loop.
    void Drain() {
        // The context is destroyed with the Server. If a callback destroys the endpoint, alive
        // turns null and the loop stops before touching this again.
        QPointer<QObject> alive(context.get());
        const auto begin = std::chrono::steady_clock::now();
        for (int n = 0;; ++n) {
            Handed h;
            bool empty = false;
            uint64_t droppedNow = 0;
            {
                std::lock_guard<std::mutex> lock(queueMutex);
                if (queue.empty()) {
                    empty = true;
                    drainPosted = false;
                    // Drops are reported once, when the queue runs empty, and the counter restarts
                    // at 0.
                    droppedNow = std::exchange(droppedUnreported, 0);
                } else if (n >= DrainSliceDatagrams ||
                           std::chrono::steady_clock::now() - begin >= DrainSliceTime) {
                    // drainPosted stays true while the drain reschedules itself, so listeners do
                    // not post a second one.
                    QMetaObject::invokeMethod(
                        context.get(), [this] { Drain(); }, Qt::QueuedConnection);
                    return;
                } else {
                    h = std::move(queue.front());
                    queue.pop_front();
                    queuedBytes -= size_t(h.datagram.Bytes.size());
                }
            }
            if (empty) {
                if (droppedNow > 0)
                    owner->RaiseStatus(StatusDatagramsDropped, QString::number(droppedNow));
                return;
            }
            // A datagram is dispatched only after the lock is released, so listeners keep queueing
            // during slow handlers.
            if (h.failure.isEmpty())
                owner->Dispatch(h.datagram);
            else
                owner->RaiseStatus(StatusReceiveFailed, ReceiveFailureText(h.datagram.LocalAddr, h.failure));
            if (!alive)
                return;
        }
    }
};

// Addresses come from LocalIPv4Addresses unless SetAddressSource replaces it, and datagrams go to
// BroadcastAddress unless SetDestination changes it.
TUdpSvr::TUdpSvr() : server_(std::make_unique<Server>(this)), addressSource_(LocalIPv4Addresses) {
    destination_ = QString::fromLatin1(BroadcastAddress);
}

TUdpSvr::~TUdpSvr() = default;

void TUdpSvr::SetAddressSource(std::function<QStringList()> source) { addressSource_ = std::move(source); }

void TUdpSvr::SetDestination(const QString& address) { destination_ = address; }

int TUdpSvr::BindingCount() const { return int(server_->addresses.size()); }

// An out-of-range index gives empty text.
QString TUdpSvr::BindingAddress(int ipIndex) const { return server_->addresses.value(ipIndex); }

// bindings can be empty while addresses is set (after a failed Start), so the range check uses
// bindings.
uint16_t TUdpSvr::BindingPort(int ipIndex) const {
    if (ipIndex < 0 || ipIndex >= int(server_->bindings.size()))
        return 0;
    return server_->bindings[size_t(ipIndex)]->socket.Port();
}

int TUdpSvr::SocketsOpened() const { return server_->socketsOpened; }

int TUdpSvr::QueuedDatagrams() const {
    std::lock_guard<std::mutex> lock(server_->queueMutex);
    return int(server_->queue.size());
}

uint64_t TUdpSvr::DroppedDatagrams() const {
    std::lock_guard<std::mutex> lock(server_->queueMutex);
    return server_->dropped;
}

void TUdpSvr::RaiseStatus(int code, const QString& text) {
    if (OnStatus)
        OnStatus(code, text);
}

void TUdpSvr::RebuildBindings() {
    // An empty list leaves the current bindings, listeners and IpIndex numbers untouched.
    const QStringList now = addressSource_ ? addressSource_() : QStringList();
    if (now.isEmpty())
        return;
    // Same list: only deaf bindings get new sockets, and the others keep their ports.
    if (now == server_->addresses) {
        if (server_->AnyDeaf() && !server_->ReopenDeaf())
            RaiseStatus(StatusPortInUse, QStringLiteral("port is used"));
        return;
    }
    // Another list: every binding is stopped and rebuilt, so an IpIndex kept from before may now
    // name another address.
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
    // With no bindings nothing is sent, but StatusSearchSent is still raised.
    for (int i = 0; i < BindingCount(); ++i) {
        if (!PrepareSend())
            return; // the sockets cannot be started: no search, no status
        // The search always goes to PortZ2 and to destination_, which is not necessarily the
        // broadcast address.
        SendTo(i, PortZ2, request);
    }
    RaiseStatus(StatusSearchSent, QString());
}

void TUdpSvr::SendTo(int ipIndex, uint16_t port, const QByteArray& datagram) {
    // An out-of-range index is ignored without any status.
    if (ipIndex < 0 || ipIndex >= int(server_->bindings.size()))
        return;
    InterfaceUdpSocket& socket = server_->bindings[size_t(ipIndex)]->socket;
    // Said, not swallowed: a command that silently goes nowhere looks like a module that did not answer.
    if (const std::optional<SocketFailure> f = socket.SendTo(destination_, port, datagram)) {
        // Uses the same "address: reason" form as receive failures, so ParseReceiveFailure splits
        // both.
        RaiseStatus(StatusSendFailed, ReceiveFailureText(socket.LocalIP(), f->Text));
        return;
    }
    if (OnSend)
        OnSend(datagram, destination_, socket.LocalIP(), port, socket.Port());
}

void TUdpSvr::Send(uint16_t port, int ipIndex, const QString& mac, uint8_t command, const QString& user,
                   const QString& password, const uint8_t* payload, int n) {
    const std::optional<QByteArray> d = BuildPayload(mac, command, user, password, payload, n);
    // A bad MAC or a server that cannot start returns without sending and without a status.
    if (!d || !PrepareSend())
        return;
    SendTo(ipIndex, port, *d);
}

void TUdpSvr::SendCommand(int ipIndex, const QString& mac, uint8_t command, const QString& user,
                          const QString& password) {
    Send(PortZ2, ipIndex, mac, command, user, password, nullptr, 0);
}

void TUdpSvr::SendCommandZ3(int ipIndex, const QString& mac, uint8_t command, const QString& user,
                            const QString& password) {
    Send(PortZ3, ipIndex, mac, command, user, password, nullptr, 0);
}

void TUdpSvr::SendPayload(int ipIndex, const QString& mac, uint8_t command, const QString& user,
                          const QString& password, const uint8_t* payload, int n) {
    Send(PortZ2, ipIndex, mac, command, user, password, payload, n);
}

void TUdpSvr::SendPayloadZ3(int ipIndex, const QString& mac, uint8_t command, const QString& user,
                            const QString& password, const uint8_t* payload, int n) {
    Send(PortZ3, ipIndex, mac, command, user, password, payload, n);
}

void TUdpSvr::Dispatch(const TIncomingDatagram& d) {
    // Set before any callback, so handlers can read which sender and binding the datagram came
    // from.
    current_ = {d.SenderAddr, d.IpIndex};
    if (OnReceive)
        OnReceive(d.Bytes, d.SenderAddr, d.LocalAddr, d.SenderPort, d.LocalPort);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(d.Bytes.constData());
    // The model comes from the sender's port and decides how the blocks below are decoded.
    const int model = ModelFromPort(d.SenderPort);
    switch (RecognizeReply(d.Bytes)) {
    case ReplyKind::ChecksumError:
        // The module's checksum byte as two hex digits with no separator, e.g. bytes 'E' 3A give
        // "3A".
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
        // The datagram was recognised by its exact length, so it holds CloudBlockLen bytes and the
        // copy stays in bounds.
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
        // The two flag bytes are kept apart from the copied read image.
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
        // A 302-byte reply is stored as a URL block followed directly by a header block.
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
