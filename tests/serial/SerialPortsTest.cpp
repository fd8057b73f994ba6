// Which serial devices the serial tab offers: the system's hardware terminals
// (read from a sysfs-like tree), and a stored port that is a terminal the
// system does not list.
#include "SerialPorts.h"
#include "SerialModuleSimulator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct FakeTty {
    const char* name;
    bool hasDevice;   // a device link: hardware behind the terminal
    const char* type; // serial-core port type, nullptr when the class has none
    bool hasDevNode;  // a character device under /dev
};

void MakeTree(const QString& root, const std::vector<FakeTty>& ttys) {
    QDir().mkpath(root + "/sys");
    QDir().mkpath(root + "/dev");
    for (const FakeTty& t : ttys) {
        const QString entry = root + "/sys/" + t.name;
        QDir().mkpath(entry);
        if (t.hasDevice) {
            QDir().mkpath(entry + "/device");
        }
        if (t.type) {
            QFile f(entry + "/type");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(t.type) + "\n");
        }
        // A link to a real character device stands in for the device node.
        if (t.hasDevNode) {
            ASSERT_TRUE(QFile::link("/dev/null", root + "/dev/" + t.name));
        }
    }
}

TEST(SerialPorts, TheSystemListHoldsHardwareTerminalsInNumericOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    MakeTree(root, {
                       {"ttyS10", true, "4", true},
                       {"ttyS2", true, "4", true},
                       {"ttyS3", true, "0", true},       // no UART found
                       {"tty5", false, nullptr, true},   // virtual console
                       {"ttyUSB0", true, nullptr, true}, // USB adapters have no type file
                       {"ttyACM0", true, nullptr, false} // gone from /dev
                   });
    const QString dev = root + "/dev";
    EXPECT_EQ(ListSerialPorts(root + "/sys", dev),
              (QStringList{dev + "/ttyS2", dev + "/ttyS10", dev + "/ttyUSB0"}));
}

TEST(SerialPorts, TheRealSystemListNamesOnlyCharacterDevices) {
    for (const QString& port : ListSerialPorts()) {
        SCOPED_TRACE(port.toStdString());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(port).constData(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

TEST(SerialPorts, AStoredTerminalMissingFromTheListIsAdded) {
    SerialModuleSimulator sim;
    ASSERT_TRUE(sim.Start());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath("ttyV0");
    ASSERT_TRUE(QFile::link(sim.DevicePath(), link));
    const QString plain = dir.filePath("plain");
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    const QStringList system{"/dev/ttyS0", "/dev/ttyUSB0"};
    struct Row {
        const char* name;
        QString stored;
        QStringList expected;
    };
    const Row rows[] = {
        {"pseudo-terminal", sim.DevicePath(), system + QStringList{sim.DevicePath()}},
        {"link to a pseudo-terminal", link, system + QStringList{link}},
        {"already listed", "/dev/ttyUSB0", system},
        {"already listed by its bare name", "ttyS0", system},
        {"missing", dir.filePath("ttyGone"), system},
        {"plain file", plain, system},
        {"character device that is no terminal", "/dev/null", system},
        {"nothing stored", QString(), system},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WithStoredPort(system, row.stored), row.expected);
    }
}

} // namespace
