// The PC's local IPv4 addresses and the same-segment rule used to pick one.
#pragma once

#include <QString>
#include <QStringList>

// Addresses of the interfaces that are up, loopback included, ordered by
// interface index and then as the interface lists them.
QStringList LocalIPv4Addresses();

// True when the third dotted field (between the second and third dots) is the
// same in both texts; only that field is compared.
bool SameThirdOctet(const QString& a, const QString& b);

// The first of the given local addresses on the same segment as ip, or empty text.
QString LocalAddressFor(const QString& ip, const QStringList& localAddresses);
QString LocalAddressFor(const QString& ip);
