/*
 * Emulates one module on the device side of a pseudo-terminal. Start opens the pair, makes the
 * line raw and starts a worker thread that runs Run, which polls the master and an eventfd that
 * signals stop. Bytes that are read go to Take, which resynchronises on the head byte and cuts
 * frames to the length their command byte implies. Answer then replies from the stored Z1 block or
 * Z2 image, or stores the blocks that set frames carry. mutex_ guards the blocks, faults, frame
 * log, counters and note hook shared with the caller's thread, and writeMutex_ keeps replies and
 * SendRaw from interleaving on the master.
 */
#include "SerialModuleSimulator.h"

#include "Convert.h"
#include "SerialFrames.h"
#include "SimModule.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace {

// A frame whose rest does not follow within this time is dropped.
constexpr int PartialFrameMs = 1000;
// One read takes at most this many bytes. Take keeps leftovers, so a frame spread over several
// reads still assembles.
constexpr int ReadBufferLen = 4096;

// Factory settings of the Z1 block.
constexpr const char* FactoryZ1DeIP = "192.168.0.201";
constexpr const char* FactoryZ1DePort = "8234";
constexpr const char* FactoryZ1ModuleIP = "192.168.0.7";
constexpr const char* FactoryZ1ModulePort = "20108";
constexpr const char* FactoryZ1Gateway = "192.168.0.1";
constexpr const char* FactoryZ1Mask = "255.255.255.0";
constexpr const char* FactoryZ1BaudRate = "115200";
constexpr const char* FactoryZ1Id = "1";
constexpr int FactoryZ1WorkMode = WorkModeTcpServer;

// The Z2 module behind the serial line.
constexpr MacBytes SerialSimMac = {0x02, 0x5A, 0x43, 0x53, 0x00, 0x01};
constexpr uint32_t SerialSimIp = 0xC0A80007; // 192.168.0.7
constexpr const char* SerialSimName = "modsim-serial";

// Markers in the reply bytes the tool does not examine.
constexpr uint8_t Z1ReplySpare = 0x5A; // byte 30: covered by the checksum, not decoded
// Appended after the image checksum in the Z2 read reply, so that reply is four bytes longer than
// request, image and checksum.
constexpr uint8_t Z2ReplyTail[] = {0xE1, 0xE2, 0xE3, 0xE4};

// Length of the frame a PC command starts; 0 for a byte that starts none.
int FrameLength(uint8_t command) {
    switch (command) {
    case SerialReadZ1Z3:
    case SerialReadZ2:
    case SerialReadExtended:
        return SerialRequestLen;
    case SerialSetZ1:
        return SerialZ1SetLen;
    case SerialSetBase:
        return SerialBaseSetLen;
    case SerialSetPort:
        return SerialPortSetLen;
    case SerialSetEnd:
        return SerialSetEndLen;
    // An unknown byte after a head makes Take discard that head and search again.
    default:
        return 0;
    }
}

// The block of a set frame when its checksum holds.
bool BlockChecks(const QByteArray& frame) {
    // Sums the bytes from SerialBlockOff up to, but not including, the last byte, and compares the
    // sum with that last byte. Frames reach here already cut to FrameLength, so the sum covers
    // FrameLength − SerialBlockOff − 1 bytes.
    const auto* b = reinterpret_cast<const uint8_t*>(frame.constData());
    const int n = static_cast<int>(frame.size()) - SerialBlockOff - 1;
    return Checksum8(b + SerialBlockOff, n) == b[frame.size() - 1];
}

TZ1Fields FactoryZ1() {
    TZ1Fields f;
    f.DeIP = QLatin1String(FactoryZ1DeIP);
    f.DePort = QLatin1String(FactoryZ1DePort);
    f.ModuleIP = QLatin1String(FactoryZ1ModuleIP);
    f.ModulePort = QLatin1String(FactoryZ1ModulePort);
    f.Gateway = QLatin1String(FactoryZ1Gateway);
    f.WorkModeIndex = FactoryZ1WorkMode;
    f.BaudRate = QLatin1String(FactoryZ1BaudRate);
    f.ID = QLatin1String(FactoryZ1Id);
    f.Flags = FuncBitLink;
    f.Mask = QLatin1String(FactoryZ1Mask);
    return f;
}

QString Hex(const QByteArray& bytes) {
    return BytesToHexDump(bytes).trimmed();
}

} // namespace

