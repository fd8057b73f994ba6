/*
 * Turns CSV bytes into checked plans for the command-line tool. ReadCsv decodes the bytes, takes
 * the separator from the first line and splits the text into rows of cells; ParseBatchPlan and
 * ParseUpgradeList both start from it. ParseBatchPlan maps each header column after MAC to a
 * setting key or to the single profile column. It then checks each row's MAC and adds the asked
 * values of its profile, followed by its own cells. ParseUpgradeList finds the MAC and IP columns
 * by name. Both stop at the first problem, naming its row and column, and refuse duplicate MACs
 * and a list without rows.
 */
#include "BatchPlan.h"

#include "CliCommon.h"
#include "Convert.h"
#include "Profile.h"
#include "ValueRules.h"

#include <QDir>
#include <QStringDecoder>

#include <set>

namespace {

QString DecodeText(const QByteArray& bytes) {
    QByteArray b = bytes;
    // The byte-order mark is dropped so that the first header cell can compare equal to MAC.
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(b);
    if (!utf8.hasError())
        return text;
    // Spreadsheets on a Chinese system save in the ANSI code page.
    return GbkToText(b);
}

// Counts commas and semicolons outside quotes up to the first line break. Semicolons win only when
// there are strictly more of them, so MAC;IP,x;y gives ';', and a tie or neither gives ','.
QChar SeparatorOf(const QString& text) {
    int commas = 0, semicolons = 0;
    bool quoted = false;
    for (QChar c : text) {
        // A line break inside quotes belongs to a cell, so it does not end the first line.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
        else if (!quoted && c == QLatin1Char(','))
            ++commas;
        else if (!quoted && c == QLatin1Char(';'))
            ++semicolons;
    }
    return semicolons > commas ? QLatin1Char(';') : QLatin1Char(',');
}

QString At(const BatchRow& r, const QString& text) {
    return QStringLiteral("row %1, %2").arg(r.line).arg(text);
}

} // namespace

std::optional<std::vector<QStringList>> ReadCsv(const QByteArray& bytes, QString& error) {
    const QString text = DecodeText(bytes);
    const QChar sep = SeparatorOf(text);
    std::vector<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    // Set once a quote or a non-space character has begun the cell. A quote opens a quoted cell
    // only before that, so a"b keeps its quote as text; leading spaces before a quote stay in the
    // cell.
    bool cellStarted = false;
    auto endCell = [&] {
        row << cell;
        cell.clear();
        cellStarted = false;
    };
    auto endRow = [&] {
        endCell();
        rows.push_back(row);
        row.clear();
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote stands for one quote character.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                // Text after the closing quote is added to the same cell, so "a"b reads as ab.
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"') && !cellStarted) {
            quoted = true;
            cellStarted = true;
        } else if (c == sep) {
            endCell();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR LF counts as one line break.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            endRow();
        } else {
            cell += c;
            cellStarted = cellStarted || !c.isSpace();
        }
    }
    if (quoted) {
        // Line breaks inside quotes never end a row, so this is the row in which the open quote
        // began.
        error = QStringLiteral("row %1: a quoted cell is not closed").arg(rows.size() + 1);
        return std::nullopt;
    }
    // A last line without a line break still makes a row, while a trailing line break adds no
    // empty row.
    if (!cell.isEmpty() || !row.isEmpty())
        endRow();
    return rows;
}

// Gives spreadsheet letters, with A for index 0. For index 26, n = 27 gives 'A' for (27-1)%26 = 0,
// then n = 1 gives 'A' again, so AA; index 27 gives AB.
QString ColumnLabel(int index, const QString& name) {
    QString letters;
    for (int n = index + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar('A' + (n - 1) % 26));
    return QStringLiteral("column %1 (%2)").arg(letters, name);
}

