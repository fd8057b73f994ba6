// The upgrade engine's transfer state driven by boot requests, read requests,
// acknowledgements, stray datagrams and timer expiries in any order, through a
// transport that only records what is sent, with the firmware file changed or
// removed on the way. The first two bytes give the image length; each record
// is one event (its tag picks which).
#include "FuzzInput.h"

#include "AppLang.h"
#include "UpgradeEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString TargetIP = QStringLiteral("10.77.0.2");
// Records whose tag has its top bit set come from this sender instead of the target.
const QString OtherIP = QStringLiteral("10.77.0.3");
const QString LocalIP = QStringLiteral("10.77.0.1");
const MacBytes Mac = {0x02, 0x5A, 0x43, 0x00, 0x00, 0x01};
// Written as the first FirmwareIdLen bytes of the firmware file and placed in boot requests, so
// unmutated requests name the same firmware as the file.
const FirmwareId Id = {0x5A, 0x32, 0x00, 0x01};
// The image length is Word() % 3001, so 0 to 3000 bytes follow the id.
constexpr int MaxImageLen = 3000;

// Records what the engine sends and checks that every data block is well formed.
class RecordingTransport : public UpgradeTransport {
public:
    std::optional<UpgradeOpenFailure> Open(const QString&) override {
        open_ = true;
        return std::nullopt;
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    // Each binding reports its fixed port from UpgradeBindingPorts.
    uint16_t Port(int binding) const override { return UpgradeBindingPorts[size_t(binding)]; }
    std::optional<SocketFailure> SendTo(int binding, const QString& address, uint16_t,
                                        const QByteArray& bytes) override {
        // Sending while closed or on an unknown binding traps, so the fuzzer reports it as a
        // crash.
        if (!open_ || binding < 0 || binding >= BindingCount)
            __builtin_trap();
        // Every datagram on the data binding must parse as a data block and go only to the target.
        if (binding == BindingData) {
            const std::optional<DataBlock> block = ParseDataBlock(bytes);
            if (!block || address != TargetIP)
                __builtin_trap();
        }
        return std::nullopt;
    }

private:
    bool open_ = false;
};

// Reads edits as (position, value) pairs; the position wraps modulo the size and an odd last byte
// is ignored. Edits {0x05, 0xFF} on 4 bytes set byte 1 to 0xFF.
QByteArray Mutated(QByteArray bytes, const QByteArray& edits) {
    for (qsizetype i = 0; i + 1 < edits.size(); i += 2)
        bytes[uint8_t(edits[i]) % bytes.size()] = edits[i + 1];
    return bytes;
}

struct Fixture {
    QTemporaryDir dir;
    QString firmware;
};

// Created once in LLVMFuzzerInitialize and shared by every run; each run rewrites the same
// firmware path.
Fixture* fixture = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Static, so the application object outlives every run.
    static QCoreApplication app(*argc, *argv);
    LangList = std::make_unique<TLangList>();
    FillBuiltInTable(*LangList);
    fixture = new Fixture;
    fixture->firmware = fixture->dir.filePath(QStringLiteral("fw.bin"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // A word of 5000 gives 5000 % 3001 = 1999 image bytes.
    const int imageLen = in.Word() % (MaxImageLen + 1);
    {
        QFile f(fixture->firmware);
        // An input for which the file cannot be created is skipped.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        QByteArray all(reinterpret_cast<const char*>(Id.data()), FirmwareIdLen);
        for (int i = 0; i < imageLen; ++i)
            all.append(char(i * 7));
        f.write(all);
    }
    // A fresh engine for each input, so no transfer state carries from one input to the next.
    UpgradeEngine engine;
    engine.SetTransport(std::make_unique<RecordingTransport>());
    const UpgradeJob job{TargetIP, QStringLiteral("025A43000001"), LocalIP, fixture->firmware};
    engine.Program(job);

    while (!in.Empty()) {
        const FuzzInput::Record r = in.Next();
        UdpArrival d;
        // The tag's top bit picks the sender, and its value modulo 8 picks the event.
        d.SenderAddr = (r.Tag & 0x80) ? OtherIP : TargetIP;
        d.SenderPort = 2000;
        switch (r.Tag % 8) {
        case 0:
            d.Bytes = Mutated(BuildBootRequest(Mac, 7, Id, {0, 0, 0, 0}), r.Bytes);
            engine.idpsrvr1UDPRead(BindingBoot, d);
            break;
        case 1:
            d.Bytes = Mutated(BuildReadRequest(), r.Bytes);
            engine.idpsrvr1UDPRead(BindingRead, d);
            break;
        case 2: {
            // A signed offset from -128 to 127 around the current block: 0xFF acknowledges the
            // previous block, and the uint16 cast wraps below zero.
            const int delta = r.Bytes.isEmpty() ? 0 : int(int8_t(r.Bytes[0]));
            d.Bytes = BuildAck(uint16_t(engine.CurrentBlock() + delta));
            engine.idpsrvr1UDPRead(BindingData, d);
            break;
        }
        case 3:
            engine.tmr_TmrOutTimer();
            break;
        case 4:
            d.Bytes = r.Bytes.mid(1);
            // A stray datagram: the first byte picks the binding modulo BindingCount, and the rest
            // is the payload.
            engine.idpsrvr1UDPRead(r.Bytes.isEmpty() ? 0 : uint8_t(r.Bytes[0]) % BindingCount, d);
            break;
        case 5:
            // Resizes the file to a multiple of 16 bytes, from 0 to 4080, which can also cut into
            // the id.
            QFile::resize(fixture->firmware, r.Bytes.isEmpty() ? 0 : uint8_t(r.Bytes[0]) * 16);
            break;
        case 6:
            QFile::remove(fixture->firmware);
            break;
        default:
            // An empty record stops the transfer; any other record starts the same job again.
            if (r.Bytes.isEmpty())
                engine.Stop();
            else
                engine.Program(job);
            break;
        }
        // Checked after every event: the percentage stays within 0 to 100, the block never goes
        // negative and retries never pass MaxRetransmissions.
        const UpgradeStatus& s = engine.Status();
        if (s.Percent < 0 || s.Percent > 100 || engine.CurrentBlock() < 0 ||
            engine.RetryCount() > MaxRetransmissions)
            __builtin_trap();
    }
    return 0;
}
