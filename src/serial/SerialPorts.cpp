/*
 * Finds the serial devices a user can pick and resolves port names to device paths.
 * ListSerialPorts walks the tty class directory and keeps only entries backed by hardware whose
 * device node exists. It returns them as paths under devDir in natural order. WithStoredPort then
 * adds a saved name the listing missed, provided IsTerminalDevice still finds a terminal behind
 * it.
 */
#include "SerialPorts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// A serial-core port whose probe found no UART reports this type.
const QByteArray UnknownPortType = "0";

bool IsCharDevice(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

// "ttyS10" -> ("ttyS", 10); a name without trailing digits has number -1.
std::pair<QString, long long> SplitName(const QString& name) {
    int i = static_cast<int>(name.size());
    while (i > 0 && name[i - 1].isDigit())
        --i;
    const QString digits = name.mid(i);
    bool ok = false;
    const long long n = digits.toLongLong(&ok);
    return {name.left(i), ok ? n : -1};
}

} // namespace

QStringList ListSerialPorts(const QString& sysClassTty, const QString& devDir) {
    QStringList names;
    const QDir classDir(sysClassTty);
    for (const QString& name : classDir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString entry = classDir.filePath(name);
        // Virtual consoles and pseudo-terminals have no device behind them.
        if (!QFileInfo::exists(entry + QStringLiteral("/device")))
            continue;
        QFile type(entry + QStringLiteral("/type"));
        // A type file that cannot be opened does not exclude the entry; only a readable one
        // reporting no UART does.
        if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == UnknownPortType)
            continue;
        if (!IsCharDevice(QDir(devDir).filePath(name)))
            continue;
        names << name;
    }
    // Pairs compare the prefix first, then the number, so ttyS2 sorts before ttyS10 and both
    // before ttyUSB0; a name without trailing digits sorts ahead of its numbered siblings.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return SplitName(a) < SplitName(b); });
    QStringList paths;
    for (const QString& name : names)
        paths << QDir(devDir).filePath(name);
    return paths;
}

QString SerialDevicePath(const QString& name) {
    return name.contains(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
}

bool IsTerminalDevice(const QString& name) {
    const QString path = SerialDevicePath(name);
    if (name.isEmpty() || !IsCharDevice(path))
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A device that refuses the open as busy still counts, since it exists but is held elsewhere.
    if (fd < 0)
        return errno == EBUSY;
    const bool tty = ::isatty(fd) == 1;
    ::close(fd);
    return tty;
}

QStringList WithStoredPort(const QStringList& ports, const QString& localCom) {
    if (localCom.isEmpty() || ports.contains(localCom) || ports.contains(SerialDevicePath(localCom)))
        return ports;
    if (!IsTerminalDevice(localCom))
        return ports;
    QStringList out = ports;
    out << localCom;
    return out;
}
