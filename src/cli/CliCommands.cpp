#include "CliCommands.h"

#include "Convert.h"
#include "Datagram.h"
#include "ExtBlocks.h"
#include "UdpSvr.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr int DefaultSearchWaitMs = 1500;
constexpr int DefaultReadWaitMs = 1500;
constexpr int ReadAttempts = 3;
// A module older than the extended blocks may still send its cloud block after the read.
constexpr int CloudGraceMs = 300;

struct Options {
    QStringList positional;
    int waitMs = -1;
    bool json = false;
    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("lumen");
    QString error;
};

Options ParseOptions(const QStringList& args) {
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](const char* name) -> std::optional<QString> {
            if (i + 1 >= args.size()) {
                o.error = QStringLiteral("option %1 needs a value").arg(QLatin1String(name));
                return std::nullopt;
            }
            return args[++i];
        };
        if (a == QLatin1String("--json")) {
            o.json = true;
        } else if (a == QLatin1String("--wait")) {
            const auto v = value("--wait");
            if (!v)
                return o;
            const std::optional<int32_t> ms = DecimalNumber(*v);
            if (!ms || *ms < 0 || *ms > 600000) {
                o.error = QStringLiteral("--wait takes milliseconds from 0 to 600000, not '%1'").arg(*v);
                return o;
            }
            o.waitMs = *ms;
        } else if (a == QLatin1String("--user")) {
            const auto v = value("--user");
            if (!v)
                return o;
            o.user = *v;
        } else if (a == QLatin1String("--password")) {
            const auto v = value("--password");
            if (!v)
                return o;
            o.password = *v;
        } else if (a.startsWith(QLatin1String("--"))) {
            o.error = QStringLiteral("unknown option %1").arg(a);
            return o;
        } else {
            o.positional << a;
        }
    }
    return o;
}

// Runs the event loop until done() holds or the time is up.
bool RunUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

struct Row {
    QString ip, name, mac, version;
    int model = ModelNone;
    int ipIndex = 0;
    QString localAddress;
};

QString ModelName(int model) {
    switch (model) {
    case ModelZ2:
        return QStringLiteral("Z2");
    case ModelZ3:
        return QStringLiteral("Z3");
    case ModelZ1:
        return QStringLiteral("Z1");
    default:
        return QStringLiteral("unsupported");
    }
}

void Print(FILE* f, const QString& text) { std::fputs(text.toLocal8Bit().constData(), f); }

// Collects the answers of one search.
class SearchSession {
public:
    SearchSession() {
        svr.OnDevice = [this](const QString& ip, const QString& name, const QString& mac,
                              const QString& version, int model, int ipIndex) {
            rows.push_back({ip, name, mac, version, model, ipIndex, svr.BindingAddress(ipIndex)});
        };
        svr.OnStatus = [this](int code, const QString&) {
            if (code == StatusPortInUse)
                portInUse = true;
            if (code == StatusSearchSent)
                searchSent = true;
        };
    }

    TUdpSvr svr;
    std::vector<Row> rows;
    bool portInUse = false;
    bool searchSent = false;
};

QJsonObject RowJson(const Row& r) {
    return QJsonObject{{"ip", r.ip},
                       {"name", r.name},
                       {"mac", r.mac},
                       {"version", r.version.toInt()},
                       {"model", r.model},
                       {"modelName", ModelName(r.model)},
                       {"ipIndex", r.ipIndex},
                       {"localAddress", r.localAddress}};
}

using FieldList = std::vector<std::pair<QString, QJsonValue>>;

FieldList BaseFields(const TBaseParam& b) {
    return {{"BaseBit1", b.BaseBit1},         {"AddrType", b.AddrType},
            {"HeartTp", b.HeartTp},           {"RegSnd", b.RegSnd},
            {"LocationURLPort", b.LocationURLPort}, {"HTTPServerPort", b.HTTPServerPort},
            {"StaticIP", b.StaticIP},         {"GatewayIP", b.GatewayIP},
            {"SubnetMask", b.SubnetMask},     {"ModName", b.ModName},
            {"UserName", b.UserName},         {"Password", b.Password},
            {"FuncFlags", b.FuncFlags},       {"ClearBuffer", b.ClearBuffer},
            {"ShortEnable", b.ShortEnable},   {"UserMAC", b.UserMAC},
            {"Dns", b.Dns},                   {"ShortTime", b.ShortTime}};
}