std::optional<BatchPlan> ParseBatchPlan(const QByteArray& bytes, const QString& baseDir, QString& error) {
    const std::optional<std::vector<QStringList>> rows = ReadCsv(bytes, error);
    if (!rows)
        return std::nullopt;
    if (rows->empty() ||
        rows->front().value(0).trimmed().compare(QLatin1String("MAC"), Qt::CaseInsensitive) != 0) {
        error = QStringLiteral("row 1, column A: the header row must begin with MAC");
        return std::nullopt;
    }
    // What each column holds: a key of the table, or the profile (empty name).
    const QStringList& header = rows->front();
    // Indexed by column; column 0 and the profile column keep an empty name.
    std::vector<QString> keyOf(size_t(header.size()));
    int profileColumn = -1;
    for (int c = 1; c < header.size(); ++c) {
        const QString name = header[c].trimmed();
        const QString label = ColumnLabel(c, name);
        if (name.compare(QLatin1String("profile"), Qt::CaseInsensitive) == 0) {
            if (profileColumn >= 0) {
                error = QStringLiteral("row 1, %1: a second profile column").arg(label);
                return std::nullopt;
            }
            profileColumn = c;
            continue;
        }
        const TSettingKey* k = FindSettingKey(name);
        if (!k) {
            error = QStringLiteral("row 1, %1: unknown key '%2'").arg(label, name);
            return std::nullopt;
        }
        // Compares the found key's Name rather than the header text, so two headings that lead to
        // the same key clash.
        for (int d = 1; d < c; ++d)
            if (keyOf[size_t(d)] == k->Name) {
                error =
                    QStringLiteral("row 1, %1: %2 is also %3").arg(label, k->Name, ColumnLabel(d, header[d]));
                return std::nullopt;
            }
        keyOf[size_t(c)] = k->Name;
    }

    BatchPlan plan;
    std::map<QString, TProfile> profiles;
    std::map<QString, int> macRows, ipRows;
    for (size_t i = 1; i < rows->size(); ++i) {
        const QStringList& cells = (*rows)[i];
        BatchRow r;
        // Row numbers are 1-based with the header as row 1. Blank rows still count, so later rows
        // keep their spreadsheet numbers.
        r.line = int(i) + 1;
        if (std::all_of(cells.begin(), cells.end(), [](const QString& c) { return c.trimmed().isEmpty(); }))
            continue;
        // A row with fewer cells than header columns is accepted, since value() gives empty text
        // for the missing ones. A row with more is an error, labelled with the first column beyond
        // the header.
        if (cells.size() > header.size()) {
            error = At(r, QStringLiteral("%1: a cell beyond the header's columns")
                              .arg(ColumnLabel(int(header.size()), QStringLiteral("no name"))));
            return std::nullopt;
        }
        const QString macLabel = ColumnLabel(0, header[0].trimmed());
        const std::optional<QString> mac = LooseMacText(cells.value(0));
        if (!mac) {
            error = At(r, QStringLiteral("%1: '%2' is not a MAC address").arg(macLabel, cells.value(0)));
            return std::nullopt;
        }
        // Duplicates are checked on the CanonicalMac form, not on the cell text.
        r.mac = CanonicalMac(*mac);
        if (macRows.count(r.mac)) {
            error =
                At(r, QStringLiteral("%1: %2 is also in row %3").arg(macLabel, r.mac).arg(macRows[r.mac]));
            return std::nullopt;
        }
        macRows[r.mac] = r.line;

        if (profileColumn >= 0 && !cells.value(profileColumn).trimmed().isEmpty()) {
            const QString label = ColumnLabel(profileColumn, header[profileColumn].trimmed());
            const QString path = QDir(baseDir).absoluteFilePath(cells.value(profileColumn).trimmed());
            // Each path is loaded once and kept, so a load error is reported on the first row that
            // names it.
            if (!profiles.count(path)) {
                QString why;
                const std::optional<TProfile> p = LoadProfile(path, why);
                if (!p) {
                    error = At(r, QStringLiteral("%1: %2").arg(label, why));
                    return std::nullopt;
                }
                profiles[path] = *p;
            }
            QString why;
            const std::optional<TSettingValues> values = ProfileValuesFor(profiles[path], {}, {}, why);
            r.profileModel = profiles[path].Model;
            r.profileLabel = label;
            // The profile's asked values come first, each credited to the profile column.
            for (const TAskedValue& a : AskedOf(values.value_or(TSettingValues{}))) {
                r.asked.push_back(a);
                r.whereFrom[a.Key] = label;
            }
        }
        for (int c = 1; c < cells.size(); ++c) {
            const QString value = cells[c].trimmed();
            if (c == profileColumn || value.isEmpty())
                continue;
            // cells.size() never exceeds header.size() here, so keyOf has an entry for c.
            const TSettingKey& k = *FindSettingKey(keyOf[size_t(c)]);
            const QString label = ColumnLabel(c, header[c].trimmed());
            const QString typed = WordValue(k, value);
            const QString why = CheckSettingValue(k, typed);
            if (!why.isEmpty()) {
                error = At(r, QStringLiteral("%1: '%2' is not %3").arg(label, value, why));
                return std::nullopt;
            }
            // StaticIP values must also differ between rows, compared in CanonicalIpv4 form.
            if (k.Name == QLatin1String("StaticIP")) {
                const QString ip = CanonicalIpv4(value);
                if (ipRows.count(ip)) {
                    error = At(r, QStringLiteral("%1: %2 is also in row %3").arg(label, ip).arg(ipRows[ip]));
                    return std::nullopt;
                }
                ipRows[ip] = r.line;
            }
            // Appended after the profile's values; whereFrom now names this column for the key.
            r.asked.push_back({k.Name, typed});
            r.whereFrom[k.Name] = label;
        }
        plan.rows.push_back(std::move(r));
    }
    // A header followed only by blank rows is refused too.
    if (plan.rows.empty()) {
        error = QStringLiteral("the plan has no rows below its header");
        return std::nullopt;
    }
    return plan;
}

