/*
 * Encodes and checks the datagrams of the upgrade exchange: the wake datagram, boot request and
 * reply, read request, data blocks and acknowledgements. Each has a fixed layout whose 16-bit
 * fields are big-endian through Get16 and Put16. Builders and parsers come in pairs, so both the
 * PC side and the module side of each exchange are encoded here. Parsers reject any length but the
 * exact one, except data blocks, which range from the header alone to a full block. BlockCount and
 * BlockProgress turn sizes into block totals and percentages.
 */
#include "UpgradeProtocol.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace {

constexpr int MaxOctet = 255;
constexpr int MaxOctetDigits = 3;
constexpr int HardwareAddrFieldLen = 16;
constexpr int Percent = 100;

uint8_t* Data(QByteArray& bytes) {
    return reinterpret_cast<uint8_t*>(bytes.data());
}
const uint8_t* Data(const QByteArray& bytes) {
    return reinterpret_cast<const uint8_t*>(bytes.constData());
}

// Big-endian: the bytes 0x01 0x02 read as 258.
uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

} // namespace

// Fills the whole datagram with the mark byte, then overwrites it from WakeMarkLen on with
// WakeMacCopies back-to-back copies of the MAC.
QByteArray BuildWakeDatagram(const MacBytes& mac) {
    QByteArray d(WakeLen, char(WakeMarkByte));
    for (int i = 0; i < WakeMacCopies; ++i)
        std::copy(mac.begin(), mac.end(), Data(d) + WakeMarkLen + i * MacLen);
    return d;
}

std::optional<MacBytes> WakeDatagramMac(const QByteArray& bytes) {
    if (bytes.size() != WakeLen)
        return std::nullopt;
    const uint8_t* p = Data(bytes);
    if (std::any_of(p, p + WakeMarkLen, [](uint8_t b) { return b != WakeMarkByte; }))
        return std::nullopt;
    MacBytes mac{};
    std::copy(p + WakeMarkLen, p + WakeMarkLen + MacLen, mac.begin());
    // Each later copy must equal the first, so a single altered byte rejects the datagram.
    for (int i = 1; i < WakeMacCopies; ++i) {
        if (!std::equal(mac.begin(), mac.end(), p + WakeMarkLen + i * MacLen))
            return std::nullopt;
    }
    return mac;
}

std::optional<std::array<uint8_t, 4>> IPTextToBytes(const QString& text) {
    const QStringList parts = StripSpaces(text).split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    std::array<uint8_t, 4> out{};
    for (int i = 0; i < 4; ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part.size() > MaxOctetDigits)
            return std::nullopt;
        int value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            // At most three digits, so value stays below 1000 before the range check.
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > MaxOctet)
            return std::nullopt;
        out[size_t(i)] = uint8_t(value);
    }
    return out;
}

// Rebuilds the text from the parsed bytes, dropping spaces and leading zeros; it is empty when the
// text does not parse.
QString CanonicalIPText(const QString& text) {
    const std::optional<std::array<uint8_t, 4>> b = IPTextToBytes(text);
    if (!b)
        return QString();
    return QStringLiteral("%1.%2.%3.%4").arg((*b)[0]).arg((*b)[1]).arg((*b)[2]).arg((*b)[3]);
}

BootVerdict JudgeBootRequest(const QByteArray& request, const FirmwareId& id) {
    if (request.size() != BootLen)
        return BootVerdict::Ignore;
    const uint8_t* p = Data(request);
    // A request must carry the request op, BootHwEthernet with BootHwEthernetLen, and zero hops
    // and flags; anything else is ignored.
    if (p[BootOpOffset] != BootOpRequest || p[BootHwTypeOffset] != BootHwEthernet ||
        p[BootHwLenOffset] != BootHwEthernetLen || p[BootHopsOffset] != 0 || Get16(p + BootFlagsOffset) != 0)
        return BootVerdict::Ignore;
    // The identifier is compared at the server-name field, where BuildBootRequest places it.
    if (std::equal(id.begin(), id.end(), p + BootServerNameOffset))
        return BootVerdict::Answer;
    // A wrong identifier counts as Mismatch only when the mismatch-report byte is set.
    return p[BootMismatchReportOffset] != 0 ? BootVerdict::Mismatch : BootVerdict::Ignore;
}

std::optional<QByteArray> BuildBootReply(const QByteArray& request, const QString& targetIP,
                                         const QString& localIP) {
    const std::optional<std::array<uint8_t, 4>> your = IPTextToBytes(targetIP);
    const std::optional<std::array<uint8_t, 4>> server = IPTextToBytes(localIP);
    if (request.size() != BootLen || !your || !server)
        return std::nullopt;
    // Starting from a copy keeps every field the request carried, such as the xid and the hardware
    // address, which ParseBootReply later checks.
    QByteArray reply = request;
    uint8_t* p = Data(reply);
    p[BootOpOffset] = BootOpReply;
    std::copy(your->begin(), your->end(), p + BootYourAddrOffset);
    std::copy(server->begin(), server->end(), p + BootServerAddrOffset);
    std::memcpy(p + BootFileOffset, BootFileName, BootFileNameLen);
    return reply;
}

