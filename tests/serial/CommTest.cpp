// TComm over real pseudo-terminals: how received bytes are cut into chunks,
// what each failure of the open reports, the write queue, the line settings
// the device ends up with, and how quickly a close ends both threads.
#include "Comm.h"
#include "ForeignHold.h"
#include "LineState.h"
#include "NetnsLab.h"
#include "SerialFrames.h"
#include "SerialModuleSimulator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace {

// Limit for each wait on something the port's threads do; it is far above the 50 ms silence, so a
// slow machine does not fail a test.
constexpr int WaitMs = 3000;

// The configuration line of the serial tab: no flow control, 50 ms of silence ends a chunk.
void UseConfigurationLine(TComm& c, const QString& path) {
    c.CommName = path;
    TCommLine line;
    line.Outx_CtsFlow = false;
    line.Outx_DsrFlow = false;
    c.SetLine(line);
    TCommTimeouts t;
    // A chunk ends after 50 ms without a byte. The chunking test's 150 ms pause is three times
    // this, and its 10 ms gaps are well below it.
    t.ReadIntervalTimeout = 50;
    c.SetTimeouts(t);
}

// Chunks in the order the receive callback delivered them; total sums their sizes so a wait can
// compare it with the bytes sent.
struct ChunkLog {
    std::vector<QByteArray> chunks;
    int total() const {
        return std::accumulate(chunks.begin(), chunks.end(), 0,
                               [](int n, const QByteArray& c) { return n + static_cast<int>(c.size()); });
    }
};

void Collect(TComm& c, ChunkLog& log) {
    // The callback keeps a reference to log, which must stay alive while the port can still
    // deliver data.
    c.OnReceiveData = [&log](const QByteArray& chunk) { log.chunks.push_back(chunk); };
}

// Byte i is i*7+3 cut to a char, e.g. 3, 10, 17 for i = 0, 1, 2; since 7 and 256 share no factor,
// any 256 consecutive bytes all differ, so a lost or reordered byte changes the joined result.
QByteArray Pattern(int n) {
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(i * 7 + 3);
    return b;
}

