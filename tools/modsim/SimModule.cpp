/*
 * Builds a simulated module's factory parameter blocks from its config, and keeps its running
 * identity and bounded command log. MakeModule checks model and version, then fills the base and
 * port blocks with factory values and marker bytes. For a Z2 it also fills the cloud,
 * heartbeat/registration and httpd blocks. It copies the factory image to the stored one, and
 * ApplyStored reads the running identity back out of the stored base block. The address and MAC
 * helpers step from one module's identity to the next.
 */
#include "SimModule.h"

#include "ParamLayout.h"

#include <algorithm>
#include <cstring>

namespace {

// The command log keeps this many entries; older ones go first.
constexpr size_t CommandLogMax = 4096;

// Factory values of a module fresh from the line.
constexpr int FactoryHttpPort = 80;
constexpr int FactoryShortTime = 3;
constexpr uint32_t FactoryBaudRate = 115200;
constexpr uint8_t FactoryDataBits = 8;
constexpr uint8_t FactoryParityNone = 1;
constexpr uint8_t FactoryStopBits = 1;
constexpr uint8_t FactoryFlowNone = 1;
constexpr int FactoryLocalPort = 8234;
constexpr int FactoryRemotePort = 8234;
constexpr uint8_t FactoryRemoteHost = 100; // remote address x.y.z.100 on the module's segment
constexpr uint8_t FactoryTCPSvrCount = 4;
constexpr uint8_t FactoryTCPStyle = 1;
constexpr int FactoryResetTimeout = 60;
constexpr uint32_t FactoryUARTLength = 512;
constexpr int FactoryHeartInterval = 30;
constexpr uint8_t FactoryHeartFlags = HeartBitNet | HeartBitRegConnTo;
constexpr const char* FactoryHeartData = "PING";
constexpr const char* FactoryRegData = "REGISTER";
constexpr const char* FactoryCommCode = "12345678";
constexpr const char* FactoryHttpdUrl = "/modsim/upload";
constexpr const char* FactoryHttpdHeader = "Accept: text/html\r\nConnection: close\r\n";

// Markers in the bytes the tool does not interpret, so a test can see they come back.
constexpr uint8_t BaseOpaqueHead[BaseOpaqueHeadLen] = {0x5A, 0x43, 0x01};
constexpr uint8_t BaseOpaqueByte = 0x11;
constexpr uint8_t BaseOpaqueMid[BaseOpaqueMidLen] = {0x21, 0x22, 0x23};
constexpr uint8_t BaseOpaqueTail[BaseOpaqueTailLen] = {0x31, 0x32, 0x33};
constexpr uint8_t PortOpaqueMid[PortOpaqueMidLen] = {0x41, 0x42, 0x43, 0x44};
constexpr uint8_t PortOpaqueByte = 0x51;
constexpr uint8_t PortOpaqueTail[PortOpaqueTailLen] = {0x61, 0x62, 0x63, 0x64};
constexpr uint8_t CloudOpaqueHead[CloudOpaqueHeadLen] = {0x71, 0x72};
constexpr uint8_t CloudOpaqueFill = 0x7E;

// Low byte first; bits above 16 are dropped, e.g. 8234 = 0x202A gives 2A 20.
void PutLe16(uint8_t* dst, uint32_t v) {
    dst[0] = static_cast<uint8_t>(v & 0xFF);
    dst[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// Two 16-bit halves, low half first: 115200 = 0x0001C200 gives 00 C2 01 00.
void PutLe32(uint8_t* dst, uint32_t v) {
    PutLe16(dst, v & 0xFFFF);
    PutLe16(dst + 2, v >> 16);
}

// Goes through dotted text, so the bytes land in the order IpTextToReversedBytes writes them.
bool PutIp(uint32_t ip, uint8_t* dst) {
    return IpTextToReversedBytes(Ipv4Text(ip), dst);
}

// A count byte and the text, as the httpd blocks hold them.
void PutCounted(const char* text, uint8_t* block) {
    // The count is one byte and the text follows with no terminator, e.g. the httpd URL gives 14
    // and the 14 characters.
    const size_t n = std::strlen(text);
    block[0] = static_cast<uint8_t>(n);
    std::memcpy(block + 1, text, n);
}

QString BuildBase(const SimModuleConfig& s, uint8_t* base) {
    const uint32_t segment = s.Ip & 0xFFFFFF00u;
    std::memcpy(base + BaseOpaqueHeadOff, BaseOpaqueHead, BaseOpaqueHeadLen);
    base[BaseFlagsOff] = BaseBitAddrType | BaseKeptBits;
    PutLe16(base + BaseLocationURLPortOff, FactoryHttpPort);
    PutLe16(base + BaseHTTPServerPortOff, FactoryHttpPort);
    base[BaseOpaqueByteOff] = BaseOpaqueByte;
    PutIp(s.Ip, base + BaseStaticIPOff);
    PutIp(segment | 1u, base + BaseGatewayIPOff);
    PutIp(0xFFFFFF00u, base + BaseSubnetMaskOff);
    // The texts come after the numeric fields, so a failure leaves a partly filled block, which
    // MakeModule then drops along with the module.
    if (!PutText(s.Name, BaseModNameLen, base + BaseModNameOff))
        return QStringLiteral("the name has no GBK form");
    if (!PutText(s.User, BaseUserNameLen, base + BaseUserNameOff))
        return QStringLiteral("the user name has no GBK form");
    if (!PutText(s.Password, BasePasswordLen, base + BasePasswordOff))
        return QStringLiteral("the password has no GBK form");
    std::memcpy(base + BaseOpaqueMidOff, BaseOpaqueMid, BaseOpaqueMidLen);
    // Only a Z2 gets the link function bit.
    base[BaseFuncFlagsOff] = s.Model == ModelZ2 ? FuncBitLink : 0;
    std::memcpy(base + BaseUserMACOff, s.Mac.data(), MacLen);
    PutIp(segment | 1u, base + BaseDnsOff);
    base[BaseShortTimeOff] = FactoryShortTime;
    std::memcpy(base + BaseOpaqueTailOff, BaseOpaqueTail, BaseOpaqueTailLen);
    return {};
}

void BuildPort(const SimModuleConfig& s, uint8_t* port) {
    PutLe32(port + PortBaudRateOff, FactoryBaudRate);
    port[PortDataBitsOff] = FactoryDataBits;
    port[PortParityOff] = FactoryParityNone;
    port[PortStopBitsOff] = FactoryStopBits;
    port[PortFlowControlOff] = FactoryFlowNone;
    PutLe16(port + PortLocalPortOff, FactoryLocalPort);
    PutLe16(port + PortRemotePortOff, FactoryRemotePort);
    PutText(Ipv4Text((s.Ip & 0xFFFFFF00u) | FactoryRemoteHost), PortRemoteIPLen, port + PortRemoteIPOff);
    std::memcpy(port + PortOpaqueMidOff, PortOpaqueMid, PortOpaqueMidLen);
    port[PortFlagsOff] = PortKeptBits;
    port[PortWorkModeOff] = WorkModeTcpServer;
    // Z2 and Z3 use different fields here: a Z2 gets server count, reset timeout and its marker
    // byte, and the others get the UART length.
    if (s.Model == ModelZ2) {
        port[PortGetPostOff] = 0;
        port[PortTCPSvrCountOff] = FactoryTCPSvrCount;
        PutLe16(port + PortResetTimeoutOff, FactoryResetTimeout);
        port[PortOpaqueByteOff] = PortOpaqueByte;
    } else {
        PutLe32(port + PortUARTLengthOff, FactoryUARTLength);
    }
    // Packs the server count above TCPSvrCountShift with the style in the low bits.
    port[PortTCPStyleOff] =
        static_cast<uint8_t>(FactoryTCPSvrCount << TCPSvrCountShift | FactoryTCPStyle);
    std::memcpy(port + PortOpaqueTailOff, PortOpaqueTail, PortOpaqueTailLen);
}

void BuildCloud(const SimModuleConfig& s, uint8_t* cloud) {
    std::memcpy(cloud + CloudOpaqueHeadOff, CloudOpaqueHead, CloudOpaqueHeadLen);
    // The device id is the MAC as hex text.
    PutText(BytesToHexText(s.Mac.data(), MacLen, QString()), CloudDeviceIdLen, cloud + CloudDeviceIdOff);
    PutText(QLatin1String(FactoryCommCode), CloudCommCodeLen, cloud + CloudCommCodeOff);
    std::fill_n(cloud + CloudOpaqueTailOff, CloudOpaqueTailLen, CloudOpaqueFill);
}

// The counts are the text lengths, 4 for "PING" and 8 for "REGISTER"; the texts are copied without
// a terminator.
void BuildHeartReg(uint8_t* block) {
    block[HeartRegFlagsOff] = FactoryHeartFlags;
    PutLe16(block + HeartRegIntervalOff, FactoryHeartInterval);
    block[HeartRegHeartCountOff] = static_cast<uint8_t>(std::strlen(FactoryHeartData));
    block[HeartRegRegCountOff] = static_cast<uint8_t>(std::strlen(FactoryRegData));
    std::memcpy(block + HeartRegHeartDataOff, FactoryHeartData, std::strlen(FactoryHeartData));
    std::memcpy(block + HeartRegRegDataOff, FactoryRegData, std::strlen(FactoryRegData));
}

} // namespace

QString Ipv4Text(uint32_t ip) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(ip >> 24)
        .arg((ip >> 16) & 0xFF)
        .arg((ip >> 8) & 0xFF)
        .arg(ip & 0xFF);
}

// Host bytes 0, 1 and 255 are skipped. From x.y.z.254: 255 is skipped, the carry gives 0 and then
// 1 of the next segment, both skipped, so the result is host 2 after four steps.
uint32_t NextHostAddress(uint32_t ip) {
    // Bounded: at most three skips reach a usable host byte.
    for (int i = 0; i < 4; ++i) {
        ++ip;
        const uint32_t host = ip & 0xFF;
        if (host != 0 && host != 1 && host != 0xFF)
            break;
    }
    return ip;
}

MacBytes NextMac(const MacBytes& mac) {
    MacBytes next = mac;
    // Adds one with carry from the last byte: 00:00:00:00:00:FF becomes 00:00:00:00:01:00, and all
    // FF wraps to all zero.
    for (int i = MacLen - 1; i >= 0; --i) {
        if (++next[i] != 0)
            break;
    }
    return next;
}

QString SimIdentity::IpText() const {
    return QStringLiteral("%1.%2.%3.%4").arg(Ip[0]).arg(Ip[1]).arg(Ip[2]).arg(Ip[3]);
}

QString SimIdentity::NameText() const {
    return BytesToText(reinterpret_cast<const uint8_t*>(Name.constData()), Name.size());
}

// The base block holds the address last octet first, so ip[3] becomes the first octet. The name
// keeps the whole field, padding included.
void SimModule::ApplyStored() {
    const uint8_t* base = Stored.Base();
    std::copy_n(base + BaseUserMACOff, MacLen, Running.Mac.begin());
    const uint8_t* ip = base + BaseStaticIPOff;
    Running.Ip = {ip[3], ip[2], ip[1], ip[0]};
    Running.Name = QByteArray(reinterpret_cast<const char*>(base + BaseModNameOff), BaseModNameLen);
    std::copy_n(base + BaseUserNameOff, LoginFieldLen, Running.User.begin());
    std::copy_n(base + BasePasswordOff, LoginFieldLen, Running.Password.begin());
}

// At the cap, the oldest half (2048 entries) goes in one erase, so the erase runs once per 2048
// commands rather than on every push. CommandsReceived still counts every command.
void SimModule::NoteCommand(uint8_t command) {
    ++CommandsReceived;
    if (Commands.size() >= CommandLogMax)
        Commands.erase(Commands.begin(), Commands.begin() + CommandLogMax / 2);
    Commands.push_back(command);
}

// Only Z2 and Z3 are accepted, so a Z1 config fails here. Stored starts as a copy of Factory,
// which is the state FactoryReset returns to.
SimModuleResult MakeModule(const SimModuleConfig& cfg) {
    if (cfg.Model != ModelZ2 && cfg.Model != ModelZ3)
        return {std::nullopt, QStringLiteral("a module is Z2 or Z3")};
    if (cfg.Version < 0 || cfg.Version > MaxVersion)
        return {std::nullopt, QStringLiteral("version %1 is outside 0..%2").arg(cfg.Version).arg(MaxVersion)};
    SimModule m;
    m.Config = cfg;
    const QString error = BuildBase(cfg, m.Factory.Base());
    if (!error.isEmpty())
        return {std::nullopt, error};
    BuildPort(cfg, m.Factory.Port());
    if (cfg.Model == ModelZ2) {
        BuildCloud(cfg, m.Factory.Cloud.data());
        BuildHeartReg(m.Factory.HeartReg.data());
        PutCounted(FactoryHttpdUrl, m.Factory.HttpdUrl.data());
        PutCounted(FactoryHttpdHeader, m.Factory.HttpdHeader.data());
    }
    m.Stored = m.Factory;
    m.ApplyStored();
    return {std::move(m), {}};
}
