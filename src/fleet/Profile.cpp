/*
 * Saves a module's settings as a JSON profile and reads such profiles back for writing to another
 * module. ProfileDocument writes the format name and version, the model, the given module info,
 * the key/value settings and the raw field blocks. ParseProfile, reached through LoadProfile for
 * files, checks the format, version, model and every setting value, and keeps the values in the
 * setting table's order. ProfileValuesFor then picks the keys to write according to the --only and
 * --except lists, AskedOf turns them into asked values, and PlanProfileImport plans the write
 * against what the module holds, setting aside the keys the plan cannot carry out.
 */
#include "Profile.h"

#include "Codes.h"
#include "Convert.h"
#include "RecordFields.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace {

// Larger files are refused by their size before anything is read.
constexpr qint64 MaxProfileBytes = 1024 * 1024;

// Case-insensitive linear search; the first matching pair wins, and nullptr means none matched.
const TSettingValues::value_type* Find(const TSettingValues& values, const QString& key) {
    for (const auto& kv : values)
        if (kv.first.compare(key, Qt::CaseInsensitive) == 0)
            return &kv;
    return nullptr;
}

} // namespace

QJsonObject ProfileDocument(const TModuleSettings& m, const QJsonObject& moduleInfo) {
    QJsonObject settings;
    for (const auto& [key, value] : SettingValuesOf(TargetOf(m)))
        settings.insert(key, value);
    QJsonObject doc{{"format", QLatin1String(ProfileFormatName)},
                    {"formatVersion", ProfileFormatVersion},
                    {"model", ModelName(m.Model)},
                    {"module", moduleInfo},
                    {"settings", settings},
                    {"base", ToJson(BaseFields(m.Base))},
                    {"port", ToJson(PortFieldsOf(m.Model, m.Port, m.Image.Port()))}};
    // An absent block is written as JSON null, so the "cloud", "heartReg" and "httpd" keys are
    // always present.
    doc.insert("cloud", m.Cloud ? QJsonValue(ToJson(CloudFields(*m.Cloud))) : QJsonValue());
    doc.insert("heartReg", m.HeartReg ? QJsonValue(ToJson(HeartRegFields(*m.HeartReg))) : QJsonValue());
    doc.insert("httpd", m.Httpd ? QJsonValue(ToJson(HttpdFields(*m.Httpd))) : QJsonValue());
    return doc;
}

