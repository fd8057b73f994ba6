/*
 * Turns the lan subcommand's arguments into LanOptions. Each "--opt=value" is first split into two
 * arguments; each option then takes the next argument as its value, except the help and verbose
 * switches. Settings that describe modules are gathered in locals and only expanded once every
 * argument has been read: one SimModuleConfig per module, with consecutive MACs and addresses
 * starting from the first. Faults either set the shared SimFaults or a per-MAC entry in
 * ModuleFaults. The first bad argument stops parsing and returns an error text with no options.
 */
#include "LanOptions.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace {

constexpr int MaxPort = 0xFFFF;
constexpr const char* DropPrefix = "drop=";
constexpr const char* MutePrefix = "mute-after=";

std::optional<int> NumberIn(const QString& text, int lo, int hi) {
    const std::optional<int32_t> v = DecimalNumber(text);
    if (!v || *v < lo || *v > hi)
        return std::nullopt;
    return *v;
}

int DefaultVersion(int model) {
    return model == ModelZ3 ? DefaultVersionZ3 : DefaultVersionZ2;
}

// Only IPv4 text is accepted; an IPv6 address is refused even though QHostAddress parses it.
std::optional<uint32_t> Ipv4Named(const QString& text) {
    QHostAddress a;
    if (!a.setAddress(text) || a.protocol() != QHostAddress::IPv4Protocol)
        return std::nullopt;
    return a.toIPv4Address();
}

// Colons and dashes are accepted as separators besides spaces.
std::optional<MacBytes> MacNamed(const QString& text) {
    // After ':' and '-' are removed, exactly two characters per MAC byte must remain once spaces
    // are stripped, e.g. "02:5A:43:00:00:01" becomes "025A43000001"; MacTextToBytes then checks
    // the hex digits.
    QString t = text;
    t.remove(QRegularExpression(QStringLiteral("[:\\-]")));
    if (StripSpaces(t).size() != 2 * MacLen)
        return std::nullopt;
    return MacTextToBytes(t);
}

// One --module argument: model[:version[:name]]; the name may itself hold colons.
struct ModuleArg {
    int Model = ModelZ2;
    std::optional<int> Version;
    std::optional<QString> Name;
};

std::optional<ModuleArg> ParseModuleArg(const QString& text) {
    // split always yields at least one part, so parts[0] exists even for empty text.
    const QStringList parts = text.split(QLatin1Char(':'));
    ModuleArg m;
    const std::optional<int> model = LanModelNamed(parts[0]);
    if (!model)
        return std::nullopt;
    m.Model = *model;
    // An empty version field leaves the version unset, so "z3::Lab" takes the default version and
    // the name "Lab".
    if (parts.size() > 1 && !parts[1].isEmpty()) {
        m.Version = NumberIn(parts[1], 0, MaxVersion);
        if (!m.Version)
            return std::nullopt;
    }
    if (parts.size() > 2)
        m.Name = parts.mid(2).join(QLatin1Char(':'));
    return m;
}

// A module's own fault, for every module ("ignore-writes") or one ("ignore-writes=MAC").
bool ApplyModuleFault(const QString& text, LanOptions& o) {
    // A pointer to member selects which flag to set, so one path serves both fault names.
    const QString name = text.section(QLatin1Char('='), 0, 0);
    bool SimModuleFaults::*field = nullptr;
    if (name == QLatin1String("ignore-writes"))
        field = &SimModuleFaults::IgnoreWrites;
    else if (name == QLatin1String("vanish"))
        field = &SimModuleFaults::VanishAfterRead;
    else
        return false;
    // Without '=', the flag goes to the fault set shared by every module.
    if (!text.contains(QLatin1Char('='))) {
        o.Faults.Module.*field = true;
        return true;
    }
    const std::optional<MacBytes> mac = MacNamed(text.section(QLatin1Char('='), 1));
    if (!mac)
        return false;
    auto it = std::find_if(o.ModuleFaults.begin(), o.ModuleFaults.end(),
                           [&](const auto& mf) { return mf.first == *mac; });
    if (it == o.ModuleFaults.end())
        it = o.ModuleFaults.insert(o.ModuleFaults.end(), {*mac, SimModuleFaults{}});
    it->second.*field = true;
    return true;
}

// Names must match exactly; anything unknown returns false so the caller can try it as a module
// fault.
bool ApplyFault(const QString& text, SimFaults& f) {
    if (text == QLatin1String("wrong-login"))
        f.WrongLogin = true;
    else if (text == QLatin1String("bad-checksum"))
        f.BadChecksum = true;
    else if (text == QLatin1String("other-series"))
        f.OtherSeries = true;
    else if (text == QLatin1String("junk"))
        f.Junk = true;
    else if (text == QLatin1String("no-cloud"))
        f.Lost.Cloud = true;
    else if (text == QLatin1String("no-heartreg"))
        f.Lost.HeartReg = true;
    else if (text == QLatin1String("no-httpd"))
        f.Lost.Httpd = true;
    else if (text.startsWith(QLatin1String(DropPrefix))) {
        // Skips the prefix, so "drop=25" leaves "25", which must lie in 0..100.
        const std::optional<int> p = NumberIn(text.mid(int(std::strlen(DropPrefix))), 0, 100);
        if (!p)
            return false;
        f.DropPercent = *p;
    } else if (text.startsWith(QLatin1String(MutePrefix))) {
        // mute-after needs at least one command; zero is refused.
        const std::optional<int> n = NumberIn(text.mid(int(std::strlen(MutePrefix))), 1, INT32_MAX);
        if (!n)
            return false;
        f.MuteAfter = *n;
    } else {
        return false;
    }
    return true;
}

