// The serial operations against the in-process module simulator on a real
// pseudo-terminal: the frames on the line byte for byte, what the pages are
// handed, and the lines both logs receive, in order.
#include "SerialSession.h"
#include "AppLang.h"
#include "Convert.h"
#include "Delay.h"
#include "ExtBlocks.h"
#include "HexLog.h"
#include "LineState.h"
#include "NetnsLab.h"
#include "SerialFrames.h"
#include "SerialModuleSimulator.h"
#include "WriteFlows.h"

#include <QColor>
#include <QFile>
#include <QThread>

#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int WaitMs = 3000;

// The log texts below are compared exactly, spaces and punctuation included; the send-failure text
// holds a full-width comma and the send text ends in a space.
const QString SerialOpen = QStringLiteral("Serial is Open");
const QString SerialOccupied = QStringLiteral("Serial is Occupied");
const QString SerialClose = QStringLiteral("Serial is Close");
const QString SendFailure = QStringLiteral("Serial Send Failure\uFF0Cplease try again");
const QString SendOk = QStringLiteral("send OK ");
const QString SetupSuccess = QStringLiteral("setup success");
const QString HeadOrChecksum = QStringLiteral("Packet Header error or check sum is not correct");
// Expected between the two sends when the first request brought no reply of an accepted length.
const QString AskAsZ1 = QStringLiteral("No answer; reading again with the Z1/Z3 request 55 BC.");
const QString PortLost =
    QStringLiteral(" The serial port went away (cable or USB adapter unplugged?); it has been released.");
// A reply window shorter than the real one; the simulator answers at once.
constexpr int ShortWindowMs = 400;

// One log line as a slot received it; color stays empty when the slot without a colour was called,
// so a dump line differs from a line logged in an explicit colour.
struct Line {
    QString text;
    std::optional<QColor> color;
    bool operator==(const Line& o) const { return text == o.text && color == o.color; }
};

// Lets gtest print Line values in failure messages, writing "default" for a line without a colour.
std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << '"' << l.text.toStdString() << '"'
              << (l.color ? " " + l.color->name().toStdString() : std::string(" default"));
}

// CPU time this process used so far, in clock ticks (user and system, all threads).
long CpuTicks() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // After the ')' and the space that follows it, index 0 is the state (field 3 of the file), so
    // indexes 11 and 12 are fields 14 and 15, user and system time; with fewer than 13 fields the
    // result is -1.
    return f.size() > 12 ? f[11].toLong() + f[12].toLong() : -1;
}

// Copies n raw bytes into a QByteArray so the simulator's byte arrays compare with received
// frames.
QByteArray Bytes(const uint8_t* b, int n) {
    return QByteArray(reinterpret_cast<const char*>(b), n);
}

// A session with every slot recording what it was handed.
class SessionTest : public ::testing::Test {
protected:
    // The language table is process-wide and built once for the suite; English is forced so the
    // expected log texts match.
    static void SetUpTestSuite() {
        if (!LangList) {
            LangList = std::make_unique<TLangList>();
            FillBuiltInTable(*LangList);
        }
        LangList->IsChinese = false;
    }

    void SetUp() override {
        // Lines from LogOp are recorded as LogGreen, so expectations compare them alike with lines
        // logged explicitly in green.
        s.Log.LogOp = [this](const QString& t) { op.push_back({t, LogGreen}); };
        s.Log.LogOpColor = [this](const QString& t, const QColor& c) { op.push_back({t, c}); };
        // Hex lines without a colour keep an empty colour, which is how the dumps are told apart
        // from the coloured headers.
        s.Log.LogHex = [this](const QString& t) { hex.push_back({t, std::nullopt}); };
        s.Log.LogHexColor = [this](const QString& t, const QColor& c) { hex.push_back({t, c}); };
        s.Pages.ShowPanel = [this](int state) { panels.push_back(state); };
        // base becoming set is the sign that the Z2 pages were filled; tests check that it stays
        // empty whenever a reply is refused.
        s.Pages.FillZ2Pages = [this](const TBaseParam& b, const TarrComParam& p, bool skip, int model) {
            base = b;
            ports = p;
            skipMac = skip;
            fillModel = model;
        };
        s.Pages.FillCloud = [this](const TarrCloudParam& c, bool, int) { cloud = c; };
        // Only HeartRegBlockLen bytes are copied from the pointer the slot is handed.
        s.Pages.FillHeartReg = [this](const uint8_t* b, bool, int) { heartReg = Bytes(b, HeartRegBlockLen); };
        s.Pages.FillZ1 = [this](const QByteArray& block) { z1 = block; };
        s.Pages.SaveLastFlags = [this](uint8_t b, uint8_t p) { flags = {b, p}; };
        // Labels are "model/field", so model 2 and StaticIP give "2/StaticIP", letting a test
        // rebuild the label that a conversion error names.
        s.Pages.FieldLabel = [](int model, const QString& field) {
            return QStringLiteral("%1/%2").arg(model).arg(field);
        };
    }

