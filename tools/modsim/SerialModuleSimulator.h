// Plays a Z1, Z2 or Z3 module with its CFG pin grounded, on the module side
// of a pseudo-terminal: the tool opens DevicePath() like any serial port.
// Frames are taken from the byte stream by head, command and length, so the
// simulator also copes with frames that arrive joined or cut; it answers from
// its stored settings on a thread of its own.
#pragma once

#include "ParamImage.h"
#include "Z1Block.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Misbehaviours for testing the tool's error paths.
struct SerialSimFaults {
    bool Split = false;       // every reply in two writes, SerialSplitPauseMs apart
    bool BadChecksum = false; // the Z1 read reply carries a wrong checksum
    // The adapter is pulled out halfway through the first reply: half of it goes
    // out, then the line is torn down (both sides of the pseudo-terminal closed).
    bool UnplugMidReply = false;
};

// Longer than the 50 ms of silence that ends a chunk at the tool.
constexpr int SerialSplitPauseMs = 150;

struct SerialSimFrame {
    QByteArray Bytes;
    int64_t AtMs = 0; // since Start, on a monotonic clock
};

class SerialModuleSimulator {
public:
    // ModelZ1, ModelZ2 or ModelZ3; anything else plays Z2.
    explicit SerialModuleSimulator(int model = ModelZ2);
    ~SerialModuleSimulator();
    SerialModuleSimulator(const SerialModuleSimulator&) = delete;
    SerialModuleSimulator& operator=(const SerialModuleSimulator&) = delete;

    // Makes the pseudo-terminal and starts answering; false with ErrorText().
    bool Start();
    void Stop();
    bool IsRunning() const { return worker_.joinable(); }
    QString DevicePath() const { return path_; }
    QString ErrorText() const { return error_; }
    int Model() const { return model_; }

    // Everything below may be called from any thread while running.
    void SetFaults(const SerialSimFaults& faults);
    // A Z1 or Z3 answers only its own read request 55 BC (false, the default),
    // or the Z2 request 55 BD too, with its 32-byte reply (true): modules differ.
    void SetAnswersZ2Request(bool on);
    bool AnswersZ2Request() const;
    // One line per frame received and reply sent; called on the simulator's thread.
    void SetNote(std::function<void(const QString&)> note);

    // Frames recognised so far, oldest first, answered or not.
    std::vector<SerialSimFrame> Frames() const;
    int FrameCount() const;
    // Sets completed (acknowledged) so far.
    int SetCount() const;

    // Stored settings.
    std::array<uint8_t, ReadImageLen> Z2Image() const;
    std::array<uint8_t, CloudBlockLen> Cloud() const;
    std::array<uint8_t, HeartRegBlockLen> HeartReg() const;
    std::array<uint8_t, Z1BlockLen> Z1Block() const;

    // The replies the stored settings give, as the module sends them.
    QByteArray Z2ReadReply() const;
    QByteArray ExtendedReply() const;
    QByteArray Z1ReadReply() const;

    // Puts bytes on the line in one write, as they stand.
    bool SendRaw(const QByteArray& bytes);

private:
    void Run();
    void Take(const QByteArray& bytes);
    void Answer(const QByteArray& frame);
    void Reply(const QByteArray& bytes);
    bool WriteAll(const QByteArray& bytes);
    bool PauseMs(int ms);
    void Note(const QString& line);
    int64_t NowMs() const;

    const int model_;
    int master_ = -1;
    int slave_ = -1; // kept open, so the line stays up while the tool has it closed
    int stopFd_ = -1;
    QString path_;
    QString error_;
    std::thread worker_;
    std::atomic<bool> stopping_{false};
    int64_t startNs_ = 0;

    mutable std::mutex mutex_; // everything below
    SerialSimFaults faults_;
    bool answersZ2Request_ = false;
    std::function<void(const QString&)> note_;
    std::vector<SerialSimFrame> frames_;
    int sets_ = 0;
    TParamImage z2_;
    std::array<uint8_t, Z1BlockLen> z1_{};
    // Z2 blocks of a set under way; stored by the closing frame.
    QByteArray pendingBase_;
    QByteArray pendingPort_;

    std::mutex writeMutex_; // one writer on the line at a time
    QByteArray partial_;    // bytes of a frame not yet whole (simulator thread only)
};
