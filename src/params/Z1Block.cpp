/*
 * Converts between the 28-byte Z1 block and the panel's texts and list indices. DecodeZ1Block
 * reads each field at its offset into display text. EncodeZ1Block parses the texts in panel order
 * into a zeroed staging buffer and copies that buffer over the caller's block only when every
 * field converts. The serial format byte and the reversed address fields each have a helper used
 * in both directions, so a decode followed by an encode of unchanged fields gives back the same
 * interpreted bytes.
 */
#include "Z1Block.h"

#include "Convert.h"

#include <QStringList>

#include <cstring>

namespace {

constexpr int DataBitsItems = 4;
constexpr int StopBitsItems = 2;
constexpr int ParityItems = 5;
constexpr int DataBitsDefault = 3;

} // namespace

// Out-of-range indices fall back: data bits to index 3, stop bits to index 0, parity to none.
// Example: EVEN (2), 8 bits (3) and 2 stop bits (1) give 3 | 0x04 | 0x08 | (1 << 4) = 0x1F.
uint8_t SerialFormatByte(int parityIndex, int dataBitsIndex, int stopBitsIndex) {
    const int data = (dataBitsIndex >= 0 && dataBitsIndex < DataBitsItems) ? dataBitsIndex : DataBitsDefault;
    const int stop = (stopBitsIndex >= 0 && stopBitsIndex < StopBitsItems) ? stopBitsIndex : 0;
    uint8_t b = static_cast<uint8_t>(data);
    if (stop == 1)
        b |= Z1FormatStopBit;
    if (parityIndex > 0 && parityIndex < ParityItems)
        b |= static_cast<uint8_t>(Z1FormatParityOn | ((parityIndex - 1) << Z1FormatParityShift));
    return b;
}

// Inverse of SerialFormatByte: 0x1F gives data 3, stop 1 and parity ((0x1F >> 4) & 3) + 1 = 2.
// With the parity-on bit clear, the parity bits are ignored and the index is 0.
TZ1SerialFormat SerialFormatIndices(uint8_t format) {
    TZ1SerialFormat f;
    f.DataBitsIndex = format & Z1FormatDataBitsMask;
    f.StopBitsIndex = (format & Z1FormatStopBit) ? 1 : 0;
    f.ParityIndex =
        (format & Z1FormatParityOn) ? ((format >> Z1FormatParityShift) & Z1FormatParityMask) + 1 : 0;
    return f;
}

std::optional<std::array<uint8_t, IpFieldLen>> Z1IpTextToBytes(const QString& text) {
    QStringList fields = StripSpaces(text).split(QLatin1Char('.'));
    // Dropping the empty fifth field accepts "192.168.0.7."; an empty field anywhere else goes to
    // UnsignedDecimal as it is.
    if (fields.size() == IpFieldLen + 1 && fields.last().isEmpty())
        fields.removeLast();
    if (fields.size() > IpFieldLen)
        return std::nullopt;
    std::array<uint8_t, IpFieldLen> out{};
    for (int i = 0; i < fields.size(); ++i) {
        const std::optional<uint32_t> v = UnsignedDecimal(fields[i]);
        if (!v)
            return std::nullopt;
        out[static_cast<size_t>(IpFieldLen - 1 - i)] = static_cast<uint8_t>(*v & 0xFF);
    }
    return out;
}

