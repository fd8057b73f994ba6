/*
 * Keeps an INI file as its raw GBK lines, each with its own line ending, so that changing one key
 * leaves every other byte as it was. Section and key names match without regard to case. Only the
 * first matching section is searched, and values are decoded and trimmed. Before each write the
 * file is reloaded if its stat stamp has changed. The change is applied to a copy, read-only files
 * are refused, and the copy becomes current only after QSaveFile has committed the whole file.
 * ProfileInteger parses stored integers as signed decimal or as hexadecimal of up to 32 bits.
 */
#include "IniFile.h"

#include "Convert.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>
#include <utility>

namespace {

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Name of a section header line, or nothing when the line is not one.
std::optional<QString> SectionName(const QString& line) {
    if (!line.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    // A header with no ']' takes the rest of the line, so "[Net" and "[Net] x" both give "Net".
    return line.mid(1, close < 0 ? -1 : close - 1).trimmed();
}

const QByteArray Crlf("\r\n");

} // namespace

IniText::Line IniText::MakeLine(QByteArray text, QByteArray eol) {
    Line line{std::move(text), std::move(eol), QString()};
    // trimmed is the decoded text that lookups use; text and eol are the raw bytes written back
    // unchanged.
    line.trimmed = GbkToText(line.text).trimmed();
    return line;
}

// Splits on LF and moves a CR that comes right before the LF into the ending. "a\r\nb" gives ("a",
// CRLF) and ("b", none). Content that ends in a newline adds no empty last line, and a CR on the
// unterminated last line stays in its text.
IniText::IniText(const QByteArray& content) {
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype lf = content.indexOf('\n', start);
        const qsizetype end = lf < 0 ? content.size() : lf;
        QByteArray text = content.mid(start, end - start);
        QByteArray eol = lf < 0 ? QByteArray() : QByteArray("\n");
        if (text.endsWith('\r') && lf >= 0) {
            text.chop(1);
            eol = Crlf;
        }
        lines_.push_back(MakeLine(std::move(text), std::move(eol)));
        start = end + 1;
    }
}

// Stops at the header after the matching section, so a repeated section later in the file is never
// searched. lastInSection is the section's last non-blank line, and Set inserts after it. Fields
// left negative mean not found.
IniText::Place IniText::Find(const QString& section, const QString& key) const {
    Place place;
    bool inSection = false;
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
        const QString& text = lines_[static_cast<size_t>(i)].trimmed;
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
        // Comment lines count for lastInSection but are never taken as keys.
        if (text.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        // The key is the trimmed text before the first '='; a line without '=' is skipped.
        if (eq >= 0 && SameName(text.left(eq).trimmed(), key)) {
            place.key = i;
            return place;
        }
    }
    return place;
}

std::optional<QString> IniText::Value(const QString& section, const QString& key) const {
    const Place place = Find(section, key);
    if (place.key < 0)
        return std::nullopt;
    const QString& text = lines_[static_cast<size_t>(place.key)].trimmed;
    // The value is everything after the first '=', so "a=b=c" gives "b=c"; a present but empty
    // value gives an empty string, not nothing.
    return text.mid(text.indexOf(QLatin1Char('=')) + 1).trimmed();
}

bool IniText::Set(const QString& section, const QString& key, const QString& value) {
    // A line break would end the value early and turn the rest into a line of its own.
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        return false;
    // Both lines are encoded before any change, so text that GBK cannot hold leaves the lines
    // untouched and returns false.
    const std::optional<QByteArray> keyLine = TextToGbk(key + QLatin1Char('=') + value);
    const std::optional<QByteArray> header = TextToGbk(QLatin1Char('[') + section + QLatin1Char(']'));
    if (!keyLine || !header)
        return false;
    const Place place = Find(section, key);
    if (place.key >= 0) {
        Line& line = lines_[static_cast<size_t>(place.key)];
        // The replaced line keeps its original ending.
        line = MakeLine(*keyLine, line.eol);
    } else if (place.section >= 0) {
        Line& before = lines_[static_cast<size_t>(place.lastInSection)];
        // If the section's last line was the file's last line and had no ending, it gains CRLF so
        // the new key starts on its own line.
        if (before.eol.isEmpty())
            before.eol = Crlf;
        lines_.insert(lines_.begin() + place.lastInSection + 1, MakeLine(*keyLine, Crlf));
    } else {
        // The new section goes at the end of the file, after the last line has been given an
        // ending if it had none.
        if (!lines_.empty() && lines_.back().eol.isEmpty())
            lines_.back().eol = Crlf;
        lines_.push_back(MakeLine(*header, Crlf));
        lines_.push_back(MakeLine(*keyLine, Crlf));
    }
    return true;
}

