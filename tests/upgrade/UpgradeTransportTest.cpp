// The upgrade engine through a transport of the test's own: the whole
// exchange, retransmissions and the time-out are driven by hand, with no
// socket, no privileged port and no network namespace.
#include "AppLang.h"
#include "UpgradeEngine.h"
#include "UpgradeTestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using namespace upgradetest;

const QString TargetIP = QStringLiteral("10.77.0.2");
const QString LocalIP = QStringLiteral("10.77.0.1");

// One record per SendTo call: which binding sent it, where to, and the bytes.
struct Sent {
    int Binding;
    QString Address;
    uint16_t Port;
    QByteArray Bytes;
};

// Keeps what the engine sends; the test hands it datagrams through OnArrival.
class ScriptTransport : public UpgradeTransport {
public:
    // The vector belongs to the fixture and must outlive the transport the engine owns.
    explicit ScriptTransport(std::vector<Sent>* sent) : sent_(sent) {}
    // Opening always succeeds and only remembers the local address.
    std::optional<UpgradeOpenFailure> Open(const QString& localIP) override {
        open_ = true;
        local_ = localIP;
        return std::nullopt;
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    // Ports come from the engine's own binding table, indexed by binding.
    uint16_t Port(int binding) const override { return UpgradeBindingPorts[size_t(binding)]; }
    // Every datagram is recorded and reported as sent.
    std::optional<SocketFailure> SendTo(int binding, const QString& address, uint16_t port,
                                        const QByteArray& bytes) override {
        sent_->push_back({binding, address, port, bytes});
        return std::nullopt;
    }
    // Hands the bytes to the engine as if they came from port 2000 of from; when the engine has
    // set no OnArrival, nothing happens.
    void Arrive(int binding, const QByteArray& bytes, const QString& from = TargetIP) {
        if (OnArrival)
            OnArrival(binding, UdpArrival{bytes, from, 2000});
    }

private:
    std::vector<Sent>* sent_;
    bool open_ = false;
    QString local_;
};

class UpgradeByHand : public ::testing::Test {
protected:
    // The language table is filled because failure details are built with LangText; the engine
    // takes ownership of the transport, and a raw pointer is kept so the test can feed it
    // arrivals.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        LangList = std::make_unique<TLangList>();
        FillBuiltInTable(*LangList);
        auto t = std::make_unique<ScriptTransport>(&sent_);
        transport_ = t.get();
        engine_.SetTransport(std::move(t));
        log_.Attach(engine_);
        firmware_ = dir_.filePath(QStringLiteral("fw.bin"));
    }
    void TearDown() override { LangList.reset(); }
    UpgradeJob Job() const { return UpgradeJob{TargetIP, QLatin1String(LoaderMacText), LocalIP, firmware_}; }
    // Block numbers of every datagram sent on the data binding, in send order, assuming each of
    // them parses.
    std::vector<int> DataBlocks() const {
        std::vector<int> blocks;
        for (const Sent& s : sent_)
            if (s.Binding == BindingData)
                blocks.push_back(ParseDataBlock(s.Bytes)->Block);
        return blocks;
    }

    QTemporaryDir dir_;
    std::vector<Sent> sent_;
    ScriptTransport* transport_ = nullptr;
    UpgradeEngine engine_;
    StatusLog log_;
    QString firmware_;
};

TEST_F(UpgradeByHand, TheWholeExchangeWithARetransmissionThroughAnInjectedTransport) {
    // 1034 image bytes make blocks of 512, 512 and 10 bytes; the four identifier bytes are not
    // sent.
    const QByteArray image = Image(2 * 512 + 10);
    ASSERT_TRUE(WriteFirmware(firmware_, image));
    ASSERT_TRUE(engine_.Program(Job()));
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].Binding, BindingWake);
    EXPECT_EQ(WakeDatagramMac(sent_[0].Bytes), LoaderMac);

    transport_->Arrive(BindingBoot, BuildBootRequest(LoaderMac, 7, LoaderId, {0, 0, 0, 0}));
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(ParseBootReply(sent_[1].Bytes, 7, LoaderMac)->ServerAddr, LocalIP);
    transport_->Arrive(BindingRead, BuildReadRequest());
    transport_->Arrive(BindingData, BuildAck(1));
    // Calling the timer slot directly stands in for the time-out, so block 2 is sent a second
    // time.
    engine_.tmr_TmrOutTimer(); // block 2's acknowledgement is lost: it goes again
    transport_->Arrive(BindingData, BuildAck(2));
    transport_->Arrive(BindingData, BuildAck(3));

    EXPECT_EQ(DataBlocks(), (std::vector<int>{1, 2, 2, 3}));
    // Keying by block number folds the resent block 2 into one entry before the image is rebuilt.
    std::map<int, QByteArray> blocks;
    for (const Sent& s : sent_)
        if (s.Binding == BindingData)
            blocks[ParseDataBlock(s.Bytes)->Block] = ParseDataBlock(s.Bytes)->Data;
    QByteArray received;
    for (const auto& [block, data] : blocks)
        received += data;
    EXPECT_EQ(received, image);
    EXPECT_EQ(log_.Last(), UpgradeStage::Success);
    EXPECT_EQ(engine_.Retransmissions(), 1);
}

TEST_F(UpgradeByHand, AFileCutAfterProgramFailsNamingItAndSendsNothingOfIt) {
    ASSERT_TRUE(WriteFirmware(firmware_, Image(3 * 512)));
    ASSERT_TRUE(engine_.Program(Job()));
    transport_->Arrive(BindingBoot, BuildBootRequest(LoaderMac, 7, LoaderId, {0, 0, 0, 0}));
    // The file is cut to 700 bytes after the boot reply but before the read request, so the change
    // is only seen when the transfer starts.
    ASSERT_TRUE(QFile::resize(firmware_, 700));
    transport_->Arrive(BindingRead, BuildReadRequest());
    EXPECT_TRUE(DataBlocks().empty());
    ASSERT_EQ(log_.Last(), UpgradeStage::Failed);
    EXPECT_EQ(log_.Statuses.back().Detail, LangText("lang_UpDetail_Changed").arg(firmware_));
    EXPECT_FALSE(engine_.IsBound());
    // Counted through /proc/self/fd, so the engine must have closed the file after failing.
    EXPECT_EQ(OpenDescriptorsOf(firmware_), 0);
}

} // namespace
