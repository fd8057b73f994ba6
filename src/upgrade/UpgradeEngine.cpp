/*
 * Runs one firmware upgrade as a state machine driven by datagram arrivals and timer expiries.
 * Program resets the counters, checks the target's addresses and the file, opens the four bindings
 * through the transport and broadcasts the wake datagram. The UdpUpgradeTransport notifiers then
 * pass each arrival to idpsrvr1UDPRead, which routes it by binding to the boot, read-request or
 * acknowledgement handler while the phase is WaitingForLoader or Transferring. The read request
 * starts the block loop: SendUpgradeData sends one block and arms the timer, OnAck moves to the
 * next block, and tmr_TmrOutTimer resends or times out. Fail and Finish close every path by
 * setting Done and reporting a final status.
 */
#include "UpgradeEngine.h"

#include "AppLang.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>

namespace {

// Bounds the work of one wake-up; what is left waits for the next.
constexpr int MaxReadsPerWake = 64;
// Ports below this one need privileges on common systems, so an EACCES on them lets PortRemedy
// offer its remedy text.
constexpr uint16_t FirstPrivilegedPort = 1024;
constexpr int FullPercent = 100;

// Sets only stage and percent, so Fault stays None and Detail and Remedy stay empty; Fail fills
// those in afterwards.
UpgradeStatus StatusOf(UpgradeStage stage, int percent = 0) {
    UpgradeStatus s;
    s.Stage = stage;
    s.Percent = percent;
    return s;
}

// Looks up a language key; every key here is an ASCII literal, so QLatin1String is enough.
QString Text(const char* key) {
    return LangText(QLatin1String(key));
}

// Fills the port message with the port number first and the socket's own error text second.
QString PortFailureText(uint16_t port, const SocketFailure& failure) {
    return Text("lang_UpDetail_Port").arg(port).arg(failure.Text);
}

// Only a permission refusal on a port below 1024 gets a remedy; any other failure returns an empty
// remedy, which Fail passes on as none.
QString PortRemedy(uint16_t port, const SocketFailure& failure) {
    if (failure.Error == EACCES && port < FirstPrivilegedPort)
        return Text("lang_UpDetail_PortRight");
    return QString();
}

// UDP sockets on the binding ports, each read from the owner's event loop.
class UdpUpgradeTransport : public UpgradeTransport {
public:
    // Closing here disables the notifiers and schedules their deletion before the sockets go.
    ~UdpUpgradeTransport() override { Close(); }

    // Opens the bindings in enum order, and the first failure closes those already open and names
    // that binding, so a failed Open leaves nothing open. Each open socket gets a read notifier
    // parented to context_, and the notifier's lambda carries the binding index to ReadPending.
    std::optional<UpgradeOpenFailure> Open(const QString& localIP) override {
        Close();
        // Checked before any socket is opened, so a local address that no interface holds is
        // reported as NoInterface rather than as a failure of the wake port.
        if (!InterfaceOf(localIP))
            return UpgradeOpenFailure{true, BindingWake, {}};
        for (int b = 0; b < BindingCount; ++b) {
            InterfaceUdpSocket& socket = sockets_[size_t(b)];
            // The wake port is only sent from, so another listener there does no harm.
            if (const std::optional<SocketFailure> f =
                    socket.Open(localIP, UpgradeBindingPorts[size_t(b)], b == BindingWake)) {
                Close();
                return UpgradeOpenFailure{false, b, *f};
            }
            // The notifier is the connection's context, so its disconnect() or its deletion drops
            // the lambda and no read is dispatched for a closed binding.
            auto* notifier = new QSocketNotifier(socket.Descriptor(), QSocketNotifier::Read, &context_);
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, b] { ReadPending(b); });
            notifiers_[size_t(b)] = notifier;
        }
        return std::nullopt;
    }

    // Notifier slots that are already null are skipped, so a second Close only closes the sockets
    // again.
    void Close() override {
        for (size_t b = 0; b < notifiers_.size(); ++b) {
            // The notifier may be the one whose signal is being handled right now.
            if (QSocketNotifier* n = notifiers_[b]) {
                // Disabled and disconnected at once so no further activation reaches ReadPending;
                // deleteLater defers the actual delete until control returns to the event loop.
                n->setEnabled(false);
                n->disconnect();
                n->deleteLater();
                notifiers_[b] = nullptr;
            }
            sockets_[b].Close();
        }
    }

    // True when any one socket is open; after a failed Open none is.
    bool IsOpen() const override {
        return std::any_of(sockets_.begin(), sockets_.end(),
                           [](const InterfaceUdpSocket& s) { return s.IsOpen(); });
    }

    uint16_t Port(int binding) const override { return sockets_[size_t(binding)].Port(); }

    std::optional<SocketFailure> SendTo(int binding, const QString& address, uint16_t port,
                                        const QByteArray& bytes) override {
        return sockets_[size_t(binding)].SendTo(address, port, bytes);
    }

