// The serial receive dispatcher fed arbitrary chunks, as the component hands
// them over, with the page slots the window fills: a Z2 read reply's records
// go back into the Z2 set and a Z1 block into the Z1 set, as a read followed
// by Save Config would send them. The port stays closed, so every send only
// builds its frame and logs the failure. Tag 0 of a record is a chunk, 1 the
// Z2 set, 2 the Z1 set.
#include "FuzzInput.h"

#include "SerialSession.h"
#include "WriteFlows.h"

#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    TSerialSession session;
    session.Wait = [](int) {};
    session.Pause = [](int) {};
    qsizetype logged = 0;
    session.Log.LogOp = [&](const QString& t) { logged += t.size(); };
    session.Log.LogOpColor = [&](const QString& t, const QColor&) { logged += t.size(); };
    session.Log.LogHex = [&](const QString& t) { logged += t.size(); };
    session.Log.LogHexColor = [&](const QString& t, const QColor&) { logged += t.size(); };

    std::optional<TBaseParam> base;
    std::optional<TPortParam> port;
    std::optional<TZ1Fields> z1;
    session.Pages.FillZ2Pages = [&](const TBaseParam& b, const TarrComParam& p, bool, int) {
        if (p.size() != 1)
            __builtin_trap();
        base = b;
        port = p[0];
    };
    session.Pages.FillCloud = [&](const TarrCloudParam& c, bool, int) { logged += qsizetype(c.size()); };
    session.Pages.FillHeartReg = [&](const uint8_t* block, bool, int) {
        logged += DecodeHeartReg(block).HeartData.size();
    };
    session.Pages.FillZ1 = [&](const QByteArray& block) {
        if (block.size() != Z1BlockLen)
            __builtin_trap();
        z1 = DecodeZ1Block(reinterpret_cast<const uint8_t*>(block.constData()));
    };
    session.Pages.GatherZ1 = [&] { return z1.value_or(TZ1Fields{}); };
    session.Pages.GatherBaseZ2 = [&] { return base ? BaseZ2FieldsOf(*base) : TBaseZ2Fields{}; };
    session.Pages.GatherPortZ2 = [&] { return port ? PortZ2FieldsOf(*port) : TPortZ2Fields{}; };

    while (!in.Empty()) {
        const FuzzInput::Record r = in.Next();
        switch (r.Tag % 3) {
        case 0:
            session.DispatchSerialReply(r.Bytes);
            break;
        case 1:
            session.SerialSetParams(ModelZ2);
            break;
        default:
            session.SerialSetParams(ModelZ1);
            break;
        }
    }
    return logged < 0;
}
