// Small helpers the codec tests share for writing bytes and texts readably.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringEncoder>
#include <QStringList>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace testbytes {

using Bytes = std::vector<uint8_t>;

// "07 00 A8 C0" -> {0x07, 0x00, 0xA8, 0xC0}.
inline Bytes Hex(const char* text) {
    Bytes out;
    for (const QString& pair : QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.push_back(static_cast<uint8_t>(pair.toUInt(nullptr, 16)));
    return out;
}

inline QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// U+4E85: GBK 81 7C, a trail byte that reads as '|' when taken alone.
inline const char* const PipeTrail = "\xE4\xBA\x85";
// U+1F600 has no GBK form.
inline const char* const NoGbk = "\xF0\x9F\x98\x80";

// A block whose every byte differs from its neighbours, so a kept byte is told from a written one.
inline Bytes Patterned(int n) {
    Bytes b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        b[static_cast<size_t>(i)] = static_cast<uint8_t>(0x5A + 31 * i);
    return b;
}

inline Bytes Slice(const Bytes& b, int off, int n) {
    return Bytes(b.begin() + off, b.begin() + off + n);
}

// Text as the module and the files beside the program store it.
inline QByteArray Gbk(const QString& text) {
    QStringEncoder enc("GBK");
    return enc.encode(text);
}
inline QByteArray Gbk(const char* utf8) {
    return Gbk(U(utf8));
}

inline QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace testbytes
