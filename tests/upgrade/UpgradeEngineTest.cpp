// The upgrade engine against a loader on real sockets: the loader simulator
// in this process on loopback, a hand-played loader for the datagrams a
// loader should not send, and simulator processes behind veth pairs where the
// broadcast and the interface matter. Waits are shortened.
#include "UpgradeEngine.h"
#include "AppLang.h"
#include "LoaderSimulator.h"
#include "NetnsLab.h"
#include "UpgradeTestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace upgradetest;

const QString LocalIP = QStringLiteral("127.0.0.1");
const QString TargetIP = QStringLiteral("127.0.0.2");
const QString IntruderIP = QStringLiteral("127.0.0.3");
// Waits a loaded machine does not run out by accident, for the cases without losses.
constexpr int CalmLoaderWaitMs = 2000;
constexpr int CalmBlockWaitMs = 1000;
// Short waits where a time-out or a retransmission is the point.
constexpr int ShortLoaderWaitMs = 400;
// 50 ms, so that the late-acknowledgement test's delay of 75 ms always outlasts the block wait.
constexpr int ShortBlockWaitMs = 50;
// Short, yet long enough that only the lost acknowledgements cause retransmissions.
constexpr int RetryBlockWaitMs = 100;
// The bound on a whole upgrade for RunToEnd; the hand-played tests also set both waits to it, so
// no wait runs out while the test sends by hand.
constexpr int EndWithinMs = 10000;
// Long enough for a datagram on loopback to arrive and be handled.
constexpr int SettleMs = 150;

// A plain socket holding a port, as another program would.
class PortHolder {
public:
    // Bound to port on every local address, the socket makes the engine's later bind of that port
    // fail; the port-in-use test expects that failure to read as EADDRINUSE.
    explicit PortHolder(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        // bound_ stays false if either the socket or the bind failed, so callers assert Bound()
        // before they rely on the port being taken.
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~PortHolder() {
        // Only a descriptor that socket() actually returned is closed.
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Copying is deleted: two copies would close the same descriptor twice.
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool Bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
};

// Waits for the next datagram on socket, keeping the event loop running.
std::optional<UdpArrival> NextOn(InterfaceUdpSocket& socket, int timeoutMs) {
    // Overwritten on each poll, got holds the datagram of the poll that ended the wait, or nothing
    // if timeoutMs ran out first.
    std::optional<UdpArrival> got;
    WaitUntil(
        [&] {
            got = socket.Receive();
            return got.has_value();
        },
        timeoutMs);
    return got;
}

class UpgradeEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Subclasses check IsSkipped() after calling this SetUp, so a skip here also stops their
        // own set-up.
        ZC_REQUIRE_PRIVATE_NETNS();
        ASSERT_TRUE(dir_.isValid());
        // The built-in English table (IsChinese false) is what makes the status texts compared
        // below read " Searching device..." and the like.
        LangList = std::make_unique<TLangList>();
        FillBuiltInTable(*LangList);
        LangList->IsChinese = false;
        // Calm waits by default; a test that needs a time-out or retransmissions sets its own
        // timings before Program.
        engine_.SetTimings(UpgradeTimings{CalmLoaderWaitMs, CalmBlockWaitMs});
        log_.Attach(engine_);
        firmware_ = dir_.filePath(QStringLiteral("fw.bin"));
    }
    void TearDown() override {
        // Both are stopped even after a failed assertion, so no socket, timer or simulator of one
        // test carries into the next.
        engine_.Stop();
        loader_.Stop();
        LangList.reset();
    }

    // The simulator answers as the MAC, IP and firmware identifier that Job() names, so with this
    // configuration an upgrade runs to success.
    static LoaderConfig Loader() {
        LoaderConfig cfg;
        cfg.Mac = LoaderMac;
        cfg.Ip = TargetIP;
        cfg.Id = LoaderId;
        return cfg;
    }
    UpgradeJob Job() const { return UpgradeJob{TargetIP, QLatin1String(LoaderMacText), LocalIP, firmware_}; }
    // False means the upgrade neither succeeded nor failed within EndWithinMs.
    bool RunToEnd() {
        return WaitUntil([this] { return log_.Settled(); }, EndWithinMs);
    }
    // Nothing of an ended upgrade is left open.
    void ExpectReleased() {
        // The checks hold after every end, success, failure or time-out: sockets unbound, timer
        // stopped, the firmware descriptor closed, and the progress bar set back to 0 as its last
        // value.
        EXPECT_FALSE(engine_.IsBound());
        EXPECT_FALSE(engine_.IsTimerActive());
        EXPECT_EQ(OpenDescriptorsOf(firmware_), 0);
        ASSERT_FALSE(log_.Progress.empty());
        EXPECT_EQ(log_.Progress.back(), 0);
    }

