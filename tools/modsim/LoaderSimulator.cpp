/*
 * Plays a firmware loader as a state machine over phase_: a wake datagram for its MAC moves it
 * from Asleep to Booting, a matching boot reply to Requesting, the first expected data block to
 * Receiving, and a block shorter than BlockLen to Complete. Each of the three sockets has a
 * QSocketNotifier whose handler reads at most 64 datagrams per activation. One repeating timer
 * resends the boot or read request until requestsLeft_ reaches zero and the loader goes back to
 * sleep. Every Acknowledge call can lose or delay its acknowledgement according to the
 * configuration.
 */
#include "LoaderSimulator.h"

#include <QSocketNotifier>

namespace {

// Bounds the work done per wake-up; the rest waits for the next.
constexpr int MaxReadsPerWake = 64;

// Upper-case hex of the identifier, so {0x0A, 0x1B, 0x2C, 0x3D} gives "0A1B2C3D".
QString IdText(const FirmwareId& id) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(id.data()), FirmwareIdLen).toHex().toUpper());
}

} // namespace

LoaderSimulator::LoaderSimulator(QObject* parent) : QObject(parent) {
    // Repeating: every timeout is one resend until Retry stops the timer or a phase change does.
    retryTimer_.setSingleShot(false);
    connect(&retryTimer_, &QTimer::timeout, this, &LoaderSimulator::Retry);
}

LoaderSimulator::~LoaderSimulator() {
    Stop();
}

// Stop first, so a second Start closes the old sockets and notifiers. The counters are reset but
// xid_ is not, so transaction numbers keep growing across starts. The first port that cannot be
// bound ends Start, and Stop closes the ports opened before it.
bool LoaderSimulator::Start(const LoaderConfig& cfg) {
    Stop();
    cfg_ = cfg;
    error_.clear();
    bootRequests_ = bootReplies_ = readRequests_ = repeatedBlocks_ = acksSent_ = acksDropped_ = 0;
    struct Binding {
        InterfaceUdpSocket* Socket;
        uint16_t Port;
        bool Share;
        void (LoaderSimulator::*OnReadable)();
    };
    // The PC's own wake socket may sit on the same port when both run in one namespace.
    const Binding bindings[] = {
        {&wakeSocket_, PortWake, true, &LoaderSimulator::OnWake},
        {&bootSocket_, PortBootClient, false, &LoaderSimulator::OnBootReply},
        {&dataSocket_, PortLoaderData, false, &LoaderSimulator::OnData},
    };
    for (const Binding& b : bindings) {
        if (const std::optional<SocketFailure> f = b.Socket->Open(cfg_.Ip, b.Port, b.Share)) {
            error_ = QStringLiteral("cannot bind port %1 on %2: %3").arg(b.Port).arg(cfg_.Ip, f->Text);
            Stop();
            return false;
        }
        // One notifier per socket, owned by this object and kept in notifiers_ so Stop can disable
        // and remove it.
        auto* n = new QSocketNotifier(b.Socket->Descriptor(), QSocketNotifier::Read, this);
        connect(n, &QSocketNotifier::activated, this, b.OnReadable);
        notifiers_.push_back(n);
    }
    // Boots straight away instead of waiting for a wake datagram.
    if (cfg_.BootWithoutWake)
        Wake();
    return true;
}

// Does not clear image_ or the counters, so Image() and the statistics can still be read after
// stopping.
void LoaderSimulator::Stop() {
    retryTimer_.stop();
    // A handler of the loader's own signals may stop it while a notifier is being handled.
    for (QSocketNotifier* n : notifiers_) {
        n->setEnabled(false);
        n->deleteLater();
    }
    notifiers_.clear();
    wakeSocket_.Close();
    bootSocket_.Close();
    dataSocket_.Close();
    phase_ = Phase::Asleep;
}

// Every datagram is read, but only one naming cfg_.Mac wakes the loader; this happens in any
// phase, so a wake in mid-transfer or after Complete starts over.
void LoaderSimulator::OnWake() {
    for (int i = 0; i < MaxReadsPerWake; ++i) {
        const std::optional<UdpArrival> d = wakeSocket_.Receive();
        if (!d)
            return;
        const std::optional<MacBytes> mac = WakeDatagramMac(d->Bytes);
        if (mac && *mac == cfg_.Mac)
            Wake();
    }
}

void LoaderSimulator::Wake() {
    // Every wake starts over, as a module that is reset into its loader does.
    phase_ = Phase::Booting;
    // A new transaction number for each boot attempt; it goes to both BuildBootRequest and
    // ParseBootReply.
    ++xid_;
    server_.clear();
    expected_ = 1;
    image_.clear();
    blockLengths_.clear();
    // The budget includes the first send: with MaxRequests 10, Wake sends once, the timer sends
    // nine more times, and the next timeout finds 0 and puts the loader to sleep.
    requestsLeft_ = cfg_.MaxRequests;
    emit Woken();
    emit Note(QStringLiteral("woken; boot request with identifier %1").arg(IdText(ReportedId())));
    SendBootRequest();
    retryTimer_.start(cfg_.RetryMs);
}

// A failed send still uses up one request from the budget but is not counted in bootRequests_.
void LoaderSimulator::SendBootRequest() {
    --requestsLeft_;
    const QByteArray request = BuildBootRequest(cfg_.Mac, xid_, ReportedId(), cfg_.RelayAddress);
    if (const std::optional<SocketFailure> f =
            bootSocket_.SendTo(QString::fromLatin1(BroadcastAddress), PortBootServer, request)) {
        emit Note(QStringLiteral("boot request not sent: %1").arg(f->Text));
        return;
    }
    ++bootRequests_;
}

