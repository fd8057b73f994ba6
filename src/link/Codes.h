// Wire constants of the LAN configuration protocol: ports, model codes,
// command codes, reply lengths and the block sizes they carry.
#pragma once

#include <cstdint>

// Destination ports. The search and every Z2 command go to PortZ2; Z3 modules
// take their commands on PortZ3 and answer the search from it.
constexpr uint16_t PortZ2 = 1500;
constexpr uint16_t PortZ3 = 1901;

constexpr const char* BroadcastAddress = "255.255.255.255";

// Model codes: the hidden Flag column of the device list.
constexpr int ModelNone = 0;
constexpr int ModelZ2 = 2;
constexpr int ModelZ1 = 35; // serial path only; a search never yields it
constexpr int ModelZ3 = 36;

// Modules older than this version are listed but refused.
constexpr int MinSupportedVersion = 2002;
// From this version a Z2 module also keeps heartbeat/registration and httpd blocks.
constexpr int ExtendedBlocksVersion = 4017;

// Command codes (byte 2 of every datagram the tool builds).
constexpr uint8_t CmdSearch = 0x01;
constexpr uint8_t CmdRestart = 0x02;
constexpr uint8_t CmdRead = 0x03;
constexpr uint8_t CmdCommitZ3 = 0x04;
constexpr uint8_t CmdWriteBase = 0x05;
constexpr uint8_t CmdWritePort = 0x06;
constexpr uint8_t CmdFactoryReset = 0x0B;
constexpr uint8_t CmdWriteCloud = 0x0C;
constexpr uint8_t CmdWriteHeartReg = 0x21;
constexpr uint8_t CmdWriteHttpdUrl = 0x22;
constexpr uint8_t CmdWriteHttpdHeader = 0x23;

// Envelope.
constexpr uint8_t StartMark = 0xFF;
constexpr int CommandLen = 22;      // command datagram; a payload datagram is CommandLen + n
constexpr int EnvelopeLenByte = 19; // byte 1 = n + 19
constexpr int MacOffset = 3;
constexpr int UserOffset = 9;
constexpr int PasswordOffset = 15;
constexpr int PayloadOffset = 21;
constexpr int LoginFieldLen = 6;
constexpr int MacLen = 6;

// Block sizes.
constexpr int BaseBlockLen = 67;
constexpr int PortBlockLen = 63;
constexpr int ReadImageLen = BaseBlockLen + PortBlockLen; // 130
constexpr int CloudBlockLen = 50;
constexpr int HeartRegBlockLen = 85;
constexpr int HttpdUrlBlockLen = 101;
constexpr int HttpdHeaderBlockLen = 201;
constexpr int HttpdReplyLen = HttpdUrlBlockLen + HttpdHeaderBlockLen; // 302

// Lengths by which replies are recognised.
constexpr int ChecksumErrorReplyLen = 2;
constexpr int ResultReplyLen = 4;
constexpr int SearchReplyLen = 36;
constexpr int IgnoredReplyLen = 40;
constexpr int OtherSeriesReplyLenA = 193;
constexpr int OtherSeriesReplyLenB = 256;

// Result reply byte 3 and the checksum-error mark.
constexpr uint8_t ResultAck = 'K';
constexpr uint8_t ResultOtherError = 'E';
constexpr uint8_t ResultLoginError = 'P';
constexpr uint8_t ChecksumErrorMark = 'E';

// Search reply layout.
constexpr int SearchIpOffset = 5;
constexpr int SearchMacOffset = 9;
constexpr int SearchVersionOffset = 15;
constexpr int SearchNameOffset = 19;
constexpr int SearchNameLen = 14;

// Envelope byte offsets: the length byte (also where the checksum sum starts) and the command code.
constexpr int LengthByteOffset = 1;
constexpr int CommandCodeOffset = 2;

// Header bytes 1 and 2 of a search reply, and byte 1 of a result reply.
constexpr uint8_t SearchReplyLenByte = 0x24;
constexpr uint8_t SearchReplyKind = 0x01;
constexpr uint8_t ResultReplyLenByte = 0x01;