    QTemporaryDir dir_;
    UpgradeEngine engine_;
    StatusLog log_;
    LoaderSimulator loader_;
    QString firmware_;
};

TEST_F(UpgradeEngineTest, AFullTransferFromAReadOnlyFileArrivesByteForByte) {
    // 40 full blocks of 512 bytes and one of 123 bytes make the 41 blocks checked below.
    const QByteArray image = Image(40 * 512 + 123);
    ASSERT_TRUE(WriteFirmware(firmware_, image));
    // Read permission only: the engine has to read the file, never write it.
    ASSERT_TRUE(QFile::setPermissions(firmware_, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    ASSERT_TRUE(loader_.Start(Loader())) << loader_.ErrorText().toStdString();

    ASSERT_TRUE(engine_.Program(Job()));
    // Program keeps the firmware open from the start; the descriptor is closed by the end (checked
    // below).
    EXPECT_EQ(OpenDescriptorsOf(firmware_), 1);
    ASSERT_TRUE(RunToEnd());

    ASSERT_EQ(log_.Last(), UpgradeStage::Success);
    EXPECT_EQ(UpgradeStatusText(log_.Statuses.back()),
              QStringLiteral(" Upgrade successful.please restore factory default."));
    EXPECT_EQ(log_.Statuses.front().Stage, UpgradeStage::Searching);
    EXPECT_EQ(UpgradeStatusText(log_.Statuses.front()), QStringLiteral(" Searching device..."));
    EXPECT_TRUE(log_.Saw(UpgradeStage::Ready));
    EXPECT_EQ(loader_.Image(), image);
    // The simulator records the server address it was given in the boot reply, which must be the
    // job's local address.
    EXPECT_EQ(loader_.ServerAddress(), LocalIP);
    EXPECT_EQ(engine_.BlockTotal(), 41);
    EXPECT_EQ(engine_.BlocksSent(), 41);
    EXPECT_EQ(engine_.Retransmissions(), 0);
    EXPECT_EQ(OpenDescriptorsOf(firmware_), 0);
    EXPECT_FALSE(engine_.IsTimerActive());
    EXPECT_EQ(log_.Progress.back(), 0);
}

// The file may change between Program and the read request. Removed, it is
// still read through the descriptor Program opened, so the module gets the
// file that was checked; cut short, the upgrade fails naming it instead of
// sending part of another file. A path with non-ASCII characters works as any.
TEST_F(UpgradeEngineTest, AFirmwareFileRemovedOrCutAfterProgramAndOneOnANonAsciiPath) {
    struct Row {
        const char* name;
        QString path;
        std::function<bool(const QString&)> change;
        bool succeeds;
    };
    // A directory and a file name with CJK and accented characters; mkpath creates the directory
    // first.
    const QString nonAscii = dir_.filePath(QString::fromUtf8("固件 ü/Z2 版本 é.bin"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(nonAscii).path()));
    // Each row changes the file only after Program returned, so the engine must already hold the
    // file it checked. The rows share the fixture's engine and loader, hence the Clear at the top
    // and the Stop of both at the bottom of each pass.
    const Row rows[] = {
        {"removed", firmware_, [](const QString& p) { return QFile::remove(p); }, true},
        {"cut short", firmware_, [](const QString& p) { return QFile::resize(p, 1000); }, false},
        {"on a non-ASCII path", nonAscii, nullptr, true},
    };
    // Five blocks, the last of 100 bytes; the "cut short" row leaves 1000 bytes, fewer than
    // Program saw.
    const QByteArray image = Image(4 * 512 + 100);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log_.Clear();
        ASSERT_TRUE(WriteFirmware(row.path, image));
        ASSERT_TRUE(loader_.Start(Loader()));
        UpgradeJob job = Job();
        job.FileName = row.path;
        ASSERT_TRUE(engine_.Program(job));
        if (row.change) {
            ASSERT_TRUE(row.change(row.path));
        }
        ASSERT_TRUE(RunToEnd());
        if (row.succeeds) {
            EXPECT_EQ(log_.Last(), UpgradeStage::Success);
            EXPECT_EQ(loader_.Image(), image);
        } else {
            ASSERT_EQ(log_.Last(), UpgradeStage::Failed);
            EXPECT_EQ(log_.Statuses.back().Fault, UpgradeFault::File);
            // The detail names the path, so a user knows which file changed.
            EXPECT_EQ(log_.Statuses.back().Detail, LangText("lang_UpDetail_Changed").arg(row.path));
            ExpectReleased();
        }
        engine_.Stop();
        loader_.Stop();
    }
}

TEST_F(UpgradeEngineTest, AClientIPWrittenWithLeadingZerosIsRecognisedAsTheSenderOfTheLoader) {
    const QByteArray image = Image(3 * 512);
    ASSERT_TRUE(WriteFirmware(firmware_, image));
    ASSERT_TRUE(loader_.Start(Loader()));
    UpgradeJob job = Job();
    job.TargetIP = QStringLiteral("127.000.000.002");
    ASSERT_TRUE(engine_.Program(job));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(log_.Last(), UpgradeStage::Success);
    EXPECT_EQ(loader_.Image(), image);
}

TEST_F(UpgradeEngineTest, BlocksAndProgressAtTheBlockBoundaries) {
    struct Row {
        const char* name;
        int imageLen;
        std::vector<int> blockLengths;
        std::vector<int> percents;
    };
    // A transfer ends on a block shorter than 512 bytes, so an exact multiple needs a final empty
    // block (2048 gives 4 full and one of 0). In the rows the percentages go as block number over
    // the count of full blocks, rounded and held at 100: for 2000 bytes, 1 of 3 gives 33, 2 of 3
    // gives 67, 3 and 4 give 100; with no full block, 511 or 0 bytes, the one block shows 100.
    const Row rows[] = {
        {"4+2048: four full blocks and an empty one", 2048, {512, 512, 512, 512, 0}, {25, 50, 75, 100, 100}},
        {"4+2000: three full blocks and 464 bytes", 2000, {512, 512, 512, 464}, {33, 67, 100, 100}},
        {"4+511: one short block", 511, {511}, {100}},
        {"identifier only: one empty block", 0, {0}, {100}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log_.Clear();
        const QByteArray image = Image(row.imageLen);
        ASSERT_TRUE(WriteFirmware(firmware_, image));
        ASSERT_TRUE(loader_.Start(Loader()));
        ASSERT_TRUE(engine_.Program(Job()));
        ASSERT_TRUE(RunToEnd());

        EXPECT_EQ(log_.Last(), UpgradeStage::Success);
        EXPECT_EQ(loader_.BlockLengths(), row.blockLengths);
        EXPECT_EQ(log_.Percents(), row.percents);
        EXPECT_EQ(loader_.Image(), image);
        // The final block shows "100%"; success comes only with its acknowledgement.
        const UpgradeStatus& beforeLast = log_.Statuses[log_.Statuses.size() - 2];
        EXPECT_EQ(UpgradeStatusText(beforeLast), QStringLiteral(" Upgrade progress...100%"));
        // After success the current block is the last one sent, so it equals the block count.
        EXPECT_EQ(engine_.CurrentBlock(), int(row.blockLengths.size()));
        // The bar's last value is the reset to 0 at the end; the value before it is the 100 of the
        // final block.
        std::vector<int> bar = log_.Progress;
        EXPECT_EQ(bar.back(), 0);
        bar.pop_back();
        EXPECT_EQ(bar.back(), 100);
        engine_.Stop();
    }
}

TEST_F(UpgradeEngineTest, LostAcknowledgementsAreRecoveredWithinNineRetransmissionsOverTheWholeTransfer) {
    // Block wait of 100 ms: retransmissions come only from dropped acknowledgements, not from a
    // slow machine.
    engine_.SetTimings(UpgradeTimings{CalmLoaderWaitMs, RetryBlockWaitMs});
    // Blocks 1 to 3 are full, block 4 is the final one.
    const QByteArray image = Image(3 * 512 + 10);
    ASSERT_TRUE(WriteFirmware(firmware_, image));
    struct Row {
        const char* name;
        std::map<int, int> dropped;
        UpgradeStage end;
        int retransmissions;
    };
    // Each map entry is a block number and how many of its acknowledgements the simulator drops.
    // The rows show one budget of nine retransmissions for the whole transfer: 4 and 5 drops still
    // end in Success after 9, while 5 and 5 end in TimeOut at 9, as does a final block whose
    // acknowledgement never comes.
    const Row rows[] = {
        {"one lost", {{2, 1}}, UpgradeStage::Success, 1},
        {"the final block's lost", {{4, 1}}, UpgradeStage::Success, 1},
        {"two lost in different blocks", {{1, 1}, {3, 1}}, UpgradeStage::Success, 2},
        {"nine lost over two blocks", {{2, 4}, {3, 5}}, UpgradeStage::Success, 9},
        {"ten lost over two blocks", {{2, 5}, {3, 5}}, UpgradeStage::TimeOut, 9},
        {"the final block's never arrives", {{4, 100}}, UpgradeStage::TimeOut, 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log_.Clear();
        LoaderConfig cfg = Loader();
        cfg.DropAcks = row.dropped;
        ASSERT_TRUE(loader_.Start(cfg));
        ASSERT_TRUE(engine_.Program(Job()));
        ASSERT_TRUE(RunToEnd());

        EXPECT_EQ(log_.Last(), row.end);
        EXPECT_EQ(engine_.Retransmissions(), row.retransmissions);
        if (row.end == UpgradeStage::Success) {
            EXPECT_EQ(loader_.Image(), image);
            // Every retransmission that led to success reached the loader as a repeated copy of a
            // block.
            EXPECT_EQ(loader_.RepeatedBlocks(), row.retransmissions);
        } else {
            EXPECT_EQ(UpgradeStatusText(log_.Statuses.back()), QStringLiteral(" Upgrade time out!"));
            ExpectReleased();
        }
    }
}

TEST_F(UpgradeEngineTest, LateAcknowledgementsCostOneRetransmissionEachAndNeverADuplicateBlock) {
    const QByteArray image = Image(2 * 512 + 5);
    ASSERT_TRUE(WriteFirmware(firmware_, image));
    engine_.SetTimings(UpgradeTimings{CalmLoaderWaitMs, ShortBlockWaitMs});
    LoaderConfig cfg = Loader();
    // 50 * 3 / 2 = 75 ms, so each acknowledgement arrives after the 50 ms block wait has already
    // run out.
    cfg.AckDelayMs = ShortBlockWaitMs * 3 / 2;
    ASSERT_TRUE(loader_.Start(cfg));
    ASSERT_TRUE(engine_.Program(Job()));
    ASSERT_TRUE(RunToEnd());

    ASSERT_EQ(log_.Last(), UpgradeStage::Success);
    EXPECT_EQ(loader_.Image(), image);
    EXPECT_GE(engine_.Retransmissions(), 1);
    // The acknowledgement of a retransmitted copy comes after the next block went out;
    // taken for the next block's, it would send a block twice or end the transfer early.
    EXPECT_EQ(engine_.BlocksSent(), engine_.BlockTotal() + engine_.Retransmissions());
    EXPECT_EQ(loader_.RepeatedBlocks(), engine_.Retransmissions());
    // Let the last late acknowledgements arrive: the success stands.
    WaitUntil([] { return false; }, 2 * cfg.AckDelayMs);
    EXPECT_EQ(log_.Last(), UpgradeStage::Success);
}

TEST_F(UpgradeEngineTest, WithoutALoaderTheUpgradeTimesOutWhenTheFirstWaitRunsOut) {
    ASSERT_TRUE(WriteFirmware(firmware_, Image(5000)));
    engine_.SetTimings(UpgradeTimings{ShortLoaderWaitMs, ShortBlockWaitMs});
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(engine_.Program(Job()));
    // While it waits for the loader, the engine holds its sockets and runs the timer.
    EXPECT_TRUE(engine_.IsBound());
    EXPECT_TRUE(engine_.IsTimerActive());
    ASSERT_TRUE(RunToEnd());

    // At least 90% of the 400 ms wait, 360 ms, leaves room for timer rounding.
    EXPECT_GE(clock.elapsed(), ShortLoaderWaitMs * 9 / 10);
    ASSERT_EQ(log_.Statuses.size(), 2u);
    EXPECT_EQ(log_.Statuses[0].Stage, UpgradeStage::Searching);
    EXPECT_EQ(UpgradeStatusText(log_.Statuses[1]), QStringLiteral(" Upgrade time out!"));
    EXPECT_EQ(engine_.Retransmissions(), 0);
    ExpectReleased();
}

TEST_F(UpgradeEngineTest, AnotherIdentifierIsReportedOnlyWhenTheLoaderAsksAndTheWaitStillEndsInTimeOut) {
    ASSERT_TRUE(WriteFirmware(firmware_, Image(3000)));
    engine_.SetTimings(UpgradeTimings{ShortLoaderWaitMs, ShortBlockWaitMs});
    struct Row {
        const char* name;
        std::array<uint8_t, 4> relay;
        bool reported;
    };
    const Row rows[] = {
        {"relay address with a third byte", {0, 0, 1, 0}, true},
        {"relay address without one", {10, 1, 0, 1}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log_.Clear();
        LoaderConfig cfg = Loader();
        // The loader reports an identifier other than the firmware's, so the engine never answers
        // its boot requests and the search ends in TimeOut whether or not NotMatch was shown.
        cfg.ReportId = FirmwareId{0x5A, 0x33, 0x00, 0x01};
        cfg.RelayAddress = row.relay;
        // A retry every 100 ms puts at least two boot requests into the 400 ms wait, as checked
        // below.
        cfg.RetryMs = ShortLoaderWaitMs / 4;
        ASSERT_TRUE(loader_.Start(cfg));
        ASSERT_TRUE(engine_.Program(Job()));
        ASSERT_TRUE(RunToEnd());

        EXPECT_GE(loader_.BootRequestsSent(), 2);
        EXPECT_EQ(loader_.BootRepliesTaken(), 0);
        EXPECT_FALSE(log_.Saw(UpgradeStage::Ready));
        EXPECT_EQ(log_.Saw(UpgradeStage::NotMatch), row.reported);
        for (const UpgradeStatus& s : log_.Statuses) {
            if (s.Stage == UpgradeStage::NotMatch) {
                EXPECT_EQ(UpgradeStatusText(s), QStringLiteral(" Firmware does not match with hardware!"));
            }
        }
        EXPECT_EQ(log_.Last(), UpgradeStage::TimeOut);
        ExpectReleased();
    }
}

TEST_F(UpgradeEngineTest, TheWaitsRunOnAPreciseTimerWhetherTheEngineOwnsItOrIsHandedOne) {
    // The engine's own timer is its child QTimer; one handed in as Coarse is switched to Precise
    // by the constructor.
    const QTimer* own = engine_.findChild<QTimer*>();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->timerType(), Qt::PreciseTimer);
    QTimer handed;
    handed.setTimerType(Qt::CoarseTimer);
    UpgradeEngine withHanded(&handed);
    EXPECT_EQ(handed.timerType(), Qt::PreciseTimer);
}

TEST_F(UpgradeEngineTest, WhatCannotStartIsRefusedBeforeAnythingIsSent) {
    // Three bytes, fewer than a firmware identifier holds.
    const QString tooShort = dir_.filePath(QStringLiteral("short.bin"));
    QFile f(tooShort);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write("\x5A\x32\x00", 3), 3);
    f.close();
    ASSERT_TRUE(WriteFirmware(firmware_, Image(700)));
    ASSERT_TRUE(loader_.Start(Loader()));
    struct Row {
        const char* name;
        UpgradeJob job;
        UpgradeFault fault;
        const char* detail;
    };
    const QString mac = QLatin1String(LoaderMacText);
    const Row rows[] = {
        {"file shorter than the identifier",
         {TargetIP, mac, LocalIP, tooShort},
         UpgradeFault::File,
         "too short to hold a firmware identifier"},
        {"missing file",
         {TargetIP, mac, LocalIP, dir_.filePath(QStringLiteral("gone.bin"))},
         UpgradeFault::File,
         "cannot open"},
        {"MAC text not hexadecimal",
         {TargetIP, QStringLiteral("025A43GG0001"), LocalIP, firmware_},
         UpgradeFault::Input,
         "MAC"},
        {"client IP with three fields",
         {QStringLiteral("127.0.2"), mac, LocalIP, firmware_},
         UpgradeFault::Input,
         "IP"},
        {"local address on no interface",
         {TargetIP, mac, QStringLiteral("192.0.2.1"), firmware_},
         UpgradeFault::Network,
         "no interface has the address '192.0.2.1'"},
    };
    // Each row first runs an upgrade to completion and restarts the loader asleep, so nothing from
    // a good start can carry into the refused one.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An upgrade that started well comes first, so nothing of it may carry over.
        ASSERT_TRUE(engine_.Program(Job()));
        ASSERT_TRUE(WaitUntil([this] { return loader_.CurrentPhase() == LoaderSimulator::Phase::Complete; },
                              EndWithinMs));
        ASSERT_TRUE(loader_.Start(Loader()));
        log_.Clear();

        EXPECT_FALSE(engine_.Program(row.job));
        ASSERT_EQ(log_.Last(), UpgradeStage::Failed);
        EXPECT_EQ(UpgradeStatusText(log_.Statuses.back()), QStringLiteral(" Upgrade failed!"));
        EXPECT_EQ(log_.Statuses.back().Fault, row.fault);
        EXPECT_TRUE(log_.Statuses.back().Detail.contains(QLatin1String(row.detail)))
            << log_.Statuses.back().Detail.toStdString();
        ExpectReleased();
        EXPECT_EQ(OpenDescriptorsOf(tooShort), 0);
        // After 150 ms the loader is still asleep: the refused job sent nothing that woke it.
        WaitUntil([] { return false; }, SettleMs);
        EXPECT_EQ(loader_.CurrentPhase(), LoaderSimulator::Phase::Asleep) << "the loader was woken";
    }
}

TEST_F(UpgradeEngineTest, APortInUseFailsTheUpgradeAndNamesThePortAndTheReason) {
    ASSERT_TRUE(WriteFirmware(firmware_, Image(700)));
    // The engine needs all four ports, so each one held in turn must fail the start.
    for (const uint16_t port : {PortWake, PortBootServer, PortReadRequest, PortData}) {
        SCOPED_TRACE(port);
        log_.Clear();
        // The holder is destroyed at the end of each pass, which frees the port for the next row
        // and for the final Program.
        const PortHolder holder(port);
        ASSERT_TRUE(holder.Bound());
        EXPECT_FALSE(engine_.Program(Job()));
        ASSERT_EQ(log_.Last(), UpgradeStage::Failed);
        EXPECT_EQ(log_.Statuses.back().Fault, UpgradeFault::Network);
        EXPECT_EQ(
            log_.Statuses.back().Detail,
            QStringLiteral("port %1: %2").arg(port).arg(QString::fromLocal8Bit(std::strerror(EADDRINUSE))));
        ExpectReleased();
    }
    // With the ports free again the same upgrade starts.
    EXPECT_TRUE(engine_.Program(Job()));
}

// The test plays the loader by hand, for datagrams the simulator never sends.
class HandPlayedLoader : public UpgradeEngineTest {
protected:
    void SetUp() override {
        UpgradeEngineTest::SetUp();
        if (IsSkipped())
            return;
        // Open and SendTo return nothing on success, hence ASSERT_FALSE. The intruder has its own
        // address and port, so the engine can tell it from the target by address.
        ASSERT_FALSE(boot_.Open(TargetIP, PortBootClient));
        ASSERT_FALSE(data_.Open(TargetIP, PortLoaderData));
        ASSERT_FALSE(intruder_.Open(IntruderIP, PortLoaderData + 1));
        // 3 * 512 + 1 bytes, so the first block is full and the transfer has more than one block.
        ASSERT_TRUE(WriteFirmware(firmware_, Image(3 * 512 + 1)));
        // Both waits at EndWithinMs: no time-out fires while the test plays the loader by hand.
        engine_.SetTimings(UpgradeTimings{EndWithinMs, EndWithinMs});
    }
    void SendFrom(InterfaceUdpSocket& from, uint16_t port, const QByteArray& bytes) {
        ASSERT_FALSE(from.SendTo(LocalIP, port, bytes));
    }
    // The next block the engine sent, if one came within the wait.
    std::optional<DataBlock> NextBlock(int timeoutMs) {
        const std::optional<UdpArrival> d = NextOn(data_, timeoutMs);
        if (!d)
            return std::nullopt;
        return ParseDataBlock(d->Bytes);
    }

    InterfaceUdpSocket boot_;
    InterfaceUdpSocket data_;
    InterfaceUdpSocket intruder_;
};

TEST_F(HandPlayedLoader, OnlyAWellFormedReadRequestFromTheTargetStartsTheTransfer) {
    ASSERT_TRUE(engine_.Program(Job()));
    // with(offset, c) copies the good request and changes one byte: offset 1 is the low byte of
    // the opcode, offset 2 the first byte of the file name.
    const QByteArray good = BuildReadRequest();
    auto with = [&good](int offset, char c) {
        QByteArray b = good;
        b[offset] = c;
        return b;
    };
    struct Row {
        const char* name;
        InterfaceUdpSocket* from;
        QByteArray bytes;
    };
    const Row rows[] = {
        {"another opcode", &data_, with(1, 2)},
        {"another file name", &data_, with(2, 'F')},
        {"another mode", &data_, with(15, 'n')},
        {"one byte short", &data_, good.left(ReadRequestLen - 1)},
        {"one byte long", &data_, good + QByteArray(1, '\0')},
        {"from another address", &intruder_, good},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SendFrom(*row.from, PortReadRequest, row.bytes);
        EXPECT_FALSE(NextBlock(SettleMs));
        // RetryCount stays at -1 until the first block goes out and is 0 right after it; a refused
        // request must also leave the wait for a good one running.
        EXPECT_EQ(engine_.RetryCount(), -1);
        EXPECT_TRUE(engine_.IsTimerActive());
    }
    SendFrom(data_, PortReadRequest, good);
    const std::optional<DataBlock> first = NextBlock(EndWithinMs);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Block, 1);
    // BlockLen bytes, since the image holds more than one block.
    EXPECT_EQ(first->Data.size(), BlockLen);
    EXPECT_EQ(engine_.RetryCount(), 0);
}