QByteArray IniText::Bytes() const {
    QByteArray out;
    for (const Line& line : lines_)
        out += line.text + line.eol;
    return out;
}

IniFile::IniFile(QString path) : path_(std::move(path)) {
    Load();
}

// A failed stat gives a default stamp with exists false, which compares unequal to a stamp of an
// existing file.
IniFile::Stamp IniFile::StampOf(const QString& path) {
    Stamp s;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    // Whole nanoseconds since the epoch: 10 s and 5 ns give 10000000005.
    s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

// Resets to an empty, readable text first, so a missing file reads as empty and the first write
// creates it.
void IniFile::Load() {
    stamp_ = StampOf(path_);
    text_ = IniText();
    readable_ = true;
    readError_.clear();
    QFile file(path_);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        readable_ = false;
        readError_ = file.errorString();
        return;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        readable_ = false;
        readError_ = file.errorString();
        return;
    }
    text_ = IniText(content);
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    return text_.Value(section, key).value_or(def);
}

int32_t IniFile::ReadInteger(const QString& section, const QString& key, int32_t def) const {
    // A missing or malformed value gives def.
    return ProfileInteger(ReadString(section, key, QString())).value_or(def);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    // Any non-zero integer reads as true, and a malformed value falls back to def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    error_.clear();
    // Reloads when the file changed on disk, so keys written elsewhere since the last load are
    // kept rather than overwritten.
    if (!(StampOf(path_) == stamp_))
        Load();
    if (!readable_) {
        error_ = readError_;
        return false;
    }
    // Works on a copy, so any failure below leaves text_ as it was.
    IniText next = text_;
    if (!next.Set(section, key, value)) {
        error_ = QStringLiteral("the value of %1 cannot be stored in the file").arg(key);
        return false;
    }
    // A file nobody may write is left alone, also when root could write it.
    if (QFile::exists(path_) &&
        !(QFile::permissions(path_) &
          (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther))) {
        error_ = QStringLiteral("the file is read-only");
        return false;
    }
    // Only a complete file ever replaces the old one: a full disk or a folder
    // that takes no new file leaves the old one as it was.
    const QByteArray out = next.Bytes();
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        error_ = file.errorString();
        return false;
    }
    // QSaveFile's commit reports success when its own last flush fails (a full
    // disk) and then puts an empty file in place: flush first and look.
    if (file.write(out) != out.size() || !file.flush()) {
        error_ = file.errorString();
        // Drops the temporary file and leaves the existing file in place.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error_ = file.errorString();
        return false;
    }
    text_ = std::move(next);
    // The stamp is taken after the commit, so the next write does not treat this write as an
    // outside change.
    stamp_ = StampOf(path_);
    return true;
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int32_t value) {
    return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Takes an optional sign, then an optional "0x" prefix in either case; hexadecimal is limited to
// eight digits.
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
        // HexDigit serves both bases; a digit at or above the base, such as 'a' in decimal,
        // rejects the whole text.
        const int digit = HexDigit(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        v = v * base + digit;
        // Stops as soon as the value passes 32 bits, so a long decimal cannot overflow the int64.
        if (v > 0xFFFFFFFFll)
            return std::nullopt;
    }
    if (hex) // eight hexadecimal digits cover the whole 32 bits, sign bit included
        v = static_cast<int32_t>(static_cast<uint32_t>(v));
    if (negative)
        v = -v;
    // Decimal "4294967295" passes the digit loop but fails here; "-2147483648" gives INT32_MIN.
    if (v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(v);
}
