/*
 * Converts heartbeat/registration and httpd blocks between raw bytes and page texts. Decoders
 * clamp each count byte to its field before copying, so a large count never reads past the field.
 * Encoders finish every text conversion before they write anything, so a failed encode leaves the
 * block as it was. Text goes through GbkPrefix and hex through HexPairsToBytes, and both feed the
 * same count-plus-field layout.
 */
#include "ExtBlocks.h"

#include "Convert.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

using DataField = std::array<uint8_t, HeartRegDataLen>;

// Count and content of one data field, converted over a copy of its current bytes.
struct TDataValues {
    uint8_t Count = 0;
    DataField Bytes{};
};

// Hex mode starts from the field's current bytes, so bytes past a bad pair keep their content. The
// count is the number of whole pairs even when conversion stopped early: "0A1" gives count 1, byte
// 0 = 0x0A and later bytes 0. Text mode starts from zeroed bytes, so everything past the GBK
// prefix is cleared.
std::optional<TDataValues> ConvertData(const QString& text, bool hex, const uint8_t* current) {
    TDataValues v;
    if (hex) {
        std::memcpy(v.Bytes.data(), current, HeartRegDataLen);
        HexPairsToBytes(text, v.Bytes.data(), HeartRegDataLen);
        v.Count = static_cast<uint8_t>(std::min(static_cast<int>(text.size() / 2), HeartRegDataLen));
        return v;
    }
    const std::optional<QByteArray> gbk = GbkPrefix(text, HeartRegDataLen);
    if (!gbk)
        return std::nullopt;
    const int n = static_cast<int>(gbk->size());
    std::memcpy(v.Bytes.data(), gbk->constData(), static_cast<size_t>(n));
    v.Count = static_cast<uint8_t>(n);
    return v;
}

// A failed conversion returns before the count byte is written, and the field name becomes the
// failure's name. Bytes past the new count are not cleared.
EncodeResult EncodeHttpd(const QString& text, int max, const char* field, uint8_t* block) {
    const std::optional<QByteArray> gbk = GbkPrefix(text, max);
    if (!gbk)
        return EncodeResult::Failed(QString::fromLatin1(field));
    const int n = static_cast<int>(gbk->size());
    block[HttpdCountOff] = static_cast<uint8_t>(n);
    std::memcpy(block + HttpdTextOff, gbk->constData(), static_cast<size_t>(n));
    return EncodeResult::Ok();
}

// The count byte is clamped to max, so a stray count cannot read into the next block.
QString HttpdText(const uint8_t* block, int max) {
    const int n = std::min(static_cast<int>(block[HttpdCountOff]), max);
    return BytesToText(block + HttpdTextOff, n);
}

} // namespace

THeartReg DecodeHeartReg(const uint8_t* block) {
    THeartReg r;
    r.Flags = block[HeartRegFlagsOff];
    r.Interval = static_cast<int>(BytesToInt(block + HeartRegIntervalOff, 2, true));
    // A count above the 40-byte field, say 255, copies only the 40 field bytes.
    const int heartCount = std::min(static_cast<int>(block[HeartRegHeartCountOff]), HeartRegDataLen);
    const int regCount = std::min(static_cast<int>(block[HeartRegRegCountOff]), HeartRegDataLen);
    r.HeartData = QByteArray(reinterpret_cast<const char*>(block + HeartRegHeartDataOff), heartCount);
    r.RegData = QByteArray(reinterpret_cast<const char*>(block + HeartRegRegDataOff), regCount);
    return r;
}

int HeartTypeFromFlags(uint8_t flags) {
    // The network bit is tested first, so a flag byte with both bits set gives the network type.
    if (flags & HeartBitNet)
        return HeartTypeNet;
    if (flags & HeartBitUart)
        return HeartTypeUart;
    return HeartTypeNone;
}

QString HeartRegDataText(const QByteArray& data, bool hex) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data.constData());
    if (hex)
        return BytesToHexText(p, static_cast<int>(data.size()), QString());
    return BytesToText(p, static_cast<int>(data.size()));
}

void HexPairsToBytes(const QString& text, uint8_t* dst, int width) {
    // Integer halving drops an odd last character: "ABC" is one pair.
    const int pairs = static_cast<int>(text.size() / 2);
    for (int i = 0; i < width; ++i) {
        if (i >= pairs) {
            dst[i] = 0;
            continue;
        }
        const int hi = HexDigit(text[2 * i]);
        const int lo = HexDigit(text[2 * i + 1]);
        // A non-hex pair stops the loop here and leaves this byte and all later bytes unchanged.
        if (hi < 0 || lo < 0)
            return;
        dst[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
}

EncodeResult EncodeHeartReg(const THeartRegFields& in, uint8_t* block) {
    // All three conversions run into local copies before any byte is written, so a failure leaves
    // the block unchanged.
    const std::optional<int32_t> interval = DecimalNumber(in.Interval);
    if (!interval)
        return EncodeResult::Failed(QStringLiteral("Interval"));
    const std::optional<TDataValues> heart =
        ConvertData(in.HeartData, in.HeartHex, block + HeartRegHeartDataOff);
    if (!heart)
        return EncodeResult::Failed(QStringLiteral("HeartData"));
    const std::optional<TDataValues> reg = ConvertData(in.RegData, in.RegHex, block + HeartRegRegDataOff);
    if (!reg)
        return EncodeResult::Failed(QStringLiteral("RegData"));

    // The flag byte is rebuilt from the fields alone, which clears any bit not listed here. A
    // HeartTypeIndex matching neither type sets no heartbeat bit.
    uint8_t flags = 0;
    if (in.HeartTypeIndex == HeartTypeNet)
        flags |= HeartBitNet;
    if (in.HeartTypeIndex == HeartTypeUart)
        flags |= HeartBitUart;
    if (in.RegConnTo)
        flags |= HeartBitRegConnTo;
    if (in.RegDataWith)
        flags |= HeartBitRegDataWith;
    if (in.RemoveHttpdHead)
        flags |= HeartBitRemoveHttpdHead;
    if (in.ComSetEnable)
        flags |= HeartBitComSetEnable;
    if (in.HeartHex)
        flags |= HeartBitHeartHex;
    if (in.RegHex)
        flags |= HeartBitRegHex;

    block[HeartRegFlagsOff] = flags;
    PutLE16(block + HeartRegIntervalOff, static_cast<uint32_t>(*interval));
    block[HeartRegHeartCountOff] = heart->Count;
    block[HeartRegRegCountOff] = reg->Count;
    // Whole 40-byte fields are copied, which carries the kept or cleared bytes past each count
    // into the block.
    std::memcpy(block + HeartRegHeartDataOff, heart->Bytes.data(), HeartRegDataLen);
    std::memcpy(block + HeartRegRegDataOff, reg->Bytes.data(), HeartRegDataLen);
    return EncodeResult::Ok();
}

THttpdTexts SplitHttpdReply(const uint8_t* reply) {
    THttpdTexts t;
    t.Url = HttpdText(reply, HttpdUrlMax);
    // The header block begins right after the URL block, at HttpdUrlBlockLen.
    t.Header = HttpdText(reply + HttpdUrlBlockLen, HttpdHeaderMax);
    return t;
}

EncodeResult EncodeHttpdUrl(const QString& url, uint8_t* block) {
    return EncodeHttpd(url, HttpdUrlMax, "Url", block);
}

EncodeResult EncodeHttpdHeader(const QString& header, uint8_t* block) {
    return EncodeHttpd(header, HttpdHeaderMax, "Header", block);
}
