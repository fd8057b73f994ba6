#include "IniFile.h"

#include "Convert.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <utility>
#include <vector>

namespace {

struct Line {
    QByteArray text; // without its line end
    QByteArray eol;  // "\r\n", "\n" or empty on a last line without one
};

// Where a key is, or would go, in a file.
struct Place {
    int section = -1;       // line of the section header
    int lastInSection = -1; // last non-blank line of the section
    int key = -1;           // line of the key
};

std::vector<Line> SplitLines(const QByteArray& content) {
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype lf = content.indexOf('\n', start);
        const qsizetype end = lf < 0 ? content.size() : lf;
        Line line{content.mid(start, end - start), lf < 0 ? QByteArray() : QByteArray("\n")};
        if (line.text.endsWith('\r') && lf >= 0) {
            line.text.chop(1);
            line.eol = "\r\n";
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Name of a section header line, or nothing when the line is not one.
std::optional<QString> SectionName(const QString& line) {
    if (!line.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    return line.mid(1, close < 0 ? -1 : close - 1).trimmed();
}

Place Find(const std::vector<Line>& lines, const QString& section, const QString& key) {
    Place place;
    bool inSection = false;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const QString text = GbkToText(lines[i].text).trimmed();
        if (const std::optional<QString> name = SectionName(text)) {
            if (inSection)
                break;
            inSection = SameName(*name, section);
            if (inSection)
                place.section = place.lastInSection = i;
            continue;
        }
        if (!inSection || text.isEmpty())
            continue;
        place.lastInSection = i;
        if (text.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        if (eq >= 0 && SameName(text.left(eq).trimmed(), key)) {
            place.key = i;
            return place;
        }
    }
    return place;
}

std::optional<QByteArray> ReadContent(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const std::optional<QByteArray> content = ReadContent(path_);
    if (!content)
        return def;
    const std::vector<Line> lines = SplitLines(*content);
    const Place place = Find(lines, section, key);
    if (place.key < 0)
        return def;
    const QString text = GbkToText(lines[static_cast<size_t>(place.key)].text);
    return text.mid(text.indexOf(QLatin1Char('=')) + 1).trimmed();
}

int32_t IniFile::ReadInteger(const QString& section, const QString& key, int32_t def) const {
    return ProfileInteger(ReadString(section, key, QString())).value_or(def);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // A line break would end the value early and turn the rest into a line of its own.
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        return false;
    const std::optional<QByteArray> keyLine = TextToGbk(key + QLatin1Char('=') + value);
    const std::optional<QByteArray> header = TextToGbk(QLatin1Char('[') + section + QLatin1Char(']'));
    const std::optional<QByteArray> content = ReadContent(path_);
    if (!keyLine || !header || !content)
        return false;

    std::vector<Line> lines = SplitLines(*content);
    const Place place = Find(lines, section, key);
    const QByteArray crlf("\r\n");
    if (place.key >= 0) {
        lines[static_cast<size_t>(place.key)].text = *keyLine;
    } else if (place.section >= 0) {
        Line& before = lines[static_cast<size_t>(place.lastInSection)];
        if (before.eol.isEmpty())
            before.eol = crlf;
        lines.insert(lines.begin() + place.lastInSection + 1, Line{*keyLine, crlf});
    } else {
        if (!lines.empty() && lines.back().eol.isEmpty())
            lines.back().eol = crlf;
        lines.push_back(Line{*header, crlf});
        lines.push_back(Line{*keyLine, crlf});
    }

    QByteArray out;
    for (const Line& line : lines)
        out += line.text + line.eol;
    // A file nobody may write is left alone, also when root could write it.
    if (QFile::exists(path_) &&
        !(QFile::permissions(path_) &
          (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther)))
        return false;
    QSaveFile file(path_);
    // In a directory that takes no new files an existing file is still rewritten in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(out) != out.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int32_t value) {
    return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

std::optional<int32_t> ProfileInteger(const QString& text) {
    QString s = text.trimmed();
    bool negative = false;
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
        negative = s.startsWith(QLatin1Char('-'));
        s.remove(0, 1);
    }
    const bool hex = s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    if (hex)
        s.remove(0, 2);
    const int base = hex ? 16 : 10;
    if (s.isEmpty() || (hex && s.size() > 8))
        return std::nullopt;
    int64_t v = 0;
    for (QChar c : s) {
        const int digit = HexDigit(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        v = v * base + digit;
        if (v > 0xFFFFFFFFll)
            return std::nullopt;
    }
    if (hex) // eight hexadecimal digits cover the whole 32 bits, sign bit included
        v = static_cast<int32_t>(static_cast<uint32_t>(v));
    if (negative)
        v = -v;
    if (v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(v);
}
