// Plays a set of Z2 and Z3 modules on the LAN in the caller's Qt event loop:
// answers the search on the search port, and the read, write, restart and
// reset commands on each model's command port, from its stored blocks.
#pragma once

#include "SimModule.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

class QUdpSocket;

// Misbehaviours a whole process can be switched to, for testing the tool's error paths.
struct SimFaults {
    bool WrongLogin = false;  // every command answered with a login error
    bool BadChecksum = false; // every command answered with a checksum-error reply
    int DropPercent = 0;      // share of outgoing datagrams silently dropped
    uint32_t Seed = 1;        // makes the drops repeatable
    bool OtherSeries = false; // a read is answered like a module of another series
    bool Junk = false;        // every answer is followed by datagrams of lengths the tool does not use
    SimLostReplies Lost;      // extended replies every module leaves out of its answer to a read
    SimModuleFaults Module;   // applied to every module, beside each module's own
    int MuteAfter = 0;        // each module falls silent after this many commands, as if it hung (0: never)
};

// Where a module sends its replies. A module whose address is on another subnet
// than the PC often cannot reach the sender's address, so it answers by limited
// broadcast, at the port the request came from, out of the interface it arrived on.
enum class SimReplyMode { Unicast, Broadcast };

// The source address of the replies: the simulator host's own (every module
// then shares it, as modules behind one address do), or each module's own
// address where the host holds it, as real modules answer.
enum class SimReplySource { Host, Module };

class ModuleSimulator : public QObject {
    Q_OBJECT
public:
    explicit ModuleSimulator(QObject* parent = nullptr);
    ~ModuleSimulator() override;

    // Modules may be added before and while running. Fails with the reason.
    SimModuleResult AddModule(const SimModuleConfig& cfg);
    void SetFaults(const SimFaults& faults);
    void SetReplyMode(SimReplyMode mode) { replyMode_ = mode; }
    SimReplyMode ReplyMode() const { return replyMode_; }
    void SetReplySource(SimReplySource source) { replySource_ = source; }
    void SetVerbose(bool on) { verbose_ = on; }

    // Binds the search/Z2 socket and the Z3 socket; false with ErrorText() on failure.
    bool Start(const QHostAddress& bind = QHostAddress(QHostAddress::AnyIPv4), uint16_t portZ2 = PortZ2,
               uint16_t portZ3 = PortZ3);
    void Stop();
    bool IsRunning() const { return sockZ2_ != nullptr; }
    QString ErrorText() const { return error_; }
    uint16_t BoundPortZ2() const;
    uint16_t BoundPortZ3() const;

    int ModuleCount() const { return static_cast<int>(modules_.size()); }
    const SimModule& Module(int i) const { return modules_.at(static_cast<size_t>(i)); }
    SimModule& Module(int i) { return modules_.at(static_cast<size_t>(i)); }

    // Datagrams received on either socket, answered or not.
    uint64_t HandledCount() const { return handled_; }
    // Datagrams handed to a socket, and those the drop fault or a full buffer swallowed.
    uint64_t SentCount() const { return sent_; }
    uint64_t DroppedCount() const { return dropped_; }
    // Replies still waiting in the send queue.
    int PendingCount() const { return static_cast<int>(queue_.size()); }

signals:
    // One line per handled datagram, only when verbose.
    void Note(const QString& line);

private:
    enum class Port { Z2, Z3 };
    struct Outgoing {
        Port From;
        QByteArray Bytes;
        QHostAddress To;
        uint16_t ToPort;
        uint IfIndex;
        QHostAddress Source; // null: the host's
        int Tries;
    };
    struct Request {
        Port At;
        QHostAddress From;
        uint16_t FromPort;
        uint IfIndex; // the interface the request arrived on
        QHostAddress Source;
    };

    void ReadPending(Port port);
    void Handle(Port port, const QByteArray& bytes, const QHostAddress& from, uint16_t fromPort,
                uint ifIndex);
    void AnswerSearch(const Request& req);
    void AnswerCommand(SimModule& m, const Request& req, const QByteArray& bytes);
    QByteArray Answer(SimModule& m, const Request& req, const QByteArray& bytes);
    bool Store(SimModule& m, uint8_t command, const uint8_t* payload, int n);
    bool Knows(const SimModule& m, uint8_t command) const;
    // The module's running address when replies go out from it and the host holds it.
    QHostAddress SourceFor(const SimModule& m);
    bool Silent(const SimModule& m) const;
    void Reply(const Request& req, const QByteArray& bytes);
    void Drain();
    QUdpSocket* Socket(Port port) const { return port == Port::Z2 ? sockZ2_ : sockZ3_; }
    uint16_t PortNumber(Port port) const;

    std::vector<SimModule> modules_;
    SimFaults faults_;
    SimReplyMode replyMode_ = SimReplyMode::Unicast;
    SimReplySource replySource_ = SimReplySource::Host;
    QList<QHostAddress> localAddresses_;
    QElapsedTimer localAddressesAge_;
    std::mt19937 rng_{1};
    bool verbose_ = false;
    QUdpSocket* sockZ2_ = nullptr;
    QUdpSocket* sockZ3_ = nullptr;
    QString error_;
    std::deque<Outgoing> queue_;
    QTimer drainTimer_;
    uint64_t handled_ = 0;
    uint64_t sent_ = 0;
    uint64_t dropped_ = 0;
};
