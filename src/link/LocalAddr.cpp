/*
 * Lists the PC's IPv4 addresses and picks the local one whose third dotted field matches a
 * module's address, which is the rule the tool uses for "same segment".
 */
#include "LocalAddr.h"

#include <QNetworkInterface>

#include <algorithm>

QStringList LocalIPv4Addresses() {
    QList<QNetworkInterface> ifaces = QNetworkInterface::allInterfaces();
    // A stable sort keeps Qt's order among equal indexes, so the same interfaces always give the
    // same list order.
    std::stable_sort(ifaces.begin(), ifaces.end(),
                     [](const QNetworkInterface& a, const QNetworkInterface& b) { return a.index() < b.index(); });
    QStringList out;
    for (const QNetworkInterface& i : ifaces) {
        if (!i.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& e : i.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                out << e.ip().toString();
        }
    }
    return out;
}

bool SameThirdOctet(const QString& a, const QString& b) {
    // Both must be dotted texts with a third dot, or the comparison means nothing.
    if (a.count(QLatin1Char('.')) < 3 || b.count(QLatin1Char('.')) < 3)
        return false;
    return a.section(QLatin1Char('.'), 2, 2) == b.section(QLatin1Char('.'), 2, 2);
}

bool IsLoopbackAddress(const QString& ip) {
    const QHostAddress a(ip);
    return a.protocol() == QAbstractSocket::IPv4Protocol && a.isLoopback();
}

QString LocalAddressFor(const QString& ip, const QStringList& localAddresses) {
    const bool loopbackTarget = IsLoopbackAddress(ip);
    for (const QString& local : localAddresses) {
        // The first match in list order wins, so the list order decides between several
        // candidates.
        if (SameThirdOctet(local, ip) && IsLoopbackAddress(local) == loopbackTarget)
            return local;
    }
    // Empty text means no local address qualifies.
    return QString();
}

QString LocalAddressFor(const QString& ip) { return LocalAddressFor(ip, LocalIPv4Addresses()); }
