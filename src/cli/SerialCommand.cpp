/*
 * Implements the serial subcommand: it lists serial ports, or opens one to read a module's
 * settings and print them, or to change chosen keys and write them back. RunSerial parses the
 * arguments, builds a SerialRun whose session callbacks store each decoded reply in optionals,
 * then calls ReadOver or RunSerialSet. A set checks every KEY=VALUE against the key tables before
 * the port is opened, reads the module, seeds the target fields from that read, applies the keys,
 * and sends. It then waits for the session's acknowledgement count to rise. Each wait goes through
 * SerialRun::During, so it ends as soon as its condition holds instead of running the full window.
 */
#include "SerialCommand.h"

#include "AppLang.h"
#include "CliCommands.h"
#include "CliCommon.h"
#include "CliValues.h"
#include "Convert.h"
#include "ExtBlocks.h"
#include "HexLog.h"
#include "SerialFrames.h"
#include "SerialPorts.h"
#include "SerialSession.h"
#include "WriteFlows.h"
#include "Z1Block.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The serial port could not be opened: the serial path's form of a transport failure.
constexpr int ExitPortUnavailable = ExitNetwork;

// Printed for --help, and appended to parse errors and to the unknown-command message so a mistake
// always shows the accepted forms.
const char* const SerialUsage =
    "usage: zconfig-cli serial read PORT [--baud N] [--model z1|z2|z3] [--json] [--verbose]\n"
    "       zconfig-cli serial set PORT [--baud N] [--model z1|z2|z3] [--verbose] KEY=VALUE...\n"
    "       zconfig-cli serial list\n"
    "  PORT is a serial device (/dev/ttyUSB0, ttyS0, a pseudo-terminal); the module's CFG pin\n"
    "  must be tied to ground. --baud defaults to 9600. Without --model the Z2 request 55 BD\n"
    "  goes first and, when nothing answers, the Z1/Z3 request 55 BC; the reply tells the model\n"
    "  (a Z3 answers with the Z1 block and shows as Z1). With --model only that model's request\n"
    "  is sent. set reads the module first and changes only the keys given; keys are the field\n"
    "  names read prints (Z2 also RegType=0..3 for the registration type).\n"
    "  list prints the serial ports the window offers, one per line (nothing when there are none).\n";

// Filled by ParseSerialOptions; callers must check error first, because parsing stops at the first
// problem and leaves later fields at their defaults.
struct SerialOptions {
    QString command;
    QString port;
    uint32_t baud = SerialDefaultBaud;
    int model = ModelNone; // none given: the module's reply tells
    bool json = false;
    bool verbose = false;
    // Kept in the order given, duplicates included; RunSerialSet refuses a key that appears twice.
    std::vector<std::pair<QString, QString>> assignments;
    QString error;
};

