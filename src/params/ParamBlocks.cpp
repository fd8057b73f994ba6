/*
 * Decodes the base, port and cloud blocks into records, and writes page values back into those
 * blocks in place. Each encoder first gathers and converts every field into local values
 * (GatherNet, GatherSerial, ConvertIp, ConvertText) and writes bytes only after all of them
 * converted, so a failure leaves the block untouched and names the first bad field. The Z2
 * encoders rebuild the flag bytes from the last read reply's flags, the Z3 port encoder from the
 * block's own byte 50, and the Z3 base encoder replaces its flag byte outright. Bytes no encoder
 * writes stay as the block held them.
 */
#include "ParamBlocks.h"

#include "Convert.h"

#include <array>
#include <cstring>
#include <optional>

namespace {

using IpField = std::array<uint8_t, IpFieldLen>;

// Yields 0 or 1 whatever the mask's position, so a decoded flag field never holds the raw bit
// value: Bit(0xC0, 0x80) is 1, not 128.
int Bit(uint8_t byte, uint8_t mask) {
    return (byte & mask) ? 1 : 0;
}

// Changes only the masked bit: SetBit(0x48, 0x80, true) gives 0xC8, and SetBit(0xC8, 0x80, false)
// gives 0x48 again. The cast is needed because ~mask is computed as an int.
uint8_t SetBit(uint8_t byte, uint8_t mask, bool on) {
    return static_cast<uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

// An address with fewer than four fields leaves some bytes alone, so it is
// converted over a copy of what the block holds now.
std::optional<IpField> ConvertIp(const QString& text, const uint8_t* current) {
    IpField f;
    // Seeding from the block is what lets untouched bytes survive; on a failed conversion nothing
    // is returned and the block itself is never written here.
    std::memcpy(f.data(), current, IpFieldLen);
    if (!IpTextToReversedBytes(text, f.data()))
        return std::nullopt;
    return f;
}

// Starts from all zeros rather than from the block, so no byte of the old text carries over where
// PutText leaves bytes unwritten; Width is the field length, such as 16 for the module name.
template <int Width> std::optional<std::array<uint8_t, Width>> ConvertText(const QString& text) {
    std::array<uint8_t, Width> f{};
    if (!PutText(text, Width, f.data()))
        return std::nullopt;
    return f;
}

// Network identity shared by the Z2 and Z3 base blocks: bytes 4..7, 9..48, 53..58.
struct TNetValues {
    // The ports are kept as 32-bit values, but WriteNet stores each with PutLE16 into the two-byte
    // fields at base offsets 4 and 6.
    uint32_t LocationURLPort = 0;
    uint32_t HTTPServerPort = 0;
    IpField StaticIP{};
    IpField GatewayIP{};
    IpField SubnetMask{};
    std::array<uint8_t, BaseModNameLen> ModName{};
    std::array<uint8_t, BaseUserNameLen> UserName{};
    std::array<uint8_t, BasePasswordLen> Password{};
    MacBytes UserMAC{};
};

// Gathers in the order the pages list the fields; the first one that does not
// convert is named in *failed.
template <class F> std::optional<TNetValues> GatherNet(const F& in, const uint8_t* base, QString* failed) {
    // Serves both the Z2 and Z3 base field records because it reads only the members they share;
    // base is read only to seed the three address conversions.
    TNetValues v;
    // Records the field name through failed, which must therefore be non-null, and returns a
    // nullopt that converts to the function's return type.
    const auto fail = [failed](const char* field) {
        *failed = QString::fromLatin1(field);
        return std::nullopt;
    };
    const std::optional<int32_t> urlPort = DecimalNumber(in.LocationURLPort);
    if (!urlPort)
        return fail("LocationURLPort");
    const std::optional<int32_t> httpPort = DecimalNumber(in.HTTPServerPort);
    if (!httpPort)
        return fail("HTTPServerPort");
    v.LocationURLPort = static_cast<uint32_t>(*urlPort);
    v.HTTPServerPort = static_cast<uint32_t>(*httpPort);

    const std::optional<IpField> ip = ConvertIp(in.StaticIP, base + BaseStaticIPOff);
    if (!ip)
        return fail("StaticIP");
    const std::optional<IpField> gw = ConvertIp(in.GatewayIP, base + BaseGatewayIPOff);
    if (!gw)
        return fail("GatewayIP");
    const std::optional<IpField> mask = ConvertIp(in.SubnetMask, base + BaseSubnetMaskOff);
    if (!mask)
        return fail("SubnetMask");
    v.StaticIP = *ip;
    v.GatewayIP = *gw;
    v.SubnetMask = *mask;

    const auto name = ConvertText<BaseModNameLen>(in.ModName);
    if (!name)
        return fail("ModName");
    const auto user = ConvertText<BaseUserNameLen>(in.UserName);
    if (!user)
        return fail("UserName");
    const auto pass = ConvertText<BasePasswordLen>(in.Password);
    if (!pass)
        return fail("Password");
    v.ModName = *name;
    v.UserName = *user;
    v.Password = *pass;

    const std::optional<MacBytes> mac = MacTextToBytes(in.UserMAC);
    if (!mac)
        return fail("UserMAC");
    v.UserMAC = *mac;
    return v;
}

// Writes exactly what GatherNet gathered: bytes 4..7, 9..48 and 53..58. The flag byte 3, byte 8
// and bytes 49..52 are left to the callers or kept as read.
void WriteNet(const TNetValues& v, uint8_t* base) {
    PutLE16(base + BaseLocationURLPortOff, v.LocationURLPort);
    PutLE16(base + BaseHTTPServerPortOff, v.HTTPServerPort);
    std::memcpy(base + BaseStaticIPOff, v.StaticIP.data(), IpFieldLen);
    std::memcpy(base + BaseGatewayIPOff, v.GatewayIP.data(), IpFieldLen);
    std::memcpy(base + BaseSubnetMaskOff, v.SubnetMask.data(), IpFieldLen);
    std::memcpy(base + BaseModNameOff, v.ModName.data(), BaseModNameLen);
    std::memcpy(base + BaseUserNameOff, v.UserName.data(), BaseUserNameLen);
    std::memcpy(base + BasePasswordOff, v.Password.data(), BasePasswordLen);
    std::memcpy(base + BaseUserMACOff, v.UserMAC.data(), MacLen);
}

// Serial line and connection target shared by the Z2 and Z3 port blocks: bytes 0..45.
struct TSerialValues {
    uint32_t BaudRate = 0;
    uint8_t DataBits = 0;
    uint8_t Parity = 0;
    uint8_t StopBits = 0;
    uint8_t FlowControl = 0;
    uint32_t LocalPort = 0;
    uint32_t RemotePort = 0;
    std::array<uint8_t, PortRemoteIPLen> RemoteIP{};
};

uint8_t FlowControlOf(int index) {
    // sizeof gives the element count because the table holds single bytes. Item 2 maps to 5; an
    // index of -1 or 3 maps to item 0.
    constexpr int n = static_cast<int>(sizeof FlowControlValues);
    // A list showing no item sends "none" rather than an arbitrary value.
    return (index >= 0 && index < n) ? FlowControlValues[index] : FlowControlValues[0];
}

// List indices become field values by adding each list's first value, so DataBits item 3 gives 8
// and Parity item 0 gives 1; only the texts can fail, checked as baud rate, local port, remote
// port, remote address.
template <class F> std::optional<TSerialValues> GatherSerial(const F& in, QString* failed) {
    TSerialValues v;
    const auto fail = [failed](const char* field) {
        *failed = QString::fromLatin1(field);
        return std::nullopt;
    };
    const std::optional<int32_t> baud = DecimalNumber(in.BaudRate);
    if (!baud)
        return fail("BaudRate");
    v.BaudRate = static_cast<uint32_t>(*baud);
    v.DataBits = static_cast<uint8_t>(in.DataBitsIndex + DataBitsFirst);
    v.Parity = static_cast<uint8_t>(in.ParityIndex + ParityFirst);
    v.StopBits = static_cast<uint8_t>(in.StopBitsIndex + StopBitsFirst);
    v.FlowControl = FlowControlOf(in.FlowControlIndex);

    const std::optional<int32_t> local = DecimalNumber(in.LocalPort);
    if (!local)
        return fail("LocalPort");
    const std::optional<int32_t> remote = DecimalNumber(in.RemotePort);
    if (!remote)
        return fail("RemotePort");
    v.LocalPort = static_cast<uint32_t>(*local);
    v.RemotePort = static_cast<uint32_t>(*remote);

    // The remote address is stored as text in its 30-byte field, not as four reversed bytes, so it
    // goes through ConvertText rather than ConvertIp.
    const auto remoteIp = ConvertText<PortRemoteIPLen>(in.RemoteIP);
    if (!remoteIp)
        return fail("RemoteIP");
    v.RemoteIP = *remoteIp;
    return v;
}

// Covers port bytes 0..45: baud rate as four bytes, the four one-byte settings, four bytes forced
// to zero whatever the block held, the two ports as two bytes each, then the remote address text.
void WriteSerial(const TSerialValues& v, uint8_t* port) {
    PutLE32(port + PortBaudRateOff, v.BaudRate);
    port[PortDataBitsOff] = v.DataBits;
    port[PortParityOff] = v.Parity;
    port[PortStopBitsOff] = v.StopBits;
    port[PortFlowControlOff] = v.FlowControl;
    std::memset(port + PortZeroedOff, 0, PortZeroedLen);
    PutLE16(port + PortLocalPortOff, v.LocalPort);
    PutLE16(port + PortRemotePortOff, v.RemotePort);
    std::memcpy(port + PortRemoteIPOff, v.RemoteIP.data(), PortRemoteIPLen);
}

} // namespace

// Modbus TCP conversion exists only for the two TCP modes.
bool ModbusOn(int modbusIndex, int workMode) {
    // With item 1 selected, work mode 3 (TCP server) gives true and work mode 2 (UDP server) gives
    // false; item 0 gives false in every mode.
    return modbusIndex != 0 && (workMode == WorkModeTcpClient || workMode == WorkModeTcpServer);
}

// Reads fixed offsets up to byte 63 (the short time), so the caller must pass at least that much
// base block.
TBaseParam DecodeBaseParam(const uint8_t* base, int /*model*/) {
    TBaseParam p;
    const uint8_t flags = base[BaseFlagsOff];
    p.BaseBit1 = Bit(flags, BaseBitBit1);
    p.AddrType = Bit(flags, BaseBitAddrType);
    p.HeartTp = Bit(flags, BaseBitHeartTp);
    p.RegSnd = Bit(flags, BaseBitRegSnd);
    p.LocationURLPort = static_cast<int32_t>(BytesToInt(base + BaseLocationURLPortOff, 2, true));
    p.HTTPServerPort = static_cast<int32_t>(BytesToInt(base + BaseHTTPServerPortOff, 2, true));
    p.StaticIP = ReversedBytesToIpText(base + BaseStaticIPOff);
    p.GatewayIP = ReversedBytesToIpText(base + BaseGatewayIPOff);
    p.SubnetMask = ReversedBytesToIpText(base + BaseSubnetMaskOff);
    p.ModName = BytesToText(base + BaseModNameOff, BaseModNameLen);
    p.UserName = BytesToText(base + BaseUserNameOff, BaseUserNameLen);
    p.Password = BytesToText(base + BasePasswordOff, BasePasswordLen);
    // The whole function byte is kept; BaseZ2FieldsOf later masks it to the four Z2 box bits,
    // while BaseZ3FieldsOf shows it as the ID type number.
    p.FuncFlags = base[BaseFuncFlagsOff];
    p.ClearBuffer = (flags & BaseBitClearBuffer) != 0;
    p.ShortEnable = (flags & BaseBitShortEnable) != 0;
    p.UserMAC = BytesToMacText(base + BaseUserMACOff);
    p.Dns = ReversedBytesToIpText(base + BaseDnsOff);
    p.ShortTime = base[BaseShortTimeOff];
    return p;
}

// Decodes the Z2 layout of bytes 52..56 whatever the model; the Z3 packing length at 52..55 is not
// decoded here, and PortZ3FieldsOf reads it from the raw block.
TPortParam DecodePortParam(const uint8_t* port, int /*model*/) {
    TPortParam p;
    const uint8_t flags = port[PortFlagsOff];
    p.BaudRate = static_cast<int32_t>(BytesToInt(port + PortBaudRateOff, 4, true));
    p.DataBits = port[PortDataBitsOff];
    p.Parity = port[PortParityOff];
    p.StopBits = port[PortStopBitsOff];
    p.FlowControl = port[PortFlowControlOff];
    p.LocalPort = static_cast<int32_t>(BytesToInt(port + PortLocalPortOff, 2, true));
    p.RemotePort = static_cast<int32_t>(BytesToInt(port + PortRemotePortOff, 2, true));
    p.RemoteIP = BytesToText(port + PortRemoteIPOff, PortRemoteIPLen);
    p.ModbusTCP = Bit(flags, PortBitModbusTCP);
    p.RFC2217 = Bit(flags, PortBitRFC2217);
    p.CloudEnable = Bit(flags, PortBitCloudEnable);
    p.WorkMode = port[PortWorkModeOff];
    p.TCPSvrCount = port[PortTCPSvrCountOff];
    p.ResetTimeout = static_cast<int32_t>(BytesToInt(port + PortResetTimeoutOff, 2, true));
    // Only the low four bits are kept; on a Z3 block the high four hold the connection count,
    // which this field drops.
    p.TCPStyle = port[PortTCPStyleOff] & TCPStyleMask;
    p.GetPost = port[PortGetPostOff];
    p.MacReg = (flags & PortBitMacReg) != 0;
    p.KickOld = (flags & PortBitKickOld) != 0;
    p.UserReg = port[PortUserRegOff] == UserRegOn;
    return p;
}

TCloudParam DecodeCloudParam(const uint8_t* cloud, int /*model*/) {
    TCloudParam p;
    p.DeviceId = BytesToText(cloud + CloudDeviceIdOff, CloudDeviceIdLen);
    p.CommCode = BytesToText(cloud + CloudCommCodeOff, CloudCommCodeLen);
    return p;
}

// Converts the network fields, then the DNS address, then the short time, writing nothing until
// all have passed. The flag byte comes from lastBaseFlags rather than the block, so the heartbeat,
// bit-1 and registration-send bits go out as the last read reported them.
EncodeResult EncodeBaseZ2(const TBaseZ2Fields& in, uint8_t lastBaseFlags, uint8_t* base) {
    QString failed;
    const std::optional<TNetValues> net = GatherNet(in, base, &failed);
    if (!net)
        return EncodeResult::Failed(failed);
    const std::optional<IpField> dns = ConvertIp(in.Dns, base + BaseDnsOff);
    if (!dns)
        return EncodeResult::Failed(QStringLiteral("Dns"));
    // A short time that is not a number falls back to 3 instead of failing; only the low byte is
    // written, so "300" becomes 44.
    const int32_t shortTime = DecimalNumber(in.ShortTime).value_or(ShortTimeDefault);

    // Bits the pages do not show go back as the last read reported them.
    uint8_t flags = lastBaseFlags;
    // Example: lastBaseFlags 0x4B with a static address, ClearBuffer on and ShortEnable off gives
    // 0x4B | 0x80 | 0x10 = 0xDB.
    flags = SetBit(flags, BaseBitAddrType, in.AddrTypeIndex != 0);
    flags = SetBit(flags, BaseBitShortEnable, in.ShortEnable);
    flags = SetBit(flags, BaseBitClearBuffer, in.ClearBuffer);

    base[BaseFlagsOff] = flags;
    WriteNet(*net, base);
    // The mask sends bits 0..3 out as zero, so device-ID options the module reported are cleared
    // by a Z2 write.
    base[BaseFuncFlagsOff] = in.FuncFlags & FuncBitsZ2;
    std::memcpy(base + BaseDnsOff, dns->data(), IpFieldLen);
    base[BaseShortTimeOff] = static_cast<uint8_t>(shortTime & 0xFF);
    return EncodeResult::Ok();
}

// Leaves the DNS address and short time (59..63) as the block holds them. The ID type goes into
// byte 52 as its low byte, so "260" writes 4.
EncodeResult EncodeBaseZ3(const TBaseZ3Fields& in, uint8_t* base) {
    QString failed;
    const std::optional<TNetValues> net = GatherNet(in, base, &failed);
    if (!net)
        return EncodeResult::Failed(failed);
    const std::optional<int32_t> idType = DecimalNumber(in.IdType);
    if (!idType)
        return EncodeResult::Failed(QStringLiteral("IdType"));

    // The Z3 page owns the whole flag byte: static or DHCP, nothing else.
    base[BaseFlagsOff] = in.AddrTypeIndex != 0 ? BaseBitAddrType : 0;
    WriteNet(*net, base);
    base[BaseFuncFlagsOff] = static_cast<uint8_t>(*idType & 0xFF);
    return EncodeResult::Ok();
}

EncodeResult EncodePortZ2(const TPortZ2Fields& in, uint8_t lastPortFlags, uint8_t* port) {
    QString failed;
    const std::optional<TSerialValues> serial = GatherSerial(in, &failed);
    if (!serial)
        return EncodeResult::Failed(failed);
    const int32_t resetTimeout = DecimalNumber(in.ResetTimeout).value_or(ResetTimeoutDefault);

    // Byte 50 starts from lastPortFlags, and only the five bits the Z2 page shows change; a reset
    // timeout that is not a number falls back to 0 above instead of failing.
    uint8_t flags = lastPortFlags;
    flags = SetBit(flags, PortBitModbusTCP, ModbusOn(in.ModbusTCPIndex, in.WorkModeIndex));
    flags = SetBit(flags, PortBitRFC2217, in.RFC2217);
    // One registration item drives three places: item 3 sets the cloud bit, item 1 the MAC bit,
    // item 2 byte 56 to 1, and item 0 clears all three. Example: lastPortFlags 0x83, Modbus on in
    // TCP client mode, MAC registration and KickOld give 0xE7.
    flags = SetBit(flags, PortBitCloudEnable, in.RegTypeIndex == RegTypeCloud);
    flags = SetBit(flags, PortBitMacReg, in.RegTypeIndex == RegTypeMac);
    flags = SetBit(flags, PortBitKickOld, in.KickOld);

    WriteSerial(*serial, port);
    port[PortFlagsOff] = flags;
    // The work mode list index is written as the mode code itself, matching the WorkMode constants
    // 0..4.
    port[PortWorkModeOff] = static_cast<uint8_t>(in.WorkModeIndex);
    port[PortGetPostOff] = static_cast<uint8_t>(in.GetPostIndex);
    port[PortTCPSvrCountOff] = static_cast<uint8_t>(in.TCPSvrCountIndex + TCPSvrCountFirst);
    PutLE16(port + PortResetTimeoutOff, static_cast<uint32_t>(resetTimeout));
    port[PortUserRegOff] = in.RegTypeIndex == RegTypeCustom ? UserRegOn : 0;
    // Byte 58 (TCP style) is the module's: a Z2 write sends it back as read.
    return EncodeResult::Ok();
}

// Unlike the Z2 port encoder, it starts byte 50 from the block's own value and changes only bits 2
// and 3; the packing length goes as four bytes at 52..55, where the Z2 layout keeps other fields.
EncodeResult EncodePortZ3(const TPortZ3Fields& in, uint8_t* port) {
    QString failed;
    const std::optional<TSerialValues> serial = GatherSerial(in, &failed);
    if (!serial)
        return EncodeResult::Failed(failed);
    const std::optional<int32_t> uartLength = DecimalNumber(in.UARTLength);
    if (!uartLength)
        return EncodeResult::Failed(QStringLiteral("UARTLength"));
    const int count = in.TCPSvrCountIndex + TCPSvrCountFirst;
    const int style = in.TCPStyleIndex + TCPStyleFirst;

    uint8_t flags = port[PortFlagsOff];
    flags = SetBit(flags, PortBitModbusTCP, ModbusOn(in.ModbusTCPIndex, in.WorkModeIndex));
    flags = SetBit(flags, PortBitRFC2217, in.RFC2217);

    WriteSerial(*serial, port);
    port[PortFlagsOff] = flags;
    port[PortWorkModeOff] = static_cast<uint8_t>(in.WorkModeIndex);
    PutLE32(port + PortUARTLengthOff, static_cast<uint32_t>(*uartLength));
    // Count and style share one byte: count item 1 and style item 2 give (2 << 4) + 3 = 0x23.
    port[PortTCPStyleOff] = static_cast<uint8_t>(((count << TCPSvrCountShift) + style) & 0xFF);
    return EncodeResult::Ok();
}

// Converts both texts before copying either, so a bad communication code leaves the device ID as
// it was; bytes 0..1 and 30..49 are not written.
EncodeResult EncodeCloud(const TCloudFields& in, uint8_t* cloud) {
    const auto deviceId = ConvertText<CloudDeviceIdLen>(in.DeviceId);
    if (!deviceId)
        return EncodeResult::Failed(QStringLiteral("DeviceId"));
    const auto commCode = ConvertText<CloudCommCodeLen>(in.CommCode);
    if (!commCode)
        return EncodeResult::Failed(QStringLiteral("CommCode"));
    std::memcpy(cloud + CloudDeviceIdOff, deviceId->data(), CloudDeviceIdLen);
    std::memcpy(cloud + CloudCommCodeOff, commCode->data(), CloudCommCodeLen);
    return EncodeResult::Ok();
}

// Reset and RFC2217 checked give 0x10 | 0x80 = 0x90. Every bit it can set lies inside FuncBitsZ2,
// so EncodeBaseZ2's mask keeps the value whole.
uint8_t BoxesToFuncFlags(bool reset, bool link, bool index, bool rfc2217) {
    uint8_t f = 0;
    f = SetBit(f, FuncBitReset, reset);
    f = SetBit(f, FuncBitLink, link);
    f = SetBit(f, FuncBitIndex, index);
    f = SetBit(f, FuncBitRFC2217, rfc2217);
    return f;
}