    // Every test port is the simulator's pseudo-terminal with the speed text "9600".
    TSerialPortChoice Port(const SerialModuleSimulator& sim) const { return {sim.DevicePath(), "9600"}; }

    // Frames the simulator recognised, without their times.
    static std::vector<QByteArray> FrameBytes(const SerialModuleSimulator& sim) {
        // Drops the arrival times so frame sequences compare as plain byte arrays.
        std::vector<QByteArray> out;
        for (const SerialSimFrame& f : sim.Frames())
            out.push_back(f.Bytes);
        return out;
    }

    std::vector<QString> OpTexts() const {
        std::vector<QString> t;
        for (const Line& l : op)
            t.push_back(l.text);
        return t;
    }

    TSerialSession s;
    std::vector<Line> op;
    std::vector<Line> hex;
    std::vector<int> panels;
    std::optional<TBaseParam> base;
    TarrComParam ports;
    bool skipMac = false;
    int fillModel = 0;
    TarrCloudParam cloud;
    QByteArray heartReg;
    std::optional<QByteArray> z1;
    std::optional<std::pair<uint8_t, uint8_t>> flags;
};

TEST_F(SessionTest, ReadConfigZ2FillsThePagesAsksForTheExtendedBlockAndClosesAfterItsWindow) {
    SerialModuleSimulator sim(ModelZ2);
    ASSERT_TRUE(sim.Start());
    // SerialReadCode(false, true, false) picks the Z2 request: the session sends 55 BD, and after
    // the Z2 reply the extended-block request 55 C1.
    s.ReadConfig(Port(sim), SerialReadCode(false, true, false));

    EXPECT_EQ(FrameBytes(sim), (std::vector<QByteArray>{QByteArray("\x55\xBD"), QByteArray("\x55\xC1")}));
    const std::array<uint8_t, ReadImageLen> image = sim.Z2Image();
    ASSERT_TRUE(base);
    EXPECT_TRUE(skipMac);
    EXPECT_EQ(fillModel, ModelZ2);
    EXPECT_EQ(base->ModName, QStringLiteral("modsim-serial"));
    EXPECT_EQ(base->StaticIP, QStringLiteral("192.168.0.7"));
    EXPECT_EQ(base->UserMAC, QStringLiteral("02 5A 43 53 00 01"));
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].BaudRate, 115200);
    EXPECT_EQ(ports[0].LocalPort, 8234);
    ASSERT_EQ(cloud.size(), 1u);
    EXPECT_EQ(cloud[0].DeviceId, QStringLiteral("025A43530001"));
    EXPECT_EQ(cloud[0].CommCode, QStringLiteral("12345678"));
    EXPECT_EQ(heartReg, Bytes(sim.HeartReg().data(), HeartRegBlockLen));
    ASSERT_TRUE(flags);
    // The saved flags are the flag bytes at their offsets in the base block and in the port block
    // that follows it.
    EXPECT_EQ(flags->first, image[BaseFlagsOff]);
    EXPECT_EQ(flags->second, image[BaseBlockLen + PortFlagsOff]);
    EXPECT_TRUE(s.HasSerialImage());
    EXPECT_EQ(s.SerialImage(), image);
    // The port is closed again once the read's window has ended.
    EXPECT_FALSE(s.ComOpened());

    EXPECT_EQ(op,
              (std::vector<Line>{
                  {SerialOpen, LogGreen}, {SendOk, LogGreen}, {SendOk, LogGreen}, {SerialClose, LogGreen}}));
    // Sent 55 BD, received 137 bytes, sent 55 C1, received 115 bytes: three lines each.
    ASSERT_EQ(hex.size(), 12u);
    // Each exchange logs three lines, a direction header, a length header, then the dump, so
    // hex[6..8] is the 55 C1 send and hex[9..11] its 115-byte reply.
    EXPECT_EQ(hex[0], (Line{QStringLiteral("[ PC ] \u2192 [ Device ]"), LogBlue}));
    EXPECT_EQ(hex[1], (Line{QStringLiteral("[ Length : 2 ]"), LogBlue}));
    // The dump of 55 BD ends in a space and is logged without a colour.
    EXPECT_EQ(hex[2], (Line{QStringLiteral("55 BD "), std::nullopt}));
    EXPECT_EQ(hex[3], (Line{QStringLiteral("[ PC ] \u2190 [ Device ]"), LogGreen}));
    EXPECT_EQ(hex[4], (Line{QStringLiteral("[ Length : 137 ]"), LogGreen}));
    EXPECT_EQ(hex[5], (Line{BytesToHexDump(sim.Z2ReadReply()), std::nullopt}));
    EXPECT_EQ(hex[8], (Line{QStringLiteral("55 C1 "), std::nullopt}));
    EXPECT_EQ(hex[10], (Line{QStringLiteral("[ Length : 115 ]"), LogGreen}));
}

