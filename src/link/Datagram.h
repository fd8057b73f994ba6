// Building the datagrams the tool sends and recognising the replies it gets.
// Pure functions: no sockets, no state.
#pragma once

#include "Codes.h"

#include <QByteArray>
#include <QString>

#include <optional>

// FF 01 01 02.
QByteArray BuildSearchRequest();

// 22-byte command datagram. Fails when the MAC text does not convert.
std::optional<QByteArray> BuildCommand(const QString& macText, uint8_t command, const QString& user,
                                       const QString& password);

// 22 + n byte datagram carrying n payload bytes unchanged.
std::optional<QByteArray> BuildPayload(const QString& macText, uint8_t command, const QString& user,
                                       const QString& password, const uint8_t* payload, int n);

// Model code of a reply from its source port alone.
int ModelFromPort(uint16_t sourcePort);

struct TSearchReply {
    QString Ip;
    QString Name;
    QString Mac;
    int Version = 0;
    QString VersionText;
    int Model = ModelNone;
};

// Decodes a 36-byte search reply; nullopt when it fails the header check.
std::optional<TSearchReply> DecodeSearchReply(const QByteArray& bytes, uint16_t sourcePort);

// What a datagram is, told by its exact length and, within a length, its header.
enum class ReplyKind {
    ChecksumError, // 2 bytes, 'E' + the module's checksum
    Ack,           // 4-byte result reply 'K'
    OtherError,    // 4-byte result reply 'E'
    LoginError,    // 4-byte result reply 'P'
    Search,        // 36 bytes FF 24 01
    Ignored,       // 40 bytes, or a known length failing its header check
    Cloud,         // 50
    HeartReg,      // 85
    Read,          // 130
    OtherSeries,   // 193 or 256
    Httpd,         // 302
    Unknown,       // any other length
};

ReplyKind RecognizeReply(const QByteArray& bytes);
