#include "Comm.h"

// The kernel's termios2 carries any line speed; it cannot share a unit with
// the C library's <termios.h>, so the device is driven by ioctl alone here.
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Devices that keep line error and modem counters are looked at this often while
// the line is idle: Linux cannot wait for those events beside the data.
constexpr int LineEventCheckMs = 200;

// Speeds the fixed termios table knows; any other rate goes as BOTHER.
struct SpeedCode {
    uint32_t Rate;
    tcflag_t Code;
};
constexpr SpeedCode StandardSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

void SetSpeed(termios2& t, uint32_t rate) {
    tcflag_t code = BOTHER;
    for (const SpeedCode& s : StandardSpeeds)
        if (s.Rate == rate)
            code = s.Code;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= code | (code << IBSHIFT);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
}

void SetModemLine(int fd, int line, bool on) {
    // Pseudo-terminals have no modem lines and refuse; that is harmless.
    int bits = line;
    (void)::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

void Flush(int fd, int queue) {
    (void)::ioctl(fd, TCFLSH, queue);
}

int PollTimeout(std::optional<Clock::time_point> wake) {
    if (!wake)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*wake - Clock::now()).count();
    // Rounded up, so a wake-up never comes before its time.
    return left <= 0 ? 0 : static_cast<int>(left) + 1;
}

void Earliest(std::optional<Clock::time_point>& wake, Clock::time_point t) {
    if (!wake || t < *wake)
        wake = t;
}

ECommsError Failure(const QString& message, int err = 0) {
    return {message, err ? QString::fromLocal8Bit(std::strerror(err)) : QString()};
}

} // namespace

bool TCommLine::operator==(const TCommLine& o) const {
    return BaudRate == o.BaudRate && ParityCheck == o.ParityCheck && Outx_CtsFlow == o.Outx_CtsFlow &&
           Outx_DsrFlow == o.Outx_DsrFlow && DtrControl == o.DtrControl &&
           DsrSensitivity == o.DsrSensitivity && TxContinueOnXoff == o.TxContinueOnXoff &&
           Outx_XonXoffFlow == o.Outx_XonXoffFlow && Inx_XonXoffFlow == o.Inx_XonXoffFlow &&
           ReplaceWhenParityError == o.ReplaceWhenParityError && IgnoreNullChar == o.IgnoreNullChar &&
           RtsControl == o.RtsControl && XonLimit == o.XonLimit && XoffLimit == o.XoffLimit &&
           ByteSize == o.ByteSize && Parity == o.Parity && StopBits == o.StopBits && XonChar == o.XonChar &&
           XoffChar == o.XoffChar && ReplacedChar == o.ReplacedChar;
}

bool TCommTimeouts::operator==(const TCommTimeouts& o) const {
    return ReadIntervalTimeout == o.ReadIntervalTimeout &&
           ReadTotalTimeoutMultiplier == o.ReadTotalTimeoutMultiplier &&
           ReadTotalTimeoutConstant == o.ReadTotalTimeoutConstant &&
           WriteTotalTimeoutMultiplier == o.WriteTotalTimeoutMultiplier &&
           WriteTotalTimeoutConstant == o.WriteTotalTimeoutConstant;
}

TComm::TComm() = default;

TComm::~TComm() {
    ClosePort();
}

bool TComm::SetLine(const TCommLine& line) {
    if (line == line_)
        return true;
    line_ = line;
    return fd_ < 0 || ApplyLine();
}

void TComm::SetTimeouts(const TCommTimeouts& timeouts) {
    timeouts_ = timeouts;
    std::lock_guard<std::mutex> lock(sharedMutex_);
    sharedTimeouts_ = timeouts;
}

