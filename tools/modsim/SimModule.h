// One simulated Z2 or Z3 module: what it is made from, its factory and stored
// parameter blocks, and the identity it runs with until the next restart.
#pragma once

#include "Codes.h"
#include "Convert.h"
#include "ParamImage.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

constexpr int DefaultVersionZ2 = ExtendedBlocksVersion;
constexpr int DefaultVersionZ3 = 3021;
constexpr int MaxVersion = 0xFFFF;

struct SimModuleConfig {
    int Model = ModelZ2; // ModelZ2 or ModelZ3
    int Version = DefaultVersionZ2;
    MacBytes Mac{};
    uint32_t Ip = 0; // host order, 192.168.0.7 = 0xC0A80007
    QString Name;
    QString User = QStringLiteral("admin");
    QString Password = QStringLiteral("lumen");
};

// What a module answers to: taken from the stored base block at each restart.
struct SimIdentity {
    MacBytes Mac{};
    std::array<uint8_t, 4> Ip{}; // first octet first
    QByteArray Name;             // the 16 bytes of the base name field
    std::array<uint8_t, LoginFieldLen> User{};
    std::array<uint8_t, LoginFieldLen> Password{};

    QString MacText() const { return BytesToMacText(Mac.data()); }
    QString IpText() const;
    QString NameText() const;
};

// Extended replies a module leaves out of its answer to a read, as if lost on the way.
struct SimLostReplies {
    bool Cloud = false;
    bool HeartReg = false;
    bool Httpd = false;
};

// Misbehaviours of one module.
struct SimModuleFaults {
    bool IgnoreWrites = false;    // acknowledges writes but keeps its blocks
    bool VanishAfterRead = false; // answers the search and one read, then nothing (unplugged)
};

struct SimModule {
    SimModuleConfig Config;
    TParamImage Factory;
    TParamImage Stored;
    SimIdentity Running;
    // Command codes addressed to this module on a port it listens to, oldest first.
    std::vector<uint8_t> Commands;
    SimLostReplies Lost;
    SimModuleFaults Faults;
    bool Vanished = false;
    // Commands received in all, and how many it answers before it falls silent
    // for good, as a module that hangs (0: it never does; else SimFaults::MuteAfter applies).
    int CommandsReceived = 0;
    int MuteAfter = 0;

    bool IsZ2() const { return Config.Model == ModelZ2; }
    bool HasExtendedBlocks() const { return IsZ2() && Config.Version >= ExtendedBlocksVersion; }

    // The stored settings become the running identity (restart, Z3 commit).
    void ApplyStored();
    // Stored blocks back to the factory image; the running identity stays until the next restart.
    void FactoryReset() { Stored = Factory; }
    // Notes a command, keeping the log bounded.
    void NoteCommand(uint8_t command);
};

struct SimModuleResult {
    std::optional<SimModule> Module;
    QString Error;
};

// A module in its factory state, running with the factory identity. Fails on a
// model other than Z2/Z3, a version outside 0..65535 or texts without a GBK form.
SimModuleResult MakeModule(const SimModuleConfig& cfg);

// Dotted text of a host-order IPv4 address.
QString Ipv4Text(uint32_t ip);
// The next address after ip that is neither a network, broadcast nor gateway (x.y.z.1) address.
uint32_t NextHostAddress(uint32_t ip);
// The MAC read as a 48-bit number plus one.
MacBytes NextMac(const MacBytes& mac);
