/*
 * Records whether the parameter pages came from a LAN reply or from serial, and decides whether a
 * write or save may go ahead. LanPagesOrigin fixes the LAN origin from a read reply. A later read
 * reply from that same origin for another MAC marks it contested, and after that
 * ExtendedReplyBelongs rejects every reply. TakeExtendedBlock copies one extended block from the
 * shared received image into the origin's own image. The refusal functions map the origin to hint
 * text keys.
 */
#include "PagesOrigin.h"

#include "Convert.h"

// Only the read flags and the last flag bytes are copied; extended blocks arrive later through
// TakeExtendedBlock. The MAC is stored without spaces so later comparisons ignore spacing.
TPagesOrigin LanPagesOrigin(const QString& mac, const TReplyOrigin& reply, const TParamImage& received) {
    TPagesOrigin o;
    o.Source = TPagesSource::Lan;
    o.Mac = StripSpaces(mac);
    o.Reply = reply;
    o.Image.Read = received.Read;
    o.Image.LastBaseFlags = received.LastBaseFlags;
    o.Image.LastPortFlags = received.LastPortFlags;
    return o;
}

TPagesOrigin SerialPagesOrigin() {
    TPagesOrigin o;
    o.Source = TPagesSource::Serial;
    return o;
}

// Nothing in this code clears Contested once it is set.
void NoteOtherReadReply(TPagesOrigin& o, const QString& mac, const TReplyOrigin& from) {
    if (o.Source == TPagesSource::Lan && from == o.Reply && StripSpaces(mac) != o.Mac)
        o.Contested = true;
}

bool ExtendedReplyBelongs(const TPagesOrigin& o, const TReplyOrigin& from) {
    return o.Source == TPagesSource::Lan && !o.Contested && from == o.Reply;
}

// Only the named block is copied and marked read; other blocks keep their earlier contents.
void TakeExtendedBlock(TPagesOrigin& o, TExtBlock block, const TParamImage& received) {
    switch (block) {
    case TExtBlock::Cloud:
        o.Image.Cloud = received.Cloud;
        o.Read.Cloud = true;
        break;
    case TExtBlock::HeartReg:
        o.Image.HeartReg = received.HeartReg;
        o.Read.HeartReg = true;
        break;
    case TExtBlock::Httpd:
        o.Image.HttpdUrl = received.HttpdUrl;
        o.Image.HttpdHeader = received.HttpdHeader;
        o.Read.Httpd = true;
        break;
    }
}

// LAN pages allow a write only to the row whose MAC, with spaces removed, equals the MAC they were
// read from.
TWriteRefusal LanWriteRefusal(const TPagesOrigin& o, const QString& rowMac) {
    switch (o.Source) {
    case TPagesSource::None:
        return TWriteRefusal::PagesNotRead;
    case TPagesSource::Serial:
        return TWriteRefusal::PagesFromSerial;
    case TPagesSource::Lan:
        break;
    }
    return StripSpaces(rowMac) == o.Mac ? TWriteRefusal::None : TWriteRefusal::PagesOtherModule;
}

TWriteRefusal SerialSaveRefusal(const TPagesOrigin& o) {
    switch (o.Source) {
    case TPagesSource::None:
        return TWriteRefusal::PagesNotRead;
    case TPagesSource::Lan:
        return TWriteRefusal::PagesFromLan;
    case TPagesSource::Serial:
        break;
    }
    return TWriteRefusal::None;
}

// None maps to an empty key.
QString RefusalKey(TWriteRefusal r) {
    switch (r) {
    case TWriteRefusal::None:
        break;
    case TWriteRefusal::PagesNotRead:
        return QStringLiteral("lang_Hint_PagesNotRead");
    case TWriteRefusal::PagesOtherModule:
        return QStringLiteral("lang_Hint_PagesOtherModule");
    case TWriteRefusal::PagesFromSerial:
        return QStringLiteral("lang_Hint_PagesFromSerial");
    case TWriteRefusal::PagesFromLan:
        return QStringLiteral("lang_Hint_PagesFromLan");
    }
    return QString();
}

QString BlockNameKey(TExtBlock b) {
    switch (b) {
    case TExtBlock::Cloud:
        return QStringLiteral("lang_Blk_Cloud");
    case TExtBlock::HeartReg:
        return QStringLiteral("lang_Blk_HeartReg");
    case TExtBlock::Httpd:
        return QStringLiteral("lang_Blk_Httpd");
    }
    return QString();
}

// Text that does not parse as a MAC is returned unchanged; parsed text is rendered again in list
// form.
QString MacAsListed(const QString& mac) {
    const std::optional<MacBytes> bytes = MacTextToBytes(mac);
    return bytes ? BytesToMacText(bytes->data()) : mac;
}
