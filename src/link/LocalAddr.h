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

// True for an address of the loopback network 127.0.0.0/8.
bool IsLoopbackAddress(const QString& ip);

// The first of the given local addresses on the same segment as ip, or empty
// text. A loopback address serves only a loopback target: 127.0.0.1 shares its
// third field with 192.168.0.7, but a datagram from it never reaches the module.
QString LocalAddressFor(const QString& ip, const QStringList& localAddresses);
QString LocalAddressFor(const QString& ip);