FieldList PortFields(const TPortParam& p) {
    return {{"BaudRate", p.BaudRate},       {"DataBits", p.DataBits},       {"Parity", p.Parity},
            {"StopBits", p.StopBits},       {"FlowControl", p.FlowControl}, {"LocalPort", p.LocalPort},
            {"RemotePort", p.RemotePort},   {"RemoteIP", p.RemoteIP},       {"ModbusTCP", p.ModbusTCP},
            {"RFC2217", p.RFC2217},         {"CloudEnable", p.CloudEnable}, {"WorkMode", p.WorkMode},
            {"UARTLength", p.UARTLength},   {"TCPSvrCount", p.TCPSvrCount}, {"ResetTimeout", p.ResetTimeout},
            {"TCPStyle", p.TCPStyle},       {"GetPost", p.GetPost},         {"MacReg", p.MacReg},
            {"KickOld", p.KickOld},         {"UserReg", p.UserReg}};
}

FieldList CloudFields(const TCloudParam& c) { return {{"DeviceId", c.DeviceId}, {"CommCode", c.CommCode}}; }

FieldList HeartRegFields(const THeartReg& h) {
    const QString type = (h.Flags & HeartBitNet)    ? QStringLiteral("net")
                         : (h.Flags & HeartBitUart) ? QStringLiteral("uart")
                                                    : QStringLiteral("none");
    return {{"Flags", QStringLiteral("0x") + QStringLiteral("%1").arg(h.Flags, 2, 16, QLatin1Char('0')).toUpper()},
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

FieldList HttpdFields(const THttpdTexts& t) { return {{"Url", t.Url}, {"Header", t.Header}}; }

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

bool SameMac(const QString& a, const QString& b) {
    const auto x = MacTextToBytes(a);
    const auto y = MacTextToBytes(b);
    return x && y && *x == *y;
}

} // namespace

int RunSearch(const QStringList& args, FILE* out, FILE* err) {
    const Options o = ParseOptions(args);
    if (!o.error.isEmpty() || !o.positional.isEmpty()) {
        Print(err, QStringLiteral("zconfig-cli search: %1\n")
                       .arg(o.error.isEmpty() ? QStringLiteral("unexpected argument %1").arg(o.positional[0])
                                              : o.error));
        return ExitUsage;
    }
    SearchSession s;
    s.svr.Search();
    if (!s.searchSent) {
        Print(err, QStringLiteral("zconfig-cli search: the UDP sockets could not be opened\n"));
        return ExitNetwork;
    }
    RunUntil([] { return false; }, o.waitMs >= 0 ? o.waitMs : DefaultSearchWaitMs);

    if (o.json) {
        QJsonArray a;
        for (const Row& r : s.rows)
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
        for (const Row& r : s.rows) {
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
    const Options o = ParseOptions(args);
    auto fail = [&](int code, const QString& text) {
        Print(err, QStringLiteral("zconfig-cli read: %1\n").arg(text));
        return code;
    };
    if (!o.error.isEmpty())
        return fail(ExitUsage, o.error);
    if (o.positional.size() != 1)
        return fail(ExitUsage, QStringLiteral("give exactly one MAC address, e.g. 00 1A 2B 3C 4D 5E"));
    const QString macArg = o.positional[0];
    QString macText = macArg;
    macText.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    if (!MacTextToBytes(macText) || StripSpaces(macText).size() != 12)
        return fail(ExitUsage, QStringLiteral("'%1' is not a MAC address (six hexadecimal pairs, e.g. "
                                              "00 1A 2B 3C 4D 5E or 00:1A:2B:3C:4D:5E)")
                                   .arg(macArg));
    const int waitMs = o.waitMs >= 0 ? o.waitMs : DefaultReadWaitMs;

    // Find the module first: its answer tells the model and the binding to use.
    SearchSession s;
    s.svr.Search();
    if (!s.searchSent)
        return fail(ExitNetwork, QStringLiteral("the UDP sockets could not be opened"));
    const Row* target = nullptr;
    RunUntil(
        [&] {
            for (const Row& r : s.rows) {
                if (SameMac(r.mac, macText)) {
                    target = &r;
                    return true;
                }
            }
            return false;
        },
        DefaultSearchWaitMs);
    if (!target)
        return fail(ExitNoAnswer, QStringLiteral("no module with MAC %1 answered the search").arg(macArg));
    const Row row = *target;
    if (row.model != ModelZ2 && row.model != ModelZ3)
        return fail(ExitRefused, QStringLiteral("module %1 (version %2) cannot be configured by this tool: "
                                                "it is older than version %3 or of another series")
                                     .arg(row.mac, row.version)
                                     .arg(MinSupportedVersion));

    std::optional<TBaseParam> base;
    std::optional<TPortParam> port;
    std::optional<TCloudParam> cloud;
    std::optional<THeartReg> heartReg;
    std::optional<THttpdTexts> httpd;
    int status = 0;
    QString statusText;
    s.svr.OnBasePort = [&](const TBaseParam& b, const TarrComParam& p, int, int) {
        if (SameMac(b.UserMAC, row.mac) && p.size() == 1) {
            base = b;
            port = p[0];
        }
    };
    s.svr.OnCloud = [&](const TarrCloudParam& c, int, int) {
        if (c.size() == 1)
            cloud = c[0];
    };
    s.svr.OnHeartReg = [&](const std::array<uint8_t, HeartRegBlockLen>& block, int, int model) {
        if (model == ModelZ2)
            heartReg = DecodeHeartReg(block.data());
    };
    s.svr.OnHttpd = [&](const QString& url, const QString& header) { httpd = THttpdTexts{url, header}; };
    s.svr.OnStatus = [&](int code, const QString& text) {
        if (code != StatusSearchSent && code != StatusAck && code != StatusUnknownLength) {
            status = code;
            statusText = text;
        }
    };

    for (int attempt = 0; attempt < ReadAttempts && !base && status == 0; ++attempt) {
        if (row.model == ModelZ2)
            s.svr.SendCommand(row.ipIndex, StripSpaces(row.mac), CmdRead, o.user, o.password);
        else
            s.svr.SendCommandZ3(row.ipIndex, StripSpaces(row.mac), CmdRead, o.user, o.password);
        RunUntil([&] { return base.has_value() || status != 0; }, waitMs);
    }

    switch (status) {
    case 0:
        break;
    case StatusLoginError:
        return fail(ExitLoginError, QStringLiteral("the module refused the user name or password"));
    case StatusChecksumError:
        return fail(ExitRefused, QStringLiteral("the module reported a checksum error (it computed %1)")
                                     .arg(statusText));
    case StatusOtherSeries:
        return fail(ExitRefused, QStringLiteral("the module belongs to another series"));
    default:
        return fail(ExitRefused, QStringLiteral("the module answered with an error (%1)").arg(statusText));
    }
    if (!base)
        return fail(ExitNoAnswer, QStringLiteral("module %1 did not answer the read").arg(row.mac));

    // Extended blocks follow the read reply on newer Z2 modules.
    const bool extended = row.model == ModelZ2 && row.version.toInt() >= ExtendedBlocksVersion;
    if (extended)
        RunUntil([&] { return cloud && heartReg && httpd; }, waitMs);
    else if (row.model == ModelZ2)
        RunUntil([&] { return cloud.has_value(); }, CloudGraceMs);

    if (o.json) {
        QJsonObject doc{{"module", RowJson(row)},
                        {"base", ToJson(BaseFields(*base))},
                        {"port", ToJson(PortFields(*port))}};
        doc.insert("cloud", cloud ? QJsonValue(ToJson(CloudFields(*cloud))) : QJsonValue());
        doc.insert("heartReg", heartReg ? QJsonValue(ToJson(HeartRegFields(*heartReg))) : QJsonValue());
        doc.insert("httpd", httpd ? QJsonValue(ToJson(HttpdFields(*httpd))) : QJsonValue());
        Print(out, QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Indented)));
    } else {
        Print(out, QStringLiteral("module %1  %2  %3 version %4  binding %5 (%6)\n")
                       .arg(row.mac, row.ip, ModelName(row.model), row.version)
                       .arg(row.ipIndex)
                       .arg(row.localAddress));
        PrintSection(out, "base", BaseFields(*base));
        PrintSection(out, "port", PortFields(*port));
        if (cloud)
            PrintSection(out, "cloud", CloudFields(*cloud));
        if (heartReg)
            PrintSection(out, "heartReg", HeartRegFields(*heartReg));
        if (httpd)
            PrintSection(out, "httpd", HttpdFields(*httpd));
    }
    if (extended && !(cloud && heartReg && httpd))
        Print(err, QStringLiteral("note: not every extended block arrived\n"));
    return ExitOk;
}
