/*
 * Supplies what the CLI commands share: option and password parsing, a polling wait on the Qt
 * event loop, output helpers, and the session and collector that sit on a TUdpSvr's callbacks.
 * CliSession's slots append every search answer to rows and record the search-sent and port-in-use
 * statuses. Find then waits until a row with the wanted MAC bytes appears. ReadModule installs a
 * CliReadCollector for the module, sends the read up to three times, and waits for the base reply
 * and then for the extended blocks a Z2 may send. The remaining functions turn statuses, plan
 * faults and write steps into exit codes, messages, dry-run text or sent datagrams.
 */
#include "CliCommon.h"

#include "Convert.h"
#include "Datagram.h"
#include "ValueRules.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// A read that brings neither the base reply nor a status within waitMs is sent again, for at most
// three sends in all.
constexpr int ReadAttempts = 3;
// A module older than the extended blocks may still send its cloud block after the read.
constexpr int CloudGraceMs = 300;

// A line typed on the terminal with echo off; nothing when standard input is no terminal.
std::optional<QString> PromptPassword() {
    // Without a terminal there is no prompt, and the caller keeps the default password.
    if (!::isatty(STDIN_FILENO))
        return std::nullopt;
    // Echo goes off before the prompt shows, and nothing typed ahead is thrown away.
    termios saved{};
    // When tcgetattr fails, echo stays on but the prompt is still shown; quiet also decides
    // whether the saved settings are restored.
    const bool quiet = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios noEcho = saved;
        // Clearing ECHO hides the typed characters, while ECHONL still echoes the final newline,
        // so the terminal moves past the prompt line after Enter.
        noEcho.c_lflag &= ~tcflag_t(ECHO);
        noEcho.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &noEcho);
    }
    // The prompt goes to stderr, so standard output carries only the command's result.
    std::fputs("Password (Enter alone for the default): ", stderr);
    std::fflush(stderr);
    std::string line;
    char c = 0;
    // Reading one byte at a time stops at the newline, at end of input or on an error; what was
    // typed so far is kept. Enter alone gives an empty line, which the caller treats as "keep the
    // default".
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        line += c;
    if (quiet)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // A terminal in CRLF mode leaves a trailing carriage return, which is dropped here.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromLocal8Bit(line.c_str());
}

} // namespace

const char* const PasswordVariable = "ZCONFIG_PASSWORD";

// An empty file gives an empty password rather than the default, because ParseCliOptions assigns
// whatever this returns.
std::optional<QString> ReadPasswordFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the password file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QByteArray line = file.readLine();
    // Strips any run of line-end characters, so "secret\r\n" becomes "secret".
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromLocal8Bit(line);
}

// Arguments are taken left to right. The first error returns at once with o.error set and the
// other fields only partly filled.
CliOptions ParseCliOptions(const QStringList& args, bool allowDryRun, bool needsLogin) {
    CliOptions o;
    std::optional<QString> password;
    std::optional<QString> passwordFile;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // value consumes the next argument by advancing i, whatever it is; "--user --json" takes
        // "--json" as the user name.
        auto value = [&](const char* name) -> std::optional<QString> {
            if (i + 1 >= args.size()) {
                o.error = QStringLiteral("option %1 needs a value").arg(QLatin1String(name));
                return std::nullopt;
            }
            return args[++i];
        };
        if (a == QLatin1String("--json")) {
            o.json = true;
        } else if (allowDryRun && a == QLatin1String("--dry-run")) {
            o.dryRun = true;
        } else if (a == QLatin1String("--wait")) {
            const auto v = value("--wait");
            if (!v)
                return o;
            const std::optional<int32_t> ms = DecimalNumber(*v);
            // Accepts 0 to 600000 ms, which is at most ten minutes; text that is not a decimal
            // number is refused too.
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
            password = value("--password");
            if (!password)
                return o;
        } else if (a == QLatin1String("--password-file")) {
            passwordFile = value("--password-file");
            if (!passwordFile)
                return o;
        } else if (a.startsWith(QLatin1String("--"))) {
            o.error = QStringLiteral("unknown option %1").arg(a);
            return o;
        } else {
            o.positional << a;
        }
    }
    // Giving both options is an error even when they would yield the same password.
    if (password && passwordFile) {
        o.error = QStringLiteral("give either --password or --password-file");
        return o;
    }
    // Precedence: the --password option, then the file, then the environment variable, then the
    // prompt. A variable that is set but empty gives an empty password.
    if (password) {
        o.password = *password;
    } else if (passwordFile) {
        const std::optional<QString> read = ReadPasswordFile(*passwordFile, &o.error);
        if (!read)
            return o;
        o.password = *read;
    } else if (qEnvironmentVariableIsSet(PasswordVariable)) {
        o.password = qEnvironmentVariable(PasswordVariable);
    } else if (needsLogin) {
        const std::optional<QString> typed = PromptPassword();
        if (typed && !typed->isEmpty())
            o.password = *typed;
    }
    return o;
}

