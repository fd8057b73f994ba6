// A UDP socket on one port of one network interface, sending from one of that
// interface's addresses. It is bound to the wildcard address because a socket
// bound to a unicast address never receives a datagram sent to 255.255.255.255,
// and both the firmware loader and modules on a foreign subnet broadcast; it
// keeps to its interface and address by checking where each datagram arrived
// and to which address it was sent.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

struct in_pktinfo;

struct UdpArrival {
    QByteArray Bytes;
    QString SenderAddr; // dotted text
    uint16_t SenderPort = 0;
};

// Why a socket operation failed: the system's error number (0 when the
// failure is not the system's) and a text naming it.
struct SocketFailure {
    int Error = 0;
    QString Text;
};

// The interface that holds a local IPv4 address.
struct LocalInterface {
    int Index = 0;
    QString Name;
};
std::optional<LocalInterface> InterfaceOf(const QString& localIP);

// Sends bytes to address:port (IPv4, network byte order) with the source
// address and outgoing interface the kernel takes from the packet information:
// a socket on the wildcard address cannot choose them otherwise. ifIndex 0
// leaves the interface to the routes. Returns the bytes sent, or -1 with errno set.
long SendWithPacketInfo(int fd, const QByteArray& bytes, uint32_t address, uint16_t port, uint32_t source,
                        int ifIndex, int flags = 0);

// Which arriving datagrams a socket takes.
enum class ArrivalRule {
    // Whatever arrives on the interface. The socket is also bound to the device where
    // the system allows it, so a fixed port stays free for others on other interfaces.
    OnInterface,
    // Datagrams sent to the local address, through whichever interface they come, and
    // datagrams sent to 255.255.255.255 that arrive on the interface. For a socket on a
    // port of its own: two addresses of one interface then each hear only their replies.
    ToAddressOrBroadcast,
};

class InterfaceUdpSocket {
public:
    InterfaceUdpSocket() = default;
    ~InterfaceUdpSocket() { Close(); }
    InterfaceUdpSocket(const InterfaceUdpSocket&) = delete;
    InterfaceUdpSocket& operator=(const InterfaceUdpSocket&) = delete;

    // Binds port (0 for any) on the interface of localIP. sharePort lets other
    // sockets that also share it bind the same port (for a port only sent from).
    [[nodiscard]] std::optional<SocketFailure> Open(const QString& localIP, uint16_t port,
                                                    bool sharePort = false,
                                                    ArrivalRule rule = ArrivalRule::OnInterface);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    uint16_t Port() const { return port_; }
    const QString& LocalIP() const { return localIP_; }

    // From localIP; a broadcast leaves through the interface.
    [[nodiscard]] std::optional<SocketFailure> SendTo(const QString& address, uint16_t port,
                                                      const QByteArray& bytes);

    // The next queued datagram the arrival rule takes, or nothing when none is queued.
    // A receive that fails for another reason than an interruption also returns nothing,
    // and says why in *failure when one is given. Safe while another thread sends.
    std::optional<UdpArrival> Receive(SocketFailure* failure = nullptr);

private:
    bool Takes(const in_pktinfo& info) const;

    int fd_ = -1;
    uint16_t port_ = 0;
    int ifIndex_ = 0;
    uint32_t localAddr_ = 0; // network byte order
    ArrivalRule rule_ = ArrivalRule::OnInterface;
    QString localIP_;
};
