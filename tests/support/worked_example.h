// The code tree's worked example, which the packer's tests and the kit's
// check against: its byte counts and raw checksum, and the coding table they
// build, 24 bytes.
#pragma once

#include "format.h"

#include <array>
#include <cstdint>
#include <vector>

namespace worked_example {

// 0x00 five times, 0x01 four, 0x02 two, 0x03 and 0x81 once, 0xFE three.
inline std::array<std::uint32_t, tarven::SYMBOL_COUNT> counts() {
    std::array<std::uint32_t, tarven::SYMBOL_COUNT> counts{};
    counts[0x00] = 5;
    counts[0x01] = 4;
    counts[0x02] = 2;
    counts[0x03] = 1;
    counts[0x81] = 1;
    counts[0xFE] = 3;
    return counts;
}

constexpr std::uint32_t CHECKSUM = 0x01ABCDEF;

// Its codes: 0xFE 00, 0x01 01, 0x00 11, 0x02 101, 0x81 1000, 0x03 1001.
inline const std::vector<std::uint8_t> TABLE = {
    0x05, 0xEF, 0xCD, 0xAB, // N - 1 = 5, checksum bits 0..23
    0x00, 0x00, 0x03, 0x02, // root: nodes 3 and 2
    0x00, 0x00, 0x04, 0x00, // node 4, leaf 0x00
    0xFE, 0x01, 0x00, 0x00, // leaves 0xFE and 0x01
    0x00, 0x02, 0x05, 0x00, // node 5, leaf 0x02
    0x81, 0x03, 0x00, 0x00, // leaves 0x81 and 0x03: 0x81 sorts first
};

} // namespace worked_example
