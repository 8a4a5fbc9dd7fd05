// CRC-32 and Adler-32 through zlib, for builds without libdeflate. zlib counts
// lengths in a 32-bit uInt, so long inputs go in pieces.
#include <zlib.h>

#include <algorithm>

#include "patch/checksum.h"

namespace quorvel {

namespace {

constexpr std::size_t PIECE = std::size_t{1} << 30;

}  // namespace

std::uint32_t crc32_update(std::uint32_t sum, const std::uint8_t* data, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
        const std::size_t k = std::min(n - done, PIECE);
        sum = static_cast<std::uint32_t>(crc32(sum, data + done, static_cast<uInt>(k)));
        done += k;
    }
    return sum;
}

std::uint32_t adler32_update(std::uint32_t sum, const std::uint8_t* data, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
        const std::size_t k = std::min(n - done, PIECE);
        sum = static_cast<std::uint32_t>(adler32(sum, data + done, static_cast<uInt>(k)));
        done += k;
    }
    return sum;
}

}  // namespace quorvel