TEST_F(HandPlayedLoader, OnlyTheOutstandingBlocksAcknowledgementFromTheTargetMovesTheTransferOn) {
    ASSERT_TRUE(engine_.Program(Job()));
    SendFrom(data_, PortReadRequest, BuildReadRequest());
    ASSERT_TRUE(NextBlock(EndWithinMs));
    struct Row {
        const char* name;
        InterfaceUdpSocket* from;
        QByteArray bytes;
    };
    // BuildAck gives four bytes; the rows test a fifth byte, opcode 5 in place of the
    // acknowledgement's, and block numbers on either side of the outstanding block 1.
    const Row rows[] = {
        {"from another address", &intruder_, BuildAck(1)},
        {"five bytes", &data_, BuildAck(1) + QByteArray(1, '\0')},
        {"another opcode", &data_, QByteArray("\x00\x05\x00\x01", 4)},
        {"an earlier block", &data_, BuildAck(0)},
        {"a later block", &data_, BuildAck(2)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SendFrom(*row.from, PortData, row.bytes);
        EXPECT_FALSE(NextBlock(SettleMs));
        // Block 1 stays outstanding and no second block is sent.
        EXPECT_EQ(engine_.CurrentBlock(), 1);
        // The wait for the real acknowledgement goes on.
        EXPECT_TRUE(engine_.IsTimerActive());
    }
    SendFrom(data_, PortData, BuildAck(1));
    const std::optional<DataBlock> second = NextBlock(EndWithinMs);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Block, 2);
}

