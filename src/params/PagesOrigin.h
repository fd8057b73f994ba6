// Where the contents of the parameter pages came from: a LAN module (with its
// own copy of the blocks it sent) or the serial line. A write goes only to the
// module the pages were read from, and only with blocks that module sent.
#pragma once

#include "ParamImage.h"
#include "ReplyOrigin.h"
#include "WriteFlows.h"

#include <QString>

enum class TPagesSource { None, Lan, Serial };

struct TPagesOrigin {
    TPagesSource Source = TPagesSource::None;
    // The rest describes a LAN origin.
    QString Mac;        // the module's MAC, without spaces
    TReplyOrigin Reply; // where its read reply came from
    // The module's own blocks: the endpoint's image holds whatever arrived last, from any module.
    TParamImage Image;
    TExtBlocksRead Read;
    // Another module answered a read from the same address since: its extended
    // replies could not be told from this module's.
    bool Contested = false;
};

// A LAN read reply that fills the pages; no extended block has arrived yet.
TPagesOrigin LanPagesOrigin(const QString& mac, const TReplyOrigin& reply, const TParamImage& received);
TPagesOrigin SerialPagesOrigin();

// A LAN read reply that did not fill the pages (mac without spaces).
void NoteOtherReadReply(TPagesOrigin& o, const QString& mac, const TReplyOrigin& from);

// Whether an extended reply from `from` belongs to the module the pages show.
bool ExtendedReplyBelongs(const TPagesOrigin& o, const TReplyOrigin& from);
// Keeps the block of such a reply (as the endpoint stored it) and marks it read.
void TakeExtendedBlock(TPagesOrigin& o, TExtBlock block, const TParamImage& received);

enum class TWriteRefusal { None, PagesNotRead, PagesOtherModule, PagesFromSerial, PagesFromLan };

// A LAN write to the row with this MAC (spaces allowed).
TWriteRefusal LanWriteRefusal(const TPagesOrigin& o, const QString& rowMac);
// The serial Z2 save.
TWriteRefusal SerialSaveRefusal(const TPagesOrigin& o);

// The language key of a refusal line; PagesOtherModule takes the MAC as %1.
QString RefusalKey(TWriteRefusal r);
// The language key naming a block in the line of a block that was not written.
QString BlockNameKey(TExtBlock b);
// "025A43000001" as the device list shows it: "02 5A 43 00 00 01".
QString MacAsListed(const QString& mac);