// No options, just the error text.
LanOptionsResult Fail(const QString& error) {
    return {std::nullopt, error};
}

} // namespace

QString LanUsage() {
    // Printed to stdout for --help and appended to parse errors by RunLan.
    return QStringLiteral(
        "usage: zconfig-modsim [lan] [options]\n"
        "  --bind ADDR            address to bind (default 0.0.0.0)\n"
        "  --port-z2 N            search and Z2 command port (default 1500)\n"
        "  --port-z3 N            Z3 command port (default 1901)\n"
        "  --count N              number of modules of --model (default 1)\n"
        "  --model z2|z3          model of the --count modules (default z2)\n"
        "  --version V            firmware version (default 4017 for Z2, 3021 for Z3)\n"
        "  --module MODEL[:VERSION[:NAME]]  one module of a mixed set; repeatable\n"
        "  --ip A.B.C.D           address of the first module; the others follow it\n"
        "  --mac XX:XX:XX:XX:XX:XX  MAC of the first module; the others follow it\n"
        "  --name TEXT            module name (a numbered suffix when there are several)\n"
        "  --user U --password P  login of every module (default admin / lumen)\n"
        "  --fault F              wrong-login, bad-checksum, drop=PERCENT, other-series, junk, no-cloud,\n"
        "                         no-heartreg, no-httpd (a read leaves that extended reply out),\n"
        "                         mute-after=N (each module falls silent after N commands); repeatable\n"
        "  --fault ignore-writes[=MAC]  writes are acknowledged but not stored (every module, or the one)\n"
        "  --fault vanish[=MAC]   answers the search and one read, then nothing more (unplugged)\n"
        "  --seed S               seed of the drop fault (default 1)\n"
        "  --reply unicast|broadcast  answer the sender's address, or 255.255.255.255 at the\n"
        "                         sender's port as modules on a foreign subnet do (default unicast)\n"
        "  --reply-from host|module  replies leave from the host's address (all modules share it), or\n"
        "                         from each module's own address where the host holds it (default host)\n"
        "  --verbose              log each handled datagram to stderr\n");
}