// done is tested again after the deadline, so an answer handled in the last event slice still
// counts. With ms 0, the call returns done() at the first check.
bool RunUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        // Events are processed for up to 10 ms, then a 1 ms sleep keeps the loop from spinning
        // when nothing is pending.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void Print(FILE* f, const QString& text) {
    // Text is converted to the local 8-bit encoding before it is written.
    std::fputs(text.toLocal8Bit().constData(), f);
    std::fflush(f); // progress lines show at once, and a pipe reader sees each line as it comes
}

QString ProgressBar(int done, int total) {
    constexpr int Width = 30;
    // For example, done 7 of total 20 fills 7*30/20 = 10 '#' and 20 '.'. done is clamped into
    // 0..total, and a total of 0 gives a full bar.
    const int filled = total > 0 ? std::clamp(done, 0, total) * Width / total : Width;
    return QStringLiteral("[%1%2]").arg(QString(filled, QLatin1Char('#')),
                                        QString(Width - filled, QLatin1Char('.')));
}

QString BatchTableLine(const QString& row, const QString& mac, const QString& ip, const QString& outcome,
                       const QString& detail) {
    // Columns are left-aligned in widths 4, 17, 15 and 12; the detail column is not padded.
    return QStringLiteral("%1 %2 %3 %4 %5\n")
        .arg(row, -4)
        .arg(mac, -17)
        .arg(ip, -15)
        .arg(outcome, -12)
        .arg(detail);
}

// Compares bytes, so "00:1a:2b:3c:4d:5e" equals "00 1A 2B 3C 4D 5E". Text that does not parse on
// either side gives false, even for two identical texts.
bool SameMacText(const QString& a, const QString& b) {
    const auto x = MacTextToBytes(a);
    const auto y = MacTextToBytes(b);
    return x && y && *x == *y;
}

std::optional<QString> CliMacText(const QString& arg) {
    return LooseMacText(arg);
}

CliSession::CliSession() {
    // Every answer is appended without a duplicate check, so repeated answers make several rows.
    // The binding address and reply origin are taken while the callback runs.
    svr.OnDevice = [this](const QString& ip, const QString& name, const QString& mac, const QString& version,
                          int model, int ipIndex) {
        rows.push_back(
            {ip, name, mac, version, model, ipIndex, svr.BindingAddress(ipIndex), svr.CurrentOrigin()});
    };
    // The flags are only ever set here, never cleared.
    svr.OnStatus = [this](int code, const QString&) {
        if (code == StatusPortInUse)
            portInUse = true;
        if (code == StatusSearchSent)
            searchSent = true;
    };
}

bool CliSession::Search() {
    svr.Search();
    // The flag is read straight after svr.Search with no wait, so only a status reported during
    // that call counts.
    return searchSent;
}

// rows is never cleared, so rows from an earlier search are matched too, and the first match in
// order wins.
std::optional<CliRow> CliSession::Find(const QString& mac, int waitMs) {
    if (!Search())
        return std::nullopt;
    std::optional<CliRow> found;
    RunUntil(
        [&] {
            for (const CliRow& r : rows) {
                if (SameMacText(r.mac, mac)) {
                    found = r;
                    return true;
                }
            }
            return false;
        },
        waitMs);
    return found;
}

// For a checksum error, statusText is the value the module computed. Every status not listed maps
// to ExitRefused.
int StatusExit(int status, const QString& statusText, QString& message) {
    switch (status) {
    case StatusLoginError:
        message = QStringLiteral("the module refused the user name or password");
        return ExitLoginError;
    case StatusChecksumError:
        message = QStringLiteral("the module reported a checksum error (it computed %1)").arg(statusText);
        return ExitRefused;
    case StatusOtherSeries:
        message = QStringLiteral("the module belongs to another series");
        return ExitRefused;
    default:
        message = QStringLiteral("the module answered with an error (%1)").arg(statusText);
        return ExitRefused;
    }
}

