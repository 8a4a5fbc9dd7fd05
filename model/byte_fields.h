// Bounds-tested access to the little-endian fields of an in-memory file image,
// the variable-length quantities of sequence commands, the bounds test and the
// magic test that the containers share, and ParseError, the one exception type
// of the model and of cue insertion. Positions are absolute.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace quorvel {

using Bytes = std::vector<std::uint8_t>;

// Carries one fixed English sentence (or the assembled unrecognised-opcode text)
// that reaches the user unchanged through what().
class ParseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct VlResult {
    std::uint32_t value = 0;  // at most 28 significant bits
    std::uint64_t next = 0;   // absolute position just after the last byte read
};

// Whether n bytes from pos lie within the first `size` bytes; written so that
// pos + n cannot wrap.
constexpr bool fits(std::uint64_t pos, std::uint64_t n, std::uint64_t size) {
    return pos <= size && size - pos >= n;
}

// Whether the bytes at pos are magic's characters, such as the "SSEQ" that
// starts a file; false when fewer than magic.size() bytes remain at pos.
bool has_magic(std::span<const std::uint8_t> data, std::uint64_t pos, std::string_view magic);

// Each test is made before any byte is touched: a failing read reads nothing and
// a failing write changes nothing. "Fewer than N bytes remain" includes pos > size.

// Throws "Reading out of archive (u24)." when fewer than 3 bytes remain at pos.
std::uint32_t rd24(const Bytes& data, std::uint64_t pos);

// Throws "Reading out of archive (u32)." when fewer than 4 bytes remain at pos.
std::uint32_t rd32(const Bytes& data, std::uint64_t pos);

// Writes the low 24 bits of value; the top 8 bits are dropped.
// Throws "Writing out of archive (u24)." when fewer than 3 bytes remain at pos.
void wr24(Bytes& data, std::uint64_t pos, std::uint32_t value);

// Throws "Writing out of archive (u32)." when fewer than 4 bytes remain at pos.
void wr32(Bytes& data, std::uint64_t pos, std::uint32_t value);

// Big-endian base 128: 7 bits per byte, a set high bit means another byte
// follows; 1 to 4 bytes, so the value never exceeds 0x0FFFFFFF. A byte is read
// only below both limit (absolute, exclusive) and the buffer size.
// Throws "Incomplete VL." when a needed byte lies at or beyond either bound, and
// "VL is too long." when the fourth byte still has its high bit set (tested
// before any fifth byte is looked for).
VlResult read_vl(const Bytes& data, std::uint64_t pos, std::uint64_t limit);

}  // namespace quorvel