bool TComm::ApplyLine() {
    termios2 t{};
    if (::ioctl(fd_, TCGETS2, &t) != 0)
        return false;
    const TCommLine& l = line_;

    // Binary mode: no character is interpreted, echoed or translated.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK |
                   IGNPAR | IUCLC | IMAXBEL);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CREAD | CLOCAL;
    // Reads never block in the driver; the read thread waits with poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    static constexpr tcflag_t Sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= Sizes[static_cast<int>(l.ByteSize)];
    switch (l.Parity) {
    case TParity::None:
        break;
    case TParity::Odd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case TParity::Even:
        t.c_cflag |= PARENB;
        break;
    case TParity::Mark:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case TParity::Space:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // Linux has no 1.5 stop bits; 2 is the nearest that keeps a receiver in step.
    if (l.StopBits != TStopBits::_1)
        t.c_cflag |= CSTOPB;
    // A byte with a parity error reads as NUL, which is the default ReplacedChar;
    // the driver cannot substitute another character, nor pass the byte unchanged.
    if (l.ParityCheck)
        t.c_iflag |= INPCK;
    // The kernel couples CTS output flow with RTS input handshake. DSR output flow,
    // DTR handshake, TxContinueOnXoff and the XON/XOFF limits have no Linux
    // counterpart: output is not held on DSR and the driver's own limits apply.
    if (l.Outx_CtsFlow || l.RtsControl == TRtsControl::RtsHandshake)
        t.c_cflag |= CRTSCTS;
    if (l.Outx_XonXoffFlow)
        t.c_iflag |= IXON;
    if (l.Inx_XonXoffFlow)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = static_cast<cc_t>(l.XonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(l.XoffChar);
    SetSpeed(t, l.BaudRate);
    if (::ioctl(fd_, TCSETS2, &t) != 0)
        return false;

    SetModemLine(fd_, TIOCM_DTR, l.DtrControl != TDtrControl::DtrDisable);
    if (l.RtsControl == TRtsControl::RtsTransmissionAvailable) {
        // RTS on only while sending: the driver's RS485 mode, where it has one.
        serial_rs485 rs{};
        if (::ioctl(fd_, TIOCGRS485, &rs) == 0) {
            if (!savedRs485_)
                savedRs485_ = QByteArray(reinterpret_cast<const char*>(&rs), sizeof rs);
            rs.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
            rs.flags &= ~SER_RS485_RTS_AFTER_SEND;
            if (::ioctl(fd_, TIOCSRS485, &rs) != 0)
                SetModemLine(fd_, TIOCM_RTS, true);
        } else {
            SetModemLine(fd_, TIOCM_RTS, true);
        }
    } else {
        if (savedRs485_) {
            (void)::ioctl(fd_, TIOCSRS485, savedRs485_->data());
            savedRs485_.reset();
        }
        if (l.RtsControl != TRtsControl::RtsHandshake)
            SetModemLine(fd_, TIOCM_RTS, l.RtsControl == TRtsControl::RtsEnable);
    }

    std::lock_guard<std::mutex> lock(sharedMutex_);
    sharedIgnoreNull_ = l.IgnoreNullChar;
    sharedDsrSensitive_ = l.DsrSensitivity;
    return true;
}

TCommResult TComm::OpenPort() {
    if (fd_ >= 0)
        return {Failure(CommErrAlreadyOpen)};
    ++openCount_;
    const QString path = CommName.contains(QLatin1Char('/')) ? CommName : QStringLiteral("/dev/") + CommName;
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {Failure(CommErrOpen, errno)};
    // Exclusive: another TComm (in any process) holds the lock while open.
    // Closing the descriptor releases only this lock, never another's.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return {Failure(CommErrOpen, err)};
    }
    struct stat st {};
    termios2 probe{};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || ::ioctl(fd, TCGETS2, &probe) != 0) {
        ::close(fd);
        return {Failure(CommErrNotComm)};
    }
    // The super-user's open passes another program's TIOCEXCL, so ask the
    // terminal whether it is held; such a hold is left exactly as it was.
    int heldElsewhere = 0;
    if (::ioctl(fd, TIOCGEXCL, &heldElsewhere) == 0 && heldElsewhere != 0) {
        ::close(fd);
        return {Failure(CommErrOpen, EBUSY)};
    }
    // Programs that do not lock get EBUSY from now on (the super-user excepted).
    exclusiveSet_ = ::ioctl(fd, TIOCEXCL) == 0;
    // The driver's queues are its own: Linux has no per-open queue sizes to ask for.
    fd_ = fd;
    Flush(fd_, TCIOFLUSH);
    sendDataEmpty_ = true;

    SetTimeouts(timeouts_);
    if (!ApplyLine()) {
        const int err = errno;
        ReleaseDevice();
        return {Failure(CommErrOpen, err)};
    }

    closing_ = false;
    closeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    queueFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (closeFd_ < 0 || queueFd_ < 0) {
        const int err = errno;
        ReleaseDevice();
        return {Failure(CommErrEvent, err)};
    }

    serial_icounter_struct ic{};
    countersKept_ = ::ioctl(fd_, TIOCGICOUNT, &ic) == 0;
    if (countersKept_)
        counters_ = {ic.buf_overrun, ic.overrun, ic.parity, ic.frame, ic.brk, ic.dcd, ic.rng};

    // Thread priorities stay at the default: raising them needs privileges on Linux.
    try {
        reader_ = std::thread([this] { ReadLoop(); });
    } catch (const std::system_error& e) {
        ReleaseDevice();
        return {Failure(CommErrReadThread, e.code().value())};
    }
    try {
        writerRunning_ = true;
        writer_ = std::thread([this] { WriteLoop(); });
    } catch (const std::system_error& e) {
        writerRunning_ = false;
        SignalClose();
        reader_.join();
        ReleaseDevice();
        return {Failure(CommErrWriteThread, e.code().value())};
    }
    return {};
}

