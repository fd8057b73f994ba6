// The "loader" subcommand: one module's firmware loader, until SIGTERM or SIGINT.
#include "LoaderSimulator.h"
#include "SignalQuit.h"
#include "Subcommands.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <cstdio>
#include <optional>

namespace {

// Exit statuses: 2 after a usage error, 1 when termination signals or the loader's ports cannot be
// set up; --help returns 0 and a normal run returns the event loop's status.
constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;
// Upper bounds for option values: --ack-delay and --retry stop at 600000 ms, a --drop-ack count at
// one million, and a block number at 0xFFFF, the largest value the loader's 16-bit block numbers
// can take.
constexpr int MaxWaitMs = 600000;
constexpr int MaxDropTimes = 1000000;
constexpr int MaxBlockNumber = 0xFFFF;

// Printed to standard output for --help and to standard error after the message of a usage error.
const char* const Usage =
    "usage: zconfig-modsim loader --mac MAC --ip A.B.C.D --firmware-id HEX [options]\n"
    "  --mac MAC             the module's MAC (pairs with or without spaces, colons or dashes)\n"
    "  --ip A.B.C.D          the loader's address; it must be one of this machine's own\n"
    "  --firmware-id HEX     the 4-byte identifier of the firmware this hardware takes (8 hex digits)\n"
    "  --report-id HEX       put this identifier into the boot request instead\n"
    "  --relay A.B.C.D       the boot request's relay address (a third byte other than 0\n"
    "                        asks the PC to say when the identifier differs)\n"
    "  --drop-ack BLOCK[:N]  lose the first N (default 1) acknowledgements of BLOCK; repeatable\n"
    "  --ack-delay MS        send every acknowledgement MS milliseconds late\n"
    "  --boot-now            broadcast boot requests at once instead of waiting to be woken\n"
    "  --retry MS            repeat an unanswered boot or read request this often (default 1000)\n"
    "  --store FILE          write each complete image to FILE\n"
    "  --verbose             one line on standard error for each step\n"
    "Prints 'modsim: loader ready' once it listens and 'loader: image of N bytes in B blocks'\n"
    "after each complete image.\n";

// Config goes unchanged to LoaderSimulator::Start; an empty StoreFile means no image is written to
// disk.
struct LoaderOptions {
    LoaderConfig Config;
    QString StoreFile;
    bool Verbose = false;
    bool Help = false;
};

// Options is empty exactly when parsing failed, and Error then holds the message printed above the
// usage text.
struct ParsedLoaderOptions {
    std::optional<LoaderOptions> Options;
    QString Error;
};

// Accepts exactly eight hex digits, so fromHex never sees odd or foreign characters; the decoded
// bytes are copied in order, so "0A1B2C3D" puts 0x0A into id[0] and 0x3D into id[3].
std::optional<FirmwareId> ParseId(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{8}$"));
    if (!hex.match(text).hasMatch())
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    FirmwareId id{};
    for (int i = 0; i < FirmwareIdLen; ++i)
        id[size_t(i)] = uint8_t(bytes[i]);
    return id;
}

// Gives nullopt both for text DecimalNumber rejects and for values outside lo..hi; both ends are
// inclusive.
std::optional<int> ParseNumber(const QString& text, int lo, int hi) {
    const std::optional<int32_t> v = DecimalNumber(text);
    if (!v || *v < lo || *v > hi)
        return std::nullopt;
    return *v;
}

// Walks the arguments once: the three flags take no value, and every other option consumes the
// next argument. --help returns at once, so nothing after it is checked. A repeated option
// overwrites the earlier value, except --drop-ack, which adds up.
ParsedLoaderOptions ParseLoaderOptions(const QStringList& args) {
    LoaderOptions o;
    bool haveMac = false;
    bool haveId = false;
    auto fail = [](const QString& why) { return ParsedLoaderOptions{std::nullopt, why}; };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help")) {
            o.Help = true;
            return {o, QString()};
        }
        if (a == QLatin1String("--boot-now")) {
            o.Config.BootWithoutWake = true;
            continue;
        }
        if (a == QLatin1String("--verbose")) {
            o.Verbose = true;
            continue;
        }
        // A last argument with no value after it is reported as an option missing its value if it
        // starts with "--", otherwise as a stray word; a stray word earlier in the list takes the
        // next argument as its value and then fails as an unknown option.
        if (i + 1 >= args.size())
            return fail(a.startsWith(QLatin1String("--"))
                            ? QStringLiteral("%1 needs a value").arg(a)
                            : QStringLiteral("unexpected argument '%1'").arg(a));
        const QString v = args[++i];
        if (a == QLatin1String("--mac")) {
            QString t = v;
            // Colons and dashes are removed but spaces are kept for MacTextToBytes; the length
            // check counts only non-space characters, so "02:5A:43:00:00:01" becomes
            // "025A43000001" and must have exactly 2 * MacLen of them.
            t.remove(QRegularExpression(QStringLiteral("[:\\-]")));
            const std::optional<MacBytes> mac =
                StripSpaces(t).size() == 2 * MacLen ? MacTextToBytes(t) : std::nullopt;
            if (!mac)
                return fail(QStringLiteral("--mac takes six hexadecimal pairs, not '%1'").arg(v));
            o.Config.Mac = *mac;
            haveMac = true;
        } else if (a == QLatin1String("--ip")) {
            // An empty result from CanonicalIPText means the text was not a dotted IPv4 address;
            // otherwise that canonical form is what Start binds to.
            if (CanonicalIPText(v).isEmpty())
                return fail(QStringLiteral("--ip takes a dotted IPv4 address, not '%1'").arg(v));
            o.Config.Ip = CanonicalIPText(v);
        } else if (a == QLatin1String("--firmware-id") || a == QLatin1String("--report-id")) {
            const std::optional<FirmwareId> id = ParseId(v);
            if (!id)
                return fail(QStringLiteral("%1 takes 8 hexadecimal digits, not '%2'").arg(a, v));
            if (a == QLatin1String("--firmware-id")) {
                o.Config.Id = *id;
                haveId = true;
            } else {
                o.Config.ReportId = *id;
            }
        } else if (a == QLatin1String("--relay")) {
            const std::optional<std::array<uint8_t, 4>> relay = IPTextToBytes(v);
            if (!relay)
                return fail(QStringLiteral("--relay takes a dotted IPv4 address, not '%1'").arg(v));
            o.Config.RelayAddress = *relay;
        } else if (a == QLatin1String("--drop-ack")) {
            // "7" gives block 7 with one lost acknowledgement and "7:3" gives three; three or more
            // parts leave block empty and fail. A count is parsed only when there are exactly two
            // parts.
            const QStringList parts = v.split(QLatin1Char(':'));
            const std::optional<int> block =
                parts.size() <= 2 ? ParseNumber(parts[0], 0, MaxBlockNumber) : std::nullopt;
            const std::optional<int> times = parts.size() == 2 ? ParseNumber(parts[1], 1, MaxDropTimes) : 1;
            if (!block || !times)
                return fail(QStringLiteral("--drop-ack takes BLOCK or BLOCK:TIMES, not '%1'").arg(v));
            // operator[] starts a new block at 0, so "--drop-ack 7 --drop-ack 7:2" leaves block 7
            // with 3 acknowledgements to lose.
            o.Config.DropAcks[*block] += *times;
        } else if (a == QLatin1String("--ack-delay")) {
            const std::optional<int> ms = ParseNumber(v, 0, MaxWaitMs);
            if (!ms)
                return fail(QStringLiteral("--ack-delay takes milliseconds up to %1, not '%2'")
                                .arg(MaxWaitMs)
                                .arg(v));
            o.Config.AckDelayMs = *ms;
        } else if (a == QLatin1String("--retry")) {
            // Unlike --ack-delay, zero is rejected here; the value becomes the interval of the
            // loader's repeating retry timer.
            const std::optional<int> ms = ParseNumber(v, 1, MaxWaitMs);
            if (!ms)
                return fail(QStringLiteral("--retry takes milliseconds from 1 to %1, not '%2'")
                                .arg(MaxWaitMs)
                                .arg(v));
            o.Config.RetryMs = *ms;
        } else if (a == QLatin1String("--store")) {
            o.StoreFile = v;
        } else {
            return fail(QStringLiteral("unknown option %1").arg(a));
        }
    }
    // Checked after the loop so the options may come in any order; an empty Ip means --ip was
    // never given.
    if (!haveMac || o.Config.Ip.isEmpty() || !haveId)
        return fail(QStringLiteral("--mac, --ip and --firmware-id are required"));
    return {o, QString()};
}

