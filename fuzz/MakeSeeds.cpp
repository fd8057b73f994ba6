// Writes the seed corpora of the fuzz targets from the protocol layouts and
// the product's own builders: a handful of valid inputs per target, in the
// record format the targets read. Run as: fuzz-seeds DIR (the corpus folder).
#include "FuzzInput.h"

#include "AppLang.h"
#include "Convert.h"
#include "IniFile.h"
#include "Profile.h"
#include "SerialFrames.h"
#include "SimModule.h"
#include "UpgradeProtocol.h"
#include "Z1Block.h"

#include "TestJpeg.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStringEncoder>

#include <cstdio>
#include <tuple>
#include <vector>

namespace {

QByteArray Bytes(const uint8_t* p, int n) {
    return QByteArray(reinterpret_cast<const char*>(p), n);
}

SimModule Module(int model, int version, uint8_t macLast) {
    SimModuleConfig c;
    c.Model = model;
    c.Version = version;
    c.Mac = {0x02, 0x5A, 0x43, 0x00, 0x00, macLast};
    c.Ip = 0x0A4D0002 + macLast;
    c.Name = QStringLiteral("Seed-%1").arg(macLast);
    return *MakeModule(c).Module;
}

// Every byte not set below stays zero. The version is written low byte first, and the name is cut
// or padded with NUL bytes to exactly SearchNameLen.
QByteArray SearchReply(const SimModule& m) {
    QByteArray r(SearchReplyLen, '\0');
    r[0] = char(StartMark);
    r[1] = char(SearchReplyLenByte);
    r[2] = char(SearchReplyKind);
    for (int i = 0; i < 4; ++i)
        r[SearchIpOffset + i] = char(m.Running.Ip[size_t(i)]);
    for (int i = 0; i < MacLen; ++i)
        r[SearchMacOffset + i] = char(m.Running.Mac[size_t(i)]);
    r[SearchVersionOffset] = char(m.Config.Version & 0xFF);
    r[SearchVersionOffset + 1] = char(m.Config.Version >> 8);
    r.replace(SearchNameOffset, SearchNameLen,
              m.Running.Name.left(SearchNameLen).leftJustified(SearchNameLen, '\0'));
    return r;
}

// Builds a four-byte result datagram: FF 01, then the command, then the result code.
QByteArray Result(uint8_t command, uint8_t result) {
    return QByteArray("\xFF\x01", 2) + char(command) + char(result);
}

// The first failed open or short write turns ok false. Because of the && short-circuit, later
// Write calls still create their folders but no longer open or write files.
struct Seeds {
    QDir root;
    bool ok = true;
    void Write(const char* target, const char* name, const QByteArray& bytes) {
        root.mkpath(QLatin1String(target));
        QFile f(root.filePath(QStringLiteral("%1/%2").arg(QLatin1String(target), QLatin1String(name))));
        ok = ok && f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
};

// The three modules differ in model and version (the extended-block version, 3021 and 4016), so
// dispatch sees each kind of search reply.
void LanSeeds(Seeds& s) {
    const SimModule z2 = Module(ModelZ2, ExtendedBlocksVersion, 1);
    const SimModule z3 = Module(ModelZ3, 3021, 3);
    const SimModule old = Module(ModelZ2, 4016, 2);
    // Tag bits 0-1: 0 the Z2 port, 1 the Z3 port, 2 another port; bit 2: binding 1.
    s.Write("lan_dispatch", "search",
            FuzzRecord(0, SearchReply(z2)) + FuzzRecord(1, SearchReply(z3)) +
                FuzzRecord(4, SearchReply(old)));
    // The HTTP URL and header blocks travel as one record, so they reach the dispatcher as a
    // single datagram.
    s.Write("lan_dispatch", "read_z2",
            FuzzRecord(0, Bytes(z2.Stored.Read.data(), ReadImageLen)) +
                FuzzRecord(0, Bytes(z2.Stored.Cloud.data(), CloudBlockLen)) +
                FuzzRecord(0, Bytes(z2.Stored.HeartReg.data(), HeartRegBlockLen)) +
                FuzzRecord(0, Bytes(z2.Stored.HttpdUrl.data(), HttpdUrlBlockLen) +
                                  Bytes(z2.Stored.HttpdHeader.data(), HttpdHeaderBlockLen)));
    s.Write("lan_dispatch", "read_z3", FuzzRecord(1, Bytes(z3.Stored.Read.data(), ReadImageLen)));
    s.Write("lan_dispatch", "results",
            FuzzRecord(0, Result(CmdWriteBase, ResultAck)) +
                FuzzRecord(0, Result(CmdWritePort, ResultOtherError)) +
                FuzzRecord(1, Result(CmdRead, ResultLoginError)) + FuzzRecord(0, QByteArray("E\x7A", 2)));
    // Tag 2 sends from a port that is neither the Z2 nor the Z3 port. The lengths are the
    // other-series and ignored reply lengths, a 37-byte datagram, and an empty one.
    s.Write("lan_dispatch", "other_lengths",
            FuzzRecord(2, QByteArray(OtherSeriesReplyLenA, '\x11')) +
                FuzzRecord(0, QByteArray(IgnoredReplyLen, 0)) + FuzzRecord(0, QByteArray(37, '\xEE')) +
                FuzzRecord(0, QByteArray()));
}

// Tags are read modulo 3 by the serial target, so a record with an empty body still triggers a set
// when its tag is 1 or 2.
void SerialSeeds(Seeds& s) {
    const SimModule z2 = Module(ModelZ2, ExtendedBlocksVersion, 1);
    // Tag 0: a chunk; 1: the Z2 set; 2: the Z1 set.
    const QByteArray read =
        QByteArray("\x55\xBD", 2) + Bytes(z2.Stored.Read.data(), ReadImageLen) + QByteArray(5, 0);
    // The extended frame takes 28 cloud bytes starting at offset 2, followed by the whole
    // heart-register block.
    const QByteArray extended = QByteArray("\x55\xC1", 2) + Bytes(z2.Stored.Cloud.data() + 2, 28) +
                                Bytes(z2.Stored.HeartReg.data(), HeartRegBlockLen);
    s.Write("serial_dispatch", "read_z2", FuzzRecord(0, read) + FuzzRecord(0, extended) + FuzzRecord(1, {}));

    TZ1Fields f;
    f.DeIP = QStringLiteral("10.77.0.1");
    f.DePort = QStringLiteral("8000");
    f.ModuleIP = QStringLiteral("10.77.0.7");
    f.ModulePort = QStringLiteral("20108");
    f.Gateway = QStringLiteral("10.77.0.1");
    f.BaudRate = QStringLiteral("115200");
    f.ID = QStringLiteral("258");
    f.Mask = QStringLiteral("255.255.255.0");
    uint8_t block[Z1BlockLen] = {};
    EncodeZ1Block(f, block);
    // The checksum covers the block plus the zero byte after it, Z1BlockLen + 1 bytes starting
    // just past the two-byte header, and is appended last.
    QByteArray z1 = QByteArray("\x55\xBC", 2) + Bytes(block, Z1BlockLen) + char(0x00);
    z1.append(char(Checksum8(reinterpret_cast<const uint8_t*>(z1.constData()) + 2, Z1BlockLen + 1)));
    s.Write("serial_dispatch", "read_z1", FuzzRecord(0, z1) + FuzzRecord(2, {}));
    s.Write("serial_dispatch", "acks", FuzzRecord(0, QByteArray(1, char(SerialAck))) + FuzzRecord(0, "J"));
    // The same read frame is cut after 60 bytes into two chunks, so the dispatcher has to join a
    // frame across deliveries.
    s.Write("serial_dispatch", "split", FuzzRecord(0, read.left(60)) + FuzzRecord(0, read.mid(60)));
}

// Language and ini seeds are raw file contents, not records, because those targets read their
// whole input as one file.
void LangSeeds(Seeds& s) {
    QStringEncoder gbk("GBK");
    const QByteArray rows =
        gbk.encode(QString::fromUtf8(";语言文件格式为: 名称|中文|英文\r\n"
                                     " \r\n"
                                     "lang_Hint_ACK| 正确执行。| ACK.\r\n"
                                     "lang_btn_Search|搜索设备|Search\r\n"
                                     "LANG_about_description|第一行///第二行|line one///line two\r\n"));
    s.Write("lang_file", "rows", rows);
    // Covers lines without a bar, too many or too few columns, a row starting with a comma, mixed
    // line endings, and a GBK row.
    s.Write("lang_file", "odd_rows",
            QByteArray(
                "no bar at all\n,comma|starts|a row\n|||four|columns\nname|only english\r\n\r\n;comment\r") +
                gbk.encode(QString::fromUtf8("lang_x|乂|pipe trail\n")));
    s.Write("lang_file", "empty", QByteArray());
}

void IniSeeds(Seeds& s) {
    s.Write(
        "ini_file", "written",
        "[System]\r\nLanguage=1\r\nRealTimeHelp=1\r\nLocalCom=/dev/ttyUSB0\r\nZNum=2\r\nUserName=admin\r\n"
        "Password=\r\nUpgradeIP=10.77.0.7\r\nUpgradeMAC=025A43000001\r\nUpgradeFileName=/tmp/fw.bin\r\n");
    // Covers the same key in other sections, section names with spaces and other case, a hex
    // value, a line without '=', and no final newline.
    s.Write("ini_file", "by_hand",
            "; by hand\n[other]\nLanguage=0\n[ system ]\n  language = 0x1 \nCustom=0\nLangVisible=yes\n"
            "NoEquals\n[SYSTEM]\nZNum=3");
    QStringEncoder gbk("GBK");
    s.Write("ini_file", "gbk",
            QByteArray("[System]\r\nUpgradeFileName=") +
                gbk.encode(QString::fromUtf8("/home/用户/固件.bin")) + "\r\n\r\n[Next]\r\nA=1");
}

// Covers the colour spaces the decoder must handle (RGB, greyscale, CMYK) and an image encoded in
// many scans.
void JpegSeeds(Seeds& s) {
    s.Write("about_jpeg", "rgb", testjpeg::SolidJpeg(16, 8, 200, 30, 60));
    s.Write("about_jpeg", "grey", testjpeg::EncodeJpeg(9, 7, 1, JCS_GRAYSCALE, [](int x, int y) {
                return std::vector<int>{(x * 29 + y * 13) % 256};
            }));
    s.Write("about_jpeg", "cmyk", testjpeg::EncodeJpeg(8, 8, 4, JCS_CMYK, [](int x, int) {
                return std::vector<int>{x < 4 ? 255 : 0, 0, 0, 255};
            }));
    s.Write("about_jpeg", "progressive", testjpeg::ManyScanJpeg(16, 16, 12));
}

// Profiles as read --json and the window's export write them, one per model, and a hand-written one.
void ProfileSeeds(Seeds& s) {
    const TExtBlocksRead all{true, true, true};
    // Both models use macLast 4, and all three extended blocks count as read, so each profile
    // holds every setting.
    for (const auto& [model, version, name] :
         {std::tuple{ModelZ2, int(ExtendedBlocksVersion), "z2"}, std::tuple{ModelZ3, 3021, "z3"}}) {
        const SimModule m = Module(model, version, 4);
        const QJsonObject info{{"mac", m.Running.MacText()}, {"version", version}, {"model", model}};
        const TModuleSettings held = ModuleSettingsOf(model, version, m.Stored, all);
        s.Write("profile", name, QJsonDocument(ProfileDocument(held, info)).toJson());
    }
    s.Write("profile", "by_hand",
            R"({"format": "zconfig-profile", "formatVersion": 1, "model": 2,)"
            R"( "settings": {"BaudRate": 9600, "WorkMode": 1, "RemoteIP": "10.0.0.5", "ModName": "Press-4"}})");
}

// Plans as spreadsheets save them: commas in UTF-8 with quotes, semicolons in GBK; an upgrade list.
void CsvSeeds(Seeds& s) {
    // Covers a quoted field containing a comma, a MAC written with colons and with spaces, and an
    // empty trailing field.
    s.Write("csv_plan", "comma",
            "MAC,StaticIP,ModName,BaudRate\r\n"
            "02:5A:43:00:00:01,10.77.0.11,\"Hall, 1\",9600\r\n"
            "02 5A 43 00 00 02,10.77.0.12,Hall-2,\r\n");
    QStringEncoder gbk("GBK");
    s.Write("csv_plan", "semicolon_gbk",
            gbk.encode(QString::fromUtf8("MAC;ModName;RemotePort;profile\n025A43000003;车间三;8234;\n")));
    s.Write("csv_plan", "upgrade_list", "MAC,IP\n025A43000001,10.77.0.11\n025A43000002,10.77.0.12\n");
}

void UpgradeSeeds(Seeds& s) {
    // Two bytes of image length, then tag 0 boot request, 1 read request, 2 acknowledgement
    // (first byte: offset from the block outstanding), 3 timer expiry, 4 a raw datagram
    // (first byte: binding), 5 the file cut (first byte: sixteenths), 6 the file removed,
    // 7 Program again (Stop when empty); bit 7 of the tag: from another address.
    const QByteArray len2000("\x07\xD0", 2);
    // A boot request, a read request, and four acknowledgements, each with offset 0 from the
    // outstanding block.
    QByteArray ok = len2000 + FuzzRecord(0, {}) + FuzzRecord(1, {});
    for (int i = 0; i < 4; ++i)
        ok += FuzzRecord(2, QByteArray(1, 0));
    s.Write("upgrade_engine", "success", ok);
    // Timer expiries fall between acknowledgements, and one acknowledgement has offset 0xFF, which
    // is -1 as a signed byte.
    s.Write("upgrade_engine", "retries",
            len2000 + FuzzRecord(0, {}) + FuzzRecord(1, {}) + FuzzRecord(3, {}) +
                FuzzRecord(2, QByteArray(1, 0)) + FuzzRecord(3, {}) + FuzzRecord(3, {}) +
                FuzzRecord(2, QByteArray(1, char(-1))) + FuzzRecord(2, QByteArray(1, 0)));
    // Tag 0x81 has bit 7 set, so it is a read request from another address.
    s.Write("upgrade_engine", "mismatch",
            len2000 + FuzzRecord(0, QByteArray("\x2C\x00\x1A\x01", 4)) + FuzzRecord(3, {}) +
                FuzzRecord(0x81, {}));
    // A 1024-byte image (0x0400) is cut to 3/16 mid-transfer, then removed, then Program is tried
    // again.
    s.Write("upgrade_engine", "file_changed",
            QByteArray("\x04\x00", 2) + FuzzRecord(0, {}) + FuzzRecord(1, {}) +
                FuzzRecord(5, QByteArray(1, 3)) + FuzzRecord(2, QByteArray(1, 0)) + FuzzRecord(6, {}) +
                FuzzRecord(7, "x"));
    // A zero-length image, a raw datagram, then an acknowledgement with no offset byte, and Stop
    // (tag 7 with an empty body).
    s.Write("upgrade_engine", "stray",
            QByteArray("\x00\x00", 2) + FuzzRecord(4, QByteArray("\x03\x00\x04\x00\x01", 5)) +
                FuzzRecord(1, {}) + FuzzRecord(2, {}) + FuzzRecord(7, {}));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds DIR\n");
        return 2;
    }
    Seeds s{QDir(QString::fromLocal8Bit(argv[1]))};
    LanSeeds(s);
    SerialSeeds(s);
    LangSeeds(s);
    IniSeeds(s);
    JpegSeeds(s);
    UpgradeSeeds(s);
    ProfileSeeds(s);
    CsvSeeds(s);
    if (!s.ok)
        std::fprintf(stderr, "fuzz-seeds: a seed could not be written\n");
    // The exit code is 1 if any seed failed, 2 for wrong usage, and 0 otherwise.
    return s.ok ? 0 : 1;
}
