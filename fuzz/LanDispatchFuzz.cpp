// The LAN endpoint's receive dispatch, as a listener hands it datagrams:
// recognised by length, stored in the parameter image, decoded, and, for a
// read reply, planned back into a write as the pages would after a read.
// Each record is one datagram; its tag picks the sender port and binding.
#include "FuzzInput.h"

#include "Datagram.h"
#include "UdpSvr.h"
#include "WriteFlows.h"

namespace {

constexpr uint16_t OtherPort = 40000;

uint16_t SenderPort(uint8_t tag) {
    switch (tag & 3) {
    case 1:
        return PortZ3;
    case 2:
        return OtherPort;
    default:
        return PortZ2;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    TUdpSvr svr;
    qsizetype seen = 0;
    svr.OnReceive = [&](const QByteArray& bytes, const QString&, const QString&, uint16_t, uint16_t) {
        seen += bytes.size();
    };
    svr.OnDevice = [&](const QString& ip, const QString& name, const QString& mac, const QString& version,
                       int, int) { seen += ip.size() + name.size() + mac.size() + version.size(); };
    svr.OnStatus = [&](int, const QString& text) { seen += text.size(); };
    svr.OnHttpd = [&](const QString& url, const QString& header) { seen += url.size() + header.size(); };
    svr.OnCloud = [&](const TarrCloudParam& cloud, int, int) { seen += qsizetype(cloud.size()); };
    svr.OnHeartReg = [&](const std::array<uint8_t, HeartRegBlockLen>& block, int, int model) {
        if (model == ModelZ2)
            seen += DecodeHeartReg(block.data()).RegData.size();
    };
    svr.OnBasePort = [&](const TBaseParam& base, const TarrComParam& ports, int, int model) {
        if (ports.size() != 1)
            __builtin_trap();
        // What a write after this read would send, from the fields the pages would show.
        TParamImage image = svr.Image();
        if (model == ModelZ3) {
            PlanZ3Write(BaseZ3FieldsOf(base), PortZ3FieldsOf(ports[0], image.Port()), image);
        } else {
            TZ2WriteInput w;
            w.Base = BaseZ2FieldsOf(base);
            w.Port = PortZ2FieldsOf(ports[0]);
            w.Version = ExtendedBlocksVersion;
            w.Read = {true, true, true};
            w.HeartReg = HeartRegFieldsOf(DecodeHeartReg(image.HeartReg.data()));
            PlanZ2Write(w, image);
        }
    };
    while (!in.Empty()) {
        const FuzzInput::Record r = in.Next();
        TIncomingDatagram d;
        d.Bytes = r.Bytes;
        d.SenderAddr = QStringLiteral("10.77.0.2");
        d.SenderPort = SenderPort(r.Tag);
        d.LocalAddr = QStringLiteral("10.77.0.1");
        d.LocalPort = 50000;
        d.IpIndex = (r.Tag >> 2) & 1;
        svr.Dispatch(d);
    }
    return seen < 0;
}
