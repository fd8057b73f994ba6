// The serial configuration path without widgets: the port opened for one
// operation, the frames each button sends, and the dispatcher that turns
// every received chunk into page fills and log lines. The main window fills
// the slots; the command-line tool and the tests fill them with their own.
#pragma once

#include "Comm.h"
#include "ParamBlocks.h"
#include "Z1Block.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// Each operation dispatches replies for this long, then closes the port.
constexpr int SerialWindowMs = 2000;
// Between the frames of the Z2 set; no replies are handled meanwhile.
constexpr int SerialSetPauseMs = 500;
// The configuration line when the speed text is not a number.
constexpr uint32_t SerialDefaultBaud = 9600;

// The port and speed an operation opens, as the serial tab shows them.
struct TSerialPortChoice {
    QString Name;     // cbb_SelectCom
    QString BaudText; // cbbSoftBitRate
};

// The main window's log writers. Empty slots are skipped.
struct TSerialLogSlots {
    std::function<void(const QString& text)> LogOp; // green, operation log
    std::function<void(const QString& text, const QColor& color)> LogOpColor;
    std::function<void(const QString& text)> LogHex; // window-text colour, hex stream
    std::function<void(const QString& text, const QColor& color)> LogHexColor;
};

// What the serial path asks of the parameter pages. Empty slots are skipped;
// a set whose gather slot is empty sends nothing.
struct TSerialPageSlots {
    std::function<void(int state)> ShowPanel;
    // A decoded Z2 read reply, skip-MAC switch on; the filler writes the read line as on the LAN.
    std::function<void(const TBaseParam& base, const TarrComParam& ports, bool skipMacCheck, int model)>
        FillZ2Pages;
    std::function<void(const TarrCloudParam& cloud, bool skipMacCheck, int model)> FillCloud;
    // The 85-byte heartbeat and registration block.
    std::function<void(const uint8_t* block, bool skipMacCheck, int model)> FillHeartReg;
    // The 28-byte block of a checked Z1 reply, after panel state 1; the page
    // writes the read line (or "Error").
    std::function<void(const QByteArray& block)> FillZ1;
    // The Z1 set sends an empty device ID as 0; the page shows it so.
    std::function<void()> ZeroEmptyZ1Id;
    std::function<TZ1Fields()> GatherZ1;
    std::function<TBaseZ2Fields()> GatherBaseZ2;
    std::function<TPortZ2Fields()> GatherPortZ2;
    // The caption beside the field an encoder named (model ModelZ1 or ModelZ2);
    // the field name itself when empty.
    std::function<QString(int model, const QString& field)> FieldLabel;
    // The flag bytes of every Z2 read reply, for the LAN encoders that start from them.
    std::function<void(uint8_t baseFlags, uint8_t portFlags)> SaveLastFlags;
};

class TSerialSession {
public:
    TSerialSession();

    TComm& Comm() { return cm1; }

    TSerialLogSlots Log;
    TSerialPageSlots Pages;
    // The wait of each operation; DelayWithMessages unless replaced.
    std::function<void(int ms)> Wait;
    // The pause between the frames of the Z2 set, in which no reply is
    // handled; a plain sleep unless replaced.
    std::function<void(int ms)> Pause;

    // "Read Config" (btn_ComRead): open, ReadRequest, close.
    // The caller clears both logs before and keeps the button disabled meanwhile.
    void ReadConfig(const TSerialPortChoice& port, uint8_t readCode);
    // The read request and its reply window on the open port. When nothing
    // answers a request other than 55 BC, 55 BC follows once with a window of
    // its own: a Z1 or Z3 may answer only its own request.
    void ReadRequest(uint8_t readCode);
    // btn_ComSet (ModelZ1 or ModelZ3) and btn_Z2ComSet (ModelZ2): open, the set
    // frames, the window in which the acknowledgement arrives, close.
    void SetConfig(const TSerialPortChoice& port, int model);

    // Closes a port still open, applies the configuration line and opens.
    // False (the reason in LastOpenError) when no port is named or it cannot be opened.
    bool ConfigureAndOpenPort(const TSerialPortChoice& port);
    // ConfigureAndOpenPort and its status line.
    void OpenSelectedPort(const TSerialPortChoice& port);
    void CloseSerialPort();
    // Queues the frame and logs it; the failure line in red when it cannot.
    bool SendSerialFrame(const QByteArray& frame);
    // The set frames of one model: ModelZ2 the three Z2 frames 500 ms apart,
    // ModelZ1/ModelZ3 the Z1 frame, others nothing. A field that does not
    // convert sends nothing and gets a red line naming it.
    void SerialSetParams(int model);
    // Every received chunk: logged, then acted on by its exact length.
    void DispatchSerialReply(const QByteArray& chunk);

    bool ComOpened() const { return comOpened_; }
    const std::optional<ECommsError>& LastOpenError() const { return lastOpenError_; }
    // Read image (base and port block) of the last Z2 read reply received on
    // this line; zeros before the first. The Z2 set starts from it.
    const std::array<uint8_t, ReadImageLen>& SerialImage() const { return serialImage_; }
    bool HasSerialImage() const { return hasSerialImage_; }
    // "setup success" acknowledgements received so far.
    int SetupSuccessCount() const { return setupSuccess_; }
    // Read replies (137-byte Z2 or 32-byte Z1, checked or not) received so far.
    int ReadReplyCount() const { return readReplies_; }

private:
    void SendZ2Set();
    void SendZ1Set();
    void DecodeZ1SerialReply(const QByteArray& frame);
    void ReportFieldNotConverted(int model, const QString& field);
    // The device went away while open (an adapter unplugged): released, and said in red.
    void PortLost();
    void LogOp(const QString& text);
    void LogOpColor(const QString& text, const QColor& color);
    void LogFrame(bool sent, const QByteArray& bytes);

    TComm cm1;
    bool comOpened_ = false;
    std::optional<ECommsError> lastOpenError_;
    std::array<uint8_t, ReadImageLen> serialImage_{};
    bool hasSerialImage_ = false;
    int setupSuccess_ = 0;
    int readReplies_ = 0;
};

// The configuration speed for the text of the speed list; 9600 when it is not a positive number.
uint32_t SerialBaudFromText(const QString& text);

// The red line of a field that did not convert, naming it by its caption; the
// window's LAN writes report with the same line.
QString FieldNotConvertedText(const QString& label);
