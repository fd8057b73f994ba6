/*
 * Converts between the protocol's byte fields and the texts the windows show and accept:
 * checksums, MAC and IPv4 addresses, GBK text fields of fixed width, decimal numbers,
 * little-endian integers and model names. Text goes out through GbkPrefix, which cuts at a
 * character boundary, and PutText and PutLoginField lay the result into zero-padded fields.
 * BytesToText reads such fields back. IPv4 addresses are held with their bytes reversed on both
 * the writing and reading side. The functions share no state and report failure as std::nullopt or
 * false.
 */
#include "Convert.h"

#include "Codes.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include <cstring>

// Sums in 32 bits and keeps the low byte, i.e. the sum modulo 256: 0xFF plus 0x02 gives 0x01.
uint8_t Checksum8(const uint8_t* bytes, int count) {
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<uint8_t>(sum & 0xFF);
}

QString StripSpaces(const QString& text) {
    QString out = text;
    out.remove(QLatin1Char(' '));
    return out;
}

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Spaces are removed first, so "00 1A 2B 3C 4D 5E" and "001A2B3C4D5E" give the same bytes. Only
// the first twelve hex digits are read.
std::optional<MacBytes> MacTextToBytes(const QString& text) {
    const QString s = StripSpaces(text);
    if (s.size() < 12)
        return std::nullopt;
    MacBytes mac{};
    for (int i = 0; i < 6; ++i) {
        const int hi = HexDigit(s[2 * i]);
        const int lo = HexDigit(s[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        mac[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return mac;
}

// Fails when the GBK encoder is unavailable or any character has no GBK form, instead of returning
// partly converted bytes.
std::optional<QByteArray> TextToGbk(const QString& text) {
    QStringEncoder enc("GBK");
    QByteArray out = enc.encode(text);
    if (!enc.isValid() || enc.hasError())
        return std::nullopt;
    return out;
}

QString GbkToText(const QByteArray& bytes) {
    QStringDecoder dec("GBK");
    return dec.decode(bytes);
}

// Encodes one character at a time and stops before the first one that would pass width bytes. For
// example, with width 6, "abc" followed by two two-byte characters yields five bytes.
std::optional<QByteArray> GbkPrefix(const QString& text, int width) {
    QByteArray out;
    QStringEncoder enc("GBK");
    int i = 0;
    while (i < text.size()) {
        // Keep surrogate pairs together so a character is never split.
        const int len = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray ch = enc.encode(QStringView(text).mid(i, len));
        if (enc.hasError())
            return std::nullopt;
        if (out.size() + ch.size() > width)
            break;
        out += ch;
        i += len;
    }
    return out;
}

// The field starts zeroed, so a four-byte login leaves bytes 4 and 5 at zero. At most six bytes
// are copied on either path.
std::array<uint8_t, 6> PutLoginField(const QString& text) {
    std::array<uint8_t, 6> field{};
    // A login that has no GBK form cannot match any module's; send its Latin-1 bytes.
    std::optional<QByteArray> bytes = GbkPrefix(StripSpaces(text), 6);
    const QByteArray b = bytes ? *bytes : StripSpaces(text).toLatin1().left(6);
    std::memcpy(field.data(), b.constData(), static_cast<size_t>(b.size()));
    return field;
}

// dst is cleared over the whole width before copying, so a shorter text ends in zero padding. On
// failure dst is left as it was.
bool PutText(const QString& text, int width, uint8_t* dst) {
    const std::optional<QByteArray> bytes = GbkPrefix(text, width);
    if (!bytes)
        return false;
    std::memset(dst, 0, static_cast<size_t>(width));
    std::memcpy(dst, bytes->constData(), static_cast<size_t>(bytes->size()));
    return true;
}

// Ten digits can exceed 32 bits, so the value is built in 64 bits and then checked: 4294967295
// passes, 4294967296 fails.
std::optional<uint32_t> UnsignedDecimal(const QString& s) {
    if (s.isEmpty() || s.size() > 10)
        return std::nullopt;
    uint64_t v = 0;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c.unicode() - '0');
    }
    if (v > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<uint32_t>(v);
}

bool IpTextToReversedBytes(const QString& text, uint8_t* dst) {
    const QStringList fields = StripSpaces(text).split(QLatin1Char('.'));
    if (fields.size() > 4)
        return false;
    uint8_t values[4];
    for (int i = 0; i < fields.size(); ++i) {
        const std::optional<uint32_t> v = UnsignedDecimal(fields[i]);
        if (!v)
            return false;
        values[i] = static_cast<uint8_t>(*v & 0xFF);
    }
    const int n = static_cast<int>(fields.size());
    for (int i = 0; i < n - 1; ++i)
        dst[3 - i] = values[i];
    dst[0] = values[n - 1];
    return true;
}

QString BytesToHexText(const uint8_t* bytes, int count, const QString& sep) {
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(count * (2 + sep.size()));
    for (int i = 0; i < count; ++i) {
        out += QLatin1Char(digits[bytes[i] >> 4]);
        out += QLatin1Char(digits[bytes[i] & 0x0F]);
        out += sep;
    }
    return out;
}

QString BytesToHexDump(const QByteArray& bytes) {
    return BytesToHexText(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(),
                          QStringLiteral(" "));
}

QString ReversedBytesToIpText(const uint8_t* b) {
    return QStringLiteral("%1.%2.%3.%4").arg(b[3]).arg(b[2]).arg(b[1]).arg(b[0]);
}

// Stops at the first zero byte or after n bytes, whichever comes first.
QString BytesToText(const uint8_t* bytes, int n) {
    int len = 0;
    while (len < n && bytes[len] != 0)
        ++len;
    return GbkToText(QByteArray(reinterpret_cast<const char*>(bytes), len));
}

// With bytes 0x34 0x12 and n = 2, little-endian gives 0x1234 and big-endian 0x3412.
uint32_t BytesToInt(const uint8_t* bytes, int n, bool littleEndian) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        const int shift = littleEndian ? 8 * i : 8 * (n - 1 - i);
        v |= static_cast<uint32_t>(bytes[i]) << shift;
    }
    return v;
}

QString BytesToMacText(const uint8_t* bytes) {
    QString s = BytesToHexText(bytes, 6, QStringLiteral(" "));
    s.chop(1);
    return s;
}

std::optional<int32_t> DecimalNumber(const QString& text) {
    const QString s = text.trimmed();
    bool ok = false;
    const qlonglong v = s.toLongLong(&ok, 10);
    if (!ok || v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    // toLongLong accepts a leading '+'/'-' and digits only; reject anything else it might take.
    for (QChar c : s)
        if (!(c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+')))
            return std::nullopt;
    return static_cast<int32_t>(v);
}

void PutLE16(uint8_t* dst, uint32_t v) {
    dst[0] = static_cast<uint8_t>(v & 0xFF);
    dst[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

void PutLE32(uint8_t* dst, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        dst[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

QString ModelName(int model) {
    switch (model) {
    case ModelZ2:
        return QStringLiteral("Z2");
    case ModelZ3:
        return QStringLiteral("Z3");
    case ModelZ1:
        return QStringLiteral("Z1");
    default:
        return QStringLiteral("unsupported");
    }
}

// Only Z2 and Z3 match, ignoring case; "Z1" returns nullopt although ModelName knows it.
std::optional<int> LanModelNamed(const QString& name) {
    for (const int model : {ModelZ2, ModelZ3})
        if (name.compare(ModelName(model), Qt::CaseInsensitive) == 0)
            return model;
    return std::nullopt;
}