TEST_F(HandPlayedLoader, ABootRequestIsAnsweredByBroadcastYetTheWaitForTheReadRequestStillEnds) {
    engine_.SetTimings(UpgradeTimings{ShortLoaderWaitMs, ShortBlockWaitMs});
    ASSERT_TRUE(engine_.Program(Job()));
    // The byte at BootVendorOffset is set to 0x63 to check that the reply carries the same byte
    // back.
    QByteArray request = BuildBootRequest(LoaderMac, 0x0BADCAFE, LoaderId, {});
    request[BootVendorOffset] = char(0x63);
    // Sent to the broadcast address as a loader would; the reply comes back to the socket bound to
    // TargetIP on the client port.
    ASSERT_FALSE(boot_.SendTo(QString::fromLatin1(BroadcastAddress), PortBootServer, request));
    const std::optional<UdpArrival> reply = NextOn(boot_, EndWithinMs);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->SenderPort, PortBootServer);
    // The reply is accepted only with the request's transaction number and MAC; it hands the
    // client TargetIP and names LocalIP as the server.
    const std::optional<BootReplyFields> fields = ParseBootReply(reply->Bytes, 0x0BADCAFE, LoaderMac);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->YourAddr, TargetIP);
    EXPECT_EQ(fields->ServerAddr, LocalIP);
    EXPECT_EQ(reply->Bytes.at(BootVendorOffset), char(0x63));
    EXPECT_EQ(log_.Last(), UpgradeStage::Ready);
    EXPECT_EQ(UpgradeStatusText(log_.Statuses.back()), QStringLiteral(" Find Device,Ready to upgrade..."));

    // No read request follows the reply, so the short loader wait runs out and the upgrade ends in
    // TimeOut.
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(log_.Last(), UpgradeStage::TimeOut);
    ExpectReleased();
}

