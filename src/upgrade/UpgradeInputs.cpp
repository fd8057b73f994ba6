/*
 * Checks the user's entries before an upgrade: the address and MAC forms, whether the firmware
 * file exists, is readable and is long enough, and which local address to use. Each fault maps to
 * a language text for the status line.
 */
#include "UpgradeInputs.h"

#include "AppLang.h"
#include "Convert.h"
#include "LocalAddr.h"

#include <QFileInfo>

namespace {

// The firmware file starts with a 4-byte identifier the module's loader must match.
constexpr qint64 FirmwareIdBytes = 4;

} // namespace

bool IsDottedIPv4(const QString& text) {
    const QStringList parts = StripSpaces(text).split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        // The part is digits only and at most three long, so toInt cannot fail here.
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

bool IsMacText(const QString& text) {
    // Both tests must hold: twelve characters after stripping, and MacTextToBytes accepting the
    // text.
    return StripSpaces(text).size() == 12 && MacTextToBytes(text).has_value();
}

UpgradeInputFault CheckUpgradeInputs(const QString& ip, const QString& mac, const QString& fileName) {
    if (ip.isEmpty() || mac.isEmpty())
        return UpgradeInputFault::NoClient;
    if (fileName.isEmpty())
        return UpgradeInputFault::NoFileName;
    if (!IsDottedIPv4(ip))
        return UpgradeInputFault::BadIP;
    if (!IsMacText(mac))
        return UpgradeInputFault::BadMAC;
    const QFileInfo file(fileName);
    if (!file.isFile() || !file.isReadable())
        return UpgradeInputFault::FileUnreadable;
    // A file of exactly four bytes passes and leaves an empty image.
    if (file.size() < FirmwareIdBytes)
        return UpgradeInputFault::FileTooShort;
    return UpgradeInputFault::None;
}

QString UpgradeInputMessage(UpgradeInputFault fault) {
    switch (fault) {
    case UpgradeInputFault::None:
        return QString();
    case UpgradeInputFault::NoClient:
        return LangText(QStringLiteral("lang_Hint_UpNoClient"));
    case UpgradeInputFault::NoFileName:
        return LangText(QStringLiteral("lang_Hint_UpNoFileName"));
    case UpgradeInputFault::BadIP:
        return LangText(QStringLiteral("lang_Hint_UpBadIP"));
    case UpgradeInputFault::BadMAC:
        return LangText(QStringLiteral("lang_Hint_UpBadMAC"));
    case UpgradeInputFault::FileUnreadable:
        return LangText(QStringLiteral("lang_Hint_UpFileUnreadable"));
    case UpgradeInputFault::FileTooShort:
        return LangText(QStringLiteral("lang_Hint_UpFileTooShort"));
    }
    return QString();
}

QString ChooseUpgradeLocalIP(const QString& localIP, const QString& targetIP,
                             const QStringList& localAddresses) {
    // The current address is kept only when SameThirdOctet holds and both or neither address is
    // loopback; otherwise LocalAddressFor chooses one from the list.
    if (SameThirdOctet(localIP, targetIP) && IsLoopbackAddress(localIP) == IsLoopbackAddress(targetIP))
        return localIP;
    return LocalAddressFor(targetIP, localAddresses);
}
