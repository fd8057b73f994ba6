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

class QSocketNotifier;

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

class UpgradeEngine : public QObject {
    Q_OBJECT
public:
    // The bindings, in the order they are made.
    enum Binding { BindingWake, BindingBoot, BindingRead, BindingData, BindingCount };

    // Counts its waits on timer (which the caller may own, like the dialog's
    // tmr_TmrOut), or on a timer of its own when none is given.
    explicit UpgradeEngine(QTimer* timer = nullptr, QObject* parent = nullptr);
    ~UpgradeEngine() override;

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
    void ReadPending(int binding);
    void OnBootRequest(const UdpArrival& d);
    void OnReadRequest(const UdpArrival& d);
    void OnAck(const UdpArrival& d);

    QPointer<QTimer> timer_;
    UpgradeTimings timings_;
    std::array<InterfaceUdpSocket, BindingCount> sockets_;
    std::array<QSocketNotifier*, BindingCount> notifiers_{};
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