// Simulator processes behind veth pairs: the broadcasts cross a real interface.
class UpgradeOverVeth : public UpgradeEngineTest {
protected:
    // The segments are built once for all tests of the suite. Outside a private namespace no lab
    // is made; SetUp then skips through the base SetUp before ready is read.
    static void SetUpTestSuite() {
        if (!InPrivateNetns())
            return;
        // Each segment puts 10.77.5x.1 on this side and 10.77.5x.2 on the simulator's side, with a
        // /24 each.
        lab = new NetnsLab;
        ready = lab->AddSegment("zcupA", "zcua", "10.77.51.1/24", "10.77.51.2/24") &&
                lab->AddSegment("zcupB", "zcub", "10.77.52.1/24", "10.77.52.2/24");
    }
    // lab is null if it was never built; deleting a null pointer does nothing.
    static void TearDownTestSuite() {
        delete lab;
        lab = nullptr;
    }
    void SetUp() override {
        UpgradeEngineTest::SetUp();
        if (IsSkipped())
            return;
        if (!ready)
            GTEST_SKIP() << "could not build the veth namespaces here";
    }

    static NetnsLab* lab;
    static bool ready;
};

NetnsLab* UpgradeOverVeth::lab = nullptr;
bool UpgradeOverVeth::ready = false;