private:
    // Drains up to MaxReadsPerWake datagrams from one binding and hands each to OnArrival; an
    // empty Receive ends the loop early.
    void ReadPending(int binding) {
        InterfaceUdpSocket& socket = sockets_[size_t(binding)];
        for (int i = 0; i < MaxReadsPerWake; ++i) {
            const std::optional<UdpArrival> d = socket.Receive();
            if (!d)
                return;
            // OnArrival stays empty until the engine fills it, and any datagram read before that
            // is dropped.
            if (OnArrival)
                OnArrival(binding, *d);
        }
    }

    std::array<InterfaceUdpSocket, BindingCount> sockets_;
    QObject context_; // owns the notifiers, so those still waiting for deleteLater go with it
    std::array<QSocketNotifier*, BindingCount> notifiers_{};
};

} // namespace

// Indexed by UpgradeBinding, so entry b is the local port of binding b; Program uses it to name
// the port in a failure.
const std::array<uint16_t, BindingCount> UpgradeBindingPorts = {PortWake, PortBootServer, PortReadRequest,
                                                                PortData};

std::unique_ptr<UpgradeTransport> MakeUdpUpgradeTransport() {
    return std::make_unique<UdpUpgradeTransport>();
}

// Maps a stage to its status line, and only Progress adds a number: Percent 42 gives the progress
// hint followed by "42%". Detail and Remedy are never part of it.
QString UpgradeStatusText(const UpgradeStatus& status) {
    switch (status.Stage) {
    case UpgradeStage::Idle:
        return QString();
    case UpgradeStage::Searching:
        return Text("lang_Hint_UpSearching");
    case UpgradeStage::Ready:
        return Text("lang_Hint_UpReady");
    case UpgradeStage::Progress:
        return Text("lang_Hint_UpProgress") + QString::number(status.Percent) + QLatin1Char('%');
    case UpgradeStage::Success:
        return Text("lang_Hint_UpSuccess");
    case UpgradeStage::Failed:
        return Text("lang_Hint_Upfailed");
    case UpgradeStage::TimeOut:
        return Text("lang_Hint_UpTimeOut");
    case UpgradeStage::NotMatch:
        return Text("lang_Hint_BinNotMatch");
    }
    // Reached only for a Stage value outside the enumerators.
    return QString();
}

// True for Success, Failed, TimeOut and NotMatch; NotMatch counts even though the engine keeps
// waiting for its time-out.
bool UpgradeStatusSettles(UpgradeStage stage) {
    return stage == UpgradeStage::Success || stage == UpgradeStage::Failed ||
           stage == UpgradeStage::TimeOut || stage == UpgradeStage::NotMatch;
}

// A caller's timer is held through a QPointer, so Release and IsTimerActive see null once that
// timer is destroyed.
UpgradeEngine::UpgradeEngine(QTimer* timer, QObject* parent) : QObject(parent), timer_(timer) {
    if (!timer_)
        timer_ = new QTimer(this);
    // Repeating; each path that ends a wait stops it, and tmr_TmrOutTimer stops it when an expiry
    // comes outside an active phase.
    timer_->setSingleShot(false);
    // A coarse timer may fire 5 % early: the 10 s wait would end near 9.5 s.
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &UpgradeEngine::tmr_TmrOutTimer);
    // Runs while transport_ is still null, which Stop and Release skip.
    SetTransport(MakeUdpUpgradeTransport());
}

