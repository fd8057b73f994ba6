// Plays a module's firmware loader in the caller's Qt event loop: woken by the
// wake datagram that names its MAC, it broadcasts a boot request, takes the
// boot reply, asks the server it names for "firmware.bin", and acknowledges the
// blocks while it stores the image. Switches drop or delay acknowledgements and
// make it report another firmware identifier.
#pragma once

#include "InterfaceUdpSocket.h"
#include "UpgradeProtocol.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <array>
#include <map>
#include <optional>
#include <vector>

struct LoaderConfig {
    MacBytes Mac{};
    QString Ip;                            // the loader's address; one of this namespace's own
    FirmwareId Id{};                       // the identifier of the firmware this hardware takes
    std::optional<FirmwareId> ReportId;    // carried by the boot request instead of Id
    std::array<uint8_t, 4> RelayAddress{}; // its third byte asks the PC to say when the identifier differs
    std::map<int, int> DropAcks;           // block number -> how many of its acknowledgements are lost
    int AckDelayMs = 0;
    bool BootWithoutWake = false; // starts broadcasting boot requests at once
    int RetryMs = 1000;           // the boot request and read request are repeated this often
    int MaxRequests = 10;         // how often each is sent before the loader goes back to sleep
};

class LoaderSimulator : public QObject {
    Q_OBJECT
public:
    enum class Phase { Asleep, Booting, Requesting, Receiving, Complete };

    explicit LoaderSimulator(QObject* parent = nullptr);
    ~LoaderSimulator() override;

    // Binds the wake, boot client and data ports on the interface of cfg.Ip;
    // false with ErrorText() on failure.
    bool Start(const LoaderConfig& cfg);
    void Stop();
    QString ErrorText() const { return error_; }
    const LoaderConfig& Config() const { return cfg_; }

    Phase CurrentPhase() const { return phase_; }
    // The identifier the boot request carries.
    FirmwareId ReportedId() const { return cfg_.ReportId.value_or(cfg_.Id); }
    // The image received so far, in block order, and each block's data length.
    const QByteArray& Image() const { return image_; }
    const std::vector<int>& BlockLengths() const { return blockLengths_; }
    // The server address of the accepted boot reply.
    const QString& ServerAddress() const { return server_; }
    int BootRequestsSent() const { return bootRequests_; }
    int BootRepliesTaken() const { return bootReplies_; }
    int ReadRequestsSent() const { return readRequests_; }
    int RepeatedBlocks() const { return repeatedBlocks_; }
    int AcksSent() const { return acksSent_; }
    int AcksDropped() const { return acksDropped_; }

signals:
    void Woken();
    void Completed();
    // One line for each step, for the command's log.
    void Note(const QString& line);

private:
    void OnWake();
    void OnBootReply();
    void OnData();
    void Wake();
    void SendBootRequest();
    void SendReadRequest();
    void Retry();
    void Acknowledge(uint16_t block, const QString& to, uint16_t port);

    LoaderConfig cfg_;
    InterfaceUdpSocket wakeSocket_;
    InterfaceUdpSocket bootSocket_;
    InterfaceUdpSocket dataSocket_;
    std::vector<QSocketNotifier*> notifiers_;
    QTimer retryTimer_;
    QString error_;

    Phase phase_ = Phase::Asleep;
    uint32_t xid_ = 0;
    int requestsLeft_ = 0;
    QString server_;
    int expected_ = 1; // the next block to store
    QByteArray image_;
    std::vector<int> blockLengths_;
    int bootRequests_ = 0;
    int bootReplies_ = 0;
    int readRequests_ = 0;
    int repeatedBlocks_ = 0;
    int acksSent_ = 0;
    int acksDropped_ = 0;
};
