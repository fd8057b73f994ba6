// Heartbeat/registration and httpd blocks: reading their contents and the
// byte-writing phase of their encoders.
#pragma once

#include "ParamBlocks.h"

#include <QByteArray>
#include <QString>

// Contents of an 85-byte heartbeat and registration block. Counts above the
// 40-byte data fields are clamped to them.
struct THeartReg {
    uint8_t Flags = 0;
    int Interval = 0;
    QByteArray HeartData; // the first count bytes
    QByteArray RegData;
};

THeartReg DecodeHeartReg(const uint8_t* block);

// Heartbeat type list item for a flag byte: 1 for the serial bit, 2 for the
// network bit; the network bit wins when both are set.
int HeartTypeFromFlags(uint8_t flags);

// Text of a data field as the page shows it: hex pairs without separator, or GBK text.
QString HeartRegDataText(const QByteArray& data, bool hex);

struct THeartRegFields {
    int HeartTypeIndex = 0; // 0 none, 1 serial heartbeat, 2 network heartbeat
    bool RegConnTo = false;
    bool RegDataWith = false;
    bool RemoveHttpdHead = false;
    bool ComSetEnable = false;
    bool HeartHex = false;
    bool RegHex = false;
    QString Interval; // must be a decimal number
    QString HeartData;
    QString RegData;
};

// Hex pairs of text into width bytes: byte i is the pair at 2i, 2i + 1 while
// whole pairs last, 0 after. At the first pair that is not hexadecimal the
// conversion stops and the bytes from there on keep their content.
void HexPairsToBytes(const QString& text, uint8_t* dst, int width);

// Writes the whole 85-byte block except data bytes past a hex text's last good
// pair. Hex mode: count = pairs, at most 40. Text mode: count = the GBK bytes of
// the characters that fit whole in 40. Fails on an interval that is not a
// decimal number ("Interval") or a text without GBK form ("HeartData", "RegData").
EncodeResult EncodeHeartReg(const THeartRegFields& in, uint8_t* block);

// URL and header texts of a 302-byte httpd reply; counts clamped to 100 and 200.
struct THttpdTexts {
    QString Url;
    QString Header;
};

THttpdTexts SplitHttpdReply(const uint8_t* reply);

// A count byte and the GBK bytes of the characters that fit whole in 100 (URL)
// or 200 (header); bytes after the count keep their content. Fails ("Url",
// "Header") on a text without GBK form.
EncodeResult EncodeHttpdUrl(const QString& url, uint8_t* block);
EncodeResult EncodeHttpdHeader(const QString& header, uint8_t* block);
