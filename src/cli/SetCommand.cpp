// zconfig-cli set: changes a module's settings over the LAN with the same
// encoders and write sequence as the window. Every value is checked before
// anything is sent; --dry-run shows the datagrams instead of sending them.
#include "CliCommands.h"

#include "CliCommon.h"
#include "CliValues.h"
#include "Convert.h"
#include "Datagram.h"
#include "WriteFlows.h"

#include <QThread>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr int DefaultSearchWaitMs = 1500;

// What a set changes: the fields a page would gather, starting from what the module holds.
struct SetTarget {
    TZ2WriteInput z2;
    TBaseZ3Fields z3Base;
    TPortZ3Fields z3Port;
};

enum class Models { Z2, Z3, Both };

struct KeySpec {
    KeySpec(Models m, ValueRule<SetTarget> rule) : models(m), apply(std::move(rule)) {}
    Models models;
    ValueRule<SetTarget> apply;
    std::optional<TExtBlock> block; // the extended block the key lives in
};

KeySpec In(TExtBlock block, KeySpec k) {
    k.block = block;
    return k;
}

KeySpec Range(Models m, int64_t lo, int64_t hi, std::function<void(SetTarget&, int64_t)> set) {
    return {m, RangeRule<SetTarget>(lo, hi, std::move(set))};
}

KeySpec OnOff(Models m, std::function<void(SetTarget&, bool)> set) {
    return {m, OnOffRule<SetTarget>(std::move(set))};
}

KeySpec Address(Models m, std::function<void(SetTarget&, const QString&)> set) {
    return {m, AddressRule<SetTarget>(std::move(set))};
}

// Text that fits its field whole, in the module's character set.
KeySpec Text(Models m, int width, std::function<void(SetTarget&, const QString&)> set) {
    return {m, TextRule<SetTarget>(width, std::move(set))};
}

QString Unescape(const QString& v) {
    QString s = v;
    s.replace(QLatin1String("\\r\\n"), QLatin1String("\n"));
    s.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return s.split(QLatin1Char('\n')).join(QLatin1String("\r\n"));
}