TZ1Fields DecodeZ1Block(const uint8_t* block) {
    TZ1Fields f;
    f.DeIP = ReversedBytesToIpText(block + Z1DeIPOff);
    f.DePort = QString::number(BytesToInt(block + Z1DePortOff, 2, true));
    f.ModuleIP = ReversedBytesToIpText(block + Z1ModuleIPOff);
    f.ModulePort = QString::number(BytesToInt(block + Z1ModulePortOff, 2, true));
    f.Gateway = ReversedBytesToIpText(block + Z1GatewayOff);
    f.WorkModeIndex = block[Z1WorkModeOff];
    // Three bytes, least significant first: 00 C2 01 reads as 0x01C200 = 115200.
    const uint32_t baud = block[Z1BaudRateOff] | (block[Z1BaudRateOff + 1] << 8) |
                          (static_cast<uint32_t>(block[Z1BaudRateOff + 2]) << 16);
    f.BaudRate = QString::number(baud);
    const TZ1SerialFormat format = SerialFormatIndices(block[Z1FormatOff]);
    f.ParityIndex = format.ParityIndex;
    f.DataBitsIndex = format.DataBitsIndex;
    f.StopBitsIndex = format.StopBitsIndex;
    // The ID is read with the byte-order flag opposite to the ports', matching the high-byte-first
    // order in which the encoder writes it.
    f.ID = QString::number(BytesToInt(block + Z1IdOff, 2, false));
    f.Flags = block[Z1FlagsOff];
    f.Mask = ReversedBytesToIpText(block + Z1MaskOff);
    return f;
}

EncodeResult EncodeZ1Block(const TZ1Fields& in, uint8_t* block) {
    // Bytes that no field writes stay 0 in this staging buffer. The caller's block changes only at
    // the final memcpy, so a failure leaves it whole.
    uint8_t out[Z1BlockLen] = {};
    const auto putIp = [&out](const QString& text, int off) {
        const auto ip = Z1IpTextToBytes(text);
        if (ip)
            std::memcpy(out + off, ip->data(), IpFieldLen);
        return ip.has_value();
    };
    const auto putPort = [&out](const QString& text, int off) {
        const std::optional<int32_t> v = DecimalNumber(text);
        if (v)
            PutLE16(out + off, static_cast<uint32_t>(*v));
        return v.has_value();
    };

    // Fields in the panel's order, so the first one that does not convert is named.
    if (!putIp(in.DeIP, Z1DeIPOff))
        return EncodeResult::Failed(QStringLiteral("DeIP"));
    if (!putPort(in.DePort, Z1DePortOff))
        return EncodeResult::Failed(QStringLiteral("DePort"));
    if (!putIp(in.ModuleIP, Z1ModuleIPOff))
        return EncodeResult::Failed(QStringLiteral("ModuleIP"));
    if (!putPort(in.ModulePort, Z1ModulePortOff))
        return EncodeResult::Failed(QStringLiteral("ModulePort"));
    if (!putIp(in.Gateway, Z1GatewayOff))
        return EncodeResult::Failed(QStringLiteral("Gateway"));

    // When no work mode is selected (-1), this stores 0xFF.
    out[Z1WorkModeOff] = static_cast<uint8_t>(in.WorkModeIndex & 0xFF);

    const std::optional<int32_t> baud = DecimalNumber(in.BaudRate);
    if (!baud)
        return EncodeResult::Failed(QStringLiteral("BaudRate"));
    const uint32_t rate = static_cast<uint32_t>(*baud);
    // Only 24 bits fit, so a rate above 16777215 loses its high bits.
    out[Z1BaudRateOff] = static_cast<uint8_t>(rate & 0xFF);
    out[Z1BaudRateOff + 1] = static_cast<uint8_t>((rate >> 8) & 0xFF);
    out[Z1BaudRateOff + 2] = static_cast<uint8_t>((rate >> 16) & 0xFF);

    out[Z1FormatOff] = SerialFormatByte(in.ParityIndex, in.DataBitsIndex, in.StopBitsIndex);

    const std::optional<int32_t> id = DecimalNumber(in.ID);
    if (!id)
        return EncodeResult::Failed(QStringLiteral("ID"));
    const uint32_t idValue = static_cast<uint32_t>(*id);
    // High byte first: an ID of 513 stores 0x02, 0x01.
    out[Z1IdOff] = static_cast<uint8_t>((idValue >> 8) & 0xFF);
    out[Z1IdOff + 1] = static_cast<uint8_t>(idValue & 0xFF);

    out[Z1FlagsOff] = in.Flags;

    if (!putIp(in.Mask, Z1MaskOff))
        return EncodeResult::Failed(QStringLiteral("Mask"));

    std::memcpy(block, out, Z1BlockLen);
    return EncodeResult::Ok();
}