TEST(Comm, ChunksEndAfterFiftyMillisecondsOfSilenceOrAtTheBufferSize) {
    struct Piece {
        int bytes;
        int pauseAfterMs;
    };
    struct Row {
        const char* name;
        std::vector<Piece> pieces;
        std::vector<int> chunkSizes;
    };
    // The last row shows the second way a chunk ends: 5000 bytes sent at once arrive as one full
    // ReadChunkMax buffer followed by the remainder.
    const Row rows[] = {
        {"a 137-byte burst", {{137, 0}}, {137}},
        {"a reply split by a 150 ms pause", {{68, 150}, {69, 0}}, {68, 69}},
        {"gaps shorter than the silence", {{40, 10}, {40, 10}, {57, 0}}, {137}},
        {"more than one buffer", {{5000, 0}}, {ReadChunkMax, 5000 - ReadChunkMax}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SerialModuleSimulator sim;
        ASSERT_TRUE(sim.Start()) << sim.ErrorText().toStdString();
        TComm comm;
        UseConfigurationLine(comm, sim.DevicePath());
        ChunkLog log;
        Collect(comm, log);
        ASSERT_TRUE(comm.OpenPort().ok());

        QByteArray sent;
        for (const Piece& p : row.pieces) {
            const QByteArray bytes = Pattern(p.bytes);
            sent += bytes;
            ASSERT_TRUE(sim.SendRaw(bytes));
            // A pause of 0 sends the next piece straight after, so only the listed pauses can end
            // a chunk.
            std::this_thread::sleep_for(std::chrono::milliseconds(p.pauseAfterMs));
        }
        ASSERT_TRUE(WaitUntil([&] { return log.total() >= sent.size(); }, WaitMs));
        // Waits the full 150 ms with a condition that never holds, giving any extra chunk time to
        // arrive and show up in the sizes.
        WaitUntil([] { return false; }, 150); // nothing more may follow

        std::vector<int> sizes;
        QByteArray joined;
        for (const QByteArray& c : log.chunks) {
            sizes.push_back(static_cast<int>(c.size()));
            joined += c;
        }
        EXPECT_EQ(sizes, row.chunkSizes);
        // Equal joined bytes show that no byte was lost, doubled or reordered across chunk
        // boundaries.
        EXPECT_EQ(joined, sent);
    }
}

TEST(Comm, EachOpenFailureCarriesItsFixedText) {
    SerialModuleSimulator sim;
    ASSERT_TRUE(sim.Start());
    // The holder keeps the simulator's device open, so the "held by another component" row finds
    // it in use.
    TComm holder;
    UseConfigurationLine(holder, sim.DevicePath());
    ASSERT_TRUE(holder.OpenPort().ok());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An empty regular file opens but is not a terminal, so, like /dev/null, it must report
    // CommErrNotComm instead of CommErrOpen.
    const QString plainFile = dir.filePath("plain");
    QFile f(plainFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    struct Row {
        const char* name;
        QString device;
        QString message;
    };
    const Row rows[] = {
        {"missing device", dir.filePath("ttyNone"), CommErrOpen},
        {"held by another component", sim.DevicePath(), CommErrOpen},
        {"character device that is no terminal", QStringLiteral("/dev/null"), CommErrNotComm},
        {"plain file", plainFile, CommErrNotComm},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TComm comm;
        comm.CommName = row.device;
        const TCommResult r = comm.OpenPort();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.Error->Message, row.message);
        EXPECT_FALSE(comm.IsOpen());
        // A failed open leaves the handle at -1, and ClosePort on such a port must still work.
        EXPECT_EQ(comm.ComHandle(), -1);
        comm.ClosePort(); // nothing to close
        EXPECT_FALSE(comm.IsOpen());
    }
    // The exact text, trailing space included, is fixed here because callers show and compare it
    // as is.
    EXPECT_EQ(CommErrNotComm, QStringLiteral("File handle is not a comm handle "));
}

// CI runs as root, whose open passes TIOCEXCL: the refusal and the untouched
// hold must not depend on the kernel refusing us.
TEST(Comm, AnotherProgramsHoldRefusesTheOpenAndOurCloseLeavesItInPlace) {
    struct Row {
        const char* name;
        bool exclusive;
        bool flockHeld;
    };
    // Each way another program can hold a device, alone and combined, must refuse our open with
    // CommErrOpen.
    const Row rows[] = {
        {"TIOCEXCL only", true, false},
        {"flock only", false, true},
        {"both", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SerialModuleSimulator sim;
        ASSERT_TRUE(sim.Start());
        {
            // The inner scope ends this holder before the reopen below; its destructor makes the
            // child clear its flag and exit.
            ForeignHold other(sim.DevicePath(), row.exclusive, row.flockHeld);
            ASSERT_TRUE(other.Holding());
            TComm comm;
            UseConfigurationLine(comm, sim.DevicePath());
            const TCommResult r = comm.OpenPort();
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.Error->Message, CommErrOpen);
            EXPECT_FALSE(comm.IsOpen());
            comm.ClosePort();

            if (row.exclusive) {
                // Our refused open and the close after it must leave the other program's exclusive
                // flag set.
                EXPECT_EQ(other.ExclusiveStillSet(), std::optional<bool>(true));
            }
            if (row.flockHeld) {
                EXPECT_FALSE(CanTakeFlock(sim.DevicePath()));
            }
            // Nothing from the refused open may reach the module side.
            EXPECT_EQ(sim.FrameCount(), 0);
        }
        // Once the other program let go, the port opens and our close leaves no flag behind.
        TComm comm;
        UseConfigurationLine(comm, sim.DevicePath());
        ASSERT_TRUE(comm.OpenPort().ok());
        comm.ClosePort();
        // A new holder that asks for nothing reads the flag through its own descriptor; false
        // shows that neither the earlier holder nor our open and close left TIOCEXCL on the
        // device.
        ForeignHold next(sim.DevicePath(), false, false);
        ASSERT_TRUE(next.Holding());
        EXPECT_EQ(next.ExclusiveStillSet(), std::optional<bool>(false));
    }
}

TEST(Comm, OpeningAnOpenPortIsRefusedAndTheOpenDeviceKeepsWorking) {
    SerialModuleSimulator sim(ModelZ2);
    ASSERT_TRUE(sim.Start());
    TComm comm;
    UseConfigurationLine(comm, sim.DevicePath());
    ChunkLog log;
    Collect(comm, log);
    ASSERT_TRUE(comm.OpenPort().ok());
    const int fd = comm.ComHandle();

    // A second open on the same object is refused, and the handle from the first open stays as it
    // was.
    const TCommResult again = comm.OpenPort();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.Error->Message, QStringLiteral("This serial port already opened"));
    EXPECT_EQ(comm.ComHandle(), fd);

    const QByteArray request = SerialRequest(SerialReadZ2);
    ASSERT_TRUE(comm.WritePortData(reinterpret_cast<const uint8_t*>(request.constData()), 2));
    // The reply arriving shows that the first open's descriptor and receive path still work after
    // the refused open.
    ASSERT_TRUE(WaitUntil([&] { return !log.chunks.empty(); }, WaitMs));
    EXPECT_EQ(log.chunks.front(), sim.Z2ReadReply());
}

TEST(Comm, WritesAreRefusedWhileClosedOrEmptyAndQueuedBlocksGoOutWholeInOrder) {
    SerialModuleSimulator sim(ModelZ2);
    ASSERT_TRUE(sim.Start());
    TComm comm;
    UseConfigurationLine(comm, sim.DevicePath());
    const uint8_t byte = SerialHead;
    // Writing is refused while the port is closed and for a count of zero.
    EXPECT_FALSE(comm.WritePortData(&byte, 1)) << "closed";

    ASSERT_TRUE(comm.OpenPort().ok());
    EXPECT_FALSE(comm.WritePortData(&byte, 0)) << "count 0";
    // Three different frames queued back to back must reach the simulator as three frames, each
    // identical to its block and in order, so blocks are neither merged nor split.
    const QByteArray blocks[] = {SerialRequest(SerialReadZ1Z3), SerialRequest(SerialReadZ2), SetEndFrame()};
    for (const QByteArray& b : blocks)
        ASSERT_TRUE(comm.WritePortData(reinterpret_cast<const uint8_t*>(b.constData()), uint16_t(b.size())));
    ASSERT_TRUE(WaitUntil([&] { return sim.FrameCount() == 3; }, WaitMs));
    const std::vector<SerialSimFrame> frames = sim.Frames();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(frames[size_t(i)].Bytes, blocks[i]) << "block " << i;
    // The send queue must report empty once everything queued has gone out.
    EXPECT_TRUE(WaitUntil([&] { return comm.SendDataEmpty(); }, WaitMs));

    comm.ClosePort();
    EXPECT_FALSE(comm.WritePortData(&byte, 1)) << "closed again";
}

