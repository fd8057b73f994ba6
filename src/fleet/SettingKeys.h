// The settings a LAN write takes, under the names read prints: how each value
// is checked and put into the fields a page would gather, and how it reads
// back out of them as the write would encode it. set, apply, batch and the
// window's import share them, so each sends exactly what the others would.
#pragma once

#include "ExtBlocks.h"
#include "ParamBlocks.h"
#include "ParamImage.h"
#include "ValueRules.h"
#include "WriteFlows.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// What one read of a Z2 or Z3 module brought: its records, and its own bytes
// (blocks that did not arrive are absent and stay zero in the image).
struct TModuleSettings {
    int Model = 0;
    int Version = 0;
    TBaseParam Base;
    TPortParam Port;
    std::optional<TCloudParam> Cloud;
    std::optional<THeartReg> HeartReg;
    std::optional<THttpdTexts> Httpd;
    TParamImage Image;
};

// The fields a write gathers, for either model.
struct TSettingsTarget {
    int Model = 0;
    TZ2WriteInput Z2;
    TBaseZ3Fields Z3Base;
    TPortZ3Fields Z3Port;
};

enum class TKeyModels { Z2, Z3, Both };

struct TSettingKey {
    QString Name;
    TKeyModels Models = TKeyModels::Both;
    ValueRule<TSettingsTarget> Apply;
    // The value as the write would send it; compared for idempotence and verification.
    std::function<QJsonValue(const TSettingsTarget&)> Get;
    std::optional<TExtBlock> Block; // the extended block the key lives in
    bool Identity = false;          // one module's own; a profile leaves it out
};

// In the order read prints them.
const std::vector<TSettingKey>& SettingKeys();
// By name, ignoring case; nullptr for an unknown name.
const TSettingKey* FindSettingKey(const QString& name);
bool KeyForModel(const TSettingKey& key, int model);
// StaticIP, UserMAC, ModName, DeviceId and RegData.
QStringList IdentityKeyNames();

TSettingsTarget TargetOf(const TModuleSettings& m);
// A module's settings from its own blocks: the records decoded as a read
// decodes them, the extended ones only where their reply arrived.
TModuleSettings ModuleSettingsOf(int model, int version, const TParamImage& image,
                                 const TExtBlocksRead& read);

using TSettingValues = std::vector<std::pair<QString, QJsonValue>>;

// True when the write sequence, as the target stands, carries the key.
bool KeyWritten(const TSettingsTarget& t, const TSettingKey& key);
// Every key the target's write would carry, in table order.
TSettingValues SettingValuesOf(const TSettingsTarget& t);

// A profile value as the rules take it: whole numbers, booleans as 1 or 0, texts as they are.
std::optional<QString> ValueText(const QJsonValue& v);
// The value alone, before any module is known: empty when acceptable, else what it should be.
QString CheckSettingValue(const TSettingKey& key, const QString& value);
// "a\nb" as typed on a command line or in a cell: lines of the httpd header.
QString UnescapeLines(const QString& v);

struct TAskedValue {
    QString Key; // a name of the table
    QString Value;
};

enum class TPlanFault {
    None,
    BadValue,       // the value breaks its key's rule, or the key is unknown
    NotOfModel,     // a Z2 key for a Z3, or the other way round
    NotConvertible, // an encoder refused a field
    NotWritten,     // the sequence leaves the key's block out by settings or version
    NotArrived,     // the key's block did not arrive after the read
};

struct TSettingsPlan {
    TPlanFault Fault = TPlanFault::None;
    QString FaultKey;
    QString Message; // what is wrong, naming the key
    TSettingsTarget Target;
    // Asked keys whose value differs from what the module holds, in the order asked.
    QStringList ChangedKeys;
    TWritePlan Write;  // the whole sequence, planned into the module's own blocks
    TParamImage Image; // those blocks with the sequence encoded into them
    bool ok() const { return Fault == TPlanFault::None; }
};

// Applies the asked values over what the module holds, checks each against the
// module's model, version and settings, and plans the write. Nothing is sent.
TSettingsPlan PlanSettings(const TModuleSettings& held, const std::vector<TAskedValue>& asked,
                           const QString& macText);

// A key whose value differs between two sets of values.
struct TSettingChange {
    QString Key;
    QJsonValue From; // undefined when absent
    QJsonValue To;
};
std::vector<TSettingChange> CompareSettings(const TSettingValues& held, const TSettingValues& asked);

QString BlockName(TExtBlock block);
