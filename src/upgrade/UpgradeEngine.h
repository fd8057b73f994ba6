// The firmware upgrade of one module, without widgets: wakes the module's
// loader, answers its boot request, and serves the image after its read
// request in 512-byte blocks, one outstanding at a time, with a retry timer.
// Everything runs on the owner's thread from socket notifiers and the timer;
// what the user should see comes out as status and progress signals.
#pragma once

#include "InterfaceUdpSocket.h"
#include "UpgradeProtocol.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

struct UpgradeJob {
    QString TargetIP;  // dotted text
    QString TargetMAC; // MAC text, with or without spaces
    QString LocalIP;   // the PC's address on the target's segment
    QString FileName;  // the .bin file: identifier, then image
};

// Tests shorten the waits; the protocol's are the defaults.
struct UpgradeTimings {
    int LoaderWaitMs = ::LoaderWaitMs;
    int BlockWaitMs = ::BlockWaitMs;
};

enum class UpgradeStage {
    Idle,
    Searching, // wake sent, waiting for the loader
    Ready,     // boot request answered
    Progress,  // a block sent
    Success,
    Failed,
    TimeOut,
    NotMatch, // the loader takes another firmware
};

// What failed, for callers that act on the kind of failure.
enum class UpgradeFault { None, Input, File, Network };

struct UpgradeStatus {
    UpgradeStage Stage = UpgradeStage::Idle;
    int Percent = 0; // with Progress
    UpgradeFault Fault = UpgradeFault::None;
    QString Detail; // with Failed: what failed and why, in the current language
    QString Remedy; // with Failed, when the user can mend it: how
};

// The status line in the current language (the detail is not part of it).
QString UpgradeStatusText(const UpgradeStatus& status);
// After these the user may start again or leave.
bool UpgradeStatusSettles(UpgradeStage stage);

// The bindings of an upgrade, in the order they are made.
enum UpgradeBinding { BindingWake, BindingBoot, BindingRead, BindingData, BindingCount };

// Why the bindings could not be made.
struct UpgradeOpenFailure {
    bool NoInterface = false;  // no interface holds the local address
    int Binding = BindingWake; // otherwise: the binding that failed, and why
    SocketFailure Failure;
};

// Where the engine's datagrams leave and arrive: the four bindings on the PC's
// address (wake, boot, read request, data). The engine owns one; the product's
// are UDP sockets on ports 9, 67, 69 and 40300, tests and fuzzing give their own.
class UpgradeTransport {
public:
    virtual ~UpgradeTransport() = default;
    // Makes every binding on localIP, or none.
    virtual std::optional<UpgradeOpenFailure> Open(const QString& localIP) = 0;
    // Ends every binding; safe from within OnArrival.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual uint16_t Port(int binding) const = 0;
    virtual std::optional<SocketFailure> SendTo(int binding, const QString& address, uint16_t port,
                                                const QByteArray& bytes) = 0;
    // Filled by the engine: every datagram that arrives on a binding, on the engine's thread.
    std::function<void(int binding, const UdpArrival& datagram)> OnArrival;
};

// The local port of each binding.
extern const std::array<uint16_t, BindingCount> UpgradeBindingPorts;

// The product's transport: UDP sockets on the binding ports, read on the owner's thread.
std::unique_ptr<UpgradeTransport> MakeUdpUpgradeTransport();

class UpgradeEngine : public QObject {
    Q_OBJECT
public:
    using Binding = UpgradeBinding;
    static constexpr int BindingWake = ::BindingWake;
    static constexpr int BindingBoot = ::BindingBoot;
    static constexpr int BindingRead = ::BindingRead;
    static constexpr int BindingData = ::BindingData;
    static constexpr int BindingCount = ::BindingCount;

    // Counts its waits on timer (which the caller may own, like the dialog's
    // tmr_TmrOut), or on a timer of its own when none is given. Sends and
    // receives through UDP sockets unless SetTransport gives another transport.
    explicit UpgradeEngine(QTimer* timer = nullptr, QObject* parent = nullptr);
    ~UpgradeEngine() override;

    // Ends any running upgrade and uses transport from the next Program on.
    void SetTransport(std::unique_ptr<UpgradeTransport> transport);

    void SetTimings(const UpgradeTimings& timings) { timings_ = timings; }
    const UpgradeTimings& Timings() const { return timings_; }

    // Ends any running upgrade, opens the file and the four bindings and sends
    // the wake datagram. False when that failed: Failed has been reported and
    // nothing stays open.
    bool Program(const UpgradeJob& job);
    // Ends the upgrade silently and releases the bindings and the file (Exit).
    void Stop();

    // The handlers: a datagram that arrived on a binding, a block to send, the timer's expiry.
    void idpsrvr1UDPRead(int binding, const UdpArrival& datagram);
    void SendUpgradeData(int block);
    void tmr_TmrOutTimer();

    const UpgradeStatus& Status() const { return status_; }
    bool IsBound() const;
    uint16_t BindingPort(int binding) const;
    bool IsFileOpen() const { return file_.isOpen(); }
    bool IsTimerActive() const;
    int CurrentBlock() const { return currentBlock_; }
    int RetryCount() const { return retryCount_; }
    bool LastBlockSent() const { return lastBlockSent_; }
    // Over the current upgrade: blocks put on the wire (retransmissions included),
    // retransmissions, and the time from the read request to the final acknowledgement.
    int BlocksSent() const { return blocksSent_; }
    int Retransmissions() const { return retransmissions_; }
    qint64 TransferMs() const { return transferMs_; }
    // Blocks of the image being sent, the final short one included.
    int BlockTotal() const { return blockTotal_; }

signals:
    void StatusChanged(const UpgradeStatus& status);
    void ProgressChanged(int percent);

private:
    enum class Phase { Idle, WaitingForLoader, Transferring, Done };

    void Report(const UpgradeStatus& status);
    void Fail(UpgradeFault fault, const QString& detail, const QString& remedy = QString());
    void Finish(UpgradeStage stage);
    void Release();
    void OnBootRequest(const UdpArrival& d);
    void OnReadRequest(const UdpArrival& d);
    void OnAck(const UdpArrival& d);

    QPointer<QTimer> timer_;
    UpgradeTimings timings_;
    std::unique_ptr<UpgradeTransport> transport_;
    QFile file_;
    qint64 fileSize_ = 0;

    Phase phase_ = Phase::Idle;
    UpgradeStatus status_;
    QString targetIP_; // canonical dotted text, as a sender's address reads
    QString localIP_;
    FirmwareId firmwareId_{};
    int currentBlock_ = 0;
    int retryCount_ = -1;
    bool lastBlockSent_ = false;
    int blocksSent_ = 0;
    int retransmissions_ = 0;
    int blockTotal_ = 0;
    QElapsedTimer transferClock_;
    qint64 transferMs_ = 0;
};