// Options may sit anywhere among the positional words. For example, "set /dev/ttyUSB0 --baud 19200
// ModName=a" gives command set, that port, baud 19200 and one assignment (ModName, a).
SerialOptions ParseSerialOptions(const QStringList& args) {
    SerialOptions o;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Only the options that take a value read this, and they step i past it so the value is
        // not also taken as a positional word.
        const std::optional<QString> next =
            i + 1 < args.size() ? std::optional<QString>(args[i + 1]) : std::nullopt;
        if (a == QLatin1String("--json")) {
            o.json = true;
        } else if (a == QLatin1String("--verbose")) {
            o.verbose = true;
        } else if (a == QLatin1String("--baud")) {
            // A missing value, a value DecimalNumber rejects, zero and negative speeds are all
            // refused.
            const std::optional<int32_t> n = next ? DecimalNumber(*next) : std::nullopt;
            if (!n || *n <= 0) {
                o.error = QStringLiteral("--baud takes a line speed in bit/s, such as 9600");
                return o;
            }
            o.baud = static_cast<uint32_t>(*n);
            ++i;
        } else if (a == QLatin1String("--model")) {
            // A missing value becomes an empty string, which matches no model and so takes the
            // error branch.
            const QString m = next.value_or(QString());
            if (m == QLatin1String("z1"))
                o.model = ModelZ1;
            else if (m == QLatin1String("z2"))
                o.model = ModelZ2;
            else if (m == QLatin1String("z3"))
                o.model = ModelZ3;
            else {
                o.error = QStringLiteral("--model takes z1, z2 or z3");
                return o;
            }
            ++i;
        } else if (a.startsWith(QLatin1String("--"))) {
            o.error = QStringLiteral("unknown option %1").arg(a);
            return o;
        } else {
            positional << a;
        }
    }
    // list stands alone; it needs no port.
    if (positional.size() == 1 && positional[0] == QLatin1String("list")) {
        o.command = positional[0];
        return o;
    }
    // read and set need both a command and a port, so fewer than two words is an error.
    if (positional.size() < 2) {
        o.error = QStringLiteral("give a command (read, set or list) and, for read and set, a serial port");
        return o;
    }
    o.command = positional.takeFirst();
    o.port = positional.takeFirst();
    // Every word after the port must be KEY=VALUE, and only for set. eq <= 0 refuses a word with
    // no '=' and one starting with '=' (an empty key); an empty value, as in "ModName=", passes.
    for (const QString& p : positional) {
        const int eq = static_cast<int>(p.indexOf(QLatin1Char('=')));
        if (o.command != QLatin1String("set") || eq <= 0) {
            o.error = QStringLiteral("unexpected argument %1").arg(p);
            return o;
        }
        o.assignments.emplace_back(p.left(eq), p.mid(eq + 1));
    }
    // These checks are chained with else, so only the first applying error is reported.
    if (o.command == QLatin1String("set") && o.assignments.empty())
        o.error = QStringLiteral("give at least one KEY=VALUE to set");
    else if (o.json && o.command != QLatin1String("read"))
        o.error = QStringLiteral("--json is for read");
    return o;
}

// What a set changes: the fields a page would gather, starting from what the module holds.
struct SerialTarget {
    // base and port are used for a Z2, z1 for a Z1 or Z3. Only the group that matches the
    // answering model is seeded from the read and sent.
    TBaseZ2Fields base;
    TPortZ2Fields port;
    TZ1Fields z1;
};

// Checks a value and applies it; returns what the value should be when it is not acceptable.
using Apply = std::function<QString(SerialTarget&, const QString&)>;

// These four wrappers bind the shared rule templates to SerialTarget, so each table entry is a
// single call.
Apply Range(int64_t lo, int64_t hi, std::function<void(SerialTarget&, int64_t)> set) {
    return RangeRule<SerialTarget>(lo, hi, std::move(set));
}

Apply OnOff(std::function<void(SerialTarget&, bool)> set) {
    return OnOffRule<SerialTarget>(std::move(set));
}

Apply Address(std::function<void(SerialTarget&, const QString&)> set) {
    return AddressRule<SerialTarget>(std::move(set));
}

Apply Text(int width, std::function<void(SerialTarget&, const QString&)> set) {
    return TextRule<SerialTarget>(width, std::move(set));
}

