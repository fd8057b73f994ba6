// The profile reader on arbitrary content, then what apply and the window's
// import do with a profile it accepts: the values for another module, planned
// over a simulated module's own settings of each model.
#include "Profile.h"
#include "SimModule.h"

#include <QByteArray>

namespace {

TModuleSettings Held(int model, int version, uint8_t macLast) {
    SimModuleConfig c;
    c.Model = model;
    c.Version = version;
    c.Mac = {0x02, 0x5A, 0x43, 0x00, 0x00, macLast};
    c.Ip = 0x0A4D0002 + macLast;
    const SimModule m = *MakeModule(c).Module;
    return ModuleSettingsOf(model, version, m.Stored, TExtBlocksRead{true, true, true});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TModuleSettings z2 = Held(ModelZ2, 4017, 1);
    static const TModuleSettings z3 = Held(ModelZ3, 3021, 2);
    QString error;
    const std::optional<TProfile> p =
        ParseProfile(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), error);
    if (!p)
        return 0;
    const std::optional<TSettingValues> values = ProfileValuesFor(*p, {}, {}, error);
    if (!values)
        return 0;
    for (const TModuleSettings* held : {&z2, &z3}) {
        PlanSettings(*held, AskedOf(*values), QStringLiteral("025A43000001"));
        PlanProfileImport(*held, *values, QStringLiteral("025A43000001"));
    }
    return 0;
}
