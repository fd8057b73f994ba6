// What the Program button checks before an upgrade may start: a client, a
// readable firmware file, and a local address on the client's segment.
#pragma once

#include <QString>
#include <QStringList>

enum class UpgradeInputFault {
    None,
    NoClient,       // IP or MAC text empty
    NoFileName,     // no .bin file chosen
    BadIP,          // not four dotted decimal numbers of 0 to 255
    BadMAC,         // not six hexadecimal pairs
    FileUnreadable, // missing, a directory, or not readable
    FileTooShort,   // shorter than the 4-byte firmware identifier
};

// Dotted IPv4 text; spaces are ignored, as the boot reply's address field ignores them.
bool IsDottedIPv4(const QString& text);

// Twelve hexadecimal digits once the spaces are removed, as the device list shows a MAC.
bool IsMacText(const QString& text);

// The first fault, in the order a user fixes them: client, file name, their forms, the file.
UpgradeInputFault CheckUpgradeInputs(const QString& ip, const QString& mac, const QString& fileName);

// The status-line text for a fault, in the current language.
QString UpgradeInputMessage(UpgradeInputFault fault);

// The local address for an upgrade of targetIP: the current one when it is on the
// target's segment, else the first local address that is; empty when none is.
// A loopback address is taken only for a loopback target.
QString ChooseUpgradeLocalIP(const QString& localIP, const QString& targetIP,
                             const QStringList& localAddresses);