// The Z2 key table, built once on first call. Each entry checks the text and writes it into
// target.base or target.port. Fields kept as list indexes store the value minus the list's first
// value, as for DataBits, Parity, StopBits and TCPSvrCount.
const std::map<QString, Apply>& Z2Keys() {
    static const std::map<QString, Apply> keys = {
        {"AddrType", Range(0, 1, [](SerialTarget& t, int64_t n) { t.base.AddrTypeIndex = int(n); })},
        {"LocationURLPort",
         Range(0, 65535, [](SerialTarget& t, int64_t n) { t.base.LocationURLPort = QString::number(n); })},
        {"HTTPServerPort",
         Range(0, 65535, [](SerialTarget& t, int64_t n) { t.base.HTTPServerPort = QString::number(n); })},
        {"StaticIP", Address([](SerialTarget& t, const QString& v) { t.base.StaticIP = v; })},
        {"GatewayIP", Address([](SerialTarget& t, const QString& v) { t.base.GatewayIP = v; })},
        {"SubnetMask", Address([](SerialTarget& t, const QString& v) { t.base.SubnetMask = v; })},
        {"Dns", Address([](SerialTarget& t, const QString& v) { t.base.Dns = v; })},
        {"ModName", Text(BaseModNameLen, [](SerialTarget& t, const QString& v) { t.base.ModName = v; })},
        {"UserName", Text(BaseUserNameLen, [](SerialTarget& t, const QString& v) { t.base.UserName = v; })},
        {"Password", Text(BasePasswordLen, [](SerialTarget& t, const QString& v) { t.base.Password = v; })},
        {"UserMAC",
         [](SerialTarget& t, const QString& v) -> QString {
             // CliMacText either gives the MAC text to store or nothing; nothing means the value
             // is refused with the hint.
             const std::optional<QString> mac = CliMacText(v);
             if (!mac)
                 return QStringLiteral("a MAC address such as 00 1A 2B 3C 4D 5E");
             t.base.UserMAC = *mac;
             return {};
         }},
        {"FuncFlags",
         [](SerialTarget& t, const QString& v) -> QString {
             // The Z2 pages hold only the Reset, Link, Index and RFC2217 bits.
             const std::optional<int32_t> n = DecimalNumber(v);
             // Out-of-byte values and any bit outside FuncBitsZ2 are refused, so the field never
             // carries a bit the Z2 pages do not hold.
             if (!n || *n < 0 || *n > 255 || (*n & ~FuncBitsZ2))
                 return QStringLiteral("a sum of 16 (Reset), 32 (Link), 64 (Index) and 128 (RFC2217)");
             t.base.FuncFlags = uint8_t(*n);
             return {};
         }},
        {"ShortTime", Range(0, 255, [](SerialTarget& t, int64_t n) { t.base.ShortTime = QString::number(n); })},
        {"ShortEnable", OnOff([](SerialTarget& t, bool b) { t.base.ShortEnable = b; })},
        {"ClearBuffer", OnOff([](SerialTarget& t, bool b) { t.base.ClearBuffer = b; })},
        {"BaudRate", Range(1, 0x7FFFFFFF, [](SerialTarget& t, int64_t n) { t.port.BaudRate = QString::number(n); })},
        {"DataBits", Range(5, 8, [](SerialTarget& t, int64_t n) { t.port.DataBitsIndex = int(n) - DataBitsFirst; })},
        {"Parity", Range(1, 5, [](SerialTarget& t, int64_t n) { t.port.ParityIndex = int(n) - ParityFirst; })},
        {"StopBits", Range(1, 2, [](SerialTarget& t, int64_t n) { t.port.StopBitsIndex = int(n) - StopBitsFirst; })},
        {"FlowControl",
         [](SerialTarget& t, const QString& v) -> QString {
             const std::optional<int32_t> n = DecimalNumber(v);
             // The stored index is the position of the value in FlowControlValues. A value that is
             // not a number leaves n empty, so the loop never runs and the hint is returned.
             for (int i = 0; n && i < int(sizeof FlowControlValues); ++i) {
                 if (FlowControlValues[i] == *n) {
                     t.port.FlowControlIndex = i;
                     return {};
                 }
             }
             return QStringLiteral("1 (none), 3 (RTS/CTS) or 5 (RS485)");
         }},
        {"LocalPort", Range(0, 65535, [](SerialTarget& t, int64_t n) { t.port.LocalPort = QString::number(n); })},
        {"RemotePort", Range(0, 65535, [](SerialTarget& t, int64_t n) { t.port.RemotePort = QString::number(n); })},
        {"RemoteIP", Text(PortRemoteIPLen, [](SerialTarget& t, const QString& v) { t.port.RemoteIP = v; })},
        {"ModbusTCP", OnOff([](SerialTarget& t, bool b) { t.port.ModbusTCPIndex = b ? 1 : 0; })},
        {"RFC2217", OnOff([](SerialTarget& t, bool b) { t.port.RFC2217 = b; })},
        {"WorkMode", Range(0, 4, [](SerialTarget& t, int64_t n) { t.port.WorkModeIndex = int(n); })},
        {"TCPSvrCount",
         Range(1, 16, [](SerialTarget& t, int64_t n) { t.port.TCPSvrCountIndex = int(n) - TCPSvrCountFirst; })},
        {"ResetTimeout", Range(0, 65535, [](SerialTarget& t, int64_t n) { t.port.ResetTimeout = QString::number(n); })},
        {"GetPost", Range(0, 1, [](SerialTarget& t, int64_t n) { t.port.GetPostIndex = int(n); })},
        {"KickOld", OnOff([](SerialTarget& t, bool b) { t.port.KickOld = b; })},
        {"RegType", Range(0, 3, [](SerialTarget& t, int64_t n) { t.port.RegTypeIndex = int(n); })},
    };
    return keys;
}

