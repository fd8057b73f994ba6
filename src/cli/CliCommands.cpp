#include "CliCommands.h"

#include "CliCommon.h"
#include "Convert.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr int DefaultSearchWaitMs = 1500;

QJsonObject RowJson(const CliRow& r) {
    return QJsonObject{{"ip", r.ip},           {"name", r.name},
                       {"mac", r.mac},         {"version", r.version.toInt()},
                       {"model", r.model},     {"modelName", ModelName(r.model)},
                       {"ipIndex", r.ipIndex}, {"localAddress", r.localAddress}};
}

using FieldList = std::vector<std::pair<QString, QJsonValue>>;

FieldList BaseFields(const TBaseParam& b) {
    return {{"BaseBit1", b.BaseBit1},
            {"AddrType", b.AddrType},
            {"HeartTp", b.HeartTp},
            {"RegSnd", b.RegSnd},
            {"LocationURLPort", b.LocationURLPort},
            {"HTTPServerPort", b.HTTPServerPort},
            {"StaticIP", b.StaticIP},
            {"GatewayIP", b.GatewayIP},
            {"SubnetMask", b.SubnetMask},
            {"ModName", b.ModName},
            {"UserName", b.UserName},
            {"Password", b.Password},
            {"FuncFlags", b.FuncFlags},
            {"ClearBuffer", b.ClearBuffer},
            {"ShortEnable", b.ShortEnable},
            {"UserMAC", b.UserMAC},
            {"Dns", b.Dns},
            {"ShortTime", b.ShortTime}};
}

FieldList PortFields(const TPortParam& p) {
    return {{"BaudRate", p.BaudRate},     {"DataBits", p.DataBits},       {"Parity", p.Parity},
            {"StopBits", p.StopBits},     {"FlowControl", p.FlowControl}, {"LocalPort", p.LocalPort},
            {"RemotePort", p.RemotePort}, {"RemoteIP", p.RemoteIP},       {"ModbusTCP", p.ModbusTCP},
            {"RFC2217", p.RFC2217},       {"CloudEnable", p.CloudEnable}, {"WorkMode", p.WorkMode},
            {"UARTLength", p.UARTLength}, {"TCPSvrCount", p.TCPSvrCount}, {"ResetTimeout", p.ResetTimeout},
            {"TCPStyle", p.TCPStyle},     {"GetPost", p.GetPost},         {"MacReg", p.MacReg},
            {"KickOld", p.KickOld},       {"UserReg", p.UserReg}};
}

FieldList CloudFields(const TCloudParam& c) {
    return {{"DeviceId", c.DeviceId}, {"CommCode", c.CommCode}};
}

FieldList HeartRegFields(const THeartReg& h) {
    const QString type = (h.Flags & HeartBitNet)    ? QStringLiteral("net")
                         : (h.Flags & HeartBitUart) ? QStringLiteral("uart")
                                                    : QStringLiteral("none");
    return {{"Flags",
             QStringLiteral("0x") + QStringLiteral("%1").arg(h.Flags, 2, 16, QLatin1Char('0')).toUpper()},
            {"HeartType", type},
            {"RegConnTo", bool(h.Flags & HeartBitRegConnTo)},
            {"RegDataWith", bool(h.Flags & HeartBitRegDataWith)},
            {"RemoveHttpdHead", bool(h.Flags & HeartBitRemoveHttpdHead)},
            {"ComSetEnable", bool(h.Flags & HeartBitComSetEnable)},
            {"HeartHex", bool(h.Flags & HeartBitHeartHex)},
            {"RegHex", bool(h.Flags & HeartBitRegHex)},
            {"Interval", h.Interval},
            {"HeartData", HeartRegDataText(h.HeartData, h.Flags & HeartBitHeartHex)},
            {"RegData", HeartRegDataText(h.RegData, h.Flags & HeartBitRegHex)}};
}

FieldList HttpdFields(const THttpdTexts& t) {
    return {{"Url", t.Url}, {"Header", t.Header}};
}

QJsonObject ToJson(const FieldList& fields) {
    QJsonObject o;
    for (const auto& f : fields)
        o.insert(f.first, f.second);
    return o;
}

QString ValueText(const QJsonValue& v) {
    if (v.isBool())
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (v.isDouble())
        return QString::number(v.toInteger());
    return v.toString();
}

void PrintSection(FILE* out, const char* title, const FieldList& fields) {
    Print(out, QStringLiteral("[%1]\n").arg(QLatin1String(title)));
    for (const auto& f : fields) {
        // Multi-line texts (the httpd header) stay readable and unambiguous.
        QString text = ValueText(f.second);
        text.replace(QLatin1String("\r\n"), QLatin1String("\\r\\n"));
        Print(out, QStringLiteral("  %1 %2\n").arg(f.first, -16).arg(text));
    }
}

} // namespace

