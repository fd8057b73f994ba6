// The lines every datagram and serial frame leaves in the hex stream pane,
// and the colours of both log panes.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

inline const QColor LogGreen{0, 128, 0};
inline const QColor LogRed{255, 0, 0};
// The serial path's tab-change reminders.
inline const QColor LogDarkRed{128, 0, 0};
inline const QColor LogBlue{0, 0, 255};

inline const QString HexOpen = QStringLiteral("[ ");
inline const QString HexClose = QStringLiteral(" ]");
inline const QString HexPortSep = QStringLiteral(" : ");
inline const QString HexSentArrow = QStringLiteral(" ] \u2192 [ ");
inline const QString HexReceivedArrow = QStringLiteral(" ] \u2190 [ ");
inline const QString HexPc = QStringLiteral("PC");
inline const QString HexDevice = QStringLiteral("Device");
inline const QString HexLength = QStringLiteral("Length : ");

enum class THexDirection { Sent, Received };

// One line of the pane; no colour means the pane's own text colour (LogHex).
struct THexLine {
    QString text;
    std::optional<QColor> color;
};

// A LAN datagram: an empty line, "[ local : port ] → [ peer : port ]" (sent, blue)
// or with "←" (received, green; the peer is the sender), the length line in the
// same colour, and the bytes as "FF 01 ".
std::vector<THexLine> LanHexEntry(THexDirection dir, const QByteArray& bytes, const QString& localAddr,
                                  uint16_t localPort, const QString& peerAddr, uint16_t peerPort);

// A serial frame: "[ PC ] → [ Device ]" (sent, blue) or with "←" (received,
// green), the length line in the same colour, and the bytes.
std::vector<THexLine> SerialHexEntry(THexDirection dir, const QByteArray& bytes);