// The Z1 table serves both Z1 and Z3 modules, because both answer with the same block; KeysOf
// picks it for every model except Z2.
const std::map<QString, Apply>& Z1Keys() {
    static const std::map<QString, Apply> keys = {
        {"DeIP", Address([](SerialTarget& t, const QString& v) { t.z1.DeIP = v; })},
        {"DePort", Range(0, 65535, [](SerialTarget& t, int64_t n) { t.z1.DePort = QString::number(n); })},
        {"ModuleIP", Address([](SerialTarget& t, const QString& v) { t.z1.ModuleIP = v; })},
        {"ModulePort",
         Range(0, 65535, [](SerialTarget& t, int64_t n) { t.z1.ModulePort = QString::number(n); })},
        {"Gateway", Address([](SerialTarget& t, const QString& v) { t.z1.Gateway = v; })},
        {"Mask", Address([](SerialTarget& t, const QString& v) { t.z1.Mask = v; })},
        {"WorkMode", Range(0, 3, [](SerialTarget& t, int64_t n) { t.z1.WorkModeIndex = int(n); })},
        {"BaudRate",
         Range(1, 0xFFFFFF, [](SerialTarget& t, int64_t n) { t.z1.BaudRate = QString::number(n); })},
        {"Parity", Range(1, 5, [](SerialTarget& t, int64_t n) { t.z1.ParityIndex = int(n) - ParityFirst; })},
        {"DataBits",
         Range(5, 8, [](SerialTarget& t, int64_t n) { t.z1.DataBitsIndex = int(n) - DataBitsFirst; })},
        {"StopBits",
         Range(1, 2, [](SerialTarget& t, int64_t n) { t.z1.StopBitsIndex = int(n) - StopBitsFirst; })},
        {"ID", Range(0, 65535, [](SerialTarget& t, int64_t n) { t.z1.ID = QString::number(n); })},
        {"Flags", Range(0, 255, [](SerialTarget& t, int64_t n) { t.z1.Flags = uint8_t(n); })},
    };
    return keys;
}

// Fields read prints that the serial set does not write, and what to use instead.
QString NotWritable(const QString& key) {
    // Reached only for keys that neither table holds. The three registration flags are pointed to
    // RegType, the listed read-only names get their own message, and anything else is unknown.
    if (key == QLatin1String("CloudEnable") || key == QLatin1String("MacReg") ||
        key == QLatin1String("UserReg"))
        return QStringLiteral("%1 is set through RegType=0..3 (none, MAC, custom, cloud)").arg(key);
    static const char* const readOnly[] = {"BaseBit1", "HeartTp", "RegSnd", "UARTLength", "TCPStyle"};
    for (const char* k : readOnly)
        if (key == QLatin1String(k))
            return QStringLiteral("%1 is not written by the serial set").arg(key);
    return QStringLiteral("unknown key %1").arg(key);
}