void TComm::SignalClose() {
    closing_ = true;
    const uint64_t one = 1;
    // One write wakes both threads, and the signal stays set until the next open.
    while (::write(closeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void TComm::ClosePort() {
    if (fd_ < 0)
        return;
    SignalClose();
    Flush(fd_, TCIFLUSH);
    if (reader_.joinable())
        reader_.join();
    Flush(fd_, TCOFLUSH);
    sendDataEmpty_ = true;
    if (writer_.joinable())
        writer_.join();
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        queue_.clear();
    }
    ReleaseDevice();
}

void TComm::ReleaseDevice() {
    if (savedRs485_) {
        (void)::ioctl(fd_, TIOCSRS485, savedRs485_->data());
        savedRs485_.reset();
    }
    // The exclusive flag outlives this descriptor on a pseudo-terminal whose
    // other side stays open; clear it so the next open is not refused, but
    // only when this open set it.
    if (exclusiveSet_)
        (void)::ioctl(fd_, TIOCNXCL);
    exclusiveSet_ = false;
    ::close(fd_);
    fd_ = -1;
    for (int* efd : {&closeFd_, &queueFd_}) {
        if (*efd >= 0)
            ::close(*efd);
        *efd = -1;
    }
}

bool TComm::WritePortData(const uint8_t* data, uint16_t count) {
    if (fd_ < 0 || count == 0 || data == nullptr || !writerRunning_)
        return false;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        queue_.emplace_back(reinterpret_cast<const char*>(data), count);
    }
    sendDataEmpty_ = false;
    const uint64_t one = 1;
    return ::write(queueFd_, &one, sizeof one) == sizeof one;
}

bool TComm::Post(std::function<void()> fn) {
    return QMetaObject::invokeMethod(&target_, std::move(fn), Qt::QueuedConnection);
}

void TComm::PostHangup() {
    // A hang-up of an earlier open must not end the device opened since.
    const uint64_t open = openCount_;
    Post([this, open] {
        if (OnRequestHangup && open == openCount_)
            OnRequestHangup();
    });
}

void TComm::CheckLineEvents() {
    serial_icounter_struct ic{};
    if (!countersKept_ || ::ioctl(fd_, TIOCGICOUNT, &ic) != 0)
        return;
    uint32_t errors = 0;
    errors |= ic.buf_overrun != counters_.rxOver ? CommErrorRxOver : 0;
    errors |= ic.overrun != counters_.overrun ? CommErrorOverrun : 0;
    errors |= ic.parity != counters_.parity ? CommErrorParity : 0;
    errors |= ic.frame != counters_.frame ? CommErrorFrame : 0;
    errors |= ic.brk != counters_.brk ? CommErrorBreak : 0;
    uint32_t modem = 0;
    modem |= ic.dcd != counters_.dcd ? ModemEventCarrier : 0;
    modem |= ic.rng != counters_.rng ? ModemEventRing : 0;
    counters_ = {ic.buf_overrun, ic.overrun, ic.parity, ic.frame, ic.brk, ic.dcd, ic.rng};
    if (errors)
        Post([this, errors] {
            if (OnReceiveError)
                OnReceiveError(errors);
        });
    if (modem)
        Post([this, modem] {
            if (OnModemStateChange)
                OnModemStateChange(modem);
        });
}

void TComm::ReadLoop() {
    QByteArray buf(ReadChunkMax, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<uint8_t*>(buf.data());
    for (;;) {
        TCommTimeouts t;
        bool ignoreNull = false;
        bool dsrSensitive = false;
        {
            std::lock_guard<std::mutex> lock(sharedMutex_);
            t = sharedTimeouts_;
            ignoreNull = sharedIgnoreNull_;
            dsrSensitive = sharedDsrSensitive_;
        }
        const uint64_t totalMs =
            uint64_t(t.ReadTotalTimeoutMultiplier) * ReadChunkMax + t.ReadTotalTimeoutConstant;
        const Clock::time_point totalEnd = Clock::now() + std::chrono::milliseconds(totalMs);
        const auto interval = std::chrono::milliseconds(t.ReadIntervalTimeout);

        int n = 0;
        Clock::time_point lastByte;
        bool failed = false;
        for (bool done = false; !done && !failed;) {
            std::optional<Clock::time_point> wake;
            if (n > 0)
                Earliest(wake, lastByte + interval);
            if (totalMs > 0)
                Earliest(wake, totalEnd);
            if (countersKept_)
                Earliest(wake, Clock::now() + std::chrono::milliseconds(LineEventCheckMs));
            pollfd fds[2] = {{fd_, POLLIN, 0}, {closeFd_, POLLIN, 0}};
            const int r = ::poll(fds, 2, PollTimeout(wake));
            if (r < 0) {
                failed = errno != EINTR;
                continue;
            }
            if (fds[1].revents)
                return;
            if (r == 0) {
                const Clock::time_point now = Clock::now();
                if ((n > 0 && now >= lastByte + interval) || (totalMs > 0 && now >= totalEnd))
                    done = true;
                else
                    CheckLineEvents();
                continue;
            }
            if (fds[0].revents & POLLIN) {
                const ssize_t k = ::read(fd_, bytes + n, static_cast<size_t>(ReadChunkMax - n));
                if (k > 0) {
                    n += static_cast<int>(k);
                    lastByte = Clock::now();
                    done = n == ReadChunkMax || t.ReadIntervalTimeout == 0;
                } else {
                    // 0 after readiness is a hang-up on a terminal in non-canonical mode.
                    failed = k == 0 || (errno != EAGAIN && errno != EINTR);
                }
                continue;
            }
            failed = (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        }
        if (failed) {
            if (!closing_)
                PostHangup();
            break;
        }
        CheckLineEvents();

        QByteArray chunk(buf.constData(), n);
        if (ignoreNull)
            chunk.replace(QByteArray(1, '\0'), QByteArray());
        if (dsrSensitive) {
            int lines = 0;
            if (::ioctl(fd_, TIOCMGET, &lines) == 0 && !(lines & TIOCM_DSR))
                chunk.clear();
        }
        if (chunk.isEmpty())
            continue;
        const bool posted = Post([this, chunk] {
            if (OnReceiveData)
                OnReceiveData(chunk);
        });
        if (!posted) {
            PostHangup();
            break;
        }
    }
    Flush(fd_, TCIFLUSH);
}

void TComm::WriteLoop() {
    bool notified = false;
    bool wroteSinceNotice = false;
    for (;;) {
        if (closing_)
            break;
        std::optional<QByteArray> block;
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            if (!queue_.empty()) {
                block = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        if (block) {
            if (!WriteBlock(*block))
                break;
            wroteSinceNotice = true;
            std::lock_guard<std::mutex> lock(queueMutex_);
            if (queue_.empty())
                sendDataEmpty_ = true;
            continue;
        }

        sendDataEmpty_ = true;
        if (!notified || wroteSinceNotice) {
            const bool posted = Post([this] {
                if (OnSendDataEmpty)
                    OnSendDataEmpty();
            });
            if (!posted) {
                PostHangup();
                break;
            }
            notified = true;
            wroteSinceNotice = false;
        }
        // Clear the queue signal, then look again: a block queued in between
        // has set it anew, so the wait below cannot miss it.
        uint64_t count = 0;
        (void)!::read(queueFd_, &count, sizeof count);
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            if (!queue_.empty())
                continue;
        }
        pollfd fds[2] = {{closeFd_, POLLIN, 0}, {queueFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            PostHangup();
            break;
        }
        if (fds[0].revents)
            break;
    }
    writerRunning_ = false;
    sendDataEmpty_ = true;
}

bool TComm::WriteBlock(const QByteArray& block) {
    uint64_t totalMs = 0;
    {
        std::lock_guard<std::mutex> lock(sharedMutex_);
        totalMs = uint64_t(sharedTimeouts_.WriteTotalTimeoutMultiplier) * uint64_t(block.size()) +
                  sharedTimeouts_.WriteTotalTimeoutConstant;
    }
    std::optional<Clock::time_point> end;
    if (totalMs > 0)
        end = Clock::now() + std::chrono::milliseconds(totalMs);

    const auto* data = reinterpret_cast<const uint8_t*>(block.constData());
    const size_t size = static_cast<size_t>(block.size());
    size_t off = 0;
    while (off < size) {
        const ssize_t r = ::write(fd_, data + off, size - off);
        if (r > 0) {
            off += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN) {
            if (!closing_)
                PostHangup();
            return false;
        }
        if (end && Clock::now() >= *end) {
            PostHangup(); // the block went out short
            return false;
        }
        pollfd fds[2] = {{fd_, POLLOUT, 0}, {closeFd_, POLLIN, 0}};
        const int p = ::poll(fds, 2, PollTimeout(end));
        if (p < 0 && errno == EINTR)
            continue;
        if (fds[1].revents)
            return false;
        if (p < 0 || (!(fds[0].revents & POLLOUT) && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)))) {
            PostHangup();
            return false;
        }
    }
    return true;
}