// The collector takes over the endpoint's status slot, so CliSession's flags do not change while
// it lives. After it is destroyed, all five slots are empty.
CliReadCollector::CliReadCollector(TUdpSvr& svr, const CliRow& row) : svr_(svr) {
    r_.row = row;
    svr_.OnBasePort = [this](const TBaseParam& b, const TarrComParam& p, int, int) {
        const TReplyOrigin from = svr_.CurrentOrigin();
        // A base reply counts only if its MAC bytes match, it carries exactly one port, and, once
        // an origin is fixed, it comes from that origin. A later reply from that origin overwrites
        // the earlier one.
        if (!SameMacText(b.UserMAC, r_.row.mac) || p.size() != 1 || (origin_ && *origin_ != from))
            return;
        r_.base = b;
        r_.port = p[0];
        r_.origin = from;
        // The endpoint's image changes with every module's reply, so this read's bytes and flags
        // are copied now.
        const TParamImage& image = svr_.Image();
        r_.image.Read = image.Read;
        r_.image.LastBaseFlags = image.LastBaseFlags;
        r_.image.LastPortFlags = image.LastPortFlags;
        // The first accepted base reply fixes the origin. Extended replies queued from that same
        // origin are applied, and the other queued replies are dropped.
        if (!origin_) {
            origin_ = from;
            for (auto& [at, take] : early_)
                if (at == from)
                    take(r_);
            early_.clear();
        }
    };
    svr_.OnCloud = [this](const TarrCloudParam& c, int, int) {
        if (c.size() != 1)
            return;
        // The block bytes are captured now rather than when the take runs, since by then the
        // shared image may hold another module's bytes.
        Offer([cloud = c[0], bytes = svr_.Image().Cloud](CliModuleRead& r) {
            r.cloud = cloud;
            r.image.Cloud = bytes;
        });
    };
    svr_.OnHeartReg = [this](const std::array<uint8_t, HeartRegBlockLen>& block, int, int model) {
        // The heartbeat and registration block is taken only from a Z2.
        if (model != ModelZ2)
            return;
        Offer([block](CliModuleRead& r) {
            r.heartReg = DecodeHeartReg(block.data());
            r.image.HeartReg = block;
        });
    };
    svr_.OnHttpd = [this](const QString& url, const QString& header) {
        Offer([texts = THttpdTexts{url, header}, urlBlock = svr_.Image().HttpdUrl,
               headerBlock = svr_.Image().HttpdHeader](CliModuleRead& r) {
            r.httpd = texts;
            r.image.HttpdUrl = urlBlock;
            r.image.HttpdHeader = headerBlock;
        });
    };
    svr_.OnStatus = [this](int code, const QString& text) {
        // Only the first module answer other than ACK is kept; later statuses are ignored.
        if (IsModuleAnswer(code) && code != StatusAck && status_ == 0) {
            status_ = code;
            statusText_ = text;
        }
    };
}

CliReadCollector::~CliReadCollector() {
    // The slots capture this object.
    svr_.OnBasePort = nullptr;
    svr_.OnCloud = nullptr;
    svr_.OnHeartReg = nullptr;
    svr_.OnHttpd = nullptr;
    svr_.OnStatus = nullptr;
}

// Before the origin is fixed, a reply is queued with its sender; after that, it is applied only
// when it comes from the fixed origin and dropped otherwise.
void CliReadCollector::Offer(Take take) {
    const TReplyOrigin from = svr_.CurrentOrigin();
    if (!origin_)
        early_.emplace_back(from, std::move(take));
    else if (*origin_ == from)
        take(r_);
}

std::optional<CliModuleRead> ReadModule(CliSession& s, const CliRow& row, const CliOptions& o, int& exitCode,
                                        QString& message) {
    // Each attempt waits waitMs, so without --wait a silent module costs three sends of 1500 ms
    // each before ExitNoAnswer.
    const int waitMs = o.waitMs >= 0 ? o.waitMs : 1500;
    CliReadCollector c(s.svr, row);
    // The send commands take the MAC with its spaces stripped.
    const QString mac = StripSpaces(row.mac);
    for (int attempt = 0; attempt < ReadAttempts && !c.HaveBase() && c.Status() == 0; ++attempt) {
        if (row.model == ModelZ2)
            s.svr.SendCommand(row.ipIndex, mac, CmdRead, o.user, o.password);
        else
            s.svr.SendCommandZ3(row.ipIndex, mac, CmdRead, o.user, o.password);
        RunUntil([&] { return c.HaveBase() || c.Status() != 0; }, waitMs);
    }
    // When both a status and a base reply arrived, the status decides the outcome.
    if (c.Status() != 0) {
        exitCode = StatusExit(c.Status(), c.StatusText(), message);
        return std::nullopt;
    }
    if (!c.HaveBase()) {
        exitCode = ExitNoAnswer;
        message = QStringLiteral("module %1 did not answer the read").arg(row.mac);
        return std::nullopt;
    }
    CliModuleRead& r = c.Read();
    // Extended blocks are expected only from a Z2 whose version number reaches
    // ExtendedBlocksVersion. An older Z2 gets a short grace for its cloud block, and a Z3 gets no
    // extra wait. The wait's result is not checked: missing blocks are reported later by
    // MissingBlocksText.
    r.extendedExpected = row.model == ModelZ2 && row.version.toInt() >= ExtendedBlocksVersion;
    if (r.extendedExpected)
        RunUntil([&] { return c.HaveAllExtended(); }, waitMs);
    else if (row.model == ModelZ2)
        RunUntil([&] { return r.cloud.has_value(); }, CloudGraceMs);
    // The result is copied out before the collector is destroyed and empties the slots.
    return r;
}

