/*
 * Implements the search and read commands of the command-line tool. Each command parses its
 * arguments with ParseCliOptions and opens a CliSession, whose search fills its rows as modules
 * answer. Search lists those rows; read finds one row by its MAC bytes and reads it through
 * ReadModule. Results go to the out stream as an aligned table or as indented JSON, while
 * diagnostics go to err, and each failure maps to one of the Exit codes.
 */
#include "CliCommands.h"

#include "CliCommon.h"
#include "CliValues.h"
#include "Convert.h"
#include "Profile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <utility>
#include <vector>

namespace {

// How long search and read wait for search answers when --wait is not given.
constexpr int DefaultSearchWaitMs = 1500;

// The version passes through toInt, so a version text that is not a number becomes 0. The model
// appears both as its code and as ModelName's text.
QJsonObject RowJson(const CliRow& r) {
    return QJsonObject{{"ip", r.ip},           {"name", r.name},
                       {"mac", r.mac},         {"version", r.version.toInt()},
                       {"model", r.model},     {"modelName", ModelName(r.model)},
                       {"ipIndex", r.ipIndex}, {"localAddress", r.localAddress}};
}

} // namespace

// Search takes no positional arguments, and the usage error names the first stray one.
int RunSearch(const QStringList& args, FILE* out, FILE* err) {
    const CliOptions o = ParseCliOptions(args);
    if (!o.error.isEmpty() || !o.positional.isEmpty()) {
        Print(err, QStringLiteral("zconfig-cli search: %1\n")
                       .arg(o.error.isEmpty() ? QStringLiteral("unexpected argument %1").arg(o.positional[0])
                                              : o.error));
        return ExitUsage;
    }
    CliSession s;
    // Search returns false when no search-sent status came, which is how a socket failure shows
    // here.
    if (!s.Search()) {
        Print(err, QStringLiteral("zconfig-cli search: the UDP sockets could not be opened\n"));
        return ExitNetwork;
    }
    const int waitMs = o.waitMs >= 0 ? o.waitMs : DefaultSearchWaitMs;
    // The condition never holds, so the whole wait is spent collecting answers, and a module
    // answering after waitMs is not listed. With --wait 0, RunUntil returns at its first check
    // without processing any events.
    RunUntil([] { return false; }, waitMs);

    if (o.json) {
        QJsonArray a;
        for (const CliRow& r : s.rows)
            a.append(RowJson(r));
        Print(out, QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Indented)));
    } else {
        // Negative widths left-align each heading in the same width as its data column below: 15,
        // 16, 17 (six pairs and five separators), 7 and 11.
        Print(out, QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                       .arg(QStringLiteral("IP"), -15)
                       .arg(QStringLiteral("NAME"), -16)
                       .arg(QStringLiteral("MAC"), -17)
                       .arg(QStringLiteral("VERSION"), -7)
                       .arg(QStringLiteral("MODEL"), -11)
                       .arg(QStringLiteral("BINDING")));
        for (const CliRow& r : s.rows) {
            // The model column joins ModelName's text and the numeric code. The last column is the
            // binding index, with its local address in parentheses.
            Print(out, QStringLiteral("%1 %2 %3 %4 %5 %6 (%7)\n")
                           .arg(r.ip, -15)
                           .arg(r.name, -16)
                           .arg(r.mac, -17)
                           .arg(r.version, -7)
                           .arg(QStringLiteral("%1 %2").arg(ModelName(r.model)).arg(r.model), -11)
                           .arg(r.ipIndex)
                           .arg(r.localAddress));
        }
    }
    // The empty table head or "[]" has already been printed. The exit code alone tells a script
    // that nobody answered.
    if (s.rows.empty()) {
        Print(err, QStringLiteral("zconfig-cli search: no module answered within %1 ms\n").arg(waitMs));
        return ExitNoAnswer;
    }
    // The count goes to err, and in JSON mode it is left out, so out carries only the array.
    if (!o.json)
        Print(err, QStringLiteral("%1 module(s) answered\n").arg(s.rows.size()));
    return ExitOk;
}

// Read passes needsLogin, so the password may be prompted for. It does not pass allowDryRun, so
// --dry-run is an unknown option here.
int RunRead(const QStringList& args, FILE* out, FILE* err) {
    const CliOptions o = ParseCliOptions(args, false, true);
    auto fail = [&](int code, const QString& text) {
        Print(err, QStringLiteral("zconfig-cli read: %1\n").arg(text));
        return code;
    };
    if (!o.error.isEmpty())
        return fail(ExitUsage, o.error);
    if (o.positional.size() != 1)
        return fail(ExitUsage, QStringLiteral("give exactly one MAC address, e.g. 00 1A 2B 3C 4D 5E"));
    // Any of the separators CliMacText accepts will do, because Find matches rows by bytes through
    // SameMacText and not by text.
    const std::optional<QString> mac = CliMacText(o.positional[0]);
    if (!mac)
        return fail(ExitUsage, QStringLiteral("'%1' is not a MAC address (six hexadecimal pairs, e.g. "
                                              "00 1A 2B 3C 4D 5E or 00:1A:2B:3C:4D:5E)")
                                   .arg(o.positional[0]));
    CliSession s;
    const std::optional<CliRow> row = s.Find(*mac, DefaultSearchWaitMs);
    // This is checked before !row because Find returns nullopt both when the sockets failed and
    // when nobody answered.
    if (!s.searchSent)
        return fail(ExitNetwork, QStringLiteral("the UDP sockets could not be opened"));
    if (!row)
        return fail(ExitNoAnswer,
                    QStringLiteral("no module with MAC %1 answered the search").arg(o.positional[0]));
    // Only Z2 and Z3 are read. Any other model code, including the code for no model, is refused.
    if (row->model != ModelZ2 && row->model != ModelZ3)
        return fail(ExitRefused, UnsupportedText(*row));

    int code = ExitOk;
    QString message;
    // On failure, ReadModule sets code to the login, refused or no-answer exit and fills message.
    const std::optional<CliModuleRead> r = ReadModule(s, *row, o, code, message);
    if (!r)
        return fail(code, message);

    if (o.json) {
        // Saved to a file, this is a profile that apply and batch take.
        const QJsonObject doc = ProfileDocument(SettingsOf(*r), RowJson(r->row));
        Print(out, QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Indented)));
    } else {
        // The first arg call fills %1 to %4 at once; ipIndex and localAddress then fill %5 and %6.
        Print(out, QStringLiteral("module %1  %2  %3 version %4  binding %5 (%6)\n")
                       .arg(row->mac, row->ip, ModelName(row->model), row->version)
                       .arg(row->ipIndex)
                       .arg(row->localAddress));
        PrintSection(out, "base", BaseFields(r->base));
        // The port fields come from this read's own image bytes, not from the endpoint's shared
        // image.
        PrintSection(out, "port", PortFieldsOf(row->model, r->port, r->image.Port()));
        if (r->cloud)
            PrintSection(out, "cloud", CloudFields(*r->cloud));
        if (r->heartReg)
            PrintSection(out, "heartReg", HeartRegFields(*r->heartReg));
        if (r->httpd)
            PrintSection(out, "httpd", HttpdFields(*r->httpd));
    }
    // Missing extended blocks are only noted, and the command still ends with ExitOk.
    if (const QString missing = MissingBlocksText(*r); !missing.isEmpty())
        Print(err, QStringLiteral("note: %1 did not arrive after the read\n").arg(missing));
    return ExitOk;
}