// Flushes after each message so error lines appear at once and in order.
void PrintErr(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// QSaveFile writes to a temporary file and only commit() replaces the target, so a short write or
// a failed commit leaves the previous file at the path.
bool Store(const QString& path, const QByteArray& image) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(image) == image.size() && file.commit();
}

} // namespace

// Parses, answers --help, connects the loader's signals, installs termination handling, starts the
// loader and runs the event loop. The signals are connected before Start because Start with
// BootWithoutWake emits Note through Wake before it returns.
int RunLoader(QCoreApplication& app, const QStringList& args) {
    const ParsedLoaderOptions parsed = ParseLoaderOptions(args);
    if (!parsed.Options) {
        PrintErr(QStringLiteral("zconfig-modsim loader: %1\n%2").arg(parsed.Error, QLatin1String(Usage)));
        return ExitUsage;
    }
    const LoaderOptions& o = *parsed.Options;
    if (o.Help) {
        std::fputs(Usage, stdout);
        return 0;
    }

    LoaderSimulator loader;
    if (o.Verbose)
        QObject::connect(&loader, &LoaderSimulator::Note,
                         [](const QString& line) { PrintErr(QStringLiteral("loader: %1\n").arg(line)); });
    // Captures the loader and the options by reference; both outlive app.exec(). Each wake starts
    // a new transfer, so this can run several times, and each complete image overwrites StoreFile.
    QObject::connect(&loader, &LoaderSimulator::Completed, [&loader, &o] {
        const QByteArray& image = loader.Image();
        if (!o.StoreFile.isEmpty() && !Store(o.StoreFile, image))
            PrintErr(QStringLiteral("zconfig-modsim loader: cannot write %1\n").arg(o.StoreFile));
        std::printf("loader: image of %lld bytes in %d blocks\n", static_cast<long long>(image.size()),
                    static_cast<int>(loader.BlockLengths().size()));
        std::fflush(stdout);
    });

    // Done before Start, so a failure here returns before any port is bound.
    if (!QuitOnTerminationSignals(app)) {
        PrintErr(QStringLiteral("zconfig-modsim loader: cannot handle termination signals\n"));
        return ExitFailure;
    }
    if (!loader.Start(o.Config)) {
        PrintErr(QStringLiteral("zconfig-modsim loader: %1\n").arg(loader.ErrorText()));
        return ExitFailure;
    }
    // Printed only once Start has bound all three ports, so a script that waits for this line can
    // send the wake datagram straight away.
    std::printf("modsim: loader ready on %s\n", o.Config.Ip.toLocal8Bit().constData());
    std::fflush(stdout);
    // Runs until the application quits, then closes the sockets before the loader is destroyed.
    const int status = app.exec();
    loader.Stop();
    return status;
}
