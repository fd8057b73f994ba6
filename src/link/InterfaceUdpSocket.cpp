/*
 * Implements the interface-bound UDP socket with POSIX calls. Open finds the address's interface,
 * binds a nonblocking wildcard socket and records the interface index and local address. SendTo
 * passes the source address, and for a limited broadcast the interface, as packet information.
 * Receive reads each datagram's arrival information and skips those that Takes rejects. SendTo and
 * Receive do nothing useful until an Open succeeds, and Open calls Close first, so reopening never
 * keeps an old descriptor.
 */
#include "InterfaceUdpSocket.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Longer than any datagram of the protocols, so a truncated one is recognisable.
constexpr int ReceiveBufferLen = 8192;
// Datagrams the arrival rule does not take are skipped; this bounds one call's work.
constexpr int MaxSkippedPerReceive = 256;

// Error number plus its strerror text in the local 8-bit encoding.
SocketFailure SystemFailure(int error) {
    return SocketFailure{error, QString::fromLocal8Bit(std::strerror(error))};
}
SocketFailure OtherFailure(const QString& text) {
    return SocketFailure{0, text};
}

// inet_pton with AF_INET accepts only four dotted decimal fields, so host names and IPv6 texts
// fail here.
std::optional<in_addr> ParseAddress(const QString& text) {
    in_addr a{};
    if (inet_pton(AF_INET, text.toLatin1().constData(), &a) != 1)
        return std::nullopt;
    return a;
}

} // namespace

// An exact match on any interface wins before the loopback subnet search runs. In each pass the
// first interface in Qt's listing order is returned.
std::optional<LocalInterface> InterfaceOf(const QString& localIP) {
    const QHostAddress wanted(localIP);
    if (wanted.isNull())
        return std::nullopt;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        for (const QNetworkAddressEntry& e : i.addressEntries()) {
            // StrictConversion keeps an IPv4-mapped IPv6 entry from equalling the plain IPv4
            // address.
            if (e.ip().isEqual(wanted, QHostAddress::StrictConversion))
                return LocalInterface{i.index(), i.name()};
        }
    }
    // Every address of a loopback network is local, not only the one listed (127.0.0.2 on 127.0.0.1/8).
    for (const QNetworkInterface& i : interfaces) {
        if (!i.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : i.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol &&
                wanted.isInSubnet(e.ip(), e.prefixLength()))
                return LocalInterface{i.index(), i.name()};
        }
    }
    return std::nullopt;
}

std::optional<SocketFailure> InterfaceUdpSocket::Open(const QString& localIP, uint16_t port, bool sharePort,
                                                      ArrivalRule rule) {
    Close();
    const std::optional<in_addr> local = ParseAddress(localIP);
    if (!local)
        return OtherFailure(QStringLiteral("%1 is not an IPv4 address").arg(localIP));
    const std::optional<LocalInterface> iface = InterfaceOf(localIP);
    if (!iface)
        return OtherFailure(QStringLiteral("no interface has the address %1").arg(localIP));

    // Nonblocking, so Receive's loop ends on EAGAIN instead of waiting. CLOEXEC keeps started
    // programs from inheriting the descriptor.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return SystemFailure(errno);
    const int on = 1;
    // Every failure after the socket exists goes through here so the descriptor is closed. errno
    // is read as the argument before close can change it.
    auto fail = [fd](int error) {
        ::close(fd);
        return SystemFailure(error);
    };
    // SO_BROADCAST allows sending to 255.255.255.255. IP_PKTINFO attaches arrival interface and
    // destination address to every received datagram, and Receive skips any datagram that lacks
    // them.
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
        return fail(errno);
    if (sharePort && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return fail(errno);
    // Lets other programs use the port on other interfaces; where the system refuses
    // it, the arrival check alone keeps the socket to its interface. Not for the
    // address rule: a reply to the address may come through another interface.
    if (rule == ArrivalRule::OnInterface) {
        const QByteArray name = iface->Name.toLocal8Bit();
        ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, name.constData(), socklen_t(name.size()));
    }

    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return fail(errno);
    // Reads back the port the kernel chose when port is 0; Port() reports this value.
    socklen_t len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return fail(errno);

    // Members change only after every step has succeeded, so a failed Open leaves the socket
    // closed.
    fd_ = fd;
    port_ = ntohs(sa.sin_port);
    ifIndex_ = iface->Index;
    localAddr_ = local->s_addr;
    localIP_ = localIP;
    rule_ = rule;
    return std::nullopt;
}

