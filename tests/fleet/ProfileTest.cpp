// Profiles and the settings table: what a profile may hold, what another
// module takes from it, and changes judged as the write would encode them.
#include "Profile.h"
#include "SimModule.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Builds the settings a Z2 module reports from a simulated module's factory image, decoding each
// block the way a read would, and keeps the image itself so tests can plan writes against it.
TModuleSettings FactoryZ2() {
    SimModuleConfig cfg;
    cfg.Mac = *MacTextToBytes("02 5A 43 00 00 01");
    cfg.Ip = 0x0A4D0102;
    cfg.Name = "Sim";
    const TParamImage image = MakeModule(cfg).Module->Factory;
    TModuleSettings m;
    m.Model = ModelZ2;
    m.Version = ExtendedBlocksVersion;
    m.Base = DecodeBaseParam(image.Base(), ModelZ2);
    m.Port = DecodePortParam(image.Port(), ModelZ2);
    m.Cloud = DecodeCloudParam(image.Cloud.data(), ModelZ2);
    m.HeartReg = DecodeHeartReg(image.HeartReg.data());
    // The URL and header blocks are joined into one contiguous buffer of HttpdUrlBlockLen plus
    // HttpdHeaderBlockLen bytes, because SplitHttpdReply takes a single pointer to both.
    const QByteArray httpd =
        QByteArray(reinterpret_cast<const char*>(image.HttpdUrl.data()), HttpdUrlBlockLen) +
        QByteArray(reinterpret_cast<const char*>(image.HttpdHeader.data()), HttpdHeaderBlockLen);
    m.Httpd = SplitHttpdReply(reinterpret_cast<const uint8_t*>(httpd.constData()));
    m.Image = image;
    return m;
}

