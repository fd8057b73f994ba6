// Settings profiles: the document read --json prints and the window exports,
// read back for apply, batch and the window's import. A profile names its
// format and version so later versions can read older ones.
#pragma once

#include "SettingKeys.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

constexpr const char* ProfileFormatName = "zconfig-profile";
// 1: "settings" holds every key the module's write carries, as the write sends it.
constexpr int ProfileFormatVersion = 1;

// The whole document: format, model, the module it came from (moduleInfo as
// search prints a row), "settings", and the decoded records for people to read.
QJsonObject ProfileDocument(const TModuleSettings& m, const QJsonObject& moduleInfo);

struct TProfile {
    int FormatVersion = 0;
    std::optional<int> Model; // absent: for a module of either model that has the keys
    TSettingValues Values;    // names as the table spells them
    QString SourceMac;        // of the module it was read from, when known
};

// Checks the format, the version, every key and every value (as far as that is
// possible without a module). On failure returns nullopt and says why, naming the key.
std::optional<TProfile> ParseProfile(const QByteArray& json, QString& error);
std::optional<TProfile> LoadProfile(const QString& path, QString& error);

// The values a profile asks of another module: without the identity keys,
// unless only names them; then without except. Names are checked against the
// table and the profile.
std::optional<TSettingValues> ProfileValuesFor(const TProfile& p, const QStringList& only,
                                               const QStringList& except, QString& error);

std::vector<TAskedValue> AskedOf(const TSettingValues& values);

// A profile's values over a module's own settings, as the window imports them:
// a key the module's write cannot carry is set aside and named, not refused.
struct TProfileImport {
    TSettingsPlan Plan;     // of the keys kept; its fault, if any, refuses the whole import
    QStringList NotArrived; // keys whose block did not arrive from the module after its read
    QStringList NotWritten; // keys the module's write leaves out by its version or settings
};
TProfileImport PlanProfileImport(const TModuleSettings& held, const TSettingValues& values,
                                 const QString& macText);