UpgradeEngine::~UpgradeEngine() {
    Release();
}

void UpgradeEngine::SetTransport(std::unique_ptr<UpgradeTransport> transport) {
    // Stop closes the old transport while its OnArrival still points here; only then is the new
    // one wired to idpsrvr1UDPRead.
    Stop();
    transport_ = std::move(transport);
    transport_->OnArrival = [this](int binding, const UdpArrival& d) { idpsrvr1UDPRead(binding, d); };
}

bool UpgradeEngine::IsBound() const {
    return transport_->IsOpen();
}

// Returns 0 for an out-of-range binding or while unbound, so callers need no range check of their
// own.
uint16_t UpgradeEngine::BindingPort(int binding) const {
    if (binding < 0 || binding >= BindingCount || !transport_->IsOpen())
        return 0;
    return transport_->Port(binding);
}

bool UpgradeEngine::IsTimerActive() const {
    return timer_ && timer_->isActive();
}

bool UpgradeEngine::Program(const UpgradeJob& job) {
    Release();
    phase_ = Phase::WaitingForLoader;
    lastBlockSent_ = false;
    currentBlock_ = 0;
    // -1 marks the loader wait, where an expiry times out at once instead of resending a block.
    retryCount_ = -1;
    blocksSent_ = 0;
    retransmissions_ = 0;
    blockTotal_ = 0;
    transferMs_ = 0;
    targetIP_ = CanonicalIPText(job.TargetIP);
    localIP_ = job.LocalIP;
    // Searching goes out before any check, so a Failed report below always follows it.
    Report(StatusOf(UpgradeStage::Searching));
    emit ProgressChanged(0);

    if (targetIP_.isEmpty()) {
        Fail(UpgradeFault::Input, Text("lang_UpDetail_BadIP").arg(job.TargetIP));
        return false;
    }
    const std::optional<MacBytes> mac = MacTextToBytes(job.TargetMAC);
    if (!mac) {
        Fail(UpgradeFault::Input, Text("lang_UpDetail_BadMAC").arg(job.TargetMAC));
        return false;
    }
    // Nothing earlier may stand in for the identifier of this file.
    firmwareId_ = FirmwareId{};
    file_.setFileName(job.FileName);
    if (!file_.open(QIODevice::ReadOnly)) {
        Fail(UpgradeFault::File, Text("lang_UpDetail_Open").arg(job.FileName, file_.errorString()));
        return false;
    }
    // Kept so SendUpgradeData can detect a file whose size changes during the transfer.
    fileSize_ = file_.size();
    if (file_.read(reinterpret_cast<char*>(firmwareId_.data()), FirmwareIdLen) != FirmwareIdLen) {
        Fail(UpgradeFault::File, Text("lang_UpDetail_TooShort").arg(job.FileName));
        return false;
    }
    // The identifier is not sent, so the blocks cover the rest: a 1028-byte file has a 1024-byte
    // image, which with 512-byte blocks makes 3 blocks, the last one empty.
    blockTotal_ = BlockCount(fileSize_ - FirmwareIdLen);

    if (const std::optional<UpgradeOpenFailure> f = transport_->Open(localIP_)) {
        if (f->NoInterface) {
            Fail(UpgradeFault::Network, Text("lang_UpDetail_NoInterface").arg(localIP_));
        } else {
            // The port of the binding that failed, used for both the message and the remedy check.
            const uint16_t port = UpgradeBindingPorts[size_t(f->Binding)];
            Fail(UpgradeFault::Network, PortFailureText(port, f->Failure), PortRemedy(port, f->Failure));
        }
        return false;
    }

    const QByteArray wake = BuildWakeDatagram(*mac);
    if (const std::optional<SocketFailure> f =
            transport_->SendTo(BindingWake, QString::fromLatin1(BroadcastAddress), PortWake, wake)) {
        Fail(UpgradeFault::Network, Text("lang_UpDetail_Wake").arg(f->Text));
        return false;
    }
    // This one wait runs until a read request stops it, and any expiry before that ends in
    // TimeOut.
    timer_->setInterval(timings_.LoaderWaitMs);
    timer_->start();
    return true;
}

