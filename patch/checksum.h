// The two checksums the patches carry, CRC-32 (zlib's polynomial, start 0)
// and Adler-32 (start 1), over bytes in memory. Where the build has a library
// with vectorised loops for them it uses that one, else zlib; both give the
// same values, so the choice changes only the speed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// The CRC-32 of `sum`'s bytes followed by the n bytes at data.
std::uint32_t crc32_update(std::uint32_t sum, const std::uint8_t* data, std::size_t n);

// The Adler-32 of `sum`'s bytes followed by the n bytes at data.
std::uint32_t adler32_update(std::uint32_t sum, const std::uint8_t* data, std::size_t n);

}  // namespace quorvel