std::optional<std::vector<UpgradeRow>> ParseUpgradeList(const QByteArray& bytes, QString& error) {
    const std::optional<std::vector<QStringList>> rows = ReadCsv(bytes, error);
    if (!rows)
        return std::nullopt;
    int macColumn = -1, ipColumn = -1;
    // An empty file leaves an empty header and so fails the check below.
    const QStringList header = rows->empty() ? QStringList() : rows->front();
    for (int c = 0; c < header.size(); ++c) {
        // The columns may stand anywhere; a name given twice takes its last column.
        if (header[c].trimmed().compare(QLatin1String("MAC"), Qt::CaseInsensitive) == 0)
            macColumn = c;
        else if (header[c].trimmed().compare(QLatin1String("IP"), Qt::CaseInsensitive) == 0)
            ipColumn = c;
    }
    if (macColumn < 0 || ipColumn < 0) {
        error = QStringLiteral("row 1: the header row must name the columns MAC and IP");
        return std::nullopt;
    }
    std::vector<UpgradeRow> out;
    std::set<QString> macs;
    for (size_t i = 1; i < rows->size(); ++i) {
        const QStringList& cells = (*rows)[i];
        if (std::all_of(cells.begin(), cells.end(), [](const QString& c) { return c.trimmed().isEmpty(); }))
            continue;
        UpgradeRow r;
        r.line = int(i) + 1;
        const std::optional<QString> mac = LooseMacText(cells.value(macColumn));
        if (!mac) {
            error = QStringLiteral("row %1, %2: '%3' is not a MAC address")
                        .arg(r.line)
                        .arg(ColumnLabel(macColumn, QStringLiteral("MAC")), cells.value(macColumn));
            return std::nullopt;
        }
        // The duplicate check uses the MAC without spaces, in upper case; the message shows it in
        // CanonicalMac form.
        r.mac = StripSpaces(*mac).toUpper();
        if (!macs.insert(r.mac).second) {
            error = QStringLiteral("row %1, %2: %3 is listed twice")
                        .arg(r.line)
                        .arg(ColumnLabel(macColumn, QStringLiteral("MAC")), CanonicalMac(r.mac));
            return std::nullopt;
        }
        r.ip = cells.value(ipColumn).trimmed();
        if (!IsDottedIpv4(r.ip)) {
            error = QStringLiteral("row %1, %2: '%3' is not a dotted IPv4 address")
                        .arg(r.line)
                        .arg(ColumnLabel(ipColumn, QStringLiteral("IP")), r.ip);
            return std::nullopt;
        }
        // The address is stored in CanonicalIpv4 form once it has passed the dotted-address check.
        r.ip = CanonicalIpv4(r.ip);
        out.push_back(r);
    }
    if (out.empty()) {
        error = QStringLiteral("the list has no rows below its header");
        return std::nullopt;
    }
    return out;
}