int RunSearch(const QStringList& args, FILE* out, FILE* err) {
    const CliOptions o = ParseCliOptions(args);
    if (!o.error.isEmpty() || !o.positional.isEmpty()) {
        Print(err, QStringLiteral("zconfig-cli search: %1\n")
                       .arg(o.error.isEmpty() ? QStringLiteral("unexpected argument %1").arg(o.positional[0])
                                              : o.error));
        return ExitUsage;
    }
    CliSession s;
    if (!s.Search()) {
        Print(err, QStringLiteral("zconfig-cli search: the UDP sockets could not be opened\n"));
        return ExitNetwork;
    }
    RunUntil([] { return false; }, o.waitMs >= 0 ? o.waitMs : DefaultSearchWaitMs);

    if (o.json) {
        QJsonArray a;
        for (const CliRow& r : s.rows)
            a.append(RowJson(r));
        Print(out, QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Indented)));
    } else {
        Print(out, QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                       .arg(QStringLiteral("IP"), -15)
                       .arg(QStringLiteral("NAME"), -16)
                       .arg(QStringLiteral("MAC"), -17)
                       .arg(QStringLiteral("VERSION"), -7)
                       .arg(QStringLiteral("MODEL"), -11)
                       .arg(QStringLiteral("BINDING")));
        for (const CliRow& r : s.rows) {
            Print(out, QStringLiteral("%1 %2 %3 %4 %5 %6 (%7)\n")
                           .arg(r.ip, -15)
                           .arg(r.name, -16)
                           .arg(r.mac, -17)
                           .arg(r.version, -7)
                           .arg(QStringLiteral("%1 %2").arg(ModelName(r.model)).arg(r.model), -11)
                           .arg(r.ipIndex)
                           .arg(r.localAddress));
        }
        Print(err, QStringLiteral("%1 module(s) answered\n").arg(s.rows.size()));
    }
    return ExitOk;
}

int RunRead(const QStringList& args, FILE* out, FILE* err) {
    const CliOptions o = ParseCliOptions(args);
    auto fail = [&](int code, const QString& text) {
        Print(err, QStringLiteral("zconfig-cli read: %1\n").arg(text));
        return code;
    };
    if (!o.error.isEmpty())
        return fail(ExitUsage, o.error);
    if (o.positional.size() != 1)
        return fail(ExitUsage, QStringLiteral("give exactly one MAC address, e.g. 00 1A 2B 3C 4D 5E"));
    const std::optional<QString> mac = CliMacText(o.positional[0]);
    if (!mac)
        return fail(ExitUsage, QStringLiteral("'%1' is not a MAC address (six hexadecimal pairs, e.g. "
                                              "00 1A 2B 3C 4D 5E or 00:1A:2B:3C:4D:5E)")
                                   .arg(o.positional[0]));
    CliSession s;
    const std::optional<CliRow> row = s.Find(*mac, DefaultSearchWaitMs);
    if (!s.searchSent)
        return fail(ExitNetwork, QStringLiteral("the UDP sockets could not be opened"));
    if (!row)
        return fail(ExitNoAnswer,
                    QStringLiteral("no module with MAC %1 answered the search").arg(o.positional[0]));
    if (row->model != ModelZ2 && row->model != ModelZ3)
        return fail(ExitRefused, UnsupportedText(*row));

    int code = ExitOk;
    QString message;
    const std::optional<CliModuleRead> r = ReadModule(s, *row, o, code, message);
    if (!r)
        return fail(code, message);

    if (o.json) {
        QJsonObject doc{{"module", RowJson(r->row)},
                        {"base", ToJson(BaseFields(r->base))},
                        {"port", ToJson(PortFields(r->port))}};
        doc.insert("cloud", r->cloud ? QJsonValue(ToJson(CloudFields(*r->cloud))) : QJsonValue());
        doc.insert("heartReg", r->heartReg ? QJsonValue(ToJson(HeartRegFields(*r->heartReg))) : QJsonValue());
        doc.insert("httpd", r->httpd ? QJsonValue(ToJson(HttpdFields(*r->httpd))) : QJsonValue());
        Print(out, QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Indented)));
    } else {
        Print(out, QStringLiteral("module %1  %2  %3 version %4  binding %5 (%6)\n")
                       .arg(row->mac, row->ip, ModelName(row->model), row->version)
                       .arg(row->ipIndex)
                       .arg(row->localAddress));
        PrintSection(out, "base", BaseFields(r->base));
        PrintSection(out, "port", PortFields(r->port));
        if (r->cloud)
            PrintSection(out, "cloud", CloudFields(*r->cloud));
        if (r->heartReg)
            PrintSection(out, "heartReg", HeartRegFields(*r->heartReg));
        if (r->httpd)
            PrintSection(out, "httpd", HttpdFields(*r->httpd));
    }
    if (r->extendedExpected && !(r->cloud && r->heartReg && r->httpd))
        Print(err, QStringLiteral("note: not every extended block arrived\n"));
    return ExitOk;
}
