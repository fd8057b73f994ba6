/*
 * Turns decoded parameter records into ordered name and value lists under the names read prints
 * and profiles carry, and ToJson folds such a list into one JSON object. Each Fields function is
 * independent of the others. PortFieldsOf starts from the plain port list and, for a Z3,
 * overwrites three entries with values taken from the raw port block. The lists keep the order
 * written here, but ToJson's QJsonObject keeps its keys sorted by name, so that order is lost
 * there.
 */
#include "RecordFields.h"

#include "Codes.h"
#include "WriteFlows.h"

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

FieldList PortFieldsOf(int model, const TPortParam& p, const uint8_t* portBlock) {
    FieldList fields = PortFields(p);
    // Only a Z3 needs the raw block; for any other model portBlock is never read and may be
    // anything.
    if (model != ModelZ3)
        return fields;
    const TPortZ3Fields z3 = PortZ3FieldsOf(p, portBlock);
    // Overwrites by name in place, so the list keeps PortFields' order and its other values; the
    // two counts shown are zero-based indices plus their first value, e.g. an index of 2 shows as
    // 2 + TCPSvrCountFirst.
    for (auto& [name, value] : fields) {
        if (name == QLatin1String("UARTLength"))
            value = qint64(z3.UARTLength.toLongLong());
        else if (name == QLatin1String("TCPSvrCount"))
            value = z3.TCPSvrCountIndex + TCPSvrCountFirst;
        else if (name == QLatin1String("TCPStyle"))
            value = z3.TCPStyleIndex + TCPStyleFirst;
    }
    return fields;
}

FieldList CloudFields(const TCloudParam& c) {
    return {{"DeviceId", c.DeviceId}, {"CommCode", c.CommCode}};
}

FieldList HeartRegFields(const THeartReg& h) {
    // Flags is shown as 0x and at least two upper-case hex digits, e.g. 5 gives "0x05"; each bit
    // is also listed as its own boolean, and the two data texts are rendered by their own Hex bit.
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

// If a name repeats in the list, the later value replaces the earlier one.
QJsonObject ToJson(const FieldList& fields) {
    QJsonObject o;
    for (const auto& f : fields)
        o.insert(f.first, f.second);
    return o;
}
