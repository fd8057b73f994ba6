// The one parameter image of the program: the last replies of a module and
// the blocks the write flows send. Encoders write into it in place, so bytes
// the tool does not interpret go back as the module reported them.
#pragma once

#include "Codes.h"

#include <array>
#include <cstdint>

struct TParamImage {
    std::array<uint8_t, ReadImageLen> Read{}; // base block 0..66, port block 67..129
    std::array<uint8_t, CloudBlockLen> Cloud{};
    std::array<uint8_t, HeartRegBlockLen> HeartReg{};
    std::array<uint8_t, HttpdUrlBlockLen> HttpdUrl{};
    std::array<uint8_t, HttpdHeaderBlockLen> HttpdHeader{};

    // Bytes 3 and 117 of the last read reply (LAN or serial); the Z2 encoders start from them.
    uint8_t LastBaseFlags = 0;
    uint8_t LastPortFlags = 0;

    uint8_t* Base() { return Read.data(); }
    uint8_t* Port() { return Read.data() + BaseBlockLen; }
    const uint8_t* Base() const { return Read.data(); }
    const uint8_t* Port() const { return Read.data() + BaseBlockLen; }
};