void UpgradeEngine::Stop() {
    Release();
    phase_ = Phase::Idle;
}

// Stops the timer and closes the bindings and the file but leaves phase_ and the status alone;
// Stop, Fail and Finish set the phase after it.
void UpgradeEngine::Release() {
    if (timer_)
        timer_->stop();
    if (transport_)
        transport_->Close();
    file_.close();
}

void UpgradeEngine::Report(const UpgradeStatus& status) {
    status_ = status;
    emit StatusChanged(status_);
}

// Every failure ends here: resources are released, phase Done makes later datagrams and expiries
// be ignored, Failed is reported with its fault, and progress drops to 0.
void UpgradeEngine::Fail(UpgradeFault fault, const QString& detail, const QString& remedy) {
    Release();
    phase_ = Phase::Done;
    UpgradeStatus s = StatusOf(UpgradeStage::Failed);
    s.Fault = fault;
    s.Detail = detail;
    s.Remedy = remedy;
    Report(s);
    emit ProgressChanged(0);
}

void UpgradeEngine::Finish(UpgradeStage stage) {
    if (stage == UpgradeStage::Success) {
        // The bindings stay until Exit or the next Program; only the timer and the file end here.
        timer_->stop();
        file_.close();
        transferMs_ = transferClock_.elapsed();
    } else {
        Release();
    }
    // Done makes idpsrvr1UDPRead ignore any further datagram on bindings that are still open after
    // Success.
    phase_ = Phase::Done;
    Report(StatusOf(stage));
    emit ProgressChanged(0);
}

void UpgradeEngine::idpsrvr1UDPRead(int binding, const UdpArrival& datagram) {
    // Datagrams outside an active upgrade are dropped, including those that arrive after Success
    // while the bindings stay open.
    if (phase_ != Phase::WaitingForLoader && phase_ != Phase::Transferring)
        return;
    switch (binding) {
    case BindingBoot:
        OnBootRequest(datagram);
        break;
    case BindingRead:
        OnReadRequest(datagram);
        break;
    case BindingData:
        OnAck(datagram);
        break;
    default:
        break; // our own wake broadcast comes back here
    }
}

void UpgradeEngine::OnBootRequest(const UdpArrival& d) {
    // Answer when the request names this file's identifier, and Mismatch only when the loader
    // flags a mismatch; anything else is ignored.
    switch (JudgeBootRequest(d.Bytes, firmwareId_)) {
    case BootVerdict::Answer: {
        // The timer is left alone: the read request must still come within the wait started by Program.
        Report(StatusOf(UpgradeStage::Ready));
        // The reply echoes the request with the target and local addresses filled in, and it fails
        // only when one of them does not parse.
        const std::optional<QByteArray> reply = BuildBootReply(d.Bytes, targetIP_, localIP_);
        if (!reply) {
            Fail(UpgradeFault::Input, Text("lang_UpDetail_BootAddress").arg(localIP_));
            return;
        }
        if (const std::optional<SocketFailure> f = transport_->SendTo(
                BindingBoot, QString::fromLatin1(BroadcastAddress), PortBootClient, *reply))
            Fail(UpgradeFault::Network, Text("lang_UpDetail_Boot").arg(f->Text));
        break;
    }
    case BootVerdict::Mismatch:
        // The wait goes on, so the time-out follows once it runs out.
        Report(StatusOf(UpgradeStage::NotMatch));
        break;
    case BootVerdict::Ignore:
        break;
    }
}

void UpgradeEngine::OnReadRequest(const UdpArrival& d) {
    // Accepted in either active phase, so a repeated read request during the transfer restarts it
    // from block 1 with a fresh retry count and clock.
    if (d.SenderAddr != targetIP_ || !IsReadRequest(d.Bytes))
        return;
    timer_->stop();
    // Reset only here, so MaxRetransmissions bounds the expiries over the whole transfer rather
    // than per block.
    retryCount_ = 0;
    phase_ = Phase::Transferring;
    transferClock_.start();
    SendUpgradeData(1);
}