const std::map<QString, KeySpec>& Keys() {
    using M = Models;
    static const std::map<QString, KeySpec> keys = {
        // Base block.
        {"AddrType", Range(M::Both, 0, 1, [](SetTarget& t, int64_t n) {
             t.z2.Base.AddrTypeIndex = int(n);
             t.z3Base.AddrTypeIndex = int(n);
         })},
        {"LocationURLPort", Range(M::Both, 0, 65535, [](SetTarget& t, int64_t n) {
             t.z2.Base.LocationURLPort = t.z3Base.LocationURLPort = QString::number(n);
         })},
        {"HTTPServerPort", Range(M::Both, 0, 65535, [](SetTarget& t, int64_t n) {
             t.z2.Base.HTTPServerPort = t.z3Base.HTTPServerPort = QString::number(n);
         })},
        {"StaticIP", Address(M::Both, [](SetTarget& t, const QString& v) { t.z2.Base.StaticIP = t.z3Base.StaticIP = v; })},
        {"GatewayIP",
         Address(M::Both, [](SetTarget& t, const QString& v) { t.z2.Base.GatewayIP = t.z3Base.GatewayIP = v; })},
        {"SubnetMask",
         Address(M::Both, [](SetTarget& t, const QString& v) { t.z2.Base.SubnetMask = t.z3Base.SubnetMask = v; })},
        {"ModName", Text(M::Both, BaseModNameLen,
                         [](SetTarget& t, const QString& v) { t.z2.Base.ModName = t.z3Base.ModName = v; })},
        {"UserName", Text(M::Both, BaseUserNameLen,
                          [](SetTarget& t, const QString& v) { t.z2.Base.UserName = t.z3Base.UserName = v; })},
        {"Password", Text(M::Both, BasePasswordLen,
                          [](SetTarget& t, const QString& v) { t.z2.Base.Password = t.z3Base.Password = v; })},
        {"UserMAC", {M::Both, [](SetTarget& t, const QString& v) -> QString {
                         const std::optional<QString> mac = CliMacText(v);
                         if (!mac)
                             return QStringLiteral("a MAC address such as 00 1A 2B 3C 4D 5E");
                         t.z2.Base.UserMAC = t.z3Base.UserMAC = *mac;
                         return QString();
                     }}},
        {"FuncFlags", Range(M::Z2, 0, 255, [](SetTarget& t, int64_t n) { t.z2.Base.FuncFlags = uint8_t(n); })},
        {"IdType", Range(M::Z3, 0, 255, [](SetTarget& t, int64_t n) { t.z3Base.IdType = QString::number(n); })},
        {"Dns", Address(M::Z2, [](SetTarget& t, const QString& v) { t.z2.Base.Dns = v; })},
        {"ShortTime", Range(M::Z2, 0, 255, [](SetTarget& t, int64_t n) { t.z2.Base.ShortTime = QString::number(n); })},
        {"ShortEnable", OnOff(M::Z2, [](SetTarget& t, bool b) { t.z2.Base.ShortEnable = b; })},
        {"ClearBuffer", OnOff(M::Z2, [](SetTarget& t, bool b) { t.z2.Base.ClearBuffer = b; })},
        // Port block.
        {"BaudRate", Range(M::Both, 1, 0x7FFFFFFF, [](SetTarget& t, int64_t n) {
             t.z2.Port.BaudRate = t.z3Port.BaudRate = QString::number(n);
         })},
        {"DataBits", Range(M::Both, 5, 8, [](SetTarget& t, int64_t n) {
             t.z2.Port.DataBitsIndex = t.z3Port.DataBitsIndex = int(n) - DataBitsFirst;
         })},
        {"Parity", Range(M::Both, 1, 5, [](SetTarget& t, int64_t n) {
             t.z2.Port.ParityIndex = t.z3Port.ParityIndex = int(n) - ParityFirst;
         })},
        {"StopBits", Range(M::Both, 1, 2, [](SetTarget& t, int64_t n) {
             t.z2.Port.StopBitsIndex = t.z3Port.StopBitsIndex = int(n) - StopBitsFirst;
         })},
        {"FlowControl", {M::Both, [](SetTarget& t, const QString& v) -> QString {
                             const std::optional<int64_t> n = WholeNumber(v);
                             for (int i = 0; n && i < int(sizeof FlowControlValues); ++i) {
                                 if (FlowControlValues[i] == *n) {
                                     t.z2.Port.FlowControlIndex = t.z3Port.FlowControlIndex = i;
                                     return QString();
                                 }
                             }
                             return QStringLiteral("1 (none), 3 (RTS/CTS) or 5 (RS485)");
                         }}},
        {"LocalPort", Range(M::Both, 0, 65535, [](SetTarget& t, int64_t n) {
             t.z2.Port.LocalPort = t.z3Port.LocalPort = QString::number(n);
         })},
        {"RemotePort", Range(M::Both, 0, 65535, [](SetTarget& t, int64_t n) {
             t.z2.Port.RemotePort = t.z3Port.RemotePort = QString::number(n);
         })},
        {"RemoteIP", Text(M::Both, PortRemoteIPLen,
                          [](SetTarget& t, const QString& v) { t.z2.Port.RemoteIP = t.z3Port.RemoteIP = v; })},
        {"ModbusTCP", OnOff(M::Both, [](SetTarget& t, bool b) {
             t.z2.Port.ModbusTCPIndex = t.z3Port.ModbusTCPIndex = b ? 1 : 0;
         })},
        {"RFC2217", OnOff(M::Both, [](SetTarget& t, bool b) { t.z2.Port.RFC2217 = t.z3Port.RFC2217 = b; })},
        {"WorkMode", Range(M::Both, 0, 4, [](SetTarget& t, int64_t n) {
             t.z2.Port.WorkModeIndex = t.z3Port.WorkModeIndex = int(n);
         })},
        {"TCPSvrCount", Range(M::Both, 1, 16, [](SetTarget& t, int64_t n) {
             t.z2.Port.TCPSvrCountIndex = t.z3Port.TCPSvrCountIndex = int(n) - TCPSvrCountFirst;
         })},
        {"TCPStyle", Range(M::Z3, 1, 3, [](SetTarget& t, int64_t n) { t.z3Port.TCPStyleIndex = int(n) - TCPStyleFirst; })},
        {"UARTLength", Range(M::Z3, 0, 0x7FFFFFFF, [](SetTarget& t, int64_t n) {
             t.z3Port.UARTLength = QString::number(n);
         })},
        {"ResetTimeout", Range(M::Z2, 0, 65535, [](SetTarget& t, int64_t n) {
             t.z2.Port.ResetTimeout = QString::number(n);
         })},
        {"GetPost", Range(M::Z2, 0, 1, [](SetTarget& t, int64_t n) { t.z2.Port.GetPostIndex = int(n); })},
        {"KickOld", OnOff(M::Z2, [](SetTarget& t, bool b) { t.z2.Port.KickOld = b; })},
        {"RegType", Range(M::Z2, 0, 3, [](SetTarget& t, int64_t n) { t.z2.Port.RegTypeIndex = int(n); })},
        // Cloud block.
        {"DeviceId", In(TExtBlock::Cloud, Text(M::Z2, CloudDeviceIdLen, [](SetTarget& t, const QString& v) {
                             t.z2.Cloud.DeviceId = v;
                         }))},
        {"CommCode", In(TExtBlock::Cloud, Text(M::Z2, CloudCommCodeLen, [](SetTarget& t, const QString& v) {
                             t.z2.Cloud.CommCode = v;
                         }))},
        // Heartbeat and registration block.
        {"HeartType", In(TExtBlock::HeartReg, {M::Z2, [](SetTarget& t, const QString& v) -> QString {
                           const QString s = v.trimmed().toLower();
                           const QStringList names = {"none", "uart", "net"};
                           const int i = names.indexOf(s);
                           const std::optional<int64_t> n = WholeNumber(s);
                           if (i >= 0)
                               t.z2.HeartReg.HeartTypeIndex = i;
                           else if (n && *n >= 0 && *n <= 2)
                               t.z2.HeartReg.HeartTypeIndex = int(*n);
                           else
                               return QStringLiteral("none, uart or net (0, 1 or 2)");
                           return QString();
                       }})},
        {"Interval", In(TExtBlock::HeartReg, Range(M::Z2, 0, 65535, [](SetTarget& t, int64_t n) { t.z2.HeartReg.Interval = QString::number(n); }))},
        {"HeartData", In(TExtBlock::HeartReg, Text(M::Z2, 2 * HeartRegDataLen, [](SetTarget& t, const QString& v) { t.z2.HeartReg.HeartData = v; }))},
        {"RegData", In(TExtBlock::HeartReg, Text(M::Z2, 2 * HeartRegDataLen, [](SetTarget& t, const QString& v) { t.z2.HeartReg.RegData = v; }))},
        {"HeartHex", In(TExtBlock::HeartReg, OnOff(M::Z2, [](SetTarget& t, bool b) { t.z2.HeartReg.HeartHex = b; }))},
        {"RegHex", In(TExtBlock::HeartReg, OnOff(M::Z2, [](SetTarget& t, bool b) { t.z2.HeartReg.RegHex = b; }))},
        {"RegConnTo", In(TExtBlock::HeartReg, OnOff(M::Z2, [](SetTarget& t, bool b) { t.z2.HeartReg.RegConnTo = b; }))},
        {"RegDataWith", In(TExtBlock::HeartReg, OnOff(M::Z2, [](SetTarget& t, bool b) { t.z2.HeartReg.RegDataWith = b; }))},
        {"RemoveHttpdHead", In(TExtBlock::HeartReg, OnOff(M::Z2, [](SetTarget& t, bool b) { t.z2.HeartReg.RemoveHttpdHead = b; }))},
        {"ComSetEnable", In(TExtBlock::HeartReg, OnOff(M::Z2, [](SetTarget& t, bool b) { t.z2.HeartReg.ComSetEnable = b; }))},
        // Httpd blocks.
        {"Url", In(TExtBlock::Httpd, Text(M::Z2, HttpdUrlMax, [](SetTarget& t, const QString& v) { t.z2.HttpdUrl = v; }))},
        {"Header", In(TExtBlock::Httpd, {M::Z2, [](SetTarget& t, const QString& v) -> QString {
                        const QString text = Unescape(v);
                        const std::optional<QByteArray> gbk = TextToGbk(text);
                        if (!gbk || gbk->size() > HttpdHeaderMax)
                            return QStringLiteral("at most %1 bytes of text (\\n separates lines)").arg(HttpdHeaderMax);
                        t.z2.HttpdHeader = text;
                        return QString();
                    }})},
    };
    return keys;
}

