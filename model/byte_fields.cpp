// Fixed-width little-endian fields, variable-length quantities and the magic test.
// Each operation is one overflow-free bounds test followed by the access.
#include "model/byte_fields.h"

#include <algorithm>

namespace quorvel {

// Turns raw bytes at absolute positions into numbers and back, and recognises a magic string.
// has_magic answers false when the bytes do not fit, while the fixed-width readers and writers
// throw ParseError. No state is kept between calls; read_vl also hands back the position to
// continue from, since its length is known only after decoding.
bool has_magic(std::span<const std::uint8_t> data, std::uint64_t pos, std::string_view magic) {
    if (!fits(pos, magic.size(), data.size())) {
        return false;
    }
    return std::equal(magic.begin(), magic.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

std::uint32_t rd24(const Bytes& data, std::uint64_t pos) {
    if (!fits(pos, 3, data.size())) {
        throw ParseError("Reading out of archive (u24).");
    }
    return std::uint32_t{data[pos]} | std::uint32_t{data[pos + 1]} << 8 |
           std::uint32_t{data[pos + 2]} << 16;
}

std::uint32_t rd32(const Bytes& data, std::uint64_t pos) {
    if (!fits(pos, 4, data.size())) {
        throw ParseError("Reading out of archive (u32).");
    }
    return std::uint32_t{data[pos]} | std::uint32_t{data[pos + 1]} << 8 |
           std::uint32_t{data[pos + 2]} << 16 | std::uint32_t{data[pos + 3]} << 24;
}

void wr24(Bytes& data, std::uint64_t pos, std::uint32_t value) {
    if (!fits(pos, 3, data.size())) {
        throw ParseError("Writing out of archive (u24).");
    }
    // Byte i takes bits 8i to 8i + 7, so 0x123456 is stored as 56 34 12.
    for (std::uint64_t i = 0; i < 3; ++i) {
        data[pos + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void wr32(Bytes& data, std::uint64_t pos, std::uint32_t value) {
    if (!fits(pos, 4, data.size())) {
        throw ParseError("Writing out of archive (u32).");
    }
    for (std::uint64_t i = 0; i < 4; ++i) {
        data[pos + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

VlResult read_vl(const Bytes& data, std::uint64_t pos, std::uint64_t limit) {
    std::uint64_t cur = pos;
    std::uint32_t value = 0;
    while (true) {
        if (cur >= limit || cur >= data.size()) {
            throw ParseError("Incomplete VL.");
        }
        const std::uint8_t b = data[cur];
        ++cur;
        // Earlier bytes move up by 7 bits: 81 48 gives 1, then 1 * 128 + 72 = 200, with next at
        // pos + 2.
        value = (value << 7) | (b & 0x7Fu);
        if ((b & 0x80u) == 0) {
            return {value, cur};
        }
        // cur is already past the byte just read, so this counts the bytes used. Stopping at four
        // keeps the value within 28 bits, so the shift never pushes bits out.
        if (cur - pos == 4) {
            throw ParseError("VL is too long.");
        }
    }
}

}  // namespace quorvel