// The fields printed for a Z1 block; the index fields get their First offsets added back, undoing
// what Z1Keys stored. Text numbers go through QString::toInt, so a non-numeric string prints as 0.
FieldList Z1Fields(const TZ1Fields& z) {
    return {{"DeIP", z.DeIP},
            {"DePort", z.DePort.toInt()},
            {"ModuleIP", z.ModuleIP},
            {"ModulePort", z.ModulePort.toInt()},
            {"Gateway", z.Gateway},
            {"Mask", z.Mask},
            {"WorkMode", z.WorkModeIndex},
            {"BaudRate", z.BaudRate.toInt()},
            {"Parity", z.ParityIndex + ParityFirst},
            {"DataBits", z.DataBitsIndex + DataBitsFirst},
            {"StopBits", z.StopBitsIndex + StopBitsFirst},
            {"ID", z.ID.toInt()},
            {"Flags", int(z.Flags)}};
}

// ModelNone, Z1 and Z3 all get the Z1 table.
const std::map<QString, Apply>& KeysOf(int model) {
    return model == ModelZ2 ? Z2Keys() : Z1Keys();
}

// One run over the port: the session with its slots filled to collect what arrives.
class SerialRun {
public:
    // Wires the session's slots. LogOpColor is where failure is detected: the session's
    // send-failure text sets sendFailed, and any other red line counts as a refusal. That
    // comparison needs LangList, which RunSerial sets up before building the run.
    SerialRun(int model, bool verbose, FILE* err) : model_(model) {
        s.Log.LogOp = [=](const QString& text) {
            if (verbose)
                Print(err, text + QLatin1Char('\n'));
        };
        s.Log.LogOpColor = [=](const QString& text, const QColor& color) {
            if (text == LangText(QStringLiteral("lang_Ts_ComSendFailure")))
                sendFailed = true;
            else if (color == LogRed)
                redLines << text.trimmed();
            if (verbose)
                Print(err, text + QLatin1Char('\n'));
        };
        s.Log.LogHex = [=](const QString& text) {
            if (verbose)
                Print(err, text + QLatin1Char('\n'));
        };
        s.Log.LogHexColor = [=](const QString& text, const QColor&) {
            if (verbose)
                Print(err, text + QLatin1Char('\n'));
        };
        // A base reply is kept only when it carries exactly one port entry; otherwise base stays
        // empty and the read does not count as a Z2 answer.
        s.Pages.FillZ2Pages = [this](const TBaseParam& b, const TarrComParam& p, bool, int) {
            if (p.size() == 1) {
                base = b;
                port = p.front();
            }
        };
        s.Pages.FillCloud = [this](const TarrCloudParam& c, bool, int) {
            if (c.size() == 1)
                cloud = c.front();
        };
        s.Pages.FillHeartReg = [this](const uint8_t* block, bool, int) { heartReg = DecodeHeartReg(block); };
        s.Pages.FillZ1 = [this](const QByteArray& block) {
            z1 = DecodeZ1Block(reinterpret_cast<const uint8_t*>(block.constData()));
        };
        // The Gather slots hand the session the target, so SerialSetParams sends exactly what
        // RunSerialSet built.
        s.Pages.GatherZ1 = [this] { return target.z1; };
        s.Pages.GatherBaseZ2 = [this] { return target.base; };
        s.Pages.GatherPortZ2 = [this] { return target.port; };
        // The session asks for a label when a field fails to convert; recording the name lets
        // RunSerialSet see the failure after SerialSetParams returns.
        s.Pages.FieldLabel = [this](int, const QString& field) {
            failedField = field;
            return field;
        };
        // Replies end the wait as soon as they are complete.
        s.Wait = [this](int ms) { RunUntil([this] { return waitDone_ && waitDone_(); }, ms); };
    }

    // The model whose read reply arrived; ModelNone before one did. The Z1
    // block is a Z3's only when --model said so.
    int GotModel() const {
        // A Z2 reply takes precedence over a Z1 block when both are somehow present.
        if (base)
            return ModelZ2;
        if (z1)
            return model_ == ModelZ3 ? ModelZ3 : ModelZ1;
        return ModelNone;
    }
    // A Z2 read needs base (port arrives with it), cloud and heartReg before the wait can end
    // early; a Z1 block alone is enough.
    bool ReadComplete() const { return (base && cloud && heartReg) || z1; }
    bool ReadRefused() const { return sendFailed || !redLines.isEmpty(); }

