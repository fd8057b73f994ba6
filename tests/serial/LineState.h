// The line settings a terminal device holds, read back from the kernel, so a
// test sees what the driver was told rather than what the component stored.
#pragma once

#include <cstdint>
#include <optional>

struct TLineState {
    uint32_t Speed = 0;
    int DataBits = 0;
    bool Parity = false;
    bool ParityOdd = false;
    bool StickParity = false; // mark or space
    bool TwoStopBits = false;
    bool HardwareFlow = false;
    bool XonXoffOut = false;
    bool Raw = false; // no echo, no canonical input, no output processing
};

std::optional<TLineState> ReadLineState(int fd);
