// Simulated modules for the window tests: consecutive addresses from
// 192.168.0.7 and MACs 02 5A 43 00 00 xx.
#pragma once

#include "ModuleSimulator.h"

#include <cstdint>
#include <initializer_list>

// Describes one simulated module by its model, version, last MAC byte and name; AddTestModules
// turns a list of these into simulator configurations in list order.
struct TestModule {
    int model;
    int version;
    uint8_t macLast;
    const char* name;
};

inline bool AddTestModules(ModuleSimulator& sim, std::initializer_list<TestModule> modules) {
    uint32_t ip = 0xC0A80007;
    for (const TestModule& m : modules) {
        SimModuleConfig c;
        c.Model = m.model;
        c.Version = m.version;
        c.Mac = {0x02, 0x5A, 0x43, 0x00, 0x00, m.macLast};
        // Post-increment gives each module the next address in list order, so the first module
        // gets the starting value.
        c.Ip = ip++;
        c.Name = QString::fromLatin1(m.name);
        // Stops at the first module the simulator refuses and leaves the earlier ones added; the
        // result is true only when every module was added, which includes an empty list.
        if (!sim.AddModule(c).Module)
            return false;
    }
    return true;
}
