// A settings file in the profile format: "[Section]" lines followed by
// "key=value" lines. Section and key names ignore letter case; the first
// matching section and key count. Every read looks at the file as it is on
// disk and every write reaches the disk before it returns. Text is GBK.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class IniFile {
public:
    explicit IniFile(QString path);

    const QString& Path() const { return path_; }

    // A missing file, section or key gives def.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // A value that is not a number (ProfileInteger) gives def too.
    int32_t ReadInteger(const QString& section, const QString& key, int32_t def) const;
    // Any number other than 0 is true.
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    // Replaces an existing key in place, else adds the key at the end of its
    // section, else adds the section at the end of the file; creates a missing
    // file. Every other byte of the file stays as it was. False when the file
    // cannot be read or written, or the value has no single-line GBK form;
    // the file is then unchanged.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int32_t value);
    // Written as 1 or 0.
    bool WriteBool(const QString& section, const QString& key, bool value);

private:
    QString path_;
};

// A value as the profile reads integers: surrounding spaces, an optional sign,
// then decimal digits, or "0x" and up to eight hexadecimal digits. Fails on
// anything else and outside the 32-bit range.
std::optional<int32_t> ProfileInteger(const QString& text);