void InterfaceUdpSocket::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    // Only the descriptor and port are reset; the interface, address and rule keep the last Open's
    // values until the next Open.
    fd_ = -1;
    port_ = 0;
}

long SendWithPacketInfo(int fd, const QByteArray& bytes, uint32_t address, uint16_t port, uint32_t source,
                        int ifIndex, int flags) {
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_port = htons(port);
    dest.sin_addr.s_addr = address;
    iovec iov{const_cast<char*>(bytes.constData()), size_t(bytes.size())};
    // Room, zeroed and aligned, for exactly one in_pktinfo control message.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = &dest;
    msg.msg_namelen = sizeof dest;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // ipi_spec_dst sets the source address; an ifIndex of 0 lets the routing table choose the
    // interface.
    info.ipi_ifindex = ifIndex;
    info.ipi_spec_dst.s_addr = source;
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    return long(::sendmsg(fd, &msg, flags));
}

std::optional<SocketFailure> InterfaceUdpSocket::SendTo(const QString& address, uint16_t port,
                                                        const QByteArray& bytes) {
    if (fd_ < 0)
        return OtherFailure(QStringLiteral("the socket is closed"));
    const std::optional<in_addr> to = ParseAddress(address);
    if (!to)
        return OtherFailure(QStringLiteral("%1 is not an IPv4 address").arg(address));
    // A limited broadcast has no route of its own; it goes out through this interface.
    const int ifIndex = to->s_addr == htonl(INADDR_BROADCAST) ? ifIndex_ : 0;
    const long n = SendWithPacketInfo(fd_, bytes, to->s_addr, port, localAddr_, ifIndex);
    if (n < 0)
        return SystemFailure(errno);
    // A partial send counts as a failure with error 0.
    if (n != bytes.size())
        return OtherFailure(QStringLiteral("sent %1 of %2 bytes").arg(n).arg(bytes.size()));
    return std::nullopt;
}

std::optional<UdpArrival> InterfaceUdpSocket::Receive(SocketFailure* failure) {
    char buffer[ReceiveBufferLen];
    // Only datagrams actually read count towards the limit, and EINTR retries without counting.
    // After 256 rejected datagrams the call returns nothing even if more are queued.
    for (int skipped = 0; fd_ >= 0 && skipped < MaxSkippedPerReceive;) {
        sockaddr_in from{};
        iovec iov{buffer, sizeof buffer};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN or EWOULDBLOCK means the queue is empty: not a failure, and *failure is left
            // untouched.
            if (errno != EAGAIN && errno != EWOULDBLOCK && failure)
                *failure = SystemFailure(errno);
            return std::nullopt;
        }
        ++skipped;
        std::optional<in_pktinfo> info;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                info.emplace();
                std::memcpy(&*info, CMSG_DATA(c), sizeof *info);
            }
        }
        // A datagram longer than the buffer is skipped rather than handed over cut short.
        if (!info || (msg.msg_flags & MSG_TRUNC) || !Takes(*info))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        return UdpArrival{QByteArray(buffer, int(n)), QString::fromLatin1(text), ntohs(from.sin_port)};
    }
    return std::nullopt;
}

bool InterfaceUdpSocket::Takes(const in_pktinfo& info) const {
    const bool onInterface = info.ipi_ifindex == ifIndex_;
    switch (rule_) {
    case ArrivalRule::OnInterface:
        return onInterface;
    case ArrivalRule::ToAddressOrBroadcast:
        return info.ipi_addr.s_addr == localAddr_ ||
               (onInterface && info.ipi_addr.s_addr == htonl(INADDR_BROADCAST));
    }
    // Reached only for a rule value outside the enum.
    return false;
}