bool ForModel(Models m, int model) {
    return m == Models::Both || (m == Models::Z2 && model == ModelZ2) ||
           (m == Models::Z3 && model == ModelZ3);
}

// Data texts depend on their Hex switches, which may come in the same call.
QString CheckDataText(const char* key, const QString& text, bool hex) {
    if (hex) {
        bool good = text.size() % 2 == 0 && text.size() <= 2 * HeartRegDataLen;
        for (QChar c : text)
            good = good && HexDigit(c) >= 0;
        return good ? QString()
                    : QStringLiteral("%1: expected up to %2 hexadecimal pairs; nothing was sent")
                          .arg(QLatin1String(key))
                          .arg(HeartRegDataLen);
    }
    const std::optional<QByteArray> gbk = TextToGbk(text);
    return gbk && gbk->size() <= HeartRegDataLen
               ? QString()
               : QStringLiteral("%1: expected at most %2 bytes of text; nothing was sent")
                     .arg(QLatin1String(key))
                     .arg(HeartRegDataLen);
}

struct Assignment {
    QString key;
    QString value;
};

QString BlockName(TExtBlock block) {
    switch (block) {
    case TExtBlock::Cloud:
        return QStringLiteral("the cloud block");
    case TExtBlock::HeartReg:
        return QStringLiteral("the heartbeat and registration block");
    case TExtBlock::Httpd:
        return QStringLiteral("the httpd blocks");
    }
    return QString();
}

