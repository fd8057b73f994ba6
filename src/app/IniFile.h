// A settings file in the profile format: "[Section]" lines followed by
// "key=value" lines. Section and key names ignore letter case; the first
// matching section and key count. The file is read once when it is opened;
// every write reaches the disk, through a temporary file, before it returns.
// Text is GBK.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <vector>

// The content of a settings file, parsed once; lookups and edits in memory.
class IniText {
public:
    IniText() = default;
    explicit IniText(const QByteArray& content);

    // The trimmed value of the first matching key in the first matching section.
    std::optional<QString> Value(const QString& section, const QString& key) const;
    // Replaces an existing key in place, else adds the key at the end of its
    // section, else adds the section at the end. Every other byte stays as it
    // was. False, and nothing changed, when the value has no single-line GBK form.
    bool Set(const QString& section, const QString& key, const QString& value);
    QByteArray Bytes() const;

private:
    struct Line {
        QByteArray text; // without its line end
        QByteArray eol;  // "\r\n", "\n" or empty on a last line without one
        QString trimmed; // decoded, for the lookups
    };
    struct Place {
        int section = -1;       // line of the section header
        int lastInSection = -1; // last non-blank line of the section
        int key = -1;           // line of the key
    };
    Place Find(const QString& section, const QString& key) const;
    static Line MakeLine(QByteArray text, QByteArray eol);

    std::vector<Line> lines_;
};

class IniFile {
public:
    // Reads the file; a missing or unreadable one reads as empty.
    explicit IniFile(QString path);

    const QString& Path() const { return path_; }

    // A missing file, section or key gives def.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // A value that is not a number (ProfileInteger) gives def too.
    int32_t ReadInteger(const QString& section, const QString& key, int32_t def) const;
    // Any number other than 0 is true.
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    // Sets the key (IniText::Set) and writes the whole file through a temporary
    // file; creates a missing file. A file changed by hand since it was read is
    // read again first, so the hand edits stay. False, with the reason in
    // LastError, when the file cannot be read or written or the value cannot
    // be stored; the file on disk and the values read are then unchanged.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int32_t value);
    // Written as 1 or 0.
    bool WriteBool(const QString& section, const QString& key, bool value);

    // Why the last write failed; empty after one that succeeded.
    const QString& LastError() const { return error_; }

private:
    // What tells a file changed on disk from the one read.
    struct Stamp {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        int64_t mtimeNs = 0;
        bool operator==(const Stamp& o) const {
            return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
                   mtimeNs == o.mtimeNs;
        }
    };
    static Stamp StampOf(const QString& path);
    void Load();

    QString path_;
    IniText text_;
    bool readable_ = true; // false: the file exists but could not be read, so it is never replaced
    QString readError_;
    Stamp stamp_;
    QString error_;
};

// A value as the profile reads integers: surrounding spaces, an optional sign,
// then decimal digits, or "0x" and up to eight hexadecimal digits. Fails on
// anything else and outside the 32-bit range.
std::optional<int32_t> ProfileInteger(const QString& text);
