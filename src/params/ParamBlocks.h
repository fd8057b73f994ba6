// Records of the base, port and cloud blocks, their decoders, and the
// byte-writing phase of the encoders: pure functions from the values a page
// gathered into a block, in place.
#pragma once

#include "ParamLayout.h"

#include <QString>

#include <cstdint>
#include <vector>

struct TBaseParam {
    int32_t BaseBit1 = 0;
    int32_t AddrType = 0; // 1 static, 0 DHCP
    int32_t HeartTp = 0;
    int32_t RegSnd = 0;
    int32_t LocationURLPort = 0;
    int32_t HTTPServerPort = 0;
    QString StaticIP;
    QString GatewayIP;
    QString SubnetMask;
    QString ModName;
    QString UserName;
    QString Password;
    int32_t FuncFlags = 0;
    bool ClearBuffer = false;
    bool ShortEnable = false;
    QString UserMAC;
    QString Dns;
    int32_t ShortTime = 0;
};

struct TPortParam {
    int32_t BaudRate = 0;
    int32_t DataBits = 0;
    int32_t Parity = 0;
    int32_t StopBits = 0;
    int32_t FlowControl = 0;
    int32_t LocalPort = 0;
    int32_t RemotePort = 0;
    QString RemoteIP;
    int32_t ModbusTCP = 0;
    int32_t RFC2217 = 0;
    int32_t CloudEnable = 0;
    int32_t WorkMode = 0;
    int32_t UARTLength = 0; // never decoded
    int32_t TCPSvrCount = 0;
    int32_t ResetTimeout = 0;
    int32_t TCPStyle = 0;
    int32_t GetPost = 0;
    bool MacReg = false;
    bool KickOld = false;
    bool UserReg = false;
};

using TarrComParam = std::vector<TPortParam>;

struct TCloudParam {
    QString DeviceId;
    QString CommCode;
};

using TarrCloudParam = std::vector<TCloudParam>;

// Decoders check nothing and cannot fail. The model code is accepted and not used.
TBaseParam DecodeBaseParam(const uint8_t* base, int model);
TPortParam DecodePortParam(const uint8_t* port, int model);
TCloudParam DecodeCloudParam(const uint8_t* cloud, int model);

// Outcome of an encoder. On failure FailedField names the gathered field that
// did not convert and the block is left exactly as it was.
struct EncodeResult {
    QString FailedField;
    bool ok() const { return FailedField.isEmpty(); }
    static EncodeResult Ok() { return {}; }
    static EncodeResult Failed(const QString& field) { return {field}; }
};

// Values the Z2 pages gather for the base block (texts as the edits hold them).
struct TBaseZ2Fields {
    int AddrTypeIndex = 0; // item 0 DHCP, any other item static
    QString LocationURLPort;
    QString HTTPServerPort;
    QString StaticIP;
    QString GatewayIP;
    QString SubnetMask;
    QString ModName;
    QString UserName;
    QString Password;
    uint8_t FuncFlags = 0; // BoxesToFuncFlags of the four check boxes
    QString UserMAC;
    QString Dns;
    QString ShortTime; // not a number: 3
    bool ShortEnable = false;
    bool ClearBuffer = false;
};

// Writes bytes 3..7, 9..48 and 52..63 of the 67-byte base block.
EncodeResult EncodeBaseZ2(const TBaseZ2Fields& in, uint8_t lastBaseFlags, uint8_t* base);

struct TPortZ2Fields {
    QString BaudRate; // the text the baud-rate list shows
    int DataBitsIndex = 3;
    int ParityIndex = 0;
    int StopBitsIndex = 0;
    int FlowControlIndex = 0; // items 0, 1, 2 -> 1, 3, 5
    QString LocalPort;
    QString RemotePort;
    QString RemoteIP;
    int ModbusTCPIndex = 0;
    int RegTypeIndex = 0; // RzComboBox2
    int WorkModeIndex = 0;
    bool KickOld = false; // RzCheckBox1
    bool RFC2217 = false; // chk_RFC22170
    int TCPSvrCountIndex = 0;
    QString ResetTimeout; // not a number: 0
    int GetPostIndex = 0;
};

// Writes bytes 0..45 and 50..56 of the 63-byte port block.
EncodeResult EncodePortZ2(const TPortZ2Fields& in, uint8_t lastPortFlags, uint8_t* port);

struct TBaseZ3Fields {
    int AddrTypeIndex = 0;
    QString LocationURLPort;
    QString HTTPServerPort;
    QString StaticIP;
    QString GatewayIP;
    QString SubnetMask;
    QString ModName;
    QString UserName;
    QString Password;
    QString IdType; // decimal, low 8 bits into byte 52
    QString UserMAC;
};

// Writes bytes 3..7, 9..48 and 52..58 of the base block.
EncodeResult EncodeBaseZ3(const TBaseZ3Fields& in, uint8_t* base);

struct TPortZ3Fields {
    QString BaudRate;
    int DataBitsIndex = 3;
    int ParityIndex = 0;
    int StopBitsIndex = 0;
    int FlowControlIndex = 0;
    QString LocalPort;
    QString RemotePort;
    QString RemoteIP;
    int ModbusTCPIndex = 0;
    int WorkModeIndex = 0;
    bool RFC2217 = false;
    QString UARTLength;
    int TCPSvrCountIndex = 0; // count = index + 1
    int TCPStyleIndex = 0;    // style = index + 1
};

// Writes bytes 0..45, 50..55 and 58 of the port block; in byte 50 only bits 2 and 3.
EncodeResult EncodePortZ3(const TPortZ3Fields& in, uint8_t* port);

struct TCloudFields {
    QString DeviceId;
    QString CommCode;
};

// Writes bytes 2..29 of the 50-byte cloud block.
EncodeResult EncodeCloud(const TCloudFields& in, uint8_t* cloud);

// Whether the Modbus TCP bit goes out set: only a TCP client or server converts.
bool ModbusOn(int modbusIndex, int workMode);

// Function flag byte from the Z2 check boxes: bit 4 Reset, 5 Link, 6 Index, 7 RFC2217.
uint8_t BoxesToFuncFlags(bool reset, bool link, bool index, bool rfc2217);