    // Runs action with every wait inside it ending as soon as done holds.
    void During(std::function<bool()> done, const std::function<void()>& action) {
        waitDone_ = std::move(done);
        action();
        // Cleared, so a wait outside During finds no condition and runs its full time.
        waitDone_ = nullptr;
    }

    TSerialSession s;
    std::optional<TBaseParam> base;
    std::optional<TPortParam> port;
    std::optional<TCloudParam> cloud;
    std::optional<THeartReg> heartReg;
    std::optional<TZ1Fields> z1;
    // What a set sends, seeded from the read and then changed key by key.
    SerialTarget target;
    QString failedField;
    QStringList redLines;
    bool sendFailed = false;

private:
    // The --model given; it is used only to call a Z1 block a Z3.
    int model_;
    std::function<bool()> waitDone_;
};

// Prefixes the message and passes the exit code through, so callers can write return Fail(...).
int Fail(FILE* err, int code, const QString& text) {
    Print(err, QStringLiteral("zconfig-cli serial: %1\n").arg(text));
    return code;
}

// Opens the port and reads the module; ExitOk when a read reply arrived.
int ReadOver(SerialRun& run, const SerialOptions& o, FILE* err) {
    const TSerialPortChoice choice{o.port, QString::number(o.baud)};
    if (!run.s.ConfigureAndOpenPort(choice)) {
        // When the session stored no error, a generic open error with an empty message stands in,
        // so the message below still reads.
        const ECommsError e = run.s.LastOpenError().value_or(ECommsError{CommErrOpen, {}});
        return Fail(err, ExitPortUnavailable,
                    QStringLiteral("cannot open %1: %2%3")
                        .arg(o.port, e.Message.trimmed(),
                             e.Detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(e.Detail)));
    }
    // Ends the read wait on a complete reply or on any refusal, whichever comes first.
    const auto done = [&] { return run.ReadComplete() || run.ReadRefused(); };
    if (o.model == ModelNone) {
        // Without --model, ReadRequest is given the Z2 code. The no-reply message below names both
        // requests for this case.
        run.During(done, [&] { run.s.ReadRequest(SerialReadZ2); });
    } else {
        // With --model, one request frame is sent for one window. If sending returns false, there
        // is no wait, and the checks below report the result.
        const uint8_t code = o.model == ModelZ2 ? SerialReadZ2 : SerialReadZ1Z3;
        if (run.s.SendSerialFrame(SerialRequest(code)))
            run.During(done, [&] { run.s.Wait(SerialWindowMs); });
    }
    // The order matters: a send failure is reported before a refusal, and a refusal before
    // silence, so the most basic cause wins.
    if (run.sendFailed)
        return Fail(err, ExitPortUnavailable, QStringLiteral("cannot send on %1").arg(o.port));
    if (!run.redLines.isEmpty())
        return Fail(err, ExitRefused,
                    QStringLiteral("the module's reply was refused: %1").arg(run.redLines.join("; ")));
    // A Z2 module that sent its blocks but no extended reply still counts as read.
    const int got = run.GotModel();
    if (got == ModelNone) {
        const QString asked =
            o.model == ModelNone
                ? QStringLiteral("55 BD nor to 55 BC, %1 ms each").arg(SerialWindowMs)
                : QStringLiteral("the %1 request within %2 ms").arg(ModelName(o.model)).arg(SerialWindowMs);
        return Fail(err, ExitNoAnswer,
                    QStringLiteral("no reply from %1 to %2 (CFG tied to ground? %3 baud?)")
                        .arg(o.port, asked)
                        .arg(o.baud));
    }
    // Only Z2 versus non-Z2 is compared. --model z3 with a Z1 block passes and is shown as Z3,
    // while --model z1 with a Z2 reply is refused.
    if (o.model != ModelNone && (o.model == ModelZ2) != (got == ModelZ2))
        return Fail(err, ExitRefused,
                    QStringLiteral("--model %1 was given, but the module answered with the %2 reply; "
                                   "leave out --model to take whichever answers")
                        .arg(ModelName(o.model).toLower(), got == ModelZ2 ? "Z2" : "Z1/Z3"));
    return ExitOk;
}