TEST_F(SessionTest, ReadConfigZ1AndZ3ChecksTheReplyBeforeTheZ1PageSeesIt) {
    struct Row {
        const char* name;
        int model;
        bool badChecksum;
    };
    const Row rows[] = {
        {"Z1", ModelZ1, false}, {"Z3", ModelZ3, false}, {"Z1, wrong checksum", ModelZ1, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        op.clear();
        panels.clear();
        z1.reset();
        SerialModuleSimulator sim(row.model);
        // The second fault member spoils the reply's checksum; the first is left off.
        sim.SetFaults({false, row.badChecksum});
        ASSERT_TRUE(sim.Start());
        // Z1 and Z3 reads use the 55 BC request; the Z2 choice is off here.
        s.ReadConfig(Port(sim), SerialReadCode(row.model == ModelZ1, false, row.model == ModelZ3));

        EXPECT_EQ(FrameBytes(sim), std::vector<QByteArray>{QByteArray("\x55\xBC")});
        if (row.badChecksum) {
            // A refused reply shows no panel and never reaches the Z1 page; its red line sits
            // between the send and the close.
            EXPECT_TRUE(panels.empty());
            EXPECT_FALSE(z1);
            EXPECT_EQ(op, (std::vector<Line>{{SerialOpen, LogGreen},
                                             {SendOk, LogGreen},
                                             {HeadOrChecksum, LogRed},
                                             {SerialClose, LogGreen}}));
        } else {
            // A good reply switches the panel once, with state 1, and hands the page exactly the
            // simulator's Z1 block.
            EXPECT_EQ(panels, std::vector<int>{1});
            ASSERT_TRUE(z1);
            EXPECT_EQ(*z1, Bytes(sim.Z1Block().data(), Z1BlockLen));
            EXPECT_EQ(OpTexts(), (std::vector<QString>{SerialOpen, SendOk, SerialClose}));
        }
    }
}

TEST_F(SessionTest, TheDispatcherActsOnExactLengthsOnlyAndLogsEveryChunk) {
    SerialModuleSimulator z1sim(ModelZ1);
    // This simulator is never started; it only builds a correct Z1 reply.
    const QByteArray goodZ1 = z1sim.Z1ReadReply();
    QByteArray changedByte = goodZ1;
    // Flipping one bit of byte 17 keeps the length right but makes the checksum wrong.
    changedByte[17] = char(changedByte[17] ^ 0x01);
    QByteArray z2Code = goodZ1;
    // Byte 1 carries the reply's code; with the Z2 read code there the reply must be refused even
    // though its length still fits.
    z2Code[1] = char(SerialReadZ2);
    QByteArray coveredSpare = goodZ1;
    // Byte 30 is covered by the checksum though no field is decoded from it; changing it must
    // still be refused.
    coveredSpare[30] = char(coveredSpare[30] + 1);

    struct Row {
        const char* name;
        QByteArray chunk;
        std::vector<Line> opLines;
        bool z1Filled;
    };
    // Lengths one either side of the accepted 32, 115 and 137 bytes are logged but acted on by
    // nothing.
    const std::vector<Row> rows = {
        {"acknowledgement", QByteArray(1, char(SerialAck)), {{SetupSuccess, LogGreen}}, false},
        {"another single byte", QByteArray(1, 0x4A), {}, false},
        {"a good Z1 reply", goodZ1, {}, true},
        {"a Z1 reply with a changed byte", changedByte, {{HeadOrChecksum, LogRed}}, false},
        {"a Z1 reply with the byte the checksum covers but nobody decodes",
         coveredSpare,
         {{HeadOrChecksum, LogRed}},
         false},
        {"a Z1 reply headed 55 BD", z2Code, {{HeadOrChecksum, LogRed}}, false},
        {"31 bytes", QByteArray(31, 0x55), {}, false},
        {"33 bytes", QByteArray(33, 0x55), {}, false},
        {"114 bytes", QByteArray(114, 0x55), {}, false},
        {"116 bytes", QByteArray(116, 0x55), {}, false},
        {"136 bytes", QByteArray(136, 0x55), {}, false},
        {"138 bytes", QByteArray(138, 0x55), {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        op.clear();
        hex.clear();
        z1.reset();
        s.DispatchSerialReply(row.chunk);
        EXPECT_EQ(op, row.opLines);
        EXPECT_EQ(z1.has_value(), row.z1Filled);
        EXPECT_FALSE(base);
        // Every chunk, acted on or not, gets its three hex lines, with its own length in the
        // second.
        ASSERT_EQ(hex.size(), 3u);
        EXPECT_EQ(hex[1].text, QStringLiteral("[ Length : %1 ]").arg(row.chunk.size()));
    }
    // Only the single-byte acknowledgement counts as a setup success; the 0x4A byte and all other
    // rows do not.
    EXPECT_EQ(s.SetupSuccessCount(), 1);
}

TEST_F(SessionTest, AZ2ReplyHandledAfterTheCloseFillsThePagesButCannotSend) {
    SerialModuleSimulator sim(ModelZ2);
    // No port was opened: the Z2 reply still fills the pages, but the request that follows a Z2
    // reply cannot go out and is logged as a red send failure.
    s.DispatchSerialReply(sim.Z2ReadReply());
    EXPECT_TRUE(base);
    EXPECT_EQ(op, (std::vector<Line>{{SendFailure, LogRed}}));
    EXPECT_EQ(hex.size(), 3u) << "a frame that was not sent leaves no hex lines";
}

TEST_F(SessionTest, TheZ1SetFrameCarriesThePanelByteForByte) {
    SerialModuleSimulator sim(ModelZ1);
    ASSERT_TRUE(sim.Start());
    TZ1Fields f;
    f.DeIP = "192.168.0.201";
    f.DePort = "8234";
    f.ModuleIP = "192.168.0.7";
    f.ModulePort = "502";
    f.Gateway = "192.168.0.1";
    f.WorkModeIndex = 1;
    f.BaudRate = "115200";
    f.ParityIndex = 2;
    f.DataBitsIndex = 3;
    f.StopBitsIndex = 0;
    f.ID = "258";
    f.Flags = 0x91;
    f.Mask = "255.255.255.0";
    int zeroed = 0;
    s.Pages.GatherZ1 = [&] { return f; };
    s.Pages.ZeroEmptyZ1Id = [&] { ++zeroed; };
    s.SetConfig(Port(sim), ModelZ1);

    ASSERT_EQ(sim.FrameCount(), 1);
    const QByteArray frame = sim.Frames()[0].Bytes;
    // 55 BA, a block at bytes 2 to 29, and a checksum byte: 31 bytes in all.
    ASSERT_EQ(frame.size(), 31);
    const auto* b = reinterpret_cast<const uint8_t*>(frame.constData());
    EXPECT_EQ(Bytes(b, 2), QByteArray("\x55\xBA"));
    EXPECT_EQ(Bytes(b + 2, 6), QByteArray("\xC9\x00\xA8\xC0\x2A\x20", 6)); // destination, port 8234
    EXPECT_EQ(Bytes(b + 8, 4), QByteArray("\x07\x00\xA8\xC0", 4));
    EXPECT_EQ(Bytes(b + 12, 2), QByteArray("\xF6\x01", 2)); // module port 502, low byte first
    EXPECT_EQ(b[18], 1);                                    // TCP client
    // The baud rate 115200 is 0x01C200, sent low byte first as 00 C2 01.
    EXPECT_EQ(Bytes(b + 19, 3), QByteArray("\x00\xC2\x01", 3));
    EXPECT_EQ(b[22], 0x1B);                                 // 8 data bits, even parity, 1 stop bit
    EXPECT_EQ(Bytes(b + 23, 2), QByteArray("\x01\x02", 2)); // device ID high byte first
    EXPECT_EQ(b[25], 0x91);
    EXPECT_EQ(Bytes(b + 26, 4), QByteArray("\x00\xFF\xFF\xFF", 4));
    // The checksum is the low byte of the sum of bytes 2 to 29; the two header bytes are left out.
    int sum = 0;
    for (int i = 2; i <= 29; ++i)
        sum += b[i];
    EXPECT_EQ(b[30], sum & 0xFF);
    // The simulator stores exactly the block between the header and the checksum.
    EXPECT_EQ(Bytes(sim.Z1Block().data(), Z1BlockLen), frame.mid(2, Z1BlockLen));
    // ZeroEmptyZ1Id is called once per set, here even though the ID was filled in.
    EXPECT_EQ(zeroed, 1);
    EXPECT_EQ(OpTexts(), (std::vector<QString>{SerialOpen, SendOk, SetupSuccess, SerialClose}));
}

TEST_F(SessionTest, AnEmptyDeviceIdIsSentAsZero) {
    SerialModuleSimulator sim(ModelZ3);
    ASSERT_TRUE(sim.Start());
    // Starting from the simulator's own block means only the cleared ID differs.
    TZ1Fields f = DecodeZ1Block(sim.Z1Block().data());
    f.ID.clear();
    s.Pages.GatherZ1 = [&] { return f; };
    s.SetConfig(Port(sim), ModelZ3);
    ASSERT_EQ(sim.FrameCount(), 1);
    // An empty ID goes out as two zero bytes at offsets 23 and 24, and the module still accepts
    // the set.
    EXPECT_EQ(sim.Frames()[0].Bytes.mid(23, 2), QByteArray(2, '\0'));
    EXPECT_EQ(sim.SetCount(), 1);
}

TEST_F(SessionTest, TheZ2SetStartsFromTheLastReadReplyAndSendsThreeFramesHalfASecondApart) {
    SerialModuleSimulator sim(ModelZ2);
    ASSERT_TRUE(sim.Start());
    // The read comes first because the Z2 set builds its frames on the image the last read reply
    // carried.
    s.ReadConfig(Port(sim), SerialReadZ2);
    ASSERT_TRUE(base);
    const std::array<uint8_t, ReadImageLen> before = sim.Z2Image();

    TBaseZ2Fields baseFields = BaseZ2FieldsOf(*base);
    baseFields.ModName = "lab-7";
    TPortZ2Fields portFields = PortZ2FieldsOf(ports.front());
    portFields.LocalPort = "4001";
    s.Pages.GatherBaseZ2 = [&] { return baseFields; };
    s.Pages.GatherPortZ2 = [&] { return portFields; };
    // The read's frames stay in the simulator's record; the set's three frames are counted from
    // this point.
    const int framesBefore = sim.FrameCount();
    op.clear();
    s.SetConfig(Port(sim), ModelZ2);

    const std::vector<SerialSimFrame> frames = sim.Frames();
    ASSERT_EQ(frames.size(), size_t(framesBefore + 3));
    const SerialSimFrame& baseFrame = frames[size_t(framesBefore)];
    const SerialSimFrame& portFrame = frames[size_t(framesBefore + 1)];
    const SerialSimFrame& endFrame = frames[size_t(framesBefore + 2)];
    // The base frame is 70 bytes, the port frame 66, and the closing frame is 55 B1 5A.
    EXPECT_EQ(baseFrame.Bytes.size(), 70);
    EXPECT_EQ(portFrame.Bytes.size(), 66);
    EXPECT_EQ(endFrame.Bytes, QByteArray("\x55\xB1\x5A"));
    // The gaps come from the frames' arrival times at the simulator, so each pause must have
    // passed before the next frame left.
    EXPECT_GE(portFrame.AtMs - baseFrame.AtMs, 400);
    EXPECT_GE(endFrame.AtMs - portFrame.AtMs, 400);

    // Only the two fields changed; every other byte, the module's own among
    // them, went back as the read reply carried it.
    std::array<uint8_t, ReadImageLen> expected = before;
    ASSERT_TRUE(PutText("lab-7", BaseModNameLen, expected.data() + BaseModNameOff));
    // LocalPort 4001 is 0x0FA1, stored low byte first: A1, then 0F.
    expected[BaseBlockLen + PortLocalPortOff] = 4001 & 0xFF;
    expected[BaseBlockLen + PortLocalPortOff + 1] = 4001 >> 8;
    EXPECT_EQ(sim.Z2Image(), expected);
    EXPECT_EQ(baseFrame.Bytes.mid(2, BaseBlockLen), Bytes(expected.data(), BaseBlockLen));
    EXPECT_EQ(portFrame.Bytes.mid(2, PortBlockLen), Bytes(expected.data() + BaseBlockLen, PortBlockLen));
    // One send line per frame, then the acknowledgement's setup success, then the close.
    EXPECT_EQ(OpTexts(),
              (std::vector<QString>{SerialOpen, SendOk, SendOk, SendOk, SetupSuccess, SerialClose}));
}

// The pauses between the Z2 set's frames go through the session's Pause, so a
// caller (a test, the fuzz target) can take them away; the frames stay whole.
TEST_F(SessionTest, TheZ2SetPausesThroughItsPauseSlot) {
    SerialModuleSimulator sim(ModelZ2);
    ASSERT_TRUE(sim.Start());
    // The read still needs a reply window, shortened here; the set's pauses are recorded instead
    // of taken.
    s.Wait = [](int) { DelayWithMessages(ShortWindowMs); };
    s.ReadConfig(Port(sim), SerialReadZ2);
    ASSERT_TRUE(base);
    s.Pages.GatherBaseZ2 = [&] { return BaseZ2FieldsOf(*base); };
    s.Pages.GatherPortZ2 = [&] { return PortZ2FieldsOf(ports.front()); };
    std::vector<int> pauses;
    s.Pause = [&](int ms) { pauses.push_back(ms); };
    const int setsBefore = sim.SetCount();
    s.SetConfig(Port(sim), ModelZ2);
    // Three frames leave two pauses of SerialSetPauseMs each, and the set still reaches the module
    // once.
    EXPECT_EQ(pauses, (std::vector<int>{SerialSetPauseMs, SerialSetPauseMs}));
    EXPECT_EQ(sim.SetCount(), setsBefore + 1);
}

TEST_F(SessionTest, AFieldThatDoesNotConvertSendsNothingAndIsNamedInRed) {
    struct Row {
        const char* name;
        int model;
        QString field;
    };
    const Row rows[] = {
        {"Z1 module address", ModelZ1, "ModuleIP"},
        {"Z1 baud rate", ModelZ1, "BaudRate"},
        {"Z2 static address", ModelZ2, "StaticIP"},
        {"Z2 local port, after a good base block", ModelZ2, "LocalPort"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        op.clear();
        SerialModuleSimulator sim(row.model);
        ASSERT_TRUE(sim.Start());
        TZ1Fields z1Fields = DecodeZ1Block(sim.Z1Block().data());
        TBaseZ2Fields baseFields = BaseZ2FieldsOf(DecodeBaseParam(sim.Z2Image().data(), ModelZ2));
        TPortZ2Fields portFields =
            PortZ2FieldsOf(DecodePortParam(sim.Z2Image().data() + BaseBlockLen, ModelZ2));
        if (row.field == "ModuleIP")
            z1Fields.ModuleIP = "192.168.x.7";
        if (row.field == "BaudRate")
            z1Fields.BaudRate = "fast";
        if (row.field == "StaticIP")
            baseFields.StaticIP = "10.0.0.x";
        if (row.field == "LocalPort")
            portFields.LocalPort = "80a";
        s.Pages.GatherZ1 = [&] { return z1Fields; };
        s.Pages.GatherBaseZ2 = [&] { return baseFields; };
        s.Pages.GatherPortZ2 = [&] { return portFields; };
        // Wait does nothing, so no reply window is waited out.
        s.Wait = [](int) {};
        s.SetConfig(Port(sim), row.model);

        // Rebuilds the label FieldLabel makes for the row's model and field.
        const QString label =
            QStringLiteral("%1/%2").arg(row.model == ModelZ2 ? ModelZ2 : ModelZ1).arg(row.field);
        EXPECT_EQ(op, (std::vector<Line>{{SerialOpen, LogGreen},
                                         {FieldNotConvertedText(label), LogRed},
                                         {SerialClose, LogGreen}}));
        // Even the LocalPort row, whose base block converts, sends no frame, so the base frame is
        // not sent ahead of a port field that fails.
        EXPECT_EQ(sim.FrameCount(), 0);
    }
}

TEST_F(SessionTest, AnOccupiedPortReportsItselfOneFailurePerFrameAndTheClose) {
    SerialModuleSimulator sim(ModelZ2);
    ASSERT_TRUE(sim.Start());
    TComm holder;
    holder.CommName = sim.DevicePath();
    // A second TComm keeps the device open for the whole test, and every open by the session is
    // expected to fail.
    ASSERT_TRUE(holder.OpenPort().ok());

    const TZ1Fields z1Fields = DecodeZ1Block(sim.Z1Block().data());
    s.Pages.GatherZ1 = [&] { return z1Fields; };
    s.Pages.GatherBaseZ2 = [&] { return BaseZ2FieldsOf(DecodeBaseParam(sim.Z2Image().data(), ModelZ2)); };
    s.Pages.GatherPortZ2 = [&] {
        return PortZ2FieldsOf(DecodePortParam(sim.Z2Image().data() + BaseBlockLen, ModelZ2));
    };
    std::vector<int> waits;
    s.Wait = [&](int ms) { waits.push_back(ms); };

    struct Row {
        const char* name;
        std::function<void()> run;
        int frames;
    };
    const Row rows[] = {
        {"Read Config", [&] { s.ReadConfig(Port(sim), SerialReadZ2); }, 1},
        {"Z1/Z3 set", [&] { s.SetConfig(Port(sim), ModelZ1); }, 1},
        {"Z2 set", [&] { s.SetConfig(Port(sim), ModelZ2); }, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        op.clear();
        hex.clear();
        waits.clear();
        row.run();
        // Each frame the operation would have sent is logged as a send failure; the Z2 set has
        // three.
        std::vector<Line> expected{{SerialOccupied, LogRed}};
        for (int i = 0; i < row.frames; ++i)
            expected.push_back({SendFailure, LogRed});
        expected.push_back({SerialClose, LogGreen});
        EXPECT_EQ(op, expected);
        // Nothing goes out, so no hex lines appear.
        EXPECT_TRUE(hex.empty());
        // Even with the port refused, the operation waits out its window once.
        EXPECT_EQ(waits, std::vector<int>{SerialWindowMs});
        // LastOpenError keeps the failed open's message.
        EXPECT_EQ(s.LastOpenError()->Message, CommErrOpen);
    }
    // Checked after all rows: the module saw no frame at all.
    EXPECT_EQ(sim.FrameCount(), 0);
}

TEST_F(SessionTest, TheConfigurationLineFollowsTheSpeedText) {
    SerialModuleSimulator sim;
    ASSERT_TRUE(sim.Start());
    struct Row {
        const char* text;
        uint32_t speed;
    };
    // Speed texts that are no positive number fall back to 9600; the others pass through, 256000
    // included.
    const Row rows[] = {{"19200", 19200}, {"256000", 256000}, {"Custom", 9600}, {"", 9600}, {"-5", 9600}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // The same session reopens the port for each row without an explicit close.
        ASSERT_TRUE(s.ConfigureAndOpenPort({sim.DevicePath(), row.text}));
        EXPECT_TRUE(s.ComOpened());
        // Read back from the kernel on the session's own descriptor, not from the settings the
        // session stored.
        const std::optional<TLineState> line = ReadLineState(s.Comm().ComHandle());
        ASSERT_TRUE(line);
        EXPECT_EQ(line->Speed, row.speed);
        EXPECT_EQ(line->DataBits, 8);
        EXPECT_FALSE(line->Parity);
        EXPECT_FALSE(line->TwoStopBits);
        EXPECT_FALSE(line->HardwareFlow);
        EXPECT_FALSE(line->XonXoffOut);
    }
    // No port chosen: the open fails and nothing stays open from before.
    EXPECT_FALSE(s.ConfigureAndOpenPort({QString(), "9600"}));
    EXPECT_FALSE(s.ComOpened());
    EXPECT_FALSE(s.Comm().IsOpen());
}

TEST_F(SessionTest, ARepliesSplitByTheModuleAreOnlyLoggedAndTheZ1RequestFollows) {
    SerialModuleSimulator sim(ModelZ2);
    // The first fault member makes the simulator send its reply in two pieces.
    sim.SetFaults({true, false});
    ASSERT_TRUE(sim.Start());
    s.ReadConfig(Port(sim), SerialReadZ2);

    // Neither half has an accepted length, so the pages stay untouched and the read goes on to the
    // Z1 request.
    EXPECT_FALSE(base);
    EXPECT_EQ(FrameBytes(sim), (std::vector<QByteArray>{QByteArray("\x55\xBD"), QByteArray("\x55\xBC")}));
    std::vector<QString> lengths;
    for (const Line& l : hex)
        if (l.text.startsWith("[ Length"))
            lengths.push_back(l.text);
    // The length lines: 55 BD sent, its 137-byte reply received as 68 and 69 bytes, then 55 BC
    // sent with no reply logged.
    EXPECT_EQ(lengths, (std::vector<QString>{"[ Length : 2 ]", "[ Length : 68 ]", "[ Length : 69 ]",
                                             "[ Length : 2 ]"}));
    EXPECT_EQ(OpTexts(), (std::vector<QString>{SerialOpen, SendOk, AskAsZ1, SendOk, SerialClose}));
}

// Z1 and Z3 modules differ in which read requests they answer; the window's
// Z2 request reaches them either way, and the 32-byte reply is taken by its
// length whichever request it answers.
TEST_F(SessionTest, TheZ2ReadReachesAZ1OrZ3WhicheverRequestItAnswers) {
    struct Row {
        const char* name;
        int model;
        bool answersZ2Request;
        std::vector<QByteArray> frames;
        std::vector<QString> lines;
    };
    const QByteArray bd("\x55\xBD"), bc("\x55\xBC");
    const Row rows[] = {
        {"Z1 answering only 55 BC",
         ModelZ1,
         false,
         {bd, bc},
         {SerialOpen, SendOk, AskAsZ1, SendOk, SerialClose}},
        {"Z1 answering 55 BD too", ModelZ1, true, {bd}, {SerialOpen, SendOk, SerialClose}},
        {"Z3 answering only 55 BC",
         ModelZ3,
         false,
         {bd, bc},
         {SerialOpen, SendOk, AskAsZ1, SendOk, SerialClose}},
    };
    std::vector<int> waits;
    // Each wait is recorded and then cut down to ShortWindowMs.
    s.Wait = [&](int ms) {
        waits.push_back(ms);
        DelayWithMessages(ShortWindowMs);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        op.clear();
        panels.clear();
        waits.clear();
        z1.reset();
        SerialModuleSimulator sim(row.model);
        sim.SetAnswersZ2Request(row.answersZ2Request);
        ASSERT_TRUE(sim.Start());
        s.ReadConfig(Port(sim), SerialReadCode(false, true, false));

        // A module answering 55 BD needs one request; one that ignores it gets 55 BC after the
        // first window.
        EXPECT_EQ(FrameBytes(sim), row.frames);
        EXPECT_EQ(panels, std::vector<int>{1});
        ASSERT_TRUE(z1);
        EXPECT_EQ(*z1, Bytes(sim.Z1Block().data(), Z1BlockLen));
        EXPECT_EQ(OpTexts(), row.lines);
        // One window per request sent.
        EXPECT_EQ(waits, std::vector<int>(row.frames.size(), SerialWindowMs));
        // Whichever request it answered, the 32-byte reply reaches the Z1 page and never the Z2
        // pages.
        EXPECT_FALSE(base);
    }
}

// A USB adapter pulled out in the middle of the read reply: the port is
// released at once with a red line, no Z1 request goes to a line that is gone,
// nothing keeps the processor busy, and the next read on another port works.
TEST_F(SessionTest, AnAdapterUnpluggedDuringReadConfigReleasesThePortAndTheNextReadWorks) {
    SerialModuleSimulator gone(ModelZ2);
    // The third fault member makes the line vanish halfway through the reply.
    gone.SetFaults({false, false, true});
    ASSERT_TRUE(gone.Start());
    // CpuTicks counts in these units, ticks per second as the system reports them.
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const long before = CpuTicks();
    s.ReadConfig(Port(gone), SerialReadZ2);
    const long during = CpuTicks() - before;

    EXPECT_FALSE(base);
    EXPECT_FALSE(s.ComOpened());
    EXPECT_FALSE(s.Comm().IsOpen());
    EXPECT_EQ(op,
              (std::vector<Line>{
                  {SerialOpen, LogGreen}, {SendOk, LogGreen}, {PortLost, LogRed}, {SerialClose, LogGreen}}));
    // Half the reply arrived before the line went: logged as a chunk, taken for nothing.
    EXPECT_EQ(FrameBytes(gone), std::vector<QByteArray>{QByteArray("\x55\xBD")});
    // The read's 2 s window, and 1.5 s after it: a thread left spinning would take one of them whole.
    EXPECT_LT(during, ticksPerSecond) << "CPU ticks during the read (under half its window)";
    const long idle = CpuTicks();
    QThread::msleep(1500);
    // This is 5 % of 1.5 s: at 100 ticks a second the bound is 100 * 75 / 1000 = 7 ticks, plus one
    // tick of slack.
    EXPECT_LE(CpuTicks() - idle, ticksPerSecond * 75 / 1000 + 1) << "CPU ticks in 1.5 s after it (5 %)";

    op.clear();
    // The same session reads from a second simulator, so nothing left over from the lost port may
    // block it.
    SerialModuleSimulator other(ModelZ2);
    ASSERT_TRUE(other.Start());
    s.ReadConfig(Port(other), SerialReadZ2);
    ASSERT_TRUE(base);
    EXPECT_EQ(base->ModName, QStringLiteral("modsim-serial"));
    EXPECT_EQ(OpTexts(), (std::vector<QString>{SerialOpen, SendOk, SendOk, SerialClose}));
}

} // namespace