TEST(Comm, ClosingWhileAReadIsPendingReturnsAtOnceAndDropsNothingAlreadyDelivered) {
    SerialModuleSimulator sim;
    ASSERT_TRUE(sim.Start());
    TComm comm;
    UseConfigurationLine(comm, sim.DevicePath());
    ChunkLog log;
    Collect(comm, log);
    ASSERT_TRUE(comm.OpenPort().ok());
    ASSERT_TRUE(sim.SendRaw(Pattern(10)));
    ASSERT_TRUE(WaitUntil([&] { return log.total() == 10; }, WaitMs));
    // Ten bytes have been delivered and 100 ms is twice the chunk silence, so no chunk is still
    // open when the close starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the read thread now waits for the line

    QElapsedTimer t;
    t.start();
    comm.ClosePort();
    // A thread that missed the close signal would keep this waiting for good.
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_FALSE(comm.IsOpen());
    // The device is free again for the next operation.
    ASSERT_TRUE(comm.OpenPort().ok());
}

// A pseudo-terminal is 8-bit clean: its driver keeps 8 data bits and no parity
// whatever it is told, so those two settings need a real UART to be seen.
TEST(Comm, LineSettingsReachTheDeviceAsOneSetAndFollowChangesWhileOpen) {
    struct Row {
        const char* name;
        uint32_t baud;
        TStopBits stop;
        bool ctsFlow;
        TRtsControl rts;
        bool xonXoff;
        bool twoStop, hardwareFlow;
    };
    // A 1.5-stop-bit setting reads back as two stop bits. Hardware flow reads back as on for CTS
    // output flow or the RTS handshake. The 256000 row checks that a rate outside the fixed table
    // still reaches the device as set.
    const Row rows[] = {
        {"19200, 1 stop bit, no flow control", 19200, TStopBits::_1, false, TRtsControl::RtsEnable, false,
         false, false},
        {"a rate outside the fixed table", 256000, TStopBits::_1, false, TRtsControl::RtsEnable, false, false,
         false},
        {"2 stop bits, CTS output flow", 9600, TStopBits::_2, true, TRtsControl::RtsEnable, false, true,
         true},
        {"1.5 stop bits as 2, XON/XOFF", 4800, TStopBits::_1_5, false, TRtsControl::RtsEnable, true, true,
         false},
        {"RTS handshake", 115200, TStopBits::_1, false, TRtsControl::RtsHandshake, false, false, true},
    };
    SerialModuleSimulator sim;
    ASSERT_TRUE(sim.Start());
    TComm comm;
    UseConfigurationLine(comm, sim.DevicePath());
    ASSERT_TRUE(comm.OpenPort().ok());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts from the current line, so each row changes only the listed settings; SetLine on
        // an open port must apply them at once.
        TCommLine line = comm.Line();
        line.BaudRate = row.baud;
        line.StopBits = row.stop;
        line.Outx_CtsFlow = row.ctsFlow;
        line.RtsControl = row.rts;
        line.Outx_XonXoffFlow = row.xonXoff;
        ASSERT_TRUE(comm.SetLine(line));
        // Reads the terminal settings back through the port's own descriptor.
        const std::optional<TLineState> s = ReadLineState(comm.ComHandle());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->Speed, row.baud);
        EXPECT_EQ(s->TwoStopBits, row.twoStop);
        EXPECT_EQ(s->HardwareFlow, row.hardwareFlow);
        EXPECT_EQ(s->XonXoffOut, row.xonXoff);
        // Each change must keep the line in raw mode.
        EXPECT_TRUE(s->Raw);
    }
}

TEST(Comm, ALineThatGoesAwayRaisesAHangUpRequest) {
    // Held in a unique_ptr so the module side can be destroyed while our port is still open.
    auto sim = std::make_unique<SerialModuleSimulator>();
    ASSERT_TRUE(sim->Start());
    TComm comm;
    UseConfigurationLine(comm, sim->DevicePath());
    int hangups = 0;
    comm.OnRequestHangup = [&] { ++hangups; };
    ASSERT_TRUE(comm.OpenPort().ok());
    sim.reset(); // the module side of the pseudo-terminal closes
    EXPECT_TRUE(WaitUntil([&] { return hangups > 0; }, WaitMs));
    // The port is still closed explicitly after the hang-up request.
    comm.ClosePort();
}

} // namespace
