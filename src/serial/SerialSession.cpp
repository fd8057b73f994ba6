/*
 * Runs the serial configuration exchange. Each operation opens the chosen port as 8N1 at the
 * chosen speed, sends request or set frames, waits out a reply window through Wait, and closes.
 * Chunks that cm1 receives come in through OnReceiveData to DispatchSerialReply. It tells replies
 * apart by length, counts them and passes decoded blocks to the page slots. A Z2 read reply also
 * stores the image that the next Z2 set starts from. comOpened_ is shared by open, send, PortLost
 * and close, and nothing is sent while it is false.
 */
#include "SerialSession.h"

#include "AppLang.h"
#include "Convert.h"
#include "Delay.h"
#include "HexLog.h"
#include "SerialFrames.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Panel state of the Z1 page.
constexpr int PanelZ1 = 1;

// The configuration port's line: no flow control, DTR and RTS on, and a chunk
// ends after 50 ms of silence, which is what frames a reply.
constexpr uint32_t ConfigReadIntervalMs = 50;

// Starts from TCommLine's defaults and turns off only output flow control and Xoff continuation;
// speed and framing are laid over this line in ConfigureAndOpenPort.
TCommLine ConfigurationLine() {
    TCommLine l;
    l.Outx_CtsFlow = false;
    l.Outx_DsrFlow = false;
    l.TxContinueOnXoff = false;
    return l;
}

QString Text(const char* key) {
    return LangText(QLatin1String(key));
}

} // namespace

// Any missing or non-positive value falls back: a parsed 0 or -5 gives SerialDefaultBaud (9600),
// while 115200 stays 115200.
uint32_t SerialBaudFromText(const QString& text) {
    const std::optional<int32_t> v = DecimalNumber(text);
    return v && *v > 0 ? static_cast<uint32_t>(*v) : SerialDefaultBaud;
}

QString FieldNotConvertedText(const QString& label) {
    return Text("lang_Hint_ValueInvalid").arg(label);
}