void LoaderSimulator::SendReadRequest() {
    --requestsLeft_;
    // Sent from the data port, so the blocks come back to the port the loader listens on.
    if (const std::optional<SocketFailure> f =
            dataSocket_.SendTo(server_, PortReadRequest, BuildReadRequest())) {
        emit Note(QStringLiteral("read request not sent: %1").arg(f->Text));
        return;
    }
    ++readRequests_;
}

void LoaderSimulator::Retry() {
    // Receiving has already stopped the timer, so only Booting and Requesting resend; once the
    // first block has arrived, the loader relies on the server repeating blocks. Any other phase
    // just stops the timer.
    if ((phase_ != Phase::Booting && phase_ != Phase::Requesting) || requestsLeft_ <= 0) {
        if (phase_ == Phase::Booting || phase_ == Phase::Requesting) {
            emit Note(QStringLiteral("no answer; back to sleep"));
            phase_ = Phase::Asleep;
        }
        retryTimer_.stop();
        return;
    }
    if (phase_ == Phase::Booting)
        SendBootRequest();
    else
        SendReadRequest();
}

void LoaderSimulator::OnBootReply() {
    for (int i = 0; i < MaxReadsPerWake; ++i) {
        const std::optional<UdpArrival> d = bootSocket_.Receive();
        if (!d)
            return;
        // Read even outside Booting so the socket stays drained; late or extra replies are
        // discarded.
        if (phase_ != Phase::Booting)
            continue;
        // After the first accepted reply the phase is Requesting, so further replies in the same
        // burst are skipped.
        const std::optional<BootReplyFields> reply = ParseBootReply(d->Bytes, xid_, cfg_.Mac);
        if (!reply)
            continue;
        ++bootReplies_;
        server_ = reply->ServerAddr;
        phase_ = Phase::Requesting;
        // The read request gets a fresh budget of MaxRequests.
        requestsLeft_ = cfg_.MaxRequests;
        emit Note(QStringLiteral("boot reply from server %1; reading firmware.bin").arg(server_));
        SendReadRequest();
        retryTimer_.start(cfg_.RetryMs);
    }
}

void LoaderSimulator::OnData() {
    for (int i = 0; i < MaxReadsPerWake; ++i) {
        const std::optional<UdpArrival> d = dataSocket_.Receive();
        if (!d)
            return;
        // Complete still takes datagrams, so a repeated last block is acknowledged again.
        if (phase_ != Phase::Requesting && phase_ != Phase::Receiving && phase_ != Phase::Complete)
            continue;
        const std::optional<DataBlock> block = ParseDataBlock(d->Bytes);
        // Only the sender's address is checked against the boot reply's server; the
        // acknowledgement goes back to whatever port the block came from.
        if (!block || d->SenderAddr != server_)
            continue;
        // Block numbers are compared as uint16_t, so after block 65535 an expected_ of 65536
        // matches block 0.
        if (phase_ != Phase::Complete && block->Block == uint16_t(expected_)) {
            if (phase_ == Phase::Requesting) {
                phase_ = Phase::Receiving;
                retryTimer_.stop();
            }
            image_.append(block->Data);
            blockLengths_.push_back(int(block->Data.size()));
            ++expected_;
            Acknowledge(block->Block, d->SenderAddr, d->SenderPort);
            // A file whose size is an exact multiple of BlockLen ends with an empty block, since 0
            // is less than BlockLen.
            if (block->Data.size() < BlockLen) {
                phase_ = Phase::Complete;
                emit Note(QStringLiteral("image of %1 bytes in %2 blocks")
                              .arg(image_.size())
                              .arg(blockLengths_.size()));
                emit Completed();
            }
        } else if (expected_ > 1 && block->Block == uint16_t(expected_ - 1)) {
            // Its acknowledgement was lost or late: acknowledge it again.
            ++repeatedBlocks_;
            // Any other block number, further ahead or further back, is ignored and gets no
            // acknowledgement.
            Acknowledge(block->Block, d->SenderAddr, d->SenderPort);
        }
    }
}

// Each call uses up one lost acknowledgement: with DropAcks[3] = 2, the first two acknowledgements
// of block 3 are lost, including those for repeats, and the third is sent. The block is already
// stored when this runs.
void LoaderSimulator::Acknowledge(uint16_t block, const QString& to, uint16_t port) {
    const auto drop = cfg_.DropAcks.find(block);
    if (drop != cfg_.DropAcks.end() && drop->second > 0) {
        --drop->second;
        ++acksDropped_;
        emit Note(QStringLiteral("acknowledgement of block %1 dropped").arg(block));
        return;
    }
    // Captures the values, not references, so a delayed send still has them; IsOpen guards against
    // a Stop between scheduling and firing, and this as context drops the timer when the loader is
    // destroyed.
    auto send = [this, block, to, port] {
        if (!dataSocket_.IsOpen())
            return;
        if (const std::optional<SocketFailure> f = dataSocket_.SendTo(to, port, BuildAck(block))) {
            emit Note(QStringLiteral("acknowledgement of block %1 not sent: %2").arg(block).arg(f->Text));
            return;
        }
        ++acksSent_;
    };
    if (cfg_.AckDelayMs > 0)
        QTimer::singleShot(cfg_.AckDelayMs, this, send);
    else
        send();
}