TEST_F(UpgradeOverVeth, BootRequestsAreHeardOnlyOnTheLocalAddresssInterface) {
    const QByteArray image = Image(30 * 512 + 300, 11);
    ASSERT_TRUE(WriteFirmware(firmware_, image));
    const QString stored = dir_.filePath(QStringLiteral("stored.bin"));
    // 1500 ms for the loader and 200 ms a block: longer than on loopback for a separate process
    // across a veth pair.
    engine_.SetTimings(UpgradeTimings{1500, 200});

    // The loader on segment B broadcasts at once while the upgrade waits on segment A.
    ASSERT_TRUE(engine_.Program(UpgradeJob{QStringLiteral("10.77.51.9"), QLatin1String(LoaderMacText),
                                           QStringLiteral("10.77.51.1"), firmware_}));
    // Start returns once the simulator prints its ready line, so the loader is listening before
    // the wait matters.
    ASSERT_TRUE(
        lab->Start("zcupB", BuiltProgram("zconfig-modsim"),
                   {"loader", "--mac", LoaderMacText, "--ip", "10.77.52.2", "--firmware-id", LoaderIdText,
                    "--relay", "0.0.1.0", "--boot-now", "--retry", "100", "--store", stored},
                   "modsim: loader ready"));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(log_.Last(), UpgradeStage::TimeOut);
    EXPECT_FALSE(log_.Saw(UpgradeStage::Ready));

    // On its own segment the same loader is woken, answered and served.
    log_.Clear();
    ASSERT_TRUE(engine_.Program(UpgradeJob{QStringLiteral("10.77.52.2"), QLatin1String(LoaderMacText),
                                           QStringLiteral("10.77.52.1"), firmware_}));
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(log_.Last(), UpgradeStage::Success);
    // The simulator writes the stored image on its own, so the test waits until it has the full
    // size before reading it.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(stored).size() == image.size(); }, EndWithinMs));
    QFile f(stored);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), image);
}

} // namespace