std::optional<TProfile> ParseProfile(const QByteArray& json, QString& error) {
    QJsonParseError parse{};
    const QJsonDocument d = QJsonDocument::fromJson(json, &parse);
    // Tells broken JSON, reported with the parser's message and byte offset, apart from valid JSON
    // that is not an object, such as "[1]".
    if (parse.error != QJsonParseError::NoError || !d.isObject()) {
        error = parse.error != QJsonParseError::NoError
                    ? QStringLiteral("not JSON (%1 at offset %2)").arg(parse.errorString()).arg(parse.offset)
                    : QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    const QJsonObject o = d.object();
    if (o.value("format").toString() != QLatin1String(ProfileFormatName)) {
        error = QStringLiteral("not a settings profile (\"format\" is not \"%1\"); save one with "
                               "zconfig-cli read MAC --json")
                    .arg(QLatin1String(ProfileFormatName));
        return std::nullopt;
    }
    TProfile p;
    const QJsonValue version = o.value("formatVersion");
    p.FormatVersion = version.toInt(0);
    // Must be a JSON number holding a whole value of 1 or more, so 1.5, 0 and "1" as a string are
    // all rejected.
    if (!version.isDouble() || p.FormatVersion < 1 || double(p.FormatVersion) != version.toDouble()) {
        error = QStringLiteral("\"formatVersion\" must be a whole number from 1");
        return std::nullopt;
    }
    if (p.FormatVersion > ProfileFormatVersion) {
        error = QStringLiteral("the profile is of format version %1; this zconfig reads versions up to %2")
                    .arg(p.FormatVersion)
                    .arg(ProfileFormatVersion);
        return std::nullopt;
    }
    // "model" is optional; without it, no key is checked against a model.
    if (o.contains("model")) {
        p.Model = LanModelNamed(o.value("model").toString());
        if (!p.Model) {
            error = QStringLiteral("\"model\" must be \"Z2\" or \"Z3\"");
            return std::nullopt;
        }
    }
    p.SourceMac = o.value("module").toObject().value("mac").toString();
    const QJsonValue settings = o.value("settings");
    if (!settings.isObject()) {
        error = QStringLiteral("\"settings\" is missing or not an object");
        return std::nullopt;
    }
    const QJsonObject s = settings.toObject();
    // In table order, whatever order the file has.
    for (const TSettingKey& k : SettingKeys()) {
        const auto it = s.constFind(k.Name);
        if (it == s.constEnd())
            continue;
        if (p.Model && !KeyForModel(k, *p.Model)) {
            error = QStringLiteral("%1 is not a setting of a %2 module").arg(k.Name, ModelName(*p.Model));
            return std::nullopt;
        }
        const std::optional<QString> text = ValueText(*it);
        // A value that ValueText cannot turn into text is rejected with the accepted kinds instead
        // of the key's own rule.
        const QString why =
            text ? CheckSettingValue(k, *text) : QStringLiteral("a whole number, true/false or a text");
        if (!why.isEmpty()) {
            error = QStringLiteral("%1: expected %2").arg(k.Name, why);
            return std::nullopt;
        }
        p.Values.emplace_back(k.Name, *it);
    }
    for (auto it = s.constBegin(); it != s.constEnd(); ++it) {
        const TSettingKey* k = FindSettingKey(it.key());
        // Also rejects a key that differs from a table name only in case, which FindSettingKey
        // alone would match.
        if (!k || k->Name != it.key()) {
            error = QStringLiteral("unknown key '%1' in \"settings\"").arg(it.key());
            return std::nullopt;
        }
    }
    return p;
}

std::optional<TProfile> LoadProfile(const QString& path, QString& error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    if (f.size() > MaxProfileBytes) {
        error = QStringLiteral("%1 is larger than a profile can be").arg(path);
        return std::nullopt;
    }
    std::optional<TProfile> p = ParseProfile(f.readAll(), error);
    // The path is put before the parser's message, e.g. "p.json: not a JSON object".
    if (!p)
        error = QStringLiteral("%1: %2").arg(path, error);
    return p;
}

std::optional<TSettingValues> ProfileValuesFor(const TProfile& p, const QStringList& only,
                                               const QStringList& except, QString& error) {
    // Every name in only or except must be a known key, and every name in only must be in the
    // profile; afterwards, without only, all non-identity keys are taken, with it just the named
    // ones, identity keys included, and except removes names in either case.
    for (const QStringList* names : {&only, &except}) {
        for (const QString& n : *names) {
            const TSettingKey* k = FindSettingKey(n);
            if (!k) {
                error = QStringLiteral("unknown key '%1'").arg(n);
                return std::nullopt;
            }
            if (names == &only && !Find(p.Values, k->Name)) {
                error = QStringLiteral("%1 is not in the profile").arg(k->Name);
                return std::nullopt;
            }
        }
    }
    auto named = [](const QStringList& names, const QString& key) {
        for (const QString& n : names)
            if (n.trimmed().compare(key, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    TSettingValues out;
    for (const auto& kv : p.Values) {
        const TSettingKey* k = FindSettingKey(kv.first);
        const bool wanted = only.isEmpty() ? !k->Identity : named(only, kv.first);
        if (wanted && !named(except, kv.first))
            out.push_back(kv);
    }
    return out;
}

// A value that ValueText cannot convert becomes an empty text.
std::vector<TAskedValue> AskedOf(const TSettingValues& values) {
    std::vector<TAskedValue> out;
    for (const auto& [key, value] : values)
        out.push_back({key, ValueText(value).value_or(QString())});
    return out;
}

TProfileImport PlanProfileImport(const TModuleSettings& held, const TSettingValues& values,
                                 const QString& macText) {
    TProfileImport out;
    std::vector<TAskedValue> asked = AskedOf(values);
    // Each pass sets aside the key the plan stopped at, so there are at most as many passes as keys.
    for (size_t pass = 0; pass <= values.size(); ++pass) {
        out.Plan = PlanSettings(held, asked, macText);
        const TPlanFault fault = out.Plan.Fault;
        if (fault != TPlanFault::NotArrived && fault != TPlanFault::NotWritten)
            break;
        const TSettingKey* key = FindSettingKey(out.Plan.FaultKey);
        (fault == TPlanFault::NotArrived ? out.NotArrived : out.NotWritten) << out.Plan.FaultKey;
        asked.erase(std::remove_if(asked.begin(), asked.end(),
                                   [&](const TAskedValue& a) { return FindSettingKey(a.Key) == key; }),
                    asked.end());
    }
    return out;
}
