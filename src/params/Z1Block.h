// The 28-byte Z1 field block carried in the serial Z1/Z3 frames: the values
// the Z1 panel gathers or shows, and the pure conversions between them and
// the block.
#pragma once

#include "ParamBlocks.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

constexpr int Z1BlockLen = 28;

constexpr int Z1DeIPOff = 0;
constexpr int Z1DePortOff = 4;
constexpr int Z1ModuleIPOff = 6;
constexpr int Z1ModulePortOff = 10;
constexpr int Z1GatewayOff = 12;
constexpr int Z1WorkModeOff = 16;
constexpr int Z1BaudRateOff = 17; // 24 bits, least significant byte first
constexpr int Z1FormatOff = 20;
constexpr int Z1IdOff = 21; // 16 bits, high byte first
constexpr int Z1FlagsOff = 23;
constexpr int Z1MaskOff = 24;

// Serial format byte.
constexpr uint8_t Z1FormatDataBitsMask = 0x03;
constexpr uint8_t Z1FormatStopBit = 0x04;
constexpr uint8_t Z1FormatParityOn = 0x08;
constexpr int Z1FormatParityShift = 4;
constexpr uint8_t Z1FormatParityMask = 0x03;

// Option flag byte: the function flag bits, with the device-ID options in bits 0..3.
constexpr uint8_t Z1BitConnSendId = 0x01;
constexpr uint8_t Z1BitDataWithId = 0x02;
constexpr uint8_t Z1BitRS485 = 0x04;
constexpr uint8_t Z1BitRS422 = 0x08;

// The panel's values: texts as the edits hold them, item indices as the lists show them.
struct TZ1Fields {
    QString DeIP;
    QString DePort;
    QString ModuleIP;
    QString ModulePort;
    QString Gateway;
    int WorkModeIndex = 0; // low 8 bits into byte 16
    QString BaudRate;      // the text the baud-rate list shows
    int ParityIndex = 0;   // 0 NONE, 1 ODD, 2 EVEN, 3 MARK, 4 SPACE
    int DataBitsIndex = 3; // 0..3 for 5..8 data bits
    int StopBitsIndex = 0; // 0..1 for 1..2 stop bits
    QString ID;
    uint8_t Flags = 0;
    QString Mask;
};

// Item indices of the three serial-format lists.
struct TZ1SerialFormat {
    int ParityIndex = 0;
    int DataBitsIndex = 3;
    int StopBitsIndex = 0;
};

// A list showing no item (or an index past its items) contributes its default:
// no parity, 8 data bits, 1 stop bit.
uint8_t SerialFormatByte(int parityIndex, int dataBitsIndex, int stopBitsIndex);
TZ1SerialFormat SerialFormatIndices(uint8_t format);

// An address field of the Z1 block, last octet first. The fields fill bytes
// 3, 2, 1, 0 in turn; bytes no field reaches are 0; a single dot after the
// fourth field is ignored. Fails on a field that is not a decimal number or on
// more than four fields.
std::optional<std::array<uint8_t, IpFieldLen>> Z1IpTextToBytes(const QString& text);

// Every field of the block as the panel shows it. Cannot fail.
TZ1Fields DecodeZ1Block(const uint8_t* block);

// Writes all 28 bytes, starting from zeros. On failure FailedField names the
// field ("DeIP", "DePort", "ModuleIP", "ModulePort", "Gateway", "BaudRate",
// "ID", "Mask") and the block is left as it was.
EncodeResult EncodeZ1Block(const TZ1Fields& in, uint8_t* block);