// Called only after ReadOver succeeded, so base and port, or z1, hold values. A Z2 read may lack
// cloud or heartReg: JSON shows null for them and the text output leaves out their sections.
void PrintRead(const SerialRun& run, const SerialOptions& o, FILE* out) {
    const int model = run.GotModel();
    if (o.json) {
        QJsonObject doc{{"device", o.port}, {"model", ModelName(model)}};
        if (model == ModelZ2) {
            doc.insert("base", ToJson(BaseFields(*run.base)));
            doc.insert("port", ToJson(PortFields(*run.port)));
            doc.insert("cloud", run.cloud ? QJsonValue(ToJson(CloudFields(*run.cloud))) : QJsonValue());
            doc.insert("heartReg",
                       run.heartReg ? QJsonValue(ToJson(HeartRegFields(*run.heartReg))) : QJsonValue());
        } else {
            doc.insert("z1", ToJson(Z1Fields(*run.z1)));
        }
        Print(out, QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Indented)));
        return;
    }
    Print(out, QStringLiteral("module %1 on %2 at %3 baud\n").arg(ModelName(model), o.port).arg(o.baud));
    if (model == ModelZ2) {
        PrintSection(out, "base", BaseFields(*run.base));
        PrintSection(out, "port", PortFields(*run.port));
        if (run.cloud)
            PrintSection(out, "cloud", CloudFields(*run.cloud));
        if (run.heartReg)
            PrintSection(out, "heartReg", HeartRegFields(*run.heartReg));
    } else {
        PrintSection(out, "z1", Z1Fields(*run.z1));
    }
}

// Why key=value cannot be set on a module of this model; empty when it can (and then applied).
QString ApplyKey(int model, SerialTarget& t, const QString& key, const QString& value) {
    // Looks the key up only in the given model's table; a miss then decides between "other model's
    // key" and NotWritable.
    const std::map<QString, Apply>& keys = KeysOf(model);
    const auto it = keys.find(key);
    if (it == keys.end())
        return Z2Keys().count(key) || Z1Keys().count(key)
                   ? QStringLiteral("%1 is not a setting of a %2 module").arg(key, ModelName(model))
                   : NotWritable(key);
    const QString wrong = it->second(t, value);
    // Adds the key and value in front of the rule's hint, for example "UserMAC=x: expected a MAC
    // address such as 00 1A 2B 3C 4D 5E".
    return wrong.isEmpty() ? QString() : QStringLiteral("%1=%2: expected %3").arg(key, value, wrong);
}