TEST(Profile, TheWrittenDocumentReadsBackAndOnlyKnownFormatsVersionsKeysAndValuesAreTaken) {
    // This is a round trip: ProfileDocument writes the settings with the given mac, toJson
    // serialises them, and ParseProfile reads them back. The mac reappears as SourceMac, and every
    // setting value of the module must survive.
    const QJsonObject doc = ProfileDocument(FactoryZ2(), QJsonObject{{"mac", "02 5A 43 00 00 01"}});
    QString error;
    const std::optional<TProfile> p = ParseProfile(QJsonDocument(doc).toJson(), error);
    ASSERT_TRUE(p) << error.toStdString();
    EXPECT_EQ(p->Model, ModelZ2);
    EXPECT_EQ(p->SourceMac, "02 5A 43 00 00 01");
    EXPECT_EQ(p->Values.size(), SettingValuesOf(TargetOf(FactoryZ2())).size());

    struct Row {
        const char* name;
        QByteArray json;
        const char* error;
    };
    // Per these rows, the format name and version are checked before the settings, and versions
    // above 1 are refused. Each key must be known and, when a model is named, belong to that
    // model. A number must be whole and fit its key's range: 70000 is too large for LocalPort, and
    // both 1.3e112 and 80.5 are refused as not whole.
    const Row rows[] = {
        {"not JSON", "{", "not JSON"},
        {"another format", R"({"format": "other", "formatVersion": 1, "settings": {}})",
         "not a settings profile"},
        {"a later version", R"({"format": "zconfig-profile", "formatVersion": 2, "settings": {}})",
         "format version 2; this zconfig reads versions up to 1"},
        {"an unknown key", R"({"format": "zconfig-profile", "formatVersion": 1, "settings": {"Colour": 1}})",
         "unknown key 'Colour'"},
        {"a bad value",
         R"({"format": "zconfig-profile", "formatVersion": 1, "settings": {"LocalPort": 70000}})",
         "LocalPort: expected a whole number from 0 to 65535"},
        {"a number beyond any value (found by fuzzing)",
         R"({"format": "zconfig-profile", "formatVersion": 1, "settings": {"BaudRate": 1.3e112}})",
         "BaudRate: expected a whole number, true/false or a text"},
        {"a fraction", R"({"format": "zconfig-profile", "formatVersion": 1, "settings": {"LocalPort": 80.5}})",
         "LocalPort: expected a whole number, true/false or a text"},
        {"a key of the other model",
         R"({"format": "zconfig-profile", "formatVersion": 1, "model": "Z3", "settings": {"RegType": 1}})",
         "RegType is not a setting of a Z3 module"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QString why;
        EXPECT_FALSE(ParseProfile(r.json, why));
        EXPECT_TRUE(why.contains(QLatin1String(r.error))) << why.toStdString();
    }
}

TEST(Profile, AnotherModuleTakesItWithoutIdentityKeysUnlessOnlyNamesThem) {
    TProfile p;
    // StaticIP, ModName and RegData are identity keys; BaudRate is the only ordinary setting here.
    p.Values = {{"StaticIP", "10.0.0.7"}, {"ModName", "A"}, {"BaudRate", 9600}, {"RegData", "ID-7"}};
    struct Row {
        QStringList only, except;
        QStringList keys;
    };
    // With neither list given, only non-identity keys pass. Naming keys in only lets identity keys
    // through, matched without regard to case, so "modname" yields ModName. An except list that
    // removes the last key still succeeds, with an empty result.
    const Row rows[] = {
        {{}, {}, {"BaudRate"}},
        {{"modname", "BaudRate"}, {}, {"ModName", "BaudRate"}},
        {{}, {"BaudRate"}, {}},
    };
    for (const Row& r : rows) {
        QString error;
        const std::optional<TSettingValues> v = ProfileValuesFor(p, r.only, r.except, error);
        ASSERT_TRUE(v) << error.toStdString();
        QStringList keys;
        for (const auto& kv : *v)
            keys << kv.first;
        EXPECT_EQ(keys, r.keys) << r.only.join(',').toStdString();
    }
    QString error;
    // Naming in only a key the profile lacks fails the whole call instead of skipping that key.
    EXPECT_FALSE(ProfileValuesFor(p, {"Dns"}, {}, error));
    EXPECT_TRUE(error.contains("Dns is not in the profile")) << error.toStdString();
    // The identity keys are pinned in this exact order.
    EXPECT_EQ(IdentityKeyNames(), (QStringList{"StaticIP", "ModName", "UserMAC", "DeviceId", "RegData"}));
}

TEST(PlanSettings, ChangesAreJudgedAsTheWriteEncodesThem) {
    const TModuleSettings held = FactoryZ2();
    struct Row {
        const char* name;
        std::vector<TAskedValue> asked;
        QStringList changed;
    };
    const Row rows[] = {
        {"the same values written differently",
         {{"StaticIP", " 010.077.001.002"}, {"UserMAC", "02-5a-43-00-00-01"}, {"HeartType", "NET"}},
         {}},
        {"Modbus TCP is not sent in UDP client mode", {{"WorkMode", "2"}, {"ModbusTCP", "1"}}, {"WorkMode"}},
        {"a new name and rate",
         {{"ModName", "Line-2"}, {"BaudRate", "9600"}, {"StaticIP", "10.77.1.2"}},
         {"ModName", "BaudRate"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TSettingsPlan p = PlanSettings(held, r.asked, "02 5A 43 00 00 01");
        ASSERT_TRUE(p.ok()) << p.Message.toStdString();
        EXPECT_EQ(p.ChangedKeys, r.changed);
    }
    // FuncFlags 1 is refused as BadValue, with a message that names the allowed flag sum.
    const TSettingsPlan bad = PlanSettings(held, {{"FuncFlags", "1"}}, "02 5A 43 00 00 01");
    EXPECT_EQ(bad.Fault, TPlanFault::BadValue);
    EXPECT_TRUE(bad.Message.contains("a sum of 16 (Reset)")) << bad.Message.toStdString();
}

// The window reads a module's settings from the blocks its read left in the pages' origin.
TEST(ProfileImport, SettingsOfAnImageAreThoseOfItsDecodedReplies) {
    const TModuleSettings replies = FactoryZ2();
    // The three flags say which extended replies arrived, in the order cloud, heartbeat, httpd.
    // The check at 304 shows that a false flag leaves the matching optional empty.
    const TModuleSettings all =
        ModuleSettingsOf(ModelZ2, ExtendedBlocksVersion, replies.Image, {true, true, true});
    EXPECT_EQ(SettingValuesOf(TargetOf(all)), SettingValuesOf(TargetOf(replies)));
    ASSERT_TRUE(all.Httpd);
    EXPECT_EQ(all.Httpd->Header, replies.Httpd->Header);
    const TModuleSettings some =
        ModuleSettingsOf(ModelZ2, ExtendedBlocksVersion, replies.Image, {false, true, false});
    EXPECT_FALSE(some.Cloud);
    EXPECT_TRUE(some.HeartReg);
    EXPECT_FALSE(some.Httpd);
}

// A key the module's write cannot carry is named and left out; the others still fill the pages.
TEST(ProfileImport, KeysTheModulesWriteCannotCarryAreSetAsideAndNamed) {
    // By the rows below, CommCode depends on the first reply and Interval on the heartbeat reply,
    // while BaudRate and RegType are always carried.
    const TSettingValues values = {
        {"BaudRate", 9600}, {"RegType", RegTypeCloud}, {"Interval", 45}, {"CommCode", "ABCD1234"}};
    struct Row {
        const char* name;
        TExtBlocksRead read;
        int version;
        QStringList notArrived, notWritten, changed;
    };
    // A lost reply puts its keys in NotArrived. A version before ExtendedBlocksVersion puts
    // Interval in NotWritten instead, because the write cannot carry it at all. In both cases the
    // remaining keys are still planned.
    const Row rows[] = {
        {"every block arrived",
         {true, true, true},
         ExtendedBlocksVersion,
         {},
         {},
         {"BaudRate", "RegType", "Interval", "CommCode"}},
        {"the heartbeat reply was lost",
         {true, false, true},
         ExtendedBlocksVersion,
         {"Interval"},
         {},
         {"BaudRate", "RegType", "CommCode"}},
        {"both extended replies were lost",
         {false, false, true},
         ExtendedBlocksVersion,
         {"Interval", "CommCode"},
         {},
         {"BaudRate", "RegType"}},
        {"a module before the heartbeat block",
         {true, true, true},
         ExtendedBlocksVersion - 1,
         {},
         {"Interval"},
         {"BaudRate", "RegType", "CommCode"}},
    };
    const TParamImage factory = FactoryZ2().Image;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TModuleSettings held = ModuleSettingsOf(ModelZ2, r.version, factory, r.read);
        const TProfileImport i = PlanProfileImport(held, values, "02 5A 43 00 00 01");
        ASSERT_TRUE(i.Plan.ok()) << i.Plan.Message.toStdString();
        EXPECT_EQ(i.NotArrived, r.notArrived);
        EXPECT_EQ(i.NotWritten, r.notWritten);
        EXPECT_EQ(i.Plan.ChangedKeys, r.changed);
        // The plan's image holds the write; the module's own stays as read.
        EXPECT_EQ(DecodePortParam(i.Plan.Image.Port(), ModelZ2).BaudRate, 9600);
        // Planning writes into its own copy: the held image's Read stays equal to the factory
        // image.
        EXPECT_EQ(held.Image.Read, factory.Read);
    }
    // A key the module's model does not have refuses the whole import.
    const TProfileImport other =
        PlanProfileImport(FactoryZ2(), {{"BaudRate", 9600}, {"IdType", 1}}, "02 5A 43 00 00 01");
    EXPECT_EQ(other.Plan.Fault, TPlanFault::NotOfModel);
    EXPECT_TRUE(other.Plan.Message.contains("IdType is not a setting of a Z2 module"))
        << other.Plan.Message.toStdString();
}

} // namespace