void UpgradeEngine::OnAck(const UdpArrival& d) {
    if (phase_ != Phase::Transferring || d.SenderAddr != targetIP_)
        return;
    // Only the block outstanding is acknowledged; a late or repeated acknowledgement of
    // an earlier one would otherwise skip a block or claim success early.
    const std::optional<uint16_t> acked = AckedBlock(d.Bytes);
    // Both sides are 16-bit, as BuildDataBlock writes uint16_t(block), so block 65537 is sent and
    // acknowledged as 1.
    if (!acked || *acked != uint16_t(currentBlock_))
        return;
    timer_->stop();
    // lastBlockSent_ is set once the short final block has gone out, so its acknowledgement ends
    // the upgrade.
    if (lastBlockSent_)
        Finish(UpgradeStage::Success);
    else
        SendUpgradeData(currentBlock_ + 1);
}

void UpgradeEngine::SendUpgradeData(int block) {
    // Recorded before the checks, so OnAck and tmr_TmrOutTimer work on this block number.
    currentBlock_ = block;
    // With the file closed there is nothing to send, and the call only records the block.
    if (!file_.isOpen())
        return;
    // Blocks of another file than the one checked at Program would reach the module's flash.
    if (file_.size() != fileSize_) {
        Fail(UpgradeFault::File, Text("lang_UpDetail_Changed").arg(file_.fileName()));
        return;
    }
    // Block n starts after the identifier, n-1 blocks in. With 512-byte blocks, block 3 of a
    // 1028-byte file starts at 1028, which is allowed and reads 0 bytes, while block 4 at 1540 is
    // refused.
    const qint64 offset = FirmwareIdLen + qint64(block - 1) * BlockLen;
    if (block < 1 || offset > fileSize_) {
        Fail(UpgradeFault::File, Text("lang_UpDetail_BlockBeyond").arg(block).arg(file_.fileName()));
        return;
    }
    // Only the final block is shorter than BlockLen, and that shortness marks the end.
    const qint64 len = std::min<qint64>(BlockLen, fileSize_ - offset);
    QByteArray data;
    if (file_.seek(offset))
        data = file_.read(len);
    if (data.size() != len) {
        Fail(UpgradeFault::File, Text("lang_UpDetail_Read").arg(file_.fileName(), file_.errorString()));
        return;
    }

    const bool isFinal = len < BlockLen;
    // The file stays open after the final block: it is sent again if its acknowledgement is lost.
    if (isFinal)
        lastBlockSent_ = true;
    // The final block reports 100, whatever BlockProgress would give.
    const int percent = isFinal ? FullPercent : BlockProgress(block, fileSize_);
    Report(StatusOf(UpgradeStage::Progress, percent));
    emit ProgressChanged(percent);

    if (const std::optional<SocketFailure> f =
            transport_->SendTo(BindingData, targetIP_, PortLoaderData, BuildDataBlock(block, data))) {
        Fail(UpgradeFault::Network, Text("lang_UpDetail_Block").arg(block).arg(f->Text));
        return;
    }
    // Counted only after a successful send, retransmissions included.
    ++blocksSent_;
    // Every send rearms the wait, so the timer measures from the latest block.
    timer_->setInterval(timings_.BlockWaitMs);
    timer_->start();
}

void UpgradeEngine::tmr_TmrOutTimer() {
    // An expiry outside an active upgrade, such as one from a shared timer, only stops the timer.
    if (phase_ != Phase::WaitingForLoader && phase_ != Phase::Transferring) {
        timer_->stop();
        return;
    }
    // A negative count means the loader never sent its read request, which ends in TimeOut; during
    // the transfer, reaching MaxRetransmissions ends it the same way.
    if (retryCount_ < 0 || retryCount_ >= MaxRetransmissions) {
        Finish(UpgradeStage::TimeOut);
        return;
    }
    // retransmissions_ is reset only by Program, while retryCount_ is also reset by a read
    // request.
    ++retryCount_;
    ++retransmissions_;
    SendUpgradeData(currentBlock_);
}
