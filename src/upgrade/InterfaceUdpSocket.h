// A UDP socket on one port of one network interface, sending from one of that
// interface's addresses. It is bound to the wildcard address because a socket
// bound to a unicast address never receives a datagram sent to 255.255.255.255,
// and the firmware loader broadcasts; it keeps to the interface by binding to
// the device where the system allows it and by checking where each datagram
// arrived in every case.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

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

class InterfaceUdpSocket {
public:
    InterfaceUdpSocket() = default;
    ~InterfaceUdpSocket() { Close(); }
    InterfaceUdpSocket(const InterfaceUdpSocket&) = delete;
    InterfaceUdpSocket& operator=(const InterfaceUdpSocket&) = delete;

    // Binds port (0 for any) on the interface of localIP. sharePort lets other
    // sockets that also share it bind the same port (for a port only sent from).
    [[nodiscard]] std::optional<SocketFailure> Open(const QString& localIP, uint16_t port,
                                                    bool sharePort = false);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    uint16_t Port() const { return port_; }
    const QString& LocalIP() const { return localIP_; }

    // From localIP; a broadcast leaves through the interface.
    [[nodiscard]] std::optional<SocketFailure> SendTo(const QString& address, uint16_t port,
                                                      const QByteArray& bytes);

    // The next queued datagram that arrived on the interface, or nothing when none is queued.
    std::optional<UdpArrival> Receive();

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    int ifIndex_ = 0;
    uint32_t localAddr_ = 0; // network byte order
    QString localIP_;
};
