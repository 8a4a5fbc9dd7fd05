// The cue that Quorvel inserts: the variable command "setvar 2, 1" (opcode B0,
// variable 2, value 1 as a 16-bit little-endian number).
#pragma once

#include <array>
#include <cstdint>

namespace quorvel {

inline constexpr std::array<std::uint8_t, 4> BAH_BYTES{0xB0, 0x02, 0x01, 0x00};

}  // namespace quorvel