SerialModuleSimulator::SerialModuleSimulator(int model)
    : model_(model == ModelZ1 || model == ModelZ3 ? model : ModelZ2) {
    // The Z2 factory blocks come from MakeModule with a fixed MAC, address and name. If MakeModule
    // fails, z2_ keeps its default contents.
    SimModuleConfig cfg;
    cfg.Model = ModelZ2;
    cfg.Mac = SerialSimMac;
    cfg.Ip = SerialSimIp;
    cfg.Name = QLatin1String(SerialSimName);
    SimModuleResult m = MakeModule(cfg);
    if (m.Module)
        z2_ = m.Module->Factory;
    // z1_ is filled for every model, but it is only answered or changed when the model is Z1 or
    // Z3.
    EncodeZ1Block(FactoryZ1(), z1_.data());
}

SerialModuleSimulator::~SerialModuleSimulator() {
    Stop();
}

// Milliseconds since Start on the monotonic clock, so wall-clock changes cannot stretch or cut the
// partial-frame timeout.
int64_t SerialModuleSimulator::NowMs() const {
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    return (ns - startNs_) / 1000000;
}

bool SerialModuleSimulator::Start() {
    // A second Start while running does nothing and reports success.
    if (IsRunning())
        return true;
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
        error_ = QStringLiteral("cannot make a pseudo-terminal: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Raw, so nothing the tool sends is echoed or translated before it opens the port itself.
    termios t{};
    // If tcgetattr fails, the slave keeps its default line settings.
    if (::tcgetattr(slave_, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
    }
    // The slave's path is the device the tool opens; RunSerial prints it and may link to it.
    char name[PATH_MAX] = {};
    ::ptsname_r(master_, name, sizeof name);
    path_ = QString::fromLocal8Bit(name);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // Stop writes to this eventfd to wake Run, WriteAll and PauseMs from their polls.
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
        error_ = QStringLiteral("cannot make a stop signal");
        // Closes the pty descriptors already opened. No worker exists yet, so there is nothing to
        // join.
        Stop();
        return false;
    }
    startNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
    // Cleared so the loop runs again after an earlier Stop or after the unplug fault.
    stopping_ = false;
    worker_ = std::thread([this] { Run(); });
    return true;
}

void SerialModuleSimulator::Stop() {
    // Set before the eventfd is signalled, so WriteAll's loop sees the flag as soon as its poll
    // wakes.
    stopping_ = true;
    if (stopFd_ >= 0) {
        // Nothing ever reads the eventfd, so once written it stays readable and every later poll
        // on it returns at once.
        const uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
    }
    if (worker_.joinable())
        worker_.join();
    // Each descriptor is reset to −1, so a second Stop, such as the destructor's after an explicit
    // one, closes nothing twice.
    for (int* fd : {&master_, &slave_, &stopFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void SerialModuleSimulator::SetFaults(const SerialSimFaults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
}

void SerialModuleSimulator::SetAnswersZ2Request(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    answersZ2Request_ = on;
}

bool SerialModuleSimulator::AnswersZ2Request() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answersZ2Request_;
}

void SerialModuleSimulator::SetNote(std::function<void(const QString&)> note) {
    std::lock_guard<std::mutex> lock(mutex_);
    note_ = std::move(note);
}

// Copies the hook under the lock and calls it outside the lock. The callback can therefore call
// setters that take the non-recursive mutex_ without deadlocking.
void SerialModuleSimulator::Note(const QString& line) {
    std::function<void(const QString&)> note;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        note = note_;
    }
    if (note)
        note(line);
}

std::vector<SerialSimFrame> SerialModuleSimulator::Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

int SerialModuleSimulator::FrameCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(frames_.size());
}

int SerialModuleSimulator::SetCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sets_;
}

std::array<uint8_t, ReadImageLen> SerialModuleSimulator::Z2Image() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return z2_.Read;
}

std::array<uint8_t, CloudBlockLen> SerialModuleSimulator::Cloud() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return z2_.Cloud;
}

std::array<uint8_t, HeartRegBlockLen> SerialModuleSimulator::HeartReg() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return z2_.HeartReg;
}

std::array<uint8_t, Z1BlockLen> SerialModuleSimulator::Z1Block() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return z1_;
}

// The layout is the echoed read request, the whole image, an 8-bit sum of the image, then the
// tail. Its length is SerialRequestLen + ReadImageLen + 1 + 4.
QByteArray SerialModuleSimulator::Z2ReadReply() const {
    const std::array<uint8_t, ReadImageLen> image = Z2Image();
    QByteArray r = SerialRequest(SerialReadZ2);
    r.append(reinterpret_cast<const char*>(image.data()), ReadImageLen);
    r.append(char(Checksum8(image.data(), ReadImageLen)));
    r.append(reinterpret_cast<const char*>(Z2ReplyTail), sizeof Z2ReplyTail);
    return r;
}

