// TComm: one serial device, opened exclusively, with a read thread that cuts
// the received bytes into chunks and a write thread that sends queued blocks.
// The threads reach the owner only through notifications posted to the
// thread that created the component, in the order they were posted.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

enum class TDtrControl { DtrDisable, DtrEnable, DtrHandshake };
enum class TRtsControl { RtsDisable, RtsEnable, RtsHandshake, RtsTransmissionAvailable };
enum class TByteSize { _5, _6, _7, _8 };
enum class TParity { None, Odd, Even, Mark, Space };
enum class TStopBits { _1, _1_5, _2 };

// The fixed texts of the component's failures.
inline const QString CommErrAlreadyOpen = QStringLiteral("This serial port already opened");
inline const QString CommErrOpen = QStringLiteral("Error opening serial port");
inline const QString CommErrNotComm = QStringLiteral("File handle is not a comm handle ");
// Linux has no per-open driver queue sizes, so this one is never returned here.
inline const QString CommErrBuffer = QStringLiteral("Cannot setup comm buffer");
inline const QString CommErrEvent = QStringLiteral("Unable to create event");
inline const QString CommErrReadThread = QStringLiteral("Unable to create read thread");
inline const QString CommErrWriteThread = QStringLiteral("Unable to create write thread");

// A failure of OpenPort, handed back as a value: Message is one of the texts
// above, Detail the system's reason when there is one.
struct ECommsError {
    QString Message;
    QString Detail;
};

struct TCommResult {
    std::optional<ECommsError> Error;
    bool ok() const { return !Error; }
};

// Line settings, applied to the device as one set.
struct TCommLine {
    uint32_t BaudRate = 9600;
    bool ParityCheck = false;
    bool Outx_CtsFlow = true;
    bool Outx_DsrFlow = true;
    TDtrControl DtrControl = TDtrControl::DtrEnable;
    bool DsrSensitivity = false;
    bool TxContinueOnXoff = true;
    bool Outx_XonXoffFlow = false;
    bool Inx_XonXoffFlow = false;
    bool ReplaceWhenParityError = false;
    bool IgnoreNullChar = false;
    TRtsControl RtsControl = TRtsControl::RtsEnable;
    uint16_t XonLimit = 10;
    uint16_t XoffLimit = 10;
    TByteSize ByteSize = TByteSize::_8;
    TParity Parity = TParity::None;
    TStopBits StopBits = TStopBits::_1;
    char XonChar = 0x11;
    char XoffChar = 0x13;
    char ReplacedChar = 0;

    bool operator==(const TCommLine& o) const;
    bool operator!=(const TCommLine& o) const { return !(*this == o); }
};

// Time-outs in milliseconds, applied as one set. A read waits for its first
// byte, then ends after ReadIntervalTimeout of silence (0: with what one read
// returned) or 4096 bytes; a total time-out of 0 means none.
struct TCommTimeouts {
    uint32_t ReadIntervalTimeout = 10;
    uint32_t ReadTotalTimeoutMultiplier = 0;
    uint32_t ReadTotalTimeoutConstant = 0;
    uint32_t WriteTotalTimeoutMultiplier = 0;
    uint32_t WriteTotalTimeoutConstant = 0;

    bool operator==(const TCommTimeouts& o) const;
    bool operator!=(const TCommTimeouts& o) const { return !(*this == o); }
};

// Line error flags of OnReceiveError.
constexpr uint32_t CommErrorRxOver = 0x0001;
constexpr uint32_t CommErrorOverrun = 0x0002;
constexpr uint32_t CommErrorParity = 0x0004;
constexpr uint32_t CommErrorFrame = 0x0008;
constexpr uint32_t CommErrorBreak = 0x0010;
// Modem events of OnModemStateChange.
constexpr uint32_t ModemEventRing = 4;
constexpr uint32_t ModemEventCarrier = 8;

constexpr int ReadChunkMax = 4096;

class TComm {
public:
    TComm();
    // Closes the device first: the threads must not outlive the component.
    ~TComm();
    TComm(const TComm&) = delete;
    TComm& operator=(const TComm&) = delete;

    // A bare name ("ttyUSB0") opens under /dev; a path opens as it stands.
    QString CommName = QStringLiteral("COM2");

    const TCommLine& Line() const { return line_; }
    // Re-applies the whole set at once when open and changed; false when the
    // device refused it (the stored settings are the new ones all the same).
    bool SetLine(const TCommLine& line);
    const TCommTimeouts& Timeouts() const { return timeouts_; }
    void SetTimeouts(const TCommTimeouts& timeouts);

    TCommResult OpenPort();
    // Stops both threads and closes the device; nothing when closed.
    void ClosePort();
    bool IsOpen() const { return fd_ >= 0; }
    // The open descriptor; -1 while closed.
    int ComHandle() const { return fd_; }

    // Copies the block and queues it to the write thread. False when closed,
    // when count is 0, or when the write thread has ended.
    bool WritePortData(const uint8_t* data, uint16_t count);
    bool SendDataEmpty() const { return sendDataEmpty_.load(); }

    // Event slots, run on the owner's thread; an empty slot drops the notification.
    std::function<void(const QByteArray& chunk)> OnReceiveData;
    std::function<void(uint32_t errorFlags)> OnReceiveError;
    std::function<void(uint32_t modemEvent)> OnModemStateChange;
    std::function<void()> OnRequestHangup;
    std::function<void()> OnSendDataEmpty;

private:
    bool ApplyLine();
    void ReadLoop();
    void WriteLoop();
    bool WriteBlock(const QByteArray& block);
    void CheckLineEvents();
    bool Post(std::function<void()> fn);
    void PostHangup();
    void SignalClose();
    void ReleaseDevice();

    TCommLine line_;
    TCommTimeouts timeouts_;
    int fd_ = -1;
    bool exclusiveSet_ = false; // this open set TIOCEXCL, so its close clears it
    int closeFd_ = -1;          // eventfd: once written, wakes both threads for good
    int queueFd_ = -1;          // eventfd: a block was queued
    std::thread reader_;
    std::thread writer_;
    std::atomic<bool> closing_{false};
    std::atomic<uint64_t> openCount_{0}; // tells the notifications of one open from the next
    std::atomic<bool> writerRunning_{false};
    std::atomic<bool> sendDataEmpty_{true};

    // Settings the threads read while running.
    mutable std::mutex sharedMutex_;
    TCommTimeouts sharedTimeouts_;
    bool sharedIgnoreNull_ = false;
    bool sharedDsrSensitive_ = false;

    std::mutex queueMutex_;
    std::deque<QByteArray> queue_;

    // Line error and modem counters as last seen; only devices that keep them.
    bool countersKept_ = false;
    struct Counters {
        int rxOver = 0, overrun = 0, parity = 0, frame = 0, brk = 0, dcd = 0, rng = 0;
    } counters_;

    // The RS485 set-up the device had, restored at close when RTS toggling changed it.
    std::optional<QByteArray> savedRs485_;

    // Notifications are queued to this object, so they run on the owner's thread
    // and die with the component.
    QObject target_;
};
