// The frames of the serial configuration line. There is no framing layer:
// one received chunk is one frame, recognised by its exact length.
#pragma once

#include "ParamLayout.h"

#include <QByteArray>

#include <cstdint>

// Byte 0 of every frame the PC sends (and of the Z1 read reply).
constexpr uint8_t SerialHead = 0x55;

// Command codes, byte 1 of a PC frame.
constexpr uint8_t SerialReadZ1Z3 = 0xBC; // also byte 1 of the Z1 read reply
constexpr uint8_t SerialReadZ2 = 0xBD;
constexpr uint8_t SerialReadExtended = 0xC1; // sent after a Z2 read reply
constexpr uint8_t SerialSetZ1 = 0xBA;
constexpr uint8_t SerialSetBase = 0xBE;
constexpr uint8_t SerialSetPort = 0xBF;
constexpr uint8_t SerialSetEnd = 0xB1;
constexpr uint8_t SerialSetEndMark = 0x5A; // the closing frame's fixed third byte

// The module's one-byte set acknowledgement.
constexpr uint8_t SerialAck = 0x4B;

// Frame lengths.
constexpr int SerialRequestLen = 2;
constexpr int SerialZ2ReplyLen = 137;
constexpr int SerialExtendedReplyLen = 115;
constexpr int SerialZ1ReplyLen = 32;
constexpr int SerialZ1SetLen = 31;
constexpr int SerialBaseSetLen = BaseBlockLen + 3; // 70
constexpr int SerialPortSetLen = PortBlockLen + 3; // 66
constexpr int SerialSetEndLen = 3;
constexpr int SerialAckLen = 1;

// Every block sits after the two head bytes.
constexpr int SerialBlockOff = 2;
// Z2 read reply: the 130-byte read image at 2..131; the flag bytes at 5 and 119.
constexpr int SerialBaseFlagsOff = SerialBlockOff + BaseFlagsOff;
constexpr int SerialPortFlagsOff = SerialBlockOff + BaseBlockLen + PortFlagsOff;
// Extended reply: the cloud block's bytes 2..29 in place, then the 85-byte
// heartbeat and registration block.
constexpr int SerialHeartRegOff = 30;
// Z1 read reply: the 28-byte block at 2..29; byte 30 is covered by the
// checksum at 31 but not decoded. The set frame's checksum is at 30.
constexpr int SerialZ1ReplyChecksumOff = 31;
constexpr int SerialZ1SetChecksumOff = 30;

// The read request code for the checked model button (Z1, Z2, Z3 in this
// order, the first checked one wins); Z1/Z3 when none is checked.
uint8_t SerialReadCode(bool z1Checked, bool z2Checked, bool z3Checked);

// [55, code].
QByteArray SerialRequest(uint8_t code);
// 55 BA, the 28-byte block, checksum of the block.
QByteArray Z1SetFrame(const uint8_t* z1Block);
// 55 BE, the 67-byte base block, checksum of the block.
QByteArray BaseSetFrame(const uint8_t* base);
// 55 BF, the 63-byte port block, checksum of the block.
QByteArray PortSetFrame(const uint8_t* port);
// 55 B1 5A.
QByteArray SetEndFrame();

// A 32-byte Z1 read reply with head 55 BC whose byte 31 is the checksum of 2..30.
bool Z1ReplyValid(const QByteArray& frame);
