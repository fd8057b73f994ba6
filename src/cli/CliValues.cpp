#include "CliValues.h"

#include "CliCommon.h"

#include <QStringList>

std::optional<int64_t> WholeNumber(const QString& v) {
    bool ok = false;
    const qlonglong n = v.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<int64_t>(n) : std::nullopt;
}

std::optional<bool> OnOffValue(const QString& v) {
    const QString s = v.trimmed().toLower();
    if (s == "1" || s == "on" || s == "true" || s == "yes")
        return true;
    if (s == "0" || s == "off" || s == "false" || s == "no")
        return false;
    return std::nullopt;
}

bool IsDottedIpv4(const QString& v) {
    const QStringList parts = v.trimmed().split(QLatin1Char('.'));
    bool good = parts.size() == 4;
    for (const QString& p : parts) {
        const std::optional<int64_t> n = WholeNumber(p);
        good = good && !p.trimmed().isEmpty() && n && *n >= 0 && *n <= 255;
    }
    return good;
}

QString TextFitProblem(const QString& v, int width) {
    const std::optional<QByteArray> gbk = TextToGbk(v);
    if (!gbk)
        return QStringLiteral("text the module can store (GBK characters)");
    if (gbk->size() > width)
        return QStringLiteral("at most %1 bytes of text").arg(width);
    return QString();
}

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
    const int type = HeartTypeFromFlags(h.Flags);
    return {{"Flags",
             QStringLiteral("0x") + QStringLiteral("%1").arg(h.Flags, 2, 16, QLatin1Char('0')).toUpper()},
            {"HeartType", type == HeartTypeNet    ? QStringLiteral("net")
                          : type == HeartTypeUart ? QStringLiteral("uart")
                                                  : QStringLiteral("none")},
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

void PrintSection(FILE* out, const char* title, const FieldList& fields) {
    Print(out, QStringLiteral("[%1]\n").arg(QLatin1String(title)));
    for (const auto& [name, value] : fields) {
        QString text = value.isBool()     ? QString::number(value.toBool() ? 1 : 0)
                       : value.isDouble() ? QString::number(value.toInteger())
                                          : value.toString();
        // Multi-line texts (the httpd header) stay on one line and unambiguous.
        text.replace(QLatin1String("\r\n"), QLatin1String("\\r\\n"));
        Print(out, QStringLiteral("  %1 %2\n").arg(name, -16).arg(text));
    }
}