QByteArray SerialModuleSimulator::ExtendedReply() const {
    const std::array<uint8_t, CloudBlockLen> cloud = Cloud();
    const std::array<uint8_t, HeartRegBlockLen> heartReg = HeartReg();
    // Takes the cloud block's bytes from SerialBlockOff up to SerialHeartRegOff, then the whole
    // heart-register block. This reply carries no checksum.
    QByteArray r = SerialRequest(SerialReadExtended);
    r.append(reinterpret_cast<const char*>(cloud.data()) + SerialBlockOff,
             SerialHeartRegOff - SerialBlockOff);
    r.append(reinterpret_cast<const char*>(heartReg.data()), HeartRegBlockLen);
    return r;
}

QByteArray SerialModuleSimulator::Z1ReadReply() const {
    const std::array<uint8_t, Z1BlockLen> block = Z1Block();
    QByteArray r = SerialRequest(SerialReadZ1Z3);
    r.append(reinterpret_cast<const char*>(block.data()), Z1BlockLen);
    r.append(char(Z1ReplySpare));
    const auto* b = reinterpret_cast<const uint8_t*>(r.constData());
    // The sum covers the reply from SerialBlockOff up to SerialZ1ReplyChecksumOff, which includes
    // the spare byte just appended.
    uint8_t sum = Checksum8(b + SerialBlockOff, SerialZ1ReplyChecksumOff - SerialBlockOff);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Adding one makes the sum wrong by one, and 255 wraps to 0.
        if (faults_.BadChecksum)
            ++sum;
    }
    r.append(char(sum));
    return r;
}

// Lets another thread inject bytes. writeMutex_ keeps them from landing inside a reply being
// written.
bool SerialModuleSimulator::SendRaw(const QByteArray& bytes) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    return WriteAll(bytes);
}

