// Field conversions shared by the datagram builders, the parameter blocks,
// the serial path and the firmware upgrade. Conversions that can fail return
// their failure; none throws.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

using MacBytes = std::array<uint8_t, 6>;

// Low 8 bits of the sum of count bytes.
uint8_t Checksum8(const uint8_t* bytes, int count);

QString StripSpaces(const QString& text);

// "00 1A 2B 3C 4D 5E", "001a2b3c4d5e": spaces removed, then six hex pairs.
// Fails on fewer than 12 characters or a pair that is not hexadecimal.
std::optional<MacBytes> MacTextToBytes(const QString& text);

// Six bytes: spaces removed, the first six bytes of the text, NUL after a shorter text.
std::array<uint8_t, 6> PutLoginField(const QString& text);

// Text as carried in blocks: GBK, one or two bytes a character.
// TextToGbk fails when a character has no GBK form.
std::optional<QByteArray> TextToGbk(const QString& text);
QString GbkToText(const QByteArray& bytes);

// The GBK bytes of the text's leading characters that fit whole in width bytes;
// fails when one of those characters has no GBK form.
std::optional<QByteArray> GbkPrefix(const QString& text, int width);

// Value of a hexadecimal digit, either case, or -1.
int HexDigit(QChar c);

// Writes width bytes at dst: the text's leading characters that fit whole,
// then NUL bytes. Fails (dst untouched) when the text has no GBK form.
bool PutText(const QString& text, int width, uint8_t* dst);

// Dotted IPv4 text into a 4-byte field, last octet first. With fewer than four
// fields the bytes no field reaches keep their content. Fails (dst untouched)
// on a field that is not a decimal number or on more than four fields.
bool IpTextToReversedBytes(const QString& text, uint8_t* dst);

// Every byte as two upper-case hex digits followed by sep, also after the last.
QString BytesToHexText(const uint8_t* bytes, int count, const QString& sep);
// BytesToHexText with a single space.
QString BytesToHexDump(const QByteArray& bytes);

// 07 00 A8 C0 -> "192.168.0.7".
QString ReversedBytesToIpText(const uint8_t* bytes);
// n bytes read as GBK text, up to the first NUL.
QString BytesToText(const uint8_t* bytes, int n);
// n of 2 or 4 bytes as an unsigned number.
uint32_t BytesToInt(const uint8_t* bytes, int n, bool littleEndian);
// "00 1A 2B 3C 4D 5E".
QString BytesToMacText(const uint8_t* bytes);

// Digits only, at most 32 bits: an address field or a count.
std::optional<uint32_t> UnsignedDecimal(const QString& text);

// The low 16 or 32 bits of v, low byte first.
void PutLE16(uint8_t* dst, uint32_t v);
void PutLE32(uint8_t* dst, uint32_t v);

// A decimal integer as an edit shows it: optional surrounding spaces, an
// optional sign, digits. Fails on anything else or outside the 32-bit range.
std::optional<int32_t> DecimalNumber(const QString& text);

// A model code as users name it: "Z1", "Z2", "Z3"; "unsupported" for any other code.
QString ModelName(int model);

// The LAN model a name gives ("Z2" or "Z3", in any letter case); nothing for another name.
std::optional<int> LanModelNamed(const QString& name);
