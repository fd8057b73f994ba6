/*
 * Builds the table of setting keys: each pairs a name and its models with an Apply that checks a
 * text value and writes it into a TSettingsTarget, a Get that reads it back as JSON, an optional
 * extension block and an identity mark. TargetOf turns a module's decoded settings into a target
 * holding both models' field sets. PlanSettings applies asked values to a copy of it, cross-checks
 * the heartbeat data texts, plans the model's write, refuses keys whose block the write would
 * drop, then lists the keys whose Get changed. KeyWritten and SettingValuesOf decide which keys a
 * module's write carries.
 */
#include "SettingKeys.h"

#include "Codes.h"
#include "Convert.h"

#include <algorithm>
#include <cmath>
#include <array>

namespace {

using T = TSettingsTarget;
using M = TKeyModels;

bool IsZ3(const T& t) {
    return t.Model == ModelZ3;
}

// A decimal field as the encoder takes it: its low bits; a text that is no number stays as it is.
QJsonValue Number(const QString& text, uint32_t mask = 0xFFFFFFFFu) {
    // A negative reading wraps through uint32_t before masking, so "-1" under 0xFFFF gives 65535
    // and "70000" gives 70000 & 0xFFFF = 4464; a number always comes back non-negative.
    const std::optional<int32_t> n = DecimalNumber(text);
    if (!n)
        return text;
    return qint64(uint32_t(*n) & mask);
}

// The same field of either model's base or port fields.
template <class F> std::function<QJsonValue(const T&)> Net(F f) {
    // Chooses by the target's model, so a Get built this way reads the field set that model's
    // write uses; f must take both base types, hence the generic lambdas in the table.
    return [f](const T& t) -> QJsonValue { return IsZ3(t) ? f(t.Z3Base) : f(t.Z2.Base); };
}
template <class F> std::function<QJsonValue(const T&)> Serial(F f) {
    return [f](const T& t) -> QJsonValue { return IsZ3(t) ? f(t.Z3Port) : f(t.Z2.Port); };
}

// A key with a Block is carried only when the Z2 sequence takes that block and the block was read;
// Identity marks keys IdentityKeyNames lists.
TSettingKey Key(const char* name, M models, ValueRule<T> apply, std::function<QJsonValue(const T&)> get,
                std::optional<TExtBlock> block = std::nullopt, bool identity = false) {
    TSettingKey k;
    k.Name = QLatin1String(name);
    k.Models = models;
    k.Apply = std::move(apply);
    k.Get = std::move(get);
    k.Block = block;
    k.Identity = identity;
    return k;
}

// These wrappers fix the rule templates to TSettingsTarget so each table entry stays short.
ValueRule<T> Range(int64_t lo, int64_t hi, std::function<void(T&, int64_t)> set) {
    return RangeRule<T>(lo, hi, std::move(set));
}
ValueRule<T> OnOff(std::function<void(T&, bool)> set) {
    return OnOffRule<T>(std::move(set));
}
ValueRule<T> Address(std::function<void(T&, const QString&)> set) {
    return AddressRule<T>(std::move(set));
}
ValueRule<T> Text(int width, std::function<void(T&, const QString&)> set) {
    return TextRule<T>(width, std::move(set));
}

// A name's position here is the stored HeartTypeIndex, so "net" is 2, matching the numbers
// HeartType's Apply also accepts.
const QStringList HeartTypeNames = {"none", "uart", "net"};

// The header's lines go out separated by CR LF, however they came.
QString HeaderLines(const QString& v) {
    QString s = v;
    // Folding CR LF to LF first keeps "a\r\nb" from becoming "a\r\r\nb"; a lone CR is left as it
    // is.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return s.split(QLatin1Char('\n')).join(QLatin1String("\r\n"));
}

// Setters of keys for both models write the Z2 and Z3 fields alike, so Apply needs no model; an
// empty return means accepted, else the text of what was expected. SettingValuesOf emits keys in
// this order.
std::vector<TSettingKey> MakeKeys() {
    const auto cloud = TExtBlock::Cloud;
    const auto heart = TExtBlock::HeartReg;
    const auto httpd = TExtBlock::Httpd;
    // Getters normalise what they read: AddrType reports any nonzero index as 1, addresses and
    // MACs go through their canonical forms and ports are masked to 16 bits, so a value read back
    // compares equal to the one applied.
    return {
        // Base block.
        Key("AddrType", M::Both,
            Range(0, 1, [](T& t, int64_t n) { t.Z2.Base.AddrTypeIndex = t.Z3Base.AddrTypeIndex = int(n); }),
            Net([](const auto& b) { return QJsonValue(b.AddrTypeIndex != 0 ? 1 : 0); })),
        Key("LocationURLPort", M::Both,
            Range(0, 65535,
                  [](T& t, int64_t n) {
                      // Ports are held as decimal text in both field sets; Range has already kept
                      // n within 0..65535.
                      t.Z2.Base.LocationURLPort = t.Z3Base.LocationURLPort = QString::number(n);
                  }),
            Net([](const auto& b) { return Number(b.LocationURLPort, 0xFFFF); })),
        Key("HTTPServerPort", M::Both,
            Range(0, 65535,
                  [](T& t, int64_t n) {
                      t.Z2.Base.HTTPServerPort = t.Z3Base.HTTPServerPort = QString::number(n);
                  }),
            Net([](const auto& b) { return Number(b.HTTPServerPort, 0xFFFF); })),
        Key("StaticIP", M::Both,
            Address([](T& t, const QString& v) { t.Z2.Base.StaticIP = t.Z3Base.StaticIP = v; }),
            Net([](const auto& b) { return QJsonValue(CanonicalIpv4(b.StaticIP)); }), std::nullopt, true),
        Key("GatewayIP", M::Both,
            Address([](T& t, const QString& v) { t.Z2.Base.GatewayIP = t.Z3Base.GatewayIP = v; }),
            Net([](const auto& b) { return QJsonValue(CanonicalIpv4(b.GatewayIP)); })),
        Key("SubnetMask", M::Both,
            Address([](T& t, const QString& v) { t.Z2.Base.SubnetMask = t.Z3Base.SubnetMask = v; }),
            Net([](const auto& b) { return QJsonValue(CanonicalIpv4(b.SubnetMask)); })),
        Key("ModName", M::Both,
            Text(BaseModNameLen, [](T& t, const QString& v) { t.Z2.Base.ModName = t.Z3Base.ModName = v; }),
            Net([](const auto& b) { return QJsonValue(b.ModName); }), std::nullopt, true),
        Key("UserName", M::Both,
            Text(BaseUserNameLen, [](T& t, const QString& v) { t.Z2.Base.UserName = t.Z3Base.UserName = v; }),
            Net([](const auto& b) { return QJsonValue(b.UserName); })),
        Key("Password", M::Both,
            Text(BasePasswordLen, [](T& t, const QString& v) { t.Z2.Base.Password = t.Z3Base.Password = v; }),
            Net([](const auto& b) { return QJsonValue(b.Password); })),
        Key(
            "FuncFlags", M::Z2,
            [](T& t, const QString& v) -> QString {
                // The Z2 pages hold only the Reset, Link, Index and RFC2217 bits; the write clears the rest.
                const std::optional<int64_t> n = WholeNumber(v);
                // Refused when not a whole number in 0..255 or when any bit lies outside
                // FuncBitsZ2; the Get masks with the same bits, so other bits a module holds never
                // show.
                if (!n || *n < 0 || *n > 255 || (*n & ~int64_t(FuncBitsZ2)))
                    return QStringLiteral("a sum of 16 (Reset), 32 (Link), 64 (Index) and 128 (RFC2217)");
                t.Z2.Base.FuncFlags = uint8_t(*n);
                return QString();
            },
            [](const T& t) { return QJsonValue(t.Z2.Base.FuncFlags & FuncBitsZ2); }),
        Key("IdType", M::Z3, Range(0, 255, [](T& t, int64_t n) { t.Z3Base.IdType = QString::number(n); }),
            [](const T& t) { return Number(t.Z3Base.IdType, 0xFF); }),
        Key("UserMAC", M::Both,
            MacRule<T>([](T& t, const QString& v) { t.Z2.Base.UserMAC = t.Z3Base.UserMAC = v; }),
            Net([](const auto& b) { return QJsonValue(CanonicalMac(b.UserMAC)); }), std::nullopt, true),
        Key("Dns", M::Z2, Address([](T& t, const QString& v) { t.Z2.Base.Dns = v; }),
            [](const T& t) { return QJsonValue(CanonicalIpv4(t.Z2.Base.Dns)); }),
        Key("ShortTime", M::Z2,
            Range(0, 255, [](T& t, int64_t n) { t.Z2.Base.ShortTime = QString::number(n); }),
            [](const T& t) {
                // An unreadable ShortTime text reads as ShortTimeDefault rather than passing the
                // text through, then keeps only its low 8 bits.
                return QJsonValue(DecimalNumber(t.Z2.Base.ShortTime).value_or(ShortTimeDefault) & 0xFF);
            }),
        Key("ShortEnable", M::Z2, OnOff([](T& t, bool b) { t.Z2.Base.ShortEnable = b; }),
            [](const T& t) { return QJsonValue(t.Z2.Base.ShortEnable); }),
        Key("ClearBuffer", M::Z2, OnOff([](T& t, bool b) { t.Z2.Base.ClearBuffer = b; }),
            [](const T& t) { return QJsonValue(t.Z2.Base.ClearBuffer); }),
        // Port block.
        Key("BaudRate", M::Both,
            Range(1, 0x7FFFFFFF,
                  [](T& t, int64_t n) { t.Z2.Port.BaudRate = t.Z3Port.BaudRate = QString::number(n); }),
            Serial([](const auto& p) { return Number(p.BaudRate); })),
        Key("DataBits", M::Both,
            Range(5, 8,
                  [](T& t, int64_t n) {
                      // Stored as an offset from DataBitsFirst; the Get adds it back, so 8 applied
                      // reads back as 8.
                      t.Z2.Port.DataBitsIndex = t.Z3Port.DataBitsIndex = int(n) - DataBitsFirst;
                  }),
            Serial([](const auto& p) { return QJsonValue(p.DataBitsIndex + DataBitsFirst); })),
        Key("Parity", M::Both,
            Range(
                1, 5,
                [](T& t, int64_t n) { t.Z2.Port.ParityIndex = t.Z3Port.ParityIndex = int(n) - ParityFirst; }),
            Serial([](const auto& p) { return QJsonValue(p.ParityIndex + ParityFirst); })),
        Key("StopBits", M::Both,
            Range(1, 2,
                  [](T& t, int64_t n) {
                      t.Z2.Port.StopBitsIndex = t.Z3Port.StopBitsIndex = int(n) - StopBitsFirst;
                  }),
            Serial([](const auto& p) { return QJsonValue(p.StopBitsIndex + StopBitsFirst); })),
        Key(
            "FlowControl", M::Both,
            [](T& t, const QString& v) -> QString {
                const std::optional<int64_t> n = WholeNumber(v);
                // The position of the matching entry becomes the stored index; a value that is no
                // whole number skips the loop and gets the message.
                for (int i = 0; n && i < int(sizeof FlowControlValues); ++i) {
                    if (FlowControlValues[i] == *n) {
                        t.Z2.Port.FlowControlIndex = t.Z3Port.FlowControlIndex = i;
                        return QString();
                    }
                }
                return QStringLiteral("1 (none), 3 (RTS/CTS) or 5 (RS485)");
            },
            Serial([](const auto& p) {
                const int i = p.FlowControlIndex;
                // An index outside the table reads as entry 0 instead of reading out of bounds.
                return QJsonValue(FlowControlValues[i >= 0 && i < int(sizeof FlowControlValues) ? i : 0]);
            })),
        Key("LocalPort", M::Both,
            Range(0, 65535,
                  [](T& t, int64_t n) { t.Z2.Port.LocalPort = t.Z3Port.LocalPort = QString::number(n); }),
            Serial([](const auto& p) { return Number(p.LocalPort, 0xFFFF); })),
        Key("RemotePort", M::Both,
            Range(0, 65535,
                  [](T& t, int64_t n) { t.Z2.Port.RemotePort = t.Z3Port.RemotePort = QString::number(n); }),
            Serial([](const auto& p) { return Number(p.RemotePort, 0xFFFF); })),
        Key("RemoteIP", M::Both,
            Text(PortRemoteIPLen, [](T& t, const QString& v) { t.Z2.Port.RemoteIP = t.Z3Port.RemoteIP = v; }),
            Serial([](const auto& p) { return QJsonValue(p.RemoteIP); })),
        Key("ModbusTCP", M::Both,
            OnOff([](T& t, bool b) { t.Z2.Port.ModbusTCPIndex = t.Z3Port.ModbusTCPIndex = b ? 1 : 0; }),
            Serial([](const auto& p) { return QJsonValue(ModbusOn(p.ModbusTCPIndex, p.WorkModeIndex)); })),
        Key("RFC2217", M::Both, OnOff([](T& t, bool b) { t.Z2.Port.RFC2217 = t.Z3Port.RFC2217 = b; }),
            Serial([](const auto& p) { return QJsonValue(p.RFC2217); })),
        Key("WorkMode", M::Both,
            Range(0, 4, [](T& t, int64_t n) { t.Z2.Port.WorkModeIndex = t.Z3Port.WorkModeIndex = int(n); }),
            Serial([](const auto& p) { return QJsonValue(p.WorkModeIndex); })),
        Key("UARTLength", M::Z3,
            Range(0, 0x7FFFFFFF, [](T& t, int64_t n) { t.Z3Port.UARTLength = QString::number(n); }),
            [](const T& t) { return Number(t.Z3Port.UARTLength); }),
        Key("TCPSvrCount", M::Both,
            Range(1, 16,
                  [](T& t, int64_t n) {
                      // Stored as an offset from TCPSvrCountFirst, the same form PortFieldsOf
                      // shows.
                      t.Z2.Port.TCPSvrCountIndex = t.Z3Port.TCPSvrCountIndex = int(n) - TCPSvrCountFirst;
                  }),
            Serial([](const auto& p) { return QJsonValue(p.TCPSvrCountIndex + TCPSvrCountFirst); })),
        Key("ResetTimeout", M::Z2,
            Range(0, 65535, [](T& t, int64_t n) { t.Z2.Port.ResetTimeout = QString::number(n); }),
            [](const T& t) {
                // As with ShortTime, an unreadable text falls back to ResetTimeoutDefault, masked
                // to 16 bits.
                return QJsonValue(DecimalNumber(t.Z2.Port.ResetTimeout).value_or(ResetTimeoutDefault) &
                                  0xFFFF);
            }),
        Key("TCPStyle", M::Z3,
            Range(1, 3, [](T& t, int64_t n) { t.Z3Port.TCPStyleIndex = int(n) - TCPStyleFirst; }),
            [](const T& t) { return QJsonValue(t.Z3Port.TCPStyleIndex + TCPStyleFirst); }),
        Key("GetPost", M::Z2, Range(0, 1, [](T& t, int64_t n) { t.Z2.Port.GetPostIndex = int(n); }),
            [](const T& t) { return QJsonValue(t.Z2.Port.GetPostIndex); }),
        Key("KickOld", M::Z2, OnOff([](T& t, bool b) { t.Z2.Port.KickOld = b; }),
            [](const T& t) { return QJsonValue(t.Z2.Port.KickOld); }),
        Key("RegType", M::Z2, Range(0, 3, [](T& t, int64_t n) { t.Z2.Port.RegTypeIndex = int(n); }),
            [](const T& t) { return QJsonValue(t.Z2.Port.RegTypeIndex); }),
        // Cloud block.
        Key(
            "DeviceId", M::Z2,
            Text(CloudDeviceIdLen, [](T& t, const QString& v) { t.Z2.Cloud.DeviceId = v; }),
            [](const T& t) { return QJsonValue(t.Z2.Cloud.DeviceId); }, cloud, true),
        Key(
            "CommCode", M::Z2,
            Text(CloudCommCodeLen, [](T& t, const QString& v) { t.Z2.Cloud.CommCode = v; }),
            [](const T& t) { return QJsonValue(t.Z2.Cloud.CommCode); }, cloud),
        // Heartbeat and registration block.
        Key(
            "HeartType", M::Z2,
            [](T& t, const QString& v) -> QString {
                // The name is matched after trimming and lower-casing, so " NET " is accepted; a
                // name match is tried before the numbers 0..2.
                const QString s = v.trimmed().toLower();
                const int i = int(HeartTypeNames.indexOf(s));
                const std::optional<int64_t> n = WholeNumber(s);
                if (i >= 0)
                    t.Z2.HeartReg.HeartTypeIndex = i;
                else if (n && *n >= 0 && *n <= 2)
                    t.Z2.HeartReg.HeartTypeIndex = int(*n);
                else
                    return QStringLiteral("none, uart or net (0, 1 or 2)");
                return QString();
            },
            [](const T& t) { return QJsonValue(HeartTypeNames.value(t.Z2.HeartReg.HeartTypeIndex)); }, heart),
        Key(
            "RegConnTo", M::Z2, OnOff([](T& t, bool b) { t.Z2.HeartReg.RegConnTo = b; }),
            [](const T& t) { return QJsonValue(t.Z2.HeartReg.RegConnTo); }, heart),
        Key(
            "RegDataWith", M::Z2, OnOff([](T& t, bool b) { t.Z2.HeartReg.RegDataWith = b; }),
            [](const T& t) { return QJsonValue(t.Z2.HeartReg.RegDataWith); }, heart),
        Key(
            "RemoveHttpdHead", M::Z2, OnOff([](T& t, bool b) { t.Z2.HeartReg.RemoveHttpdHead = b; }),
            [](const T& t) { return QJsonValue(t.Z2.HeartReg.RemoveHttpdHead); }, heart),
        Key(
            "ComSetEnable", M::Z2, OnOff([](T& t, bool b) { t.Z2.HeartReg.ComSetEnable = b; }),
            [](const T& t) { return QJsonValue(t.Z2.HeartReg.ComSetEnable); }, heart),
        Key(
            "HeartHex", M::Z2, OnOff([](T& t, bool b) { t.Z2.HeartReg.HeartHex = b; }),
            [](const T& t) { return QJsonValue(t.Z2.HeartReg.HeartHex); }, heart),
        Key(
            "RegHex", M::Z2, OnOff([](T& t, bool b) { t.Z2.HeartReg.RegHex = b; }),
            [](const T& t) { return QJsonValue(t.Z2.HeartReg.RegHex); }, heart),
        Key(
            "Interval", M::Z2,
            Range(0, 65535, [](T& t, int64_t n) { t.Z2.HeartReg.Interval = QString::number(n); }),
            [](const T& t) { return Number(t.Z2.HeartReg.Interval, 0xFFFF); }, heart),
        Key(
            "HeartData", M::Z2,
            Text(2 * HeartRegDataLen, [](T& t, const QString& v) { t.Z2.HeartReg.HeartData = v; }),
            [](const T& t) {
                // Hex data is reported upper-case so "0a" and "0A" read the same; plain text is
                // reported unchanged.
                const auto& h = t.Z2.HeartReg;
                return QJsonValue(h.HeartHex ? h.HeartData.toUpper() : h.HeartData);
            },
            heart),
        // A custom registration packet is how a server tells one module from another.
        Key(
            "RegData", M::Z2,
            Text(2 * HeartRegDataLen, [](T& t, const QString& v) { t.Z2.HeartReg.RegData = v; }),
            [](const T& t) {
                const auto& h = t.Z2.HeartReg;
                return QJsonValue(h.RegHex ? h.RegData.toUpper() : h.RegData);
            },
            heart, true),
        // Httpd blocks.
        Key(
            "Url", M::Z2, Text(HttpdUrlMax, [](T& t, const QString& v) { t.Z2.HttpdUrl = v; }),
            [](const T& t) { return QJsonValue(t.Z2.HttpdUrl); }, httpd),
        Key(
            "Header", M::Z2,
            [](T& t, const QString& v) -> QString {
                // The limit counts GBK bytes of the text after its lines are joined by CR LF, so
                // each line break costs two bytes; text with no GBK form is refused, and the
                // joined form is what gets stored.
                const QString text = HeaderLines(v);
                const std::optional<QByteArray> gbk = TextToGbk(text);
                if (!gbk || gbk->size() > HttpdHeaderMax)
                    return QStringLiteral("at most %1 bytes of text (\\n separates lines)")
                        .arg(HttpdHeaderMax);
                t.Z2.HttpdHeader = text;
                return QString();
            },
            [](const T& t) { return QJsonValue(t.Z2.HttpdHeader); }, httpd),
    };
}

// Data texts depend on their Hex switches, which may come in the same call.
QString CheckDataText(const char* key, const QString& text, bool hex) {
    // Hex needs an even count of hex digits and at most HeartRegDataLen pairs; text needs at most
    // HeartRegDataLen GBK bytes. Empty text passes in both forms.
    if (hex) {
        bool good = text.size() % 2 == 0 && text.size() <= 2 * HeartRegDataLen;
        for (QChar c : text)
            good = good && HexDigit(c) >= 0;
        return good ? QString()
                    : QStringLiteral("%1: expected up to %2 hexadecimal pairs")
                          .arg(QLatin1String(key))
                          .arg(HeartRegDataLen);
    }
    const std::optional<QByteArray> gbk = TextToGbk(text);
    return gbk && gbk->size() <= HeartRegDataLen ? QString()
                                                 : QStringLiteral("%1: expected at most %2 bytes of text")
                                                       .arg(QLatin1String(key))
                                                       .arg(HeartRegDataLen);
}

// When the sequence leaves a block out by the module's settings or version.
QString WhenWritten(TExtBlock block) {
    // The reason given when a key's block is left out, naming the setting or version the sequence
    // needs.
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

// Maps a block to its flag in what the read brought back.
bool BlockRead(const TExtBlocksRead& read, TExtBlock block) {
    switch (block) {
    case TExtBlock::Cloud:
        return read.Cloud;
    case TExtBlock::HeartReg:
        return read.HeartReg;
    case TExtBlock::Httpd:
        return read.Httpd;
    }
    return false;
}

} // namespace

const std::vector<TSettingKey>& SettingKeys() {
    // Built on the first call and kept for the program's life, so pointers from FindSettingKey
    // stay valid.
    static const std::vector<TSettingKey> keys = MakeKeys();
    return keys;
}

const TSettingKey* FindSettingKey(const QString& name) {
    // The asked name is trimmed and compared without case; the first match wins and an unknown
    // name gives nullptr.
    for (const TSettingKey& k : SettingKeys())
        if (k.Name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

bool KeyForModel(const TSettingKey& key, int model) {
    // Keys of both models pass for either model; a model that is neither Z2 nor Z3 matches no key.
    return (key.Models != M::Z3 && model == ModelZ2) || (key.Models != M::Z2 && model == ModelZ3);
}

QStringList IdentityKeyNames() {
    QStringList names;
    for (const TSettingKey& k : SettingKeys())
        if (k.Identity)
            names << k.Name;
    return names;
}

TSettingsTarget TargetOf(const TModuleSettings& m) {
    // Both models' field sets are filled from the same module whatever its model; extension blocks
    // are copied only when they were read, and Read records which were, for KeyWritten.
    TSettingsTarget t;
    t.Model = m.Model;
    t.Z2.Base = BaseZ2FieldsOf(m.Base);
    t.Z2.Port = PortZ2FieldsOf(m.Port);
    if (m.Cloud)
        t.Z2.Cloud = {m.Cloud->DeviceId, m.Cloud->CommCode};
    if (m.HeartReg)
        t.Z2.HeartReg = HeartRegFieldsOf(*m.HeartReg);
    if (m.Httpd) {
        t.Z2.HttpdUrl = m.Httpd->Url;
        t.Z2.HttpdHeader = m.Httpd->Header;
    }
    t.Z2.Version = m.Version;
    t.Z2.Read = {m.Cloud.has_value(), m.HeartReg.has_value(), m.Httpd.has_value()};
    t.Z3Base = BaseZ3FieldsOf(m.Base);
    // The Z3 port fields also take values from the raw port block of the held image.
    t.Z3Port = PortZ3FieldsOf(m.Port, m.Image.Port());
    return t;
}

TModuleSettings ModuleSettingsOf(int model, int version, const TParamImage& image,
                                 const TExtBlocksRead& read) {
    // Only blocks the read flags mark are decoded; the others stay empty optionals.
    TModuleSettings m;
    m.Model = model;
    m.Version = version;
    m.Base = DecodeBaseParam(image.Base(), model);
    m.Port = DecodePortParam(image.Port(), model);
    if (read.Cloud)
        m.Cloud = DecodeCloudParam(image.Cloud.data(), model);
    if (read.HeartReg)
        m.HeartReg = DecodeHeartReg(image.HeartReg.data());
    if (read.Httpd) {
        // The two blocks as the one reply carried them.
        std::array<uint8_t, HttpdReplyLen> reply{};
        std::copy(image.HttpdUrl.begin(), image.HttpdUrl.end(), reply.begin());
        std::copy(image.HttpdHeader.begin(), image.HttpdHeader.end(), reply.begin() + HttpdUrlBlockLen);
        m.Httpd = SplitHttpdReply(reply.data());
    }
    m.Image = image;
    return m;
}

// Every key with a Block in this table is Z2-only, so testing the Z2 sequence and Z2 read flags
// covers all block keys.
bool KeyWritten(const TSettingsTarget& t, const TSettingKey& key) {
    if (!KeyForModel(key, t.Model))
        return false;
    if (!key.Block)
        return true;
    return Z2SequenceTakes(t.Z2, *key.Block) && BlockRead(t.Z2.Read, *key.Block);
}

TSettingValues SettingValuesOf(const TSettingsTarget& t) {
    TSettingValues out;
    for (const TSettingKey& k : SettingKeys())
        if (KeyWritten(t, k))
            out.emplace_back(k.Name, k.Get(t));
    return out;
}

// Booleans become "1" or "0" and strings pass unchanged; numbers must be whole and within 2^53
// either way, e.g. 9600 gives "9600" and 1.5 gives nullopt. Null, arrays and objects give nullopt.
std::optional<QString> ValueText(const QJsonValue& v) {
    if (v.isBool())
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        // JSON numbers are doubles: only whole ones that a double holds exactly are values.
        constexpr double ExactLimit = 9007199254740992.0; // 2^53
        const double d = v.toDouble();
        // The negated range test also refuses NaN and the infinities.
        if (!(d >= -ExactLimit && d <= ExactLimit) || d != std::trunc(d))
            return std::nullopt;
        return QString::number(qint64(d));
    }
    return std::nullopt;
}

QString CheckSettingValue(const TSettingKey& key, const QString& value) {
    // Runs Apply against a default target that is then thrown away, so only the key's own rule is
    // checked, not the data-text cross checks PlanSettings makes.
    TSettingsTarget scratch;
    return key.Apply(scratch, value);
}

QString UnescapeLines(const QString& v) {
    QString s = v;
    // The CR LF escape goes first so it becomes one line break; replacing the LF escape first
    // would leave a literal \r before it.
    s.replace(QLatin1String("\\r\\n"), QLatin1String("\n"));
    s.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return s;
}

TSettingsPlan PlanSettings(const TModuleSettings& held, const std::vector<TAskedValue>& asked,
                           const QString& macText) {
    TSettingsPlan p;
    // Kept unchanged so ChangedKeys can compare each key's Get before and after.
    const TSettingsTarget before = TargetOf(held);
    p.Target = before;
    // Records the fault and returns a copy of the plan; each early return reports only the first
    // failing key.
    auto fault = [&p](TPlanFault f, const QString& key, const QString& message) {
        p.Fault = f;
        p.FaultKey = key;
        p.Message = message;
        return p;
    };
    std::vector<const TSettingKey*> keys;
    // Values apply in the order asked, so a repeated key keeps its last value while keys lists it
    // once.
    for (const TAskedValue& a : asked) {
        const TSettingKey* key = FindSettingKey(a.Key);
        if (!key)
            return fault(TPlanFault::BadValue, a.Key, QStringLiteral("unknown key '%1'").arg(a.Key));
        if (!KeyForModel(*key, held.Model))
            return fault(
                TPlanFault::NotOfModel, key->Name,
                QStringLiteral("%1 is not a setting of a %2 module").arg(key->Name, ModelName(held.Model)));
        const QString why = key->Apply(p.Target, a.Value);
        if (!why.isEmpty())
            return fault(TPlanFault::BadValue, key->Name,
                         QStringLiteral("%1=%2: expected %3").arg(key->Name, a.Value, why));
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    }
    const bool z2 = held.Model == ModelZ2;
    // Checked only after every value is applied, because HeartHex or RegHex may come in the same
    // call after the data; skipped when the heartbeat block was not read.
    if (z2 && held.HeartReg) {
        const THeartRegFields& h = p.Target.Z2.HeartReg;
        const std::pair<const char*, QString> checks[] = {
            {"HeartData", CheckDataText("HeartData", h.HeartData, h.HeartHex)},
            {"RegData", CheckDataText("RegData", h.RegData, h.RegHex)}};
        for (const auto& [key, why] : checks)
            if (!why.isEmpty())
                return fault(TPlanFault::BadValue, QLatin1String(key), why);
    }

    p.Image = held.Image;
    // The write is planned on a copy of the held image; a Z3 plan uses only the Z3 field sets.
    p.Write = z2 ? PlanZ2Write(p.Target.Z2, p.Image) : PlanZ3Write(p.Target.Z3Base, p.Target.Z3Port, p.Image);
    if (!p.Write.ok())
        return fault(TPlanFault::NotConvertible, p.Write.FailedField,
                     QStringLiteral("%1 does not convert").arg(p.Write.FailedField));
    // A key whose block the sequence leaves out would be dropped without a word.
    for (const TSettingKey* key : keys) {
        // Only Z2 keys with a block are examined: when the sequence would take the block it can
        // only have failed to arrive, otherwise the module's settings or version leave it out.
        if (!z2 || !key->Block || KeyWritten(p.Target, *key))
            continue;
        if (Z2SequenceTakes(p.Target.Z2, *key->Block))
            return fault(
                TPlanFault::NotArrived, key->Name,
                QStringLiteral("%1 cannot be changed: %2 did not arrive from module %3 after its read")
                    .arg(key->Name, BlockName(*key->Block), macText));
        return fault(TPlanFault::NotWritten, key->Name,
                     QStringLiteral("%1 is written %2 (module version %3)")
                         .arg(key->Name, WhenWritten(*key->Block))
                         .arg(held.Version));
    }
    // A key set to the value it already had is not listed as changed.
    for (const TSettingKey* key : keys)
        if (key->Get(before) != key->Get(p.Target))
            p.ChangedKeys << key->Name;
    return p;
}

// Follows the order of asked; a held key is found by name without case, and a name held lacks
// compares from Undefined, so it is always reported. Held keys that were not asked are ignored.
std::vector<TSettingChange> CompareSettings(const TSettingValues& held, const TSettingValues& asked) {
    std::vector<TSettingChange> out;
    for (const auto& value : asked) {
        const QString& key = value.first;
        const auto it = std::find_if(held.begin(), held.end(), [&key](const auto& kv) {
            return kv.first.compare(key, Qt::CaseInsensitive) == 0;
        });
        const QJsonValue from = it == held.end() ? QJsonValue(QJsonValue::Undefined) : it->second;
        if (from != value.second)
            out.push_back({key, from, value.second});
    }
    return out;
}

// The block's name as messages print it.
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
