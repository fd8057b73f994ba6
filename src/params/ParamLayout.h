// Byte offsets inside the parameter blocks. Base offsets count from the start
// of the read image (= the CmdWriteBase payload); port offsets from the start
// of the port block (read image offset 67, the CmdWritePort payload).
#pragma once

#include "Codes.h"

// An IPv4 address in a block: 4 bytes, last octet first.
constexpr int IpFieldLen = 4;

// Base block.
constexpr int BaseFlagsOff = 3;
constexpr int BaseLocationURLPortOff = 4;
constexpr int BaseHTTPServerPortOff = 6;
constexpr int BaseStaticIPOff = 9;
constexpr int BaseGatewayIPOff = 13;
constexpr int BaseSubnetMaskOff = 17;
constexpr int BaseModNameOff = 21;
constexpr int BaseModNameLen = 16;
constexpr int BaseUserNameOff = 37;
constexpr int BaseUserNameLen = 6;
constexpr int BasePasswordOff = 43;
constexpr int BasePasswordLen = 6;
constexpr int BaseFuncFlagsOff = 52;
constexpr int BaseUserMACOff = 53;
constexpr int BaseDnsOff = 59;
constexpr int BaseShortTimeOff = 63;

// Base flag byte bits.
constexpr uint8_t BaseBitHeartTp = 0x01;
constexpr uint8_t BaseBitBit1 = 0x02;
constexpr uint8_t BaseBitRegSnd = 0x04;
constexpr uint8_t BaseBitClearBuffer = 0x10;
constexpr uint8_t BaseBitShortEnable = 0x20;
constexpr uint8_t BaseBitAddrType = 0x80;

// Function flag byte bits used by the Z2 pages.
constexpr uint8_t FuncBitReset = 0x10;
constexpr uint8_t FuncBitLink = 0x20;
constexpr uint8_t FuncBitIndex = 0x40;
constexpr uint8_t FuncBitRFC2217 = 0x80;
// Bits 0..3 carry the device-ID options, which the Z2 pages never set.
constexpr uint8_t FuncBitsZ2 = FuncBitReset | FuncBitLink | FuncBitIndex | FuncBitRFC2217;

// Port block.
constexpr int PortBaudRateOff = 0;
constexpr int PortDataBitsOff = 4;
constexpr int PortParityOff = 5;
constexpr int PortStopBitsOff = 6;
constexpr int PortFlowControlOff = 7;
constexpr int PortZeroedOff = 8; // 4 bytes written as zeros
constexpr int PortLocalPortOff = 12;
constexpr int PortRemotePortOff = 14;
constexpr int PortRemoteIPOff = 16;
constexpr int PortRemoteIPLen = 30;
constexpr int PortFlagsOff = 50;
constexpr int PortWorkModeOff = 51;
constexpr int PortGetPostOff = 52;      // Z2 variant
constexpr int PortTCPSvrCountOff = 53;  // Z2 variant
constexpr int PortResetTimeoutOff = 54; // Z2 variant, 16-bit
constexpr int PortUserRegOff = 56;      // Z2 variant
constexpr int PortTCPStyleOff = 58;     // Z2: low 4 bits; Z3: count * 16 + style
constexpr int PortUARTLengthOff = 52;   // Z3 variant, 32-bit
constexpr int PortZeroedLen = 4;

// Port field values against the item indices of their lists.
constexpr int DataBitsFirst = 5;       // item 0 = 5 data bits
constexpr int ParityFirst = 1;         // item 0 = NONE
constexpr int StopBitsFirst = 1;       // item 0 = 1 stop bit
constexpr int TCPSvrCountFirst = 1;    // item 0 = one connection
constexpr int TCPStyleFirst = 1;       // item 0 = style 1
constexpr uint8_t UserRegOn = 1;       // port byte 56; any other value is off
constexpr uint8_t TCPStyleMask = 0x0F; // Z2 byte 58: low 4 bits
constexpr int TCPSvrCountShift = 4;    // Z3 byte 58: count * 16 + style
// Flow control item 0, 1, 2 -> 1 none, 3 RTS/CTS, 5 RS485.
constexpr uint8_t FlowControlValues[] = {1, 3, 5};