QByteArray BuildBootRequest(const MacBytes& mac, uint32_t xid, const FirmwareId& reportedId,
                            const std::array<uint8_t, 4>& relayAddress) {
    QByteArray d(BootLen, '\0');
    uint8_t* p = Data(d);
    p[BootOpOffset] = BootOpRequest;
    p[BootHwTypeOffset] = BootHwEthernet;
    p[BootHwLenOffset] = BootHwEthernetLen;
    // The 32-bit xid goes out high half first, so 0x12345678 becomes 12 34 56 78, matching how
    // ParseBootReply reassembles it.
    Put16(p + BootXidOffset, uint16_t(xid >> 16));
    Put16(p + BootXidOffset + 2, uint16_t(xid));
    std::copy(relayAddress.begin(), relayAddress.end(), p + BootRelayAddrOffset);
    static_assert(MacLen <= HardwareAddrFieldLen);
    std::copy(mac.begin(), mac.end(), p + BootHwAddrOffset);
    std::copy(reportedId.begin(), reportedId.end(), p + BootServerNameOffset);
    return d;
}

std::optional<BootReplyFields> ParseBootReply(const QByteArray& bytes, uint32_t xid, const MacBytes& mac) {
    if (bytes.size() != BootLen)
        return std::nullopt;
    const uint8_t* p = Data(bytes);
    const uint32_t replyXid = uint32_t(Get16(p + BootXidOffset)) << 16 | Get16(p + BootXidOffset + 2);
    // A reply must carry the reply op, this request's xid and MAC, and the expected file name.
    if (p[BootOpOffset] != BootOpReply || replyXid != xid ||
        !std::equal(mac.begin(), mac.end(), p + BootHwAddrOffset) ||
        std::memcmp(p + BootFileOffset, BootFileName, BootFileNameLen) != 0)
        return std::nullopt;
    auto text = [p](int offset) {
        return QStringLiteral("%1.%2.%3.%4")
            .arg(p[offset])
            .arg(p[offset + 1])
            .arg(p[offset + 2])
            .arg(p[offset + 3]);
    };
    return BootReplyFields{text(BootYourAddrOffset), text(BootServerAddrOffset)};
}

bool IsReadRequest(const QByteArray& bytes) {
    if (bytes.size() != ReadRequestLen)
        return false;
    const uint8_t* p = Data(bytes);
    return Get16(p) == OpReadRequest &&
           std::memcmp(p + ReadRequestNameOffset, BootFileName, BootFileNameLen) == 0 &&
           std::memcmp(p + ReadRequestModeOffset, TransferMode, TransferModeLen) == 0;
}

QByteArray BuildReadRequest() {
    QByteArray d(ReadRequestLen, '\0');
    uint8_t* p = Data(d);
    Put16(p, OpReadRequest);
    std::memcpy(p + ReadRequestNameOffset, BootFileName, BootFileNameLen);
    std::memcpy(p + ReadRequestModeOffset, TransferMode, TransferModeLen);
    return d;
}

QByteArray BuildDataBlock(int block, const QByteArray& data) {
    QByteArray d(DataHeaderLen, '\0');
    Put16(Data(d), OpData);
    // Only the low 16 bits of the block number are written.
    Put16(Data(d) + 2, uint16_t(block));
    d.append(data);
    return d;
}

std::optional<DataBlock> ParseDataBlock(const QByteArray& bytes) {
    if (bytes.size() < DataHeaderLen || bytes.size() > DataHeaderLen + BlockLen ||
        Get16(Data(bytes)) != OpData)
        return std::nullopt;
    return DataBlock{Get16(Data(bytes) + 2), bytes.mid(DataHeaderLen)};
}

std::optional<uint16_t> AckedBlock(const QByteArray& bytes) {
    if (bytes.size() != AckLen || Get16(Data(bytes)) != OpAck)
        return std::nullopt;
    return Get16(Data(bytes) + 2);
}

QByteArray BuildAck(uint16_t block) {
    QByteArray d(AckLen, '\0');
    Put16(Data(d), OpAck);
    Put16(Data(d) + 2, block);
    return d;
}

int BlockCount(qint64 imageLen) {
    // The final block is the one shorter than BlockLen, so an image that is an exact multiple ends
    // with an empty block: 1024 bytes in 512-byte blocks give 3 blocks, and 0 bytes give 1.
    return int(imageLen / BlockLen) + 1;
}

int BlockProgress(int block, qint64 fileSize) {
    // Counts full blocks of the whole file size, identifier included, and rounds to the nearest
    // percent: with 4 full blocks, block 1 gives (200+4)/8 = 25. A file with no full block reports
    // 100.
    const qint64 fullBlocks = fileSize / BlockLen;
    if (fullBlocks <= 0)
        return Percent;
    return int((2 * Percent * qint64(block) + fullBlocks) / (2 * fullBlocks));
}