// True only when the full time passes with no stop signal. Both a stop and a poll error end the
// wait early and return false.
bool SerialModuleSimulator::PauseMs(int ms) {
    pollfd p{stopFd_, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
}

bool SerialModuleSimulator::WriteAll(const QByteArray& bytes) {
    const char* data = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    // The master is non-blocking, so a short or EAGAIN write waits for room or for stop. The
    // result is true only if every byte went out, and false on a write error or a stop.
    while (left > 0 && !stopping_) {
        const ssize_t n = ::write(master_, data, left);
        if (n > 0) {
            data += n;
            left -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd fds[2] = {{master_, POLLOUT, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
    }
    return left == 0;
}

void SerialModuleSimulator::Reply(const QByteArray& bytes) {
    bool split = false;
    bool unplug = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A one-byte reply such as the ack is never split.
        split = faults_.Split && bytes.size() > 1;
        unplug = faults_.UnplugMidReply;
    }
    // Writes the first half (5 of 11 bytes, say), then closes both ends of the terminal.
    if (unplug) {
        Note(
            QStringLiteral("modsim: unplugged after %1 of %2 bytes").arg(bytes.size() / 2).arg(bytes.size()));
        std::lock_guard<std::mutex> lock(writeMutex_);
        WriteAll(bytes.left(bytes.size() / 2));
        // Only this thread polls the master, so it may close it; the loop then ends.
        for (int* fd : {&master_, &slave_}) {
            ::close(*fd);
            *fd = -1;
        }
        // Run's loop ends at its next check, and later writes see stopping_ and write nothing.
        stopping_ = true;
        return;
    }
    Note(QStringLiteral("modsim: -> %1 bytes%2")
             .arg(bytes.size())
             .arg(split ? QStringLiteral(", split") : QString()));
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (!split) {
        WriteAll(bytes);
        return;
    }
    // An odd length sends the shorter half first, so 11 bytes go out as 5, a pause, then 6. The
    // second part is skipped if the first write fails or Stop interrupts the pause.
    const int half = static_cast<int>(bytes.size()) / 2;
    if (WriteAll(bytes.left(half)) && PauseMs(SerialSplitPauseMs))
        WriteAll(bytes.mid(half));
}

void SerialModuleSimulator::Run() {
    char buf[ReadBufferLen];
    int64_t lastByteMs = 0;
    while (!stopping_) {
        // A frame cut short is dropped once its rest is overdue.
        int timeout = -1;
        // The wait is counted from the last byte received. With the last byte at 2000 ms and now
        // 2300 ms, poll waits 700 ms; an overdue frame gives 0. With no partial frame the wait is
        // unbounded.
        if (!partial_.isEmpty())
            timeout = static_cast<int>(std::max<int64_t>(0, lastByteMs + PartialFrameMs - NowMs()));
        pollfd fds[2] = {{master_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        const int r = ::poll(fds, 2, timeout);
        if (r < 0 && errno == EINTR)
            continue;
        // Stops on the stop signal and on any poll error other than EINTR.
        if (r < 0 || fds[1].revents)
            break;
        // A timeout can only happen while a partial frame is held, so it is dropped here.
        if (r == 0) {
            Note(QStringLiteral("modsim: dropped an incomplete frame: %1").arg(Hex(partial_)));
            partial_.clear();
            continue;
        }
        // The master is non-blocking; EAGAIN or EINTR simply loops back to poll.
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            lastByteMs = NowMs();
            Take(QByteArray(buf, static_cast<int>(n)));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // The slave side is held open here, so this only happens when the line is torn down.
            PauseMs(PartialFrameMs);
        }
    }
}

void SerialModuleSimulator::Take(const QByteArray& bytes) {
    partial_.append(bytes);
    for (;;) {
        // Any bytes before the first head byte are discarded. With no head at all, the whole
        // buffer is cleared.
        const int head = static_cast<int>(partial_.indexOf(char(SerialHead)));
        if (head < 0) {
            partial_.clear();
            return;
        }
        partial_.remove(0, head);
        // The frame's length is only known once the command byte after the head has arrived.
        if (partial_.size() < 2)
            return;
        const int len = FrameLength(static_cast<uint8_t>(partial_[1]));
        if (len == 0) {
            // Drops only this head byte, so a head byte later in the buffer can still start a
            // frame.
            partial_.remove(0, 1);
            continue;
        }
        // Waits for the rest of the frame. Run drops it if nothing arrives for PartialFrameMs.
        if (partial_.size() < len)
            return;
        const QByteArray frame = partial_.left(len);
        partial_.remove(0, len);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Each frame is logged with its time before it is answered, including frames this
            // model ignores.
            frames_.push_back({frame, NowMs()});
        }
        Note(QStringLiteral("modsim: <- %1").arg(Hex(frame)));
        Answer(frame);
    }
}

// Runs on the worker thread and writes replies synchronously, so a split pause holds up reading
// the next frames.
void SerialModuleSimulator::Answer(const QByteArray& frame) {
    const uint8_t command = static_cast<uint8_t>(frame[1]);
    const bool z2 = model_ == ModelZ2;
    const QByteArray ack(1, char(SerialAck));
    switch (command) {
    // A Z2 answers with its image. A Z1 or Z3 answers this request with its own Z1 reply only when
    // set to answer both requests, and stays silent otherwise.
    case SerialReadZ2:
        if (z2)
            Reply(Z2ReadReply());
        else if (AnswersZ2Request())
            Reply(Z1ReadReply());
        break;
    // Only a Z2 answers the extended read.
    case SerialReadExtended:
        if (z2)
            Reply(ExtendedReply());
        break;
    case SerialReadZ1Z3:
        if (!z2)
            Reply(Z1ReadReply());
        break;
    case SerialSetZ1:
        // A Z2, or a frame whose checksum fails, gets no ack and changes nothing.
        if (z2 || !BlockChecks(frame))
            break;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            std::copy_n(frame.constData() + SerialBlockOff, Z1BlockLen, z1_.begin());
            ++sets_;
        }
        Reply(ack);
        break;
    case SerialSetBase:
    case SerialSetPort:
        // Base and port blocks wait for the end frame and get no ack of their own. A later block
        // of the same kind replaces an earlier one.
        if (z2 && BlockChecks(frame)) {
            std::lock_guard<std::mutex> lock(mutex_);
            (command == SerialSetBase ? pendingBase_ : pendingPort_) =
                frame.mid(SerialBlockOff, frame.size() - SerialBlockOff - 1);
        }
        break;
    case SerialSetEnd:
        // The end frame counts only with the mark at byte 2. Each pending block is copied only if
        // its size is exactly right, base at the image start and port right after it. Both are
        // then cleared, and the set is counted and acked even when neither block was pending.
        if (!z2 || static_cast<uint8_t>(frame[2]) != SerialSetEndMark)
            break;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pendingBase_.size() == BaseBlockLen)
                std::copy_n(pendingBase_.constData(), BaseBlockLen, z2_.Read.begin());
            if (pendingPort_.size() == PortBlockLen)
                std::copy_n(pendingPort_.constData(), PortBlockLen, z2_.Read.begin() + BaseBlockLen);
            pendingBase_.clear();
            pendingPort_.clear();
            ++sets_;
        }
        Reply(ack);
        break;
    default:
        break;
    }
}
