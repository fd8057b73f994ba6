/*
 * Builds the tool's outgoing datagrams and sorts incoming ones. A command datagram holds
 * StartMark, a length byte, the command, the module's MAC and two six-byte login fields, then any
 * payload and an 8-bit checksum. Replies are classified by exact size first and only then by
 * header bytes. A datagram of an unlisted size is therefore Unknown even when its first bytes look
 * valid. Search replies are decoded on their own, with the model taken from the sender's port.
 */
#include "Datagram.h"

#include "Convert.h"

#include <cstring>

QByteArray BuildSearchRequest() {
    // Length 1 (the command alone), then the checksum of bytes 1 and 2.
    const char req[] = {char(StartMark), 0x01, char(CmdSearch), char(0x01 + CmdSearch)};
    return QByteArray(req, sizeof req);
}

std::optional<QByteArray> BuildPayload(const QString& macText, uint8_t command, const QString& user,
                                       const QString& password, const uint8_t* payload, int n) {
    // The MAC is checked first, so a bad MAC text returns nothing before any buffer is built.
    const std::optional<MacBytes> mac = MacTextToBytes(macText);
    if (!mac)
        return std::nullopt;
    // Zero-filled, so every byte that no step below writes stays 0.
    QByteArray d(CommandLen + n, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(d.data());
    p[0] = StartMark;
    // The length byte is the payload size plus a fixed envelope part; the cast keeps only the low
    // 8 bits of that sum.
    p[1] = static_cast<uint8_t>(n + EnvelopeLenByte);
    p[2] = command;
    std::memcpy(p + MacOffset, mac->data(), MacLen);
    const auto u = PutLoginField(user);
    const auto w = PutLoginField(password);
    std::memcpy(p + UserOffset, u.data(), LoginFieldLen);
    std::memcpy(p + PasswordOffset, w.data(), LoginFieldLen);
    if (n > 0)
        std::memcpy(p + PayloadOffset, payload, static_cast<size_t>(n));
    // The sum runs from byte 1 to the last payload byte, leaving out the start mark, and is
    // written just after the payload. With n = 0 it sums PayloadOffset - 1 bytes from index 1 and
    // lands at PayloadOffset.
    p[PayloadOffset + n] = Checksum8(p + 1, PayloadOffset + n - 1);
    return d;
}

std::optional<QByteArray> BuildCommand(const QString& macText, uint8_t command, const QString& user,
                                       const QString& password) {
    return BuildPayload(macText, command, user, password, nullptr, 0);
}

// Only the source port decides, and any port other than the two known ones gives ModelNone.
int ModelFromPort(uint16_t sourcePort) {
    if (sourcePort == PortZ2)
        return ModelZ2;
    if (sourcePort == PortZ3)
        return ModelZ3;
    return ModelNone;
}

// Size and all three header bytes must match. RecognizeReply and DecodeSearchReply share this
// test, so they always agree on what a search reply is.
static bool IsSearchReply(const QByteArray& b) {
    return b.size() == SearchReplyLen && uint8_t(b[0]) == StartMark && uint8_t(b[1]) == SearchReplyLenByte &&
           uint8_t(b[2]) == SearchReplyKind;
}

std::optional<TSearchReply> DecodeSearchReply(const QByteArray& bytes, uint16_t sourcePort) {
    if (!IsSearchReply(bytes))
        return std::nullopt;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    TSearchReply r;
    const uint8_t* ip = p + SearchIpOffset;
    // The four address bytes are used in arrival order, first byte as first field, unlike
    // ReversedBytesToIpText.
    r.Ip = QStringLiteral("%1.%2.%3.%4").arg(ip[0]).arg(ip[1]).arg(ip[2]).arg(ip[3]);
    r.Mac = BytesToMacText(p + SearchMacOffset);
    r.Version = static_cast<int>(BytesToInt(p + SearchVersionOffset, 2, true));
    r.VersionText = QString::number(r.Version);
    r.Name = BytesToText(p + SearchNameOffset, SearchNameLen);
    // A version below MinSupportedVersion gives ModelNone whatever the port, so such a module is
    // still reported but with no model.
    r.Model = r.Version >= MinSupportedVersion ? ModelFromPort(sourcePort) : ModelNone;
    return r;
}

// The size picks the case. For a result reply the kind comes from byte 3; byte 2 is not checked.
ReplyKind RecognizeReply(const QByteArray& b) {
    switch (b.size()) {
    case ChecksumErrorReplyLen:
        return uint8_t(b[0]) == ChecksumErrorMark ? ReplyKind::ChecksumError : ReplyKind::Ignored;
    case ResultReplyLen:
        if (uint8_t(b[0]) != StartMark || uint8_t(b[1]) != ResultReplyLenByte)
            return ReplyKind::Ignored;
        switch (uint8_t(b[3])) {
        case ResultAck:
            return ReplyKind::Ack;
        case ResultOtherError:
            return ReplyKind::OtherError;
        case ResultLoginError:
            return ReplyKind::LoginError;
        default:
            return ReplyKind::Ignored;
        }
    case SearchReplyLen:
        return IsSearchReply(b) ? ReplyKind::Search : ReplyKind::Ignored;
    // These lengths are classified by size alone, with no header check.
    case IgnoredReplyLen:
        return ReplyKind::Ignored;
    case CloudBlockLen:
        return ReplyKind::Cloud;
    case HeartRegBlockLen:
        return ReplyKind::HeartReg;
    case ReadImageLen:
        return ReplyKind::Read;
    case OtherSeriesReplyLenA:
    case OtherSeriesReplyLenB:
        return ReplyKind::OtherSeries;
    case HttpdReplyLen:
        return ReplyKind::Httpd;
    default:
        return ReplyKind::Unknown;
    }
}