// Fallbacks of the two numeric fields that do not fail.
constexpr int ShortTimeDefault = 3;
constexpr int ResetTimeoutDefault = 0;

// Port flag byte bits.
constexpr uint8_t PortBitModbusTCP = 0x04;
constexpr uint8_t PortBitRFC2217 = 0x08;
constexpr uint8_t PortBitCloudEnable = 0x10;
constexpr uint8_t PortBitKickOld = 0x20;
constexpr uint8_t PortBitMacReg = 0x40;

// Image offsets of the saved flag bytes.
constexpr int ImageBaseFlagsOff = BaseFlagsOff;                // 3
constexpr int ImagePortFlagsOff = BaseBlockLen + PortFlagsOff; // 117

// Work modes (port byte 51).
constexpr int WorkModeUdpClient = 0;
constexpr int WorkModeTcpClient = 1;
constexpr int WorkModeUdpServer = 2;
constexpr int WorkModeTcpServer = 3;
constexpr int WorkModeHttpdClient = 4;

// Registration types (RzComboBox2 item index).
constexpr int RegTypeNone = 0;
constexpr int RegTypeMac = 1;
constexpr int RegTypeCustom = 2;
constexpr int RegTypeCloud = 3;

// Cloud block.
constexpr int CloudDeviceIdOff = 2;
constexpr int CloudDeviceIdLen = 20;
constexpr int CloudCommCodeOff = 22;
constexpr int CloudCommCodeLen = 8;

// Heartbeat and registration block.
constexpr int HeartRegFlagsOff = 0;
constexpr int HeartRegIntervalOff = 1;
constexpr int HeartRegHeartCountOff = 3;
constexpr int HeartRegRegCountOff = 4;
constexpr int HeartRegHeartDataOff = 5;
constexpr int HeartRegRegDataOff = 45;
constexpr int HeartRegDataLen = 40;

// Heartbeat type list (RzComboBox1).
constexpr int HeartTypeNone = 0;
constexpr int HeartTypeUart = 1;
constexpr int HeartTypeNet = 2;

constexpr uint8_t HeartBitNet = 0x01;
constexpr uint8_t HeartBitUart = 0x02;
constexpr uint8_t HeartBitRegConnTo = 0x04;
constexpr uint8_t HeartBitRegDataWith = 0x08;
constexpr uint8_t HeartBitRemoveHttpdHead = 0x10;
constexpr uint8_t HeartBitComSetEnable = 0x20;
constexpr uint8_t HeartBitHeartHex = 0x40;
constexpr uint8_t HeartBitRegHex = 0x80;

// Httpd blocks: a count byte, then the text.
constexpr int HttpdUrlMax = 100;
constexpr int HttpdHeaderMax = 200;
constexpr int HttpdCountOff = 0;
constexpr int HttpdTextOff = 1;

// Spans the tool does not interpret; a write sends them back as last read.
constexpr int BaseOpaqueHeadOff = 0;
constexpr int BaseOpaqueHeadLen = 3;
constexpr int BaseOpaqueByteOff = 8;
constexpr int BaseOpaqueMidOff = 49;
constexpr int BaseOpaqueMidLen = 3;
constexpr int BaseOpaqueTailOff = 64;
constexpr int BaseOpaqueTailLen = 3;
constexpr int PortOpaqueMidOff = 46;
constexpr int PortOpaqueMidLen = 4;
constexpr int PortOpaqueByteOff = 57; // Z2 variant
constexpr int PortOpaqueTailOff = 59;
constexpr int PortOpaqueTailLen = 4;
// Flag bits kept as read: base byte 3 bits 3 and 6, port byte 50 bits 0, 1 and 7.
constexpr uint8_t BaseKeptBits = 0x48;
constexpr uint8_t PortKeptBits = 0x83;
// Cloud block spans sent back as last received.
constexpr int CloudOpaqueHeadOff = 0;
constexpr int CloudOpaqueHeadLen = 2;
constexpr int CloudOpaqueTailOff = 30;
constexpr int CloudOpaqueTailLen = 20;
