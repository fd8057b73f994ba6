// The "lan" command line: which modules it makes and which mistakes it names.
// Nothing here touches a socket.
#include "LanOptions.h"

#include <gtest/gtest.h>

namespace {

// Holds the module fields compared, as text where the module stores bytes or an address.
struct Expected {
    int model;
    int version;
    QString mac;
    QString ip;
    QString name;
};

// The size check comes first, so the loop never indexes past either vector; a fatal failure here
// ends only this helper.
void ExpectModules(const LanOptions& o, const std::vector<Expected>& want) {
    ASSERT_EQ(o.Modules.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("module " + std::to_string(i));
        const SimModuleConfig& s = o.Modules[i];
        EXPECT_EQ(s.Model, want[i].model);
        EXPECT_EQ(s.Version, want[i].version);
        EXPECT_EQ(BytesToMacText(s.Mac.data()), want[i].mac);
        EXPECT_EQ(Ipv4Text(s.Ip), want[i].ip);
        EXPECT_EQ(s.Name, want[i].name);
    }
}

// Defaults are one Z2 at version 4017. MAC and IP step once per module, and the MAC carries into
// the next byte (00 FF to 01 00). In the mixed set, --version applies only to the module without
// its own version, and the model letter ignores case. A name after the second colon is kept whole,
// colons included, and default names number modules by position.
TEST(LanOptions, MakeTheModulesAskedFor) {
    struct Row {
        const char* name;
        QStringList args;
        std::vector<Expected> modules;
    };
    const Row rows[] = {
        {"defaults", {}, {{ModelZ2, 4017, "02 5A 43 00 00 01", "192.168.0.7", "Z2-0001"}}},
        {"a counted Z3 set steps over network, gateway and broadcast addresses and carries the MAC",
         {"--count", "3", "--model", "z3", "--ip", "10.0.0.254", "--mac", "02:00:00:00:00:FF"},
         {{ModelZ3, 3021, "02 00 00 00 00 FF", "10.0.0.254", "Z3-0001"},
          {ModelZ3, 3021, "02 00 00 00 01 00", "10.0.1.2", "Z3-0002"},
          {ModelZ3, 3021, "02 00 00 00 01 01", "10.0.1.3", "Z3-0003"}}},
        {"a mixed set",
         {"--module", "z2:4017", "--module", "Z2:2005:Old:one", "--module", "z3", "--module", "z2:2001",
          "--mac", "02 5a 43 10 00 00", "--version", "4100"},
         {{ModelZ2, 4017, "02 5A 43 10 00 00", "192.168.0.7", "Z2-0001"},
          {ModelZ2, 2005, "02 5A 43 10 00 01", "192.168.0.8", "Old:one"},
          {ModelZ3, 4100, "02 5A 43 10 00 02", "192.168.0.9", "Z3-0003"},
          {ModelZ2, 2001, "02 5A 43 10 00 03", "192.168.0.10", "Z2-0004"}}},
        {"one named module",
         {"--name", "SimA", "--version=4016"},
         {{ModelZ2, 4016, "02 5A 43 00 00 01", "192.168.0.7", "SimA"}}},
        {"a name numbered for several modules",
         {"--name", "Lab", "--count", "2"},
         {{ModelZ2, 4017, "02 5A 43 00 00 01", "192.168.0.7", "Lab-0001"},
          {ModelZ2, 4017, "02 5A 43 00 00 02", "192.168.0.8", "Lab-0002"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LanOptionsResult r = ParseLanOptions(row.args);
        // Streaming the error into the failure shows why a row was refused.
        ASSERT_TRUE(r.Options) << r.Error.toStdString();
        ExpectModules(*r.Options, row.modules);
    }
}

// Repeated --fault options add up, and the key=value spelling works both for options and inside
// fault values. --user and --password reach the modules.
TEST(LanOptions, CarryBindPortsLoginFaultsAndSeed) {
    const LanOptionsResult r = ParseLanOptions(
        {"--bind",          "127.0.0.1", "--port-z2",  "11500",       "--port-z3", "11901",
         "--user",          "op",        "--password", "pw",          "--fault",   "wrong-login",
         "--fault=drop=25", "--fault",   "junk",       "--seed",      "7",         "--verbose",
         "--reply",         "broadcast", "--fault",    "mute-after=3"});
    ASSERT_TRUE(r.Options) << r.Error.toStdString();
    const LanOptions& o = *r.Options;
    EXPECT_EQ(o.Bind, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(o.PortZ2, 11500);
    EXPECT_EQ(o.PortZ3, 11901);
    EXPECT_EQ(o.Modules.at(0).User, "op");
    EXPECT_EQ(o.Modules.at(0).Password, "pw");
    EXPECT_TRUE(o.Faults.WrongLogin);
    EXPECT_EQ(o.Faults.DropPercent, 25);
    EXPECT_TRUE(o.Faults.Junk);
    EXPECT_FALSE(o.Faults.BadChecksum);
    EXPECT_FALSE(o.Faults.OtherSeries);
    EXPECT_EQ(o.Faults.Seed, 7u);
    EXPECT_EQ(o.Faults.MuteAfter, 3);
    EXPECT_TRUE(o.Verbose);
    EXPECT_EQ(o.Reply, SimReplyMode::Broadcast);
    // With no arguments, replies go unicast.
    EXPECT_EQ(ParseLanOptions({}).Options->Reply, SimReplyMode::Unicast);
}

// Every bad value gives no options and an error naming the option. These limits are stricter than
// the shared conversions. Seven MAC pairs are refused, although MacTextToBytes ignores extra
// pairs. An octet of 300 is refused, although IpTextToReversedBytes keeps its low bits. A count of
// 0, a version or port of 70000 and mixing --count with --module also fail.
TEST(LanOptions, MistakesNameTheOption) {
    struct Row {
        QStringList args;
        const char* message;
    };
    const Row rows[] = {
        {{"--count", "0"}, "--count"},
        {{"--count", "many"}, "--count"},
        {{"--model", "z4"}, "--model"},
        {{"--version", "70000"}, "--version"},
        {{"--mac", "02 5A 43"}, "--mac"},
        {{"--mac", "02 5A 43 00 00 01 07"}, "--mac"},
        {{"--ip", "300.1.1.1"}, "--ip"},
        {{"--bind", "::1"}, "--bind"},
        {{"--port-z2", "70000"}, "--port-z2"},
        {{"--module", "z9:4017"}, "--module"},
        {{"--module", "z2:new"}, "--module"},
        {{"--fault", "drop=101"}, "--fault"},
        {{"--fault", "mute-after=0"}, "--fault"},
        {{"--fault", "slow"}, "--fault"},
        {{"--reply", "multicast"}, "--reply"},
        {{"--count", "2", "--module", "z3"}, "exclude each other"},
        {{"--frobnicate", "1"}, "unknown option --frobnicate"},
        {{"--ip"}, "--ip needs a value"},
        {{"stray"}, "unexpected argument 'stray'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.join(' ').toStdString());
        const LanOptionsResult r = ParseLanOptions(row.args);
        EXPECT_FALSE(r.Options);
        EXPECT_TRUE(r.Error.contains(QLatin1String(row.message))) << r.Error.toStdString();
    }
}

} // namespace