LanOptionsResult ParseLanOptions(const QStringList& argsIn) {
    // count stays unset unless --count was given, so a clash with --module can be detected
    // afterwards.
    LanOptions o;
    std::optional<int> count;
    int model = ModelZ2;
    std::optional<int> version;
    uint32_t ip = DefaultFirstIp;
    MacBytes mac = DefaultFirstMac;
    std::optional<QString> name;
    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("lumen");
    std::vector<ModuleArg> moduleArgs;

    // "--opt=value" is taken as "--opt value".
    QStringList args;
    for (const QString& a : argsIn) {
        // Only the first '=' splits, so "--fault=ignore-writes=MAC" becomes "--fault" and
        // "ignore-writes=MAC"; requiring eq > 2 leaves an argument such as "--=x" whole.
        const int eq = int(a.indexOf(QLatin1Char('=')));
        if (a.startsWith(QLatin1String("--")) && eq > 2)
            args << a.left(eq) << a.mid(eq + 1);
        else
            args << a;
    }

    for (int i = 0; i < args.size(); ++i) {
        const QString opt = args[i];
        // Help does not stop parsing, so a later bad option still fails.
        if (opt == QLatin1String("--help") || opt == QLatin1String("-h")) {
            o.Help = true;
            continue;
        }
        if (opt == QLatin1String("--verbose") || opt == QLatin1String("-v")) {
            o.Verbose = true;
            continue;
        }
        // Any argument that does not begin with "--" and is not -h or -v is refused, including
        // bare positional words.
        if (!opt.startsWith(QLatin1String("--")))
            return Fail(QStringLiteral("unexpected argument '%1'").arg(opt));
        if (i + 1 >= args.size())
            return Fail(QStringLiteral("%1 needs a value").arg(opt));
        // The value is taken even if it looks like an option, so "--name --verbose" names the
        // module "--verbose".
        const QString v = args[++i];
        const auto bad = [&](const char* expected) {
            return Fail(QStringLiteral("%1: expected %2, got '%3'").arg(opt, QLatin1String(expected), v));
        };
        if (opt == QLatin1String("--bind")) {
            const std::optional<uint32_t> a = Ipv4Named(v);
            if (!a)
                return bad("an IPv4 address");
            o.Bind = QHostAddress(*a);
        } else if (opt == QLatin1String("--port-z2") || opt == QLatin1String("--port-z3")) {
            const std::optional<int> p = NumberIn(v, 0, MaxPort);
            if (!p)
                return bad("a port 0..65535");
            (opt == QLatin1String("--port-z2") ? o.PortZ2 : o.PortZ3) = static_cast<uint16_t>(*p);
        } else if (opt == QLatin1String("--count")) {
            count = NumberIn(v, 1, MaxModules);
            if (!count)
                return bad("a number 1..10000");
        } else if (opt == QLatin1String("--model")) {
            const std::optional<int> m = LanModelNamed(v);
            if (!m)
                return bad("z2 or z3");
            model = *m;
        } else if (opt == QLatin1String("--version")) {
            version = NumberIn(v, 0, MaxVersion);
            if (!version)
                return bad("a version 0..65535");
        } else if (opt == QLatin1String("--ip")) {
            const std::optional<uint32_t> a = Ipv4Named(v);
            if (!a)
                return bad("an IPv4 address");
            ip = *a;
        } else if (opt == QLatin1String("--mac")) {
            const std::optional<MacBytes> m = MacNamed(v);
            if (!m)
                return bad("six hexadecimal pairs");
            mac = *m;
        } else if (opt == QLatin1String("--name")) {
            name = v;
        } else if (opt == QLatin1String("--user")) {
            user = v;
        } else if (opt == QLatin1String("--password")) {
            password = v;
        } else if (opt == QLatin1String("--module")) {
            const std::optional<ModuleArg> m = ParseModuleArg(v);
            if (!m)
                return bad("z2|z3[:VERSION[:NAME]]");
            moduleArgs.push_back(*m);
        } else if (opt == QLatin1String("--fault")) {
            // Global fault names are tried first; ignore-writes and vanish are unknown there and
            // fall through to the module-fault parser.
            if (!ApplyFault(v, o.Faults) && !ApplyModuleFault(v, o))
                return bad(
                    "wrong-login, bad-checksum, drop=0..100, other-series, junk, no-cloud, no-heartreg, "
                    "no-httpd, ignore-writes[=MAC] or vanish[=MAC]");
        } else if (opt == QLatin1String("--reply")) {
            if (v == QLatin1String("unicast"))
                o.Reply = SimReplyMode::Unicast;
            else if (v == QLatin1String("broadcast"))
                o.Reply = SimReplyMode::Broadcast;
            else
                return bad("unicast or broadcast");
        } else if (opt == QLatin1String("--reply-from")) {
            if (v == QLatin1String("host"))
                o.Source = SimReplySource::Host;
            else if (v == QLatin1String("module"))
                o.Source = SimReplySource::Module;
            else
                return bad("host or module");
        } else if (opt == QLatin1String("--seed")) {
            const std::optional<int> s = NumberIn(v, 0, INT32_MAX);
            if (!s)
                return bad("a non-negative number");
            // Any int from 0 up is accepted and stored unsigned.
            o.Faults.Seed = static_cast<uint32_t>(*s);
        } else {
            return Fail(QStringLiteral("unknown option %1").arg(opt));
        }
    }

    // When --module is given, --model is ignored, but --version still supplies the version for
    // modules that omit their own.
    if (count && !moduleArgs.empty())
        return Fail(QStringLiteral("--count and --module exclude each other"));
    // Without --module, --count copies of the --model module are made, one by default.
    if (moduleArgs.empty())
        moduleArgs.assign(static_cast<size_t>(count.value_or(1)),
                          ModuleArg{model, std::nullopt, std::nullopt});
    // Caps the --module list at MaxModules, since --count is already range-checked.
    if (static_cast<int>(moduleArgs.size()) > MaxModules)
        return Fail(QStringLiteral("at most %1 modules").arg(MaxModules));

    const bool several = moduleArgs.size() > 1;
    for (size_t i = 0; i < moduleArgs.size(); ++i) {
        const ModuleArg& a = moduleArgs[i];
        // Zero-padded to four digits: the first module gets "0001".
        const QString ordinal = QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        SimModuleConfig s;
        s.Model = a.Model;
        // A module's own version wins, then --version, then the model's default.
        s.Version = a.Version.value_or(version.value_or(DefaultVersion(a.Model)));
        s.Mac = mac;
        s.Ip = ip;
        // A name from --module is used as given; --name gets "-0001" and so on only when there are
        // several modules; otherwise the model prefix is followed by the ordinal even for a single
        // module, e.g. "Z2-0001".
        if (a.Name)
            s.Name = *a.Name;
        else if (name)
            s.Name = several ? *name + QLatin1Char('-') + ordinal : *name;
        else
            s.Name = (a.Model == ModelZ3 ? QStringLiteral("Z3-") : QStringLiteral("Z2-")) + ordinal;
        s.User = user;
        s.Password = password;
        o.Modules.push_back(s);
        // Each later module takes the next MAC and the next host address after the previous one.
        mac = NextMac(mac);
        ip = NextHostAddress(ip);
    }
    return {std::move(o), {}};
}
