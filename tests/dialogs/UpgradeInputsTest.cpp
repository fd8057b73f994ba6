// What Program accepts before an upgrade may start.
#include "UpgradeInputs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The ASSERT macros in a void helper end only this helper on failure; the fatal failure is
// recorded, but the calling test carries on with whatever file state was left.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(UpgradeInputsTest, TheFirstFaultOfTheInputsIsNamed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Three files are written: good holds 14 bytes (four leading bytes, then the ten bytes of
    // "imagebytes"), idOnly holds just the four leading bytes, and shortFile holds three, which is
    // one byte too few for them. The explicit lengths keep each byte count exact.
    const QString good = dir.filePath(QStringLiteral("good.bin"));
    const QString idOnly = dir.filePath(QStringLiteral("id-only.bin"));
    const QString shortFile = dir.filePath(QStringLiteral("short.bin"));
    WriteFile(good, QByteArray("\x01\x02\x03\x04imagebytes", 14));
    WriteFile(idOnly, QByteArray("\x01\x02\x03\x04", 4));
    WriteFile(shortFile, QByteArray("\x01\x02\x03", 3));
    // missing.bin is never written, so the path names nothing. The next line takes the temporary
    // directory itself: a path that exists but is not a file. Both are expected to be
    // FileUnreadable.
    const QString missing = dir.filePath(QStringLiteral("missing.bin"));
    const QString aDirectory = dir.path();

    const QString ip = QStringLiteral("192.168.1.10");
    const QString mac = QStringLiteral("001A2B3C4D5E");
    struct Row {
        const char* name;
        QString ip, mac, file;
        UpgradeInputFault expected;
    };
    // IP and MAC must both be present, or NoClient wins over every other fault. A missing file
    // name comes next and beats a malformed IP. An IP passes only as exactly four non-empty,
    // unsigned decimal fields of at most 255, with surrounding spaces and leading zeros allowed. A
    // MAC passes as twelve hexadecimal digits in either case, with spaces between them but no
    // colons. A file of exactly four bytes is accepted with an empty image, while three bytes give
    // FileTooShort.
    const Row rows[] = {
        {"all good", ip, mac, good, UpgradeInputFault::None},
        {"MAC with spaces", ip, QStringLiteral("00 1A 2B 3C 4D 5E"), good, UpgradeInputFault::None},
        {"lower-case MAC", ip, QStringLiteral("001a2b3c4d5e"), good, UpgradeInputFault::None},
        {"IP with spaces", QStringLiteral(" 192.168.1.10 "), mac, good, UpgradeInputFault::None},
        {"IP with leading zeros", QStringLiteral("192.168.001.010"), mac, good, UpgradeInputFault::None},
        {"identifier and empty image", ip, mac, idOnly, UpgradeInputFault::None},
        {"no IP", QString(), mac, good, UpgradeInputFault::NoClient},
        {"no MAC", ip, QString(), good, UpgradeInputFault::NoClient},
        {"no client before no file", QString(), QString(), QString(), UpgradeInputFault::NoClient},
        {"no file", ip, mac, QString(), UpgradeInputFault::NoFileName},
        {"no file before a bad IP", QStringLiteral("x"), mac, QString(), UpgradeInputFault::NoFileName},
        {"three fields", QStringLiteral("192.168.1"), mac, good, UpgradeInputFault::BadIP},
        {"five fields", QStringLiteral("192.168.1.10.5"), mac, good, UpgradeInputFault::BadIP},
        {"field above 255", QStringLiteral("192.168.1.256"), mac, good, UpgradeInputFault::BadIP},
        {"empty field", QStringLiteral("192.168..10"), mac, good, UpgradeInputFault::BadIP},
        {"not digits", QStringLiteral("a.b.c.d"), mac, good, UpgradeInputFault::BadIP},
        {"signed field", QStringLiteral("192.168.+1.10"), mac, good, UpgradeInputFault::BadIP},
        {"MAC with colons", ip, QStringLiteral("00:1A:2B:3C:4D:5E"), good, UpgradeInputFault::BadMAC},
        {"MAC too short", ip, QStringLiteral("001A2B3C4D5"), good, UpgradeInputFault::BadMAC},
        {"MAC too long", ip, QStringLiteral("001A2B3C4D5E7"), good, UpgradeInputFault::BadMAC},
        {"MAC not hexadecimal", ip, QStringLiteral("GG1A2B3C4D5E"), good, UpgradeInputFault::BadMAC},
        {"missing file", ip, mac, missing, UpgradeInputFault::FileUnreadable},
        {"a directory", ip, mac, aDirectory, UpgradeInputFault::FileUnreadable},
        {"no room for the identifier", ip, mac, shortFile, UpgradeInputFault::FileTooShort},
    };
    // SCOPED_TRACE attaches the row's name to any failure, so a broken row in the table can be
    // told apart from the others.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CheckUpgradeInputs(row.ip, row.mac, row.file), row.expected);
    }
}

TEST(UpgradeInputsTest, TheLocalAddressIsKeptOnTheTargetsSegmentElseTheFirstLocalOneOnItIsTaken) {
    const QStringList locals = {QStringLiteral("127.0.0.1"), QStringLiteral("10.0.5.2"),
                                QStringLiteral("192.168.1.7"), QStringLiteral("172.16.1.9")};
    struct Row {
        const char* name;
        QString localIP, target, expected;
    };
    const Row rows[] = {
        {"current one on the segment", QStringLiteral("192.168.1.99"), QStringLiteral("192.168.1.10"),
         QStringLiteral("192.168.1.99")},
        {"none yet", QString(), QStringLiteral("192.168.1.10"), QStringLiteral("192.168.1.7")},
        {"current one elsewhere", QStringLiteral("10.0.5.2"), QStringLiteral("192.168.1.10"),
         QStringLiteral("192.168.1.7")},
        {"only the third field counts", QString(), QStringLiteral("8.8.5.8"), QStringLiteral("10.0.5.2")},
        {"no local address on the segment", QStringLiteral("10.0.5.2"), QStringLiteral("192.168.77.10"),
         QString()},
        // A loopback address shares the third field with many targets but reaches none of them.
        {"loopback for a module", QStringLiteral("127.0.0.1"), QStringLiteral("192.168.0.7"), QString()},
        {"loopback for a module, another one on its segment", QStringLiteral("127.0.0.1"),
         QStringLiteral("192.168.5.7"), QStringLiteral("10.0.5.2")},
        {"loopback for a loopback target", QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"),
         QStringLiteral("127.0.0.1")},
        {"none yet, loopback target", QString(), QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChooseUpgradeLocalIP(row.localIP, row.target, locals), row.expected);
    }
}

} // namespace
