#include "SimClient.h"

#include "Datagram.h"
#include "NetnsLab.h"

#include <QNetworkDatagram>
#include <QVariant>

namespace {
// Room for a burst of a thousand replies while the test is not reading.
constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;
} // namespace

SimClient::SimClient() {
    // Port 0 lets the system pick a free port, and IsBound reports whether the bind worked.
    sock_.bind(QHostAddress::LocalHost, 0);
    sock_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, ReceiveBufferBytes);
    // One readyRead drains every pending datagram, so a burst that arrives together is stored in a
    // single pass.
    QObject::connect(&sock_, &QUdpSocket::readyRead, [this] {
        while (sock_.hasPendingDatagrams()) {
            const QNetworkDatagram d = sock_.receiveDatagram();
            if (!d.isValid())
                break;
            Replies.push_back({d.data(), static_cast<uint16_t>(d.senderPort())});
        }
    });
}

void SimClient::SendTo(const QByteArray& bytes, uint16_t port, const QHostAddress& to) {
    sock_.writeDatagram(bytes, to, port);
}

void SimClient::Search() {
    SendTo(BuildSearchRequest(), PortZ2, QHostAddress::Broadcast);
}

void SimClient::Command(const QString& mac, uint8_t command, uint16_t port, const QString& user,
                        const QString& password) {
    SendTo(BuildCommand(mac, command, user, password).value(), port);
}

void SimClient::Payload(const QString& mac, uint8_t command, uint16_t port, const QByteArray& payload,
                        const QString& user, const QString& password) {
    SendTo(BuildPayload(mac, command, user, password, reinterpret_cast<const uint8_t*>(payload.constData()),
                        static_cast<int>(payload.size()))
               .value(),
           port);
}

bool SimClient::WaitFor(size_t n, int timeoutMs) {
    return WaitUntil([&] { return Replies.size() >= n; }, timeoutMs);
}

void SimClient::Settle(int timeoutMs) {
    // The condition never holds, so this always waits the full timeoutMs.
    WaitUntil([] { return false; }, timeoutMs);
}

std::vector<SimReply> SimClient::Take() {
    std::vector<SimReply> r;
    // Swapping hands the collected replies to the caller and leaves Replies empty for the next
    // exchange.
    r.swap(Replies);
    return r;
}