QString MissingBlocksText(const CliModuleRead& r) {
    // A missing block goes unreported when it was not expected, as with an older Z2's cloud block.
    if (!r.extendedExpected)
        return QString();
    QStringList missing;
    if (!r.cloud)
        missing << QStringLiteral("the cloud block");
    if (!r.heartReg)
        missing << QStringLiteral("the heartbeat and registration block");
    if (!r.httpd)
        missing << QStringLiteral("the httpd blocks");
    return missing.join(QStringLiteral(", "));
}

QString UnsupportedText(const CliRow& row) {
    return QStringLiteral("module %1 (version %2) cannot be configured by this tool: "
                          "it is older than version %3 or of another series")
        .arg(row.mac, row.version)
        .arg(MinSupportedVersion);
}

TModuleSettings SettingsOf(const CliModuleRead& r) {
    TModuleSettings m;
    m.Model = r.row.model;
    m.Version = r.row.version.toInt();
    m.Base = r.base;
    m.Port = r.port;
    m.Cloud = r.cloud;
    m.HeartReg = r.heartReg;
    m.Httpd = r.httpd;
    m.Image = r.image;
    return m;
}

QString UnknownKeyText(const QString& key) {
    QString text = QStringLiteral("unknown key '%1'").arg(key);
    // The hint is added when the key matches one of these names, ignoring case and surrounding
    // spaces.
    for (const char* other : {"CloudEnable", "MacReg", "UserReg"})
        if (key.trimmed().compare(QLatin1String(other), Qt::CaseInsensitive) == 0)
            text +=
                QStringLiteral(" (the registration type is set as RegType=0..3: none, MAC, custom, cloud)");
    return text;
}

QString WordValue(const TSettingKey& key, const QString& value) {
    // Only the Header key turns its escaped line breaks into real ones; every other value passes
    // unchanged.
    return key.Name == QLatin1String("Header") ? UnescapeLines(value) : value;
}

int PlanFaultExit(TPlanFault fault) {
    // NotArrived maps to ExitNoAnswer and None to ExitOk; every other fault maps to ExitUsage.
    return fault == TPlanFault::NotArrived ? ExitNoAnswer : fault == TPlanFault::None ? ExitOk : ExitUsage;
}

QString PlanFaultText(const TSettingsPlan& plan) {
    if (plan.Fault == TPlanFault::NotOfModel)
        return plan.Message;
    if (plan.Fault == TPlanFault::NotArrived)
        return plan.Message + QStringLiteral("; nothing was sent (try again, or a longer --wait)");
    return plan.Message + QStringLiteral("; nothing was sent");
}

QString SkippedBlockText(TExtBlock block) {
    return QStringLiteral("%1 not written: it did not arrive from this module after its read, so the module "
                          "keeps its own settings")
        .arg(BlockName(block));
}

void SendStep(TUdpSvr& svr, const CliRow& row, const TWriteStep& step, const QString& user,
              const QString& password) {
    const auto* payload = reinterpret_cast<const uint8_t*>(step.Payload.constData());
    const QString mac = StripSpaces(row.mac);
    // Any model other than Z2 goes through the Z3 sender.
    if (row.model == ModelZ2)
        svr.SendPayload(row.ipIndex, mac, step.Command, user, password, payload, int(step.Payload.size()));
    else
        svr.SendPayloadZ3(row.ipIndex, mac, step.Command, user, password, payload, int(step.Payload.size()));
}

QString DryRunStepText(const CliRow& row, const TWriteStep& step, const QString& user,
                       const QString& password) {
    const auto* payload = reinterpret_cast<const uint8_t*>(step.Payload.constData());
    // The datagram is built with BuildPayload from the same inputs SendStep passes. When
    // BuildPayload gives nothing, the text shows 0 bytes and an empty dump.
    const std::optional<QByteArray> d =
        BuildPayload(StripSpaces(row.mac), step.Command, user, password, payload, int(step.Payload.size()));
    // The command is printed as two hex digits, so command 5 shows as 0x05; the destination port
    // follows the model.
    return QStringLiteral("to %1:%2 via %3  command 0x%4  %5 bytes\n%6\n")
        .arg(QString::fromLatin1(BroadcastAddress))
        .arg(row.model == ModelZ2 ? PortZ2 : PortZ3)
        .arg(row.localAddress)
        .arg(step.Command, 2, 16, QLatin1Char('0'))
        .arg(d ? d->size() : 0)
        .arg(d ? BytesToHexDump(*d).trimmed() : QString());
}