// When the sequence leaves a block out by the module's settings or version.
QString WhenWritten(TExtBlock block) {
    switch (block) {
    case TExtBlock::Cloud:
        return QStringLiteral("only with the cloud registration type (RegType=3)");
    case TExtBlock::HeartReg:
        return QStringLiteral("only to modules of version %1 or later").arg(ExtendedBlocksVersion);
    case TExtBlock::Httpd:
        return QStringLiteral("only in HTTPD Client mode (WorkMode=4) to modules of version %1 or later")
            .arg(ExtendedBlocksVersion);
    }
    return QString();
}

bool Writes(const TWritePlan& plan, TExtBlock block) {
    for (const TWriteStep& step : plan.Steps) {
        const bool in = block == TExtBlock::Cloud      ? step.Command == CmdWriteCloud
                        : block == TExtBlock::HeartReg ? step.Command == CmdWriteHeartReg
                                                       : step.Command == CmdWriteHttpdUrl;
        if (in)
            return true;
    }
    return false;
}

bool Skips(const TWritePlan& plan, TExtBlock block) {
    return std::find(plan.Skipped.begin(), plan.Skipped.end(), block) != plan.Skipped.end();
}

// key=value words; names are matched ignoring case, as the read output prints them.
std::optional<std::vector<Assignment>> ParseAssignments(const QStringList& words, QString& error) {
    std::vector<Assignment> out;
    for (const QString& w : words) {
        const int eq = int(w.indexOf(QLatin1Char('=')));
        if (eq <= 0) {
            error = QStringLiteral("'%1' is not key=value").arg(w);
            return std::nullopt;
        }
        const QString key = w.left(eq);
        auto it = std::find_if(Keys().begin(), Keys().end(), [&](const auto& kv) {
            return kv.first.compare(key, Qt::CaseInsensitive) == 0;
        });
        if (it == Keys().end()) {
            error = QStringLiteral("unknown key '%1'").arg(key);
            if (key.compare("CloudEnable", Qt::CaseInsensitive) == 0 ||
                key.compare("MacReg", Qt::CaseInsensitive) == 0 ||
                key.compare("UserReg", Qt::CaseInsensitive) == 0)
                error += QStringLiteral(
                    " (the registration type is set as RegType=0..3: none, MAC, custom, cloud)");
            return std::nullopt;
        }
        out.push_back({it->first, w.mid(eq + 1)});
    }
    return out;
}

} // namespace

