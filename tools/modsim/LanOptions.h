// Command line of the "lan" subcommand: which modules to play, where, and
// with which faults.
#pragma once

#include "ModuleSimulator.h"

#include <QHostAddress>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

constexpr uint32_t DefaultFirstIp = 0xC0A80007; // 192.168.0.7
constexpr MacBytes DefaultFirstMac = {0x02, 0x5A, 0x43, 0x00, 0x00, 0x01};
constexpr int MaxModules = 10000;

struct LanOptions {
    QHostAddress Bind = QHostAddress(QHostAddress::AnyIPv4);
    uint16_t PortZ2 = ::PortZ2;
    uint16_t PortZ3 = ::PortZ3;
    std::vector<SimModuleConfig> Modules;
    SimFaults Faults;
    SimReplyMode Reply = SimReplyMode::Unicast;
    SimReplySource Source = SimReplySource::Host;
    // Faults of single modules, by MAC.
    std::vector<std::pair<MacBytes, SimModuleFaults>> ModuleFaults;
    bool Verbose = false;
    bool Help = false;
};

struct LanOptionsResult {
    std::optional<LanOptions> Options;
    QString Error; // names the option that was wrong
};

// Parses the arguments after the subcommand name.
LanOptionsResult ParseLanOptions(const QStringList& args);

// The option summary printed for --help and after a usage error.
QString LanUsage();
