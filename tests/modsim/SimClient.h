// A test peer for the simulator: a UDP socket on 127.0.0.1 that sends the
// tool's datagrams and keeps every reply with the port it came from.
#pragma once

#include "Codes.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QUdpSocket>

#include <vector>

struct SimReply {
    QByteArray Bytes;
    uint16_t FromPort = 0;
};

class SimClient {
public:
    SimClient();

    bool IsBound() const { return sock_.state() == QAbstractSocket::BoundState; }

    void SendTo(const QByteArray& bytes, uint16_t port, const QHostAddress& to = QHostAddress::LocalHost);
    void Search();
    void Command(const QString& mac, uint8_t command, uint16_t port, const QString& user = "admin",
                 const QString& password = "lumen");
    void Payload(const QString& mac, uint8_t command, uint16_t port, const QByteArray& payload,
                 const QString& user = "admin", const QString& password = "lumen");

    // Waits until n replies arrived in all (bounded by timeoutMs).
    bool WaitFor(size_t n, int timeoutMs = 3000);
    // Lets timeoutMs pass, so a test can show that nothing (more) arrives.
    void Settle(int timeoutMs = 300);

    std::vector<SimReply> Replies;
    // The replies so far, emptied.
    std::vector<SimReply> Take();

private:
    QUdpSocket sock_;
};