int RunSet(const QStringList& args, FILE* out, FILE* err) {
    const CliOptions o = ParseCliOptions(args, true, true);
    auto fail = [&](int code, const QString& text) {
        Print(err, QStringLiteral("zconfig-cli set: %1\n").arg(text));
        return code;
    };
    if (!o.error.isEmpty())
        return fail(ExitUsage, o.error);
    if (o.positional.size() < 2)
        return fail(ExitUsage, QStringLiteral("give a MAC address and at least one key=value"));
    const std::optional<QString> macText = CliMacText(o.positional[0]);
    if (!macText)
        return fail(ExitUsage, QStringLiteral("'%1' is not a MAC address").arg(o.positional[0]));
    QString error;
    const std::optional<std::vector<Assignment>> assignments = ParseAssignments(o.positional.mid(1), error);
    if (!assignments)
        return fail(ExitUsage, error);

    CliSession s;
    const std::optional<CliRow> row = s.Find(*macText, DefaultSearchWaitMs);
    if (!s.searchSent)
        return fail(ExitNetwork, QStringLiteral("the UDP sockets could not be opened"));
    if (!row)
        return fail(ExitNoAnswer,
                    QStringLiteral("no module with MAC %1 answered the search").arg(o.positional[0]));
    if (row->model != ModelZ2 && row->model != ModelZ3)
        return fail(ExitRefused, UnsupportedText(*row));

    // Start from what the module holds, so the write changes only what was asked.
    int code = ExitOk;
    const std::optional<CliModuleRead> held = ReadModule(s, *row, o, code, error);
    if (!held)
        return fail(code, error);
    const bool z2 = row->model == ModelZ2;

    SetTarget t;
    t.z2.Base = BaseZ2FieldsOf(held->base);
    t.z2.Port = PortZ2FieldsOf(held->port);
    if (held->cloud)
        t.z2.Cloud = {held->cloud->DeviceId, held->cloud->CommCode};
    if (held->heartReg)
        t.z2.HeartReg = HeartRegFieldsOf(*held->heartReg);
    if (held->httpd) {
        t.z2.HttpdUrl = held->httpd->Url;
        t.z2.HttpdHeader = held->httpd->Header;
    }
    t.z2.Version = row->version.toInt();
    t.z2.Read = {held->cloud.has_value(), held->heartReg.has_value(), held->httpd.has_value()};
    t.z3Base = BaseZ3FieldsOf(held->base);
    t.z3Port = PortZ3FieldsOf(held->port, held->image.Port());

    for (const Assignment& a : *assignments) {
        const KeySpec& rule = Keys().at(a.key);
        if (!ForModel(rule.models, row->model))
            return fail(
                ExitUsage,
                QStringLiteral("%1 is not a setting of a %2 module").arg(a.key, ModelName(row->model)));
        const QString why = rule.apply(t, a.value);
        if (!why.isEmpty())
            return fail(ExitUsage,
                        QStringLiteral("%1=%2: expected %3; nothing was sent").arg(a.key, a.value, why));
    }

    if (z2 && held->heartReg) {
        for (const QString& why :
             {CheckDataText("HeartData", t.z2.HeartReg.HeartData, t.z2.HeartReg.HeartHex),
              CheckDataText("RegData", t.z2.HeartReg.RegData, t.z2.HeartReg.RegHex)})
            if (!why.isEmpty())
                return fail(ExitUsage, why);
    }

    // Into this module's own blocks: bytes the tool does not interpret go back as it reported them.
    TParamImage image = held->image;
    const TWritePlan plan = z2 ? PlanZ2Write(t.z2, image) : PlanZ3Write(t.z3Base, t.z3Port, image);
    if (!plan.ok())
        return fail(ExitUsage, QStringLiteral("%1 does not convert; nothing was sent").arg(plan.FailedField));
    // A key whose block the sequence leaves out would be dropped without a word.
    for (const Assignment& a : *assignments) {
        const std::optional<TExtBlock> block = Keys().at(a.key).block;
        if (!z2 || !block || Writes(plan, *block))
            continue;
        if (Skips(plan, *block))
            return fail(ExitNoAnswer, QStringLiteral("%1 cannot be changed: %2 did not arrive from module %3 "
                                                     "after its read; nothing was sent (try again, or a "
                                                     "longer --wait)")
                                          .arg(a.key, BlockName(*block), row->mac));
        return fail(ExitUsage, QStringLiteral("%1 is written %2 (module version %3); nothing was sent")
                                   .arg(a.key, WhenWritten(*block), row->version));
    }
    for (const TExtBlock block : plan.Skipped)
        Print(err, QStringLiteral("zconfig-cli set: %1 not written: it did not arrive from this module after "
                                  "its read, so the module keeps its own settings\n")
                       .arg(BlockName(block)));

    const QString mac = StripSpaces(row->mac);
    const uint16_t port = z2 ? PortZ2 : PortZ3;
    if (o.dryRun) {
        for (const TWriteStep& step : plan.Steps) {
            const auto* payload = reinterpret_cast<const uint8_t*>(step.Payload.constData());
            const std::optional<QByteArray> d =
                BuildPayload(mac, step.Command, o.user, o.password, payload, int(step.Payload.size()));
            Print(out, QStringLiteral("to %1:%2 via %3  command 0x%4  %5 bytes\n%6\n")
                           .arg(QString::fromLatin1(BroadcastAddress))
                           .arg(port)
                           .arg(row->localAddress)
                           .arg(step.Command, 2, 16, QLatin1Char('0'))
                           .arg(d ? d->size() : 0)
                           .arg(d ? BytesToHexDump(*d).trimmed() : QString()));
        }
        return ExitOk;
    }

    int acks = 0;
    int status = 0;
    QString statusText;
    s.svr.OnStatus = [&](int c, const QString& text) {
        if (c == StatusAck)
            ++acks;
        else if (IsModuleAnswer(c) && status == 0) {
            status = c;
            statusText = text;
        }
    };
    for (const TWriteStep& step : plan.Steps) {
        const auto* payload = reinterpret_cast<const uint8_t*>(step.Payload.constData());
        if (z2)
            s.svr.SendPayload(row->ipIndex, mac, step.Command, o.user, o.password, payload,
                              int(step.Payload.size()));
        else
            s.svr.SendPayloadZ3(row->ipIndex, mac, step.Command, o.user, o.password, payload,
                                int(step.Payload.size()));
        // The module stores each block before it takes the next; answers are read meanwhile.
        if (step.PauseAfter)
            RunUntil([] { return false; }, WriteStepPauseMs);
        if (status != 0)
            break;
    }
    const int expected = int(plan.Steps.size());
    RunUntil([&] { return acks >= expected || status != 0; }, o.waitMs >= 0 ? o.waitMs : 1500);
    s.svr.OnStatus = nullptr;
    if (status != 0) {
        QString message;
        const int exit = StatusExit(status, statusText, message);
        return fail(exit, message);
    }
    if (acks < expected)
        return fail(ExitNoAnswer, QStringLiteral("%1 of %2 steps were acknowledged").arg(acks).arg(expected));
    Print(err, QStringLiteral("%1 steps written and acknowledged\n").arg(expected));
    return ExitOk;
}
