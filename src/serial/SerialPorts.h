// The serial devices the serial tab offers, named as TComm::OpenPort opens them.
#pragma once

#include <QString>
#include <QStringList>

// The /dev paths of the terminals that sit on hardware (ttyS*, ttyUSB*,
// ttyACM*, …), in name order with numbers compared as numbers. A serial-core
// port that found no UART is left out. The roots are parameters for tests.
QStringList ListSerialPorts(const QString& sysClassTty = QStringLiteral("/sys/class/tty"),
                            const QString& devDir = QStringLiteral("/dev"));

// A bare name ("ttyUSB0") as the /dev path OpenPort uses; a path as it stands.
QString SerialDevicePath(const QString& name);

// True when name is an existing terminal device: a character device that
// answers as a terminal, or that is held exclusively by another program.
bool IsTerminalDevice(const QString& name);

// The ports the tab lists: the system's, and the stored port name when it is
// a terminal device the system does not list (a pseudo-terminal or a link to
// one), so virtual ports can be used too.
QStringList WithStoredPort(const QStringList& ports, const QString& localCom);
