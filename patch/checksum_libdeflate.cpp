// CRC-32 and Adler-32 through libdeflate, whose loops use the processor's
// carry-less multiply and vector units: several times zlib's speed.
#include <libdeflate.h>

#include "patch/checksum.h"

namespace quorvel {

std::uint32_t crc32_update(std::uint32_t sum, const std::uint8_t* data, std::size_t n) {
    return libdeflate_crc32(sum, data, n);
}

std::uint32_t adler32_update(std::uint32_t sum, const std::uint8_t* data, std::size_t n) {
    return libdeflate_adler32(sum, data, n);
}

}  // namespace quorvel