// cm1 is wired once for the session's life, and its callbacks capture this; Wait and Pause are
// only defaults, which callers may replace.
TSerialSession::TSerialSession() {
    cm1.CommName = QStringLiteral("COM1");
    cm1.SetLine(ConfigurationLine());
    TCommTimeouts t;
    t.ReadIntervalTimeout = ConfigReadIntervalMs;
    cm1.SetTimeouts(t);
    cm1.OnReceiveData = [this](const QByteArray& chunk) { DispatchSerialReply(chunk); };
    cm1.OnRequestHangup = [this] { PortLost(); };
    Wait = [](int ms) { DelayWithMessages(ms); };
    Pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

void TSerialSession::LogOp(const QString& text) {
    if (Log.LogOp)
        Log.LogOp(text);
}

void TSerialSession::LogOpColor(const QString& text, const QColor& color) {
    if (Log.LogOpColor)
        Log.LogOpColor(text, color);
}

// A line that carries a colour goes only to the colour writer, and any other line goes to the
// plain one; a missing writer drops just that line.
void TSerialSession::LogFrame(bool sent, const QByteArray& bytes) {
    for (const THexLine& line : SerialHexEntry(sent ? THexDirection::Sent : THexDirection::Received, bytes)) {
        if (line.color) {
            if (Log.LogHexColor)
                Log.LogHexColor(line.text, *line.color);
        } else if (Log.LogHex) {
            Log.LogHex(line.text);
        }
    }
}

// The close runs even when the open failed; the request then fails in SendSerialFrame, and
// ReadRequest skips the fallback because nothing was sent.
void TSerialSession::ReadConfig(const TSerialPortChoice& port, uint8_t readCode) {
    OpenSelectedPort(port);
    ReadRequest(readCode);
    CloseSerialPort();
}

void TSerialSession::ReadRequest(uint8_t readCode) {
    // DispatchSerialReply increments readReplies_ for each read reply, so an unchanged count after
    // the window means nothing answered.
    const int before = readReplies_;
    const bool sent = SendSerialFrame(SerialRequest(readCode));
    Wait(SerialWindowMs);
    // A request that never left cannot have been ignored, nor one on a line that went away.
    if (!sent || !comOpened_ || readReplies_ != before || readCode == SerialReadZ1Z3)
        return;
    // For example, a request with another code that gets no reply in 2000 ms leads to one 55 BC
    // request and a second 2000 ms window, 4000 ms in all.
    LogOp(Text("lang_ts_ComReadAsZ1"));
    SendSerialFrame(SerialRequest(SerialReadZ1Z3));
    Wait(SerialWindowMs);
}

void TSerialSession::SetConfig(const TSerialPortChoice& port, int model) {
    OpenSelectedPort(port);
    SerialSetParams(model);
    Wait(SerialWindowMs);
    CloseSerialPort();
}

// Closing first and clearing comOpened_ means a failed open never leaves the previous port usable;
// lastOpenError_ is overwritten on every call, including the empty-name case.
bool TSerialSession::ConfigureAndOpenPort(const TSerialPortChoice& port) {
    cm1.ClosePort();
    comOpened_ = false;
    if (port.Name.isEmpty()) {
        // No port chosen: nothing may go to a port left open from before.
        lastOpenError_ = ECommsError{CommErrOpen, QStringLiteral("no port selected")};
        return false;
    }
    cm1.CommName = port.Name;
    TCommLine line = cm1.Line();
    line.BaudRate = SerialBaudFromText(port.BaudText);
    line.ParityCheck = false;
    line.Parity = TParity::None;
    line.ByteSize = TByteSize::_8;
    line.StopBits = TStopBits::_1;
    cm1.SetLine(line);
    const TCommResult r = cm1.OpenPort();
    lastOpenError_ = r.Error;
    comOpened_ = r.ok();
    return comOpened_;
}

void TSerialSession::OpenSelectedPort(const TSerialPortChoice& port) {
    if (ConfigureAndOpenPort(port))
        LogOp(Text("lang_ComIsOpen"));
    else
        LogOpColor(Text("lang_ComIsNo"), LogRed);
}

// Reached from cm1's hang-up callback; the guard stops a repeat report, and also a report after a
// deliberate close.
void TSerialSession::PortLost() {
    if (!comOpened_)
        return;
    // Released at once, so nothing is queued to a device that is gone and nothing waits on it.
    cm1.ClosePort();
    comOpened_ = false;
    LogOpColor(Text("lang_Ts_ComLost"), LogRed);
}

void TSerialSession::CloseSerialPort() {
    cm1.ClosePort();
    comOpened_ = false;
    LogOp(Text("lang_ComIsClose"));
}

// The && chain stops early, so a closed port or a frame over 65535 bytes, which does not fit the
// 16-bit length, never reaches WritePortData. A frame is hex-logged only once it has been queued.
bool TSerialSession::SendSerialFrame(const QByteArray& frame) {
    const bool queued = comOpened_ && frame.size() <= UINT16_MAX &&
                        cm1.WritePortData(reinterpret_cast<const uint8_t*>(frame.constData()),
                                          static_cast<uint16_t>(frame.size()));
    if (!queued) {
        LogOpColor(Text("lang_Ts_ComSendFailure"), LogRed);
        return false;
    }
    LogFrame(true, frame);
    LogOp(Text("lang_ts_Send") + Text("lang_ts_OK"));
    return true;
}

void TSerialSession::ReportFieldNotConverted(int model, const QString& field) {
    const QString label = Pages.FieldLabel ? Pages.FieldLabel(model, field) : field;
    LogOpColor(FieldNotConvertedText(label), LogRed);
}

// Any other model sends nothing and logs nothing.
void TSerialSession::SerialSetParams(int model) {
    if (model == ModelZ2)
        SendZ2Set();
    else if (model == ModelZ1 || model == ModelZ3)
        SendZ1Set();
}

// ZeroEmptyZ1Id runs before gathering, so the page and the sent ID agree when the ID is empty. The
// block is zero-filled, so any byte the encoder does not write goes out as 0.
void TSerialSession::SendZ1Set() {
    if (!Pages.GatherZ1)
        return;
    if (Pages.ZeroEmptyZ1Id)
        Pages.ZeroEmptyZ1Id();
    TZ1Fields fields = Pages.GatherZ1();
    if (fields.ID.isEmpty())
        fields.ID = QStringLiteral("0");
    std::array<uint8_t, Z1BlockLen> block{};
    const EncodeResult r = EncodeZ1Block(fields, block.data());
    if (!r.ok()) {
        ReportFieldNotConverted(ModelZ1, r.FailedField);
        return;
    }
    SendSerialFrame(Z1SetFrame(block.data()));
}

// Before any Z2 read reply on this session the copied image is all zeros, flag bytes included.
void TSerialSession::SendZ2Set() {
    if (!Pages.GatherBaseZ2 || !Pages.GatherPortZ2)
        return;
    // Bytes the encoders leave alone go back as this line's last read reply
    // reported them, never as whatever a scratch buffer held.
    std::array<uint8_t, ReadImageLen> image = serialImage_;
    uint8_t* base = image.data();
    uint8_t* port = image.data() + BaseBlockLen;
    const uint8_t baseFlags = base[BaseFlagsOff];
    const uint8_t portFlags = port[PortFlagsOff];
    // Both blocks convert before the first frame leaves: nothing is half-sent.
    EncodeResult r = EncodeBaseZ2(Pages.GatherBaseZ2(), baseFlags, base);
    if (r.ok())
        r = EncodePortZ2(Pages.GatherPortZ2(), portFlags, port);
    if (!r.ok()) {
        ReportFieldNotConverted(ModelZ2, r.FailedField);
        return;
    }
    // The return values are not checked: each failed send logs its own red line, and the following
    // frames are still attempted.
    SendSerialFrame(BaseSetFrame(base));
    if (Pause)
        Pause(SerialSetPauseMs);
    SendSerialFrame(PortSetFrame(port));
    if (Pause)
        Pause(SerialSetPauseMs);
    SendSerialFrame(SetEndFrame());
}

// Only size is tested, and only the acknowledgement checks a byte value; a chunk that splits or
// merges replies matches no case and is just hex-logged.
void TSerialSession::DispatchSerialReply(const QByteArray& chunk) {
    LogFrame(false, chunk);
    const auto* b = reinterpret_cast<const uint8_t*>(chunk.constData());
    switch (chunk.size()) {
    case SerialAckLen:
        if (b[0] == SerialAck) {
            ++setupSuccess_;
            LogOp(Text("lang_Ts_ComSetOk"));
        }
        break;
    case SerialZ1ReplyLen:
        // By its length, whichever request it answers.
        ++readReplies_;
        DecodeZ1SerialReply(chunk);
        break;
    case SerialZ2ReplyLen: {
        ++readReplies_;
        std::copy_n(b + SerialBlockOff, ReadImageLen, serialImage_.begin());
        hasSerialImage_ = true;
        if (Pages.SaveLastFlags)
            Pages.SaveLastFlags(b[SerialBaseFlagsOff], b[SerialPortFlagsOff]);
        const TBaseParam base = DecodeBaseParam(serialImage_.data(), ModelZ2);
        const TarrComParam ports{DecodePortParam(serialImage_.data() + BaseBlockLen, ModelZ2)};
        // No list row on this path, so no MAC to compare.
        if (Pages.FillZ2Pages)
            Pages.FillZ2Pages(base, ports, true, ModelZ2);
        // Each Z2 read reply triggers the extended read within the same window; its reply is
        // handled by the SerialExtendedReplyLen case.
        SendSerialFrame(SerialRequest(SerialReadExtended));
        break;
    }
    case SerialExtendedReplyLen: {
        // Bytes 2..29 are the cloud block's own bytes 2..29.
        const TarrCloudParam cloud{DecodeCloudParam(b, ModelZ2)};
        if (Pages.FillCloud)
            Pages.FillCloud(cloud, true, ModelZ2);
        if (Pages.FillHeartReg)
            Pages.FillHeartReg(b + SerialHeartRegOff, true, ModelZ2);
        break;
    }
    default:
        break;
    }
}

// readReplies_ was already incremented, so a reply that fails this check still keeps ReadRequest
// from falling back.
void TSerialSession::DecodeZ1SerialReply(const QByteArray& frame) {
    if (!Z1ReplyValid(frame)) {
        LogOpColor(Text("lang_DataHeadOrChkErr"), LogRed);
        return;
    }
    if (Pages.ShowPanel)
        Pages.ShowPanel(PanelZ1);
    if (Pages.FillZ1)
        Pages.FillZ1(frame.mid(SerialBlockOff, Z1BlockLen));
}