// Validates everything, reads the module, applies the keys to what it holds, sends, and waits for
// an acknowledgement; any usage failure happens before a frame is written.
int RunSerialSet(SerialRun& run, const SerialOptions& o, FILE* out, FILE* err) {
    // Every key and value is checked before the port is touched: against the
    // model given, or else against each model that has the key.
    QStringList seen;
    for (const auto& [key, value] : o.assignments) {
        // A key given twice is refused rather than letting the later value win.
        if (seen.contains(key))
            return Fail(err, ExitUsage, QStringLiteral("%1 is given twice").arg(key));
        seen << key;
        QString why;
        // Without --model each key is tried on Z2, then Z1; with it only that model's family is
        // tried. probe is scratch and is thrown away.
        for (const int model : {ModelZ2, ModelZ1}) {
            if (o.model != ModelNone && (o.model == ModelZ2) != (model == ModelZ2))
                continue;
            SerialTarget probe;
            const QString wrong = ApplyKey(model, probe, key, value);
            if (wrong.isEmpty()) {
                // One model accepting the value clears any complaint from the other, so a key
                // valid for either model passes here.
                why.clear();
                break;
            }
            // A value that does not fit says more than a model that lacks the key.
            if (why.isEmpty() || KeysOf(model).count(key))
                why = wrong;
        }
        // For example, AddrType=5 without --model: Z2 reports the range error, and Z1 lacks the
        // key so it does not replace it; the range message is shown.
        if (!why.isEmpty())
            return Fail(err, ExitUsage, why);
    }

    // The read finds the model and supplies the current values, so every field the user did not
    // name is written back unchanged.
    const int read = ReadOver(run, o, err);
    if (read != ExitOk)
        return read;
    const int model = run.GotModel();
    if (model == ModelZ2) {
        // Only base and port are seeded for a Z2; cloud and heartReg are not part of what is sent.
        run.target.base = BaseZ2FieldsOf(*run.base);
        run.target.port = PortZ2FieldsOf(*run.port);
    } else {
        run.target.z1 = *run.z1;
    }
    // Applied again against the model that actually answered. DeIP given without --model to a Z2
    // module passed the check above but fails here, before sending.
    for (const auto& [key, value] : o.assignments) {
        const QString why = ApplyKey(model, run.target, key, value);
        if (!why.isEmpty())
            return Fail(err, ExitUsage, QStringLiteral("%1; nothing was sent").arg(why));
    }

    // Counted before sending, so the wait below looks for a new acknowledgement, not an earlier
    // one.
    const int acksBefore = run.s.SetupSuccessCount();
    run.s.SerialSetParams(model);
    // Set by the FieldLabel slot while SerialSetParams ran; in that case the message says nothing
    // was sent.
    if (!run.failedField.isEmpty())
        return Fail(err, ExitUsage,
                    QStringLiteral("%1 does not convert; nothing was sent").arg(run.failedField));
    // The window ends early once the count rises.
    run.During([&] { return run.s.SetupSuccessCount() > acksBefore; }, [&] { run.s.Wait(SerialWindowMs); });
    if (run.s.SetupSuccessCount() == acksBefore)
        return Fail(err, ExitNoAnswer, QStringLiteral("the module did not acknowledge the settings"));
    // The count is the number of keys given, whether or not they changed a value.
    Print(out, QStringLiteral("setup success: %1 key(s) written to the %2 module on %3\n")
                   .arg(o.assignments.size())
                   .arg(ModelName(model), o.port));
    return ExitOk;
}

} // namespace

// Entry point of the serial subcommand; returns an exit code and writes normal output to out and
// problems to err.
int RunSerial(const QStringList& args, FILE* out, FILE* err) {
    // --help anywhere wins; -h counts only when it is the sole argument.
    if (args.contains(QLatin1String("--help")) || (args.size() == 1 && args[0] == QLatin1String("-h"))) {
        Print(out, QLatin1String(SerialUsage));
        return ExitOk;
    }
    const SerialOptions o = ParseSerialOptions(args);
    if (!o.error.isEmpty())
        return Fail(err, ExitUsage, o.error + QLatin1Char('\n') + QLatin1String(SerialUsage));
    // list needs neither the language table nor a session.
    if (o.command == QLatin1String("list")) {
        for (const QString& port : ListSerialPorts())
            Print(out, port + QLatin1Char('\n'));
        return ExitOk;
    }
    if (o.command != QLatin1String("read") && o.command != QLatin1String("set"))
        return Fail(err, ExitUsage,
                    QStringLiteral("unknown serial command '%1'\n%2").arg(o.command, SerialUsage));

    // The session's status lines come in English.
    if (!LangList) {
        // Built only when no table exists yet. LangText needs it for the send-failure comparison
        // in SerialRun, and IsChinese false keeps the session's lines in English.
        LangList = std::make_unique<TLangList>();
        FillBuiltInTable(*LangList);
        LangList->IsChinese = false;
    }
    // Built after the language table, because its log slot compares against translated text.
    SerialRun run(o.model, o.verbose, err);
    int status = ExitOk;
    if (o.command == QLatin1String("read")) {
        status = ReadOver(run, o, err);
        if (status == ExitOk)
            PrintRead(run, o, out);
    } else {
        status = RunSerialSet(run, o, out, err);
    }
    // The port is closed after either read or set, whatever the status.
    run.s.Comm().ClosePort();
    return status;
}
