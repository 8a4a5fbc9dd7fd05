// Fixed-width fields and variable-length quantities: exact values, the bounds at
// the end of the buffer (also for positions so large that pos + n would wrap),
// and that a failing write leaves the buffer as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "model/byte_fields.h"
#include "tests/support/expect.h"

namespace quorvel::testing {
namespace {

// Drives the byte-level read, write and range helpers through tables of small buffers and compares
// results, error texts and buffer contents. In the read, write and VL tests, a row either carries
// an expected result or marks a failure, and that choice decides whether the call runs directly or
// is handed as a lambda to expect_parse_error with its text. Rows share no state, so one can be
// added or moved freely. FAR is the largest 64-bit position: FAR - 1 plus 3 bytes wraps to 1,
// which a plain pos + n <= size check would accept.
constexpr std::uint64_t FAR = std::numeric_limits<std::uint64_t>::max();

// The 24- and 32-bit operations share one table each; `width` picks the pair.
struct ReadCase {
    const char* name;
    int width;  // 24 or 32
    // An empty list is a valid buffer here and tests reading with no bytes at all.
    Bytes data;
    std::uint64_t pos;
    // Presence decides the outcome, not the number, so an expected value of 0 would still mean
    // success.
    std::optional<std::uint32_t> expected;  // empty: the read must fail
};

// The lowest address holds the lowest byte: 56 34 12 reads as 0x123456. For three bytes in a
// four-byte buffer, pos 1 is the last that fits (1 + 3 = 4) and pos 2 must fail.
TEST(ByteFields, ReadsLittleEndianWithinBounds) {
    const ReadCase cases[] = {
        {"Rd24Value", 24, {0x56, 0x34, 0x12}, 0, 0x123456},
        {"Rd24TopByteStaysZero", 24, {0xFF, 0xFF, 0xFF}, 0, 0x00FFFFFF},
        {"Rd24LastThreeBytes", 24, {0xEE, 0x01, 0x02, 0x03}, 1, 0x030201},
        {"Rd24TwoBytesLeft", 24, {0xEE, 0x01, 0x02, 0x03}, 2, std::nullopt},
        {"Rd24PosAtEnd", 24, {0x01, 0x02, 0x03}, 3, std::nullopt},
        {"Rd24PosBeyondEnd", 24, {0x01, 0x02, 0x03}, 7, std::nullopt},
        {"Rd24PosWouldWrap", 24, {0x01, 0x02, 0x03}, FAR - 1, std::nullopt},
        {"Rd24EmptyBuffer", 24, {}, 0, std::nullopt},
        {"Rd32Value", 32, {0x78, 0x56, 0x34, 0x12}, 0, 0x12345678},
        {"Rd32AllBitsSet", 32, {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0xFFFFFFFF},
        {"Rd32LastFourBytes", 32, {0xEE, 0xEE, 0x01, 0x02, 0x03, 0x84}, 2, 0x84030201},
        {"Rd32ThreeBytesLeft", 32, {0xEE, 0xEE, 0x01, 0x02, 0x03, 0x84}, 3, std::nullopt},
        {"Rd32PosAtEnd", 32, {0x01, 0x02, 0x03, 0x04}, 4, std::nullopt},
        {"Rd32PosBeyondEnd", 32, {0x01, 0x02, 0x03, 0x04}, 9, std::nullopt},
        {"Rd32PosWouldWrap", 32, {0x01, 0x02, 0x03, 0x04}, FAR - 2, std::nullopt},
        {"Rd32EmptyBuffer", 32, {}, 0, std::nullopt},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Wrapped in a lambda so that one expression serves both branches and a failing read
        // throws only when the lambda is called.
        const auto read = [&] { return c.width == 24 ? rd24(c.data, c.pos) : rd32(c.data, c.pos); };
        if (c.expected) {
            EXPECT_EQ(read(), *c.expected);
        } else {
            expect_parse_error(read, c.width == 24 ? "Reading out of archive (u24)."
                                                   : "Reading out of archive (u32).");
        }
    }
}

struct WriteCase {
    const char* name;
    int width;  // 24 or 32
    Bytes data;
    std::uint64_t pos;
    // Always 32 bits wide, also in the 24-bit rows, so a row can set a top byte that the write has
    // to drop.
    std::uint32_t value;
    std::optional<Bytes> expected;  // empty: the write must fail and change nothing
};

// Bytes next to the field hold AA or similar filler, so a write that is one byte too wide or
// misplaced shows up in the whole-buffer comparison. Wr24DropsTopByte writes 0x12345678 as 78 56
// 34 and must keep the AA behind it.
TEST(ByteFields, WritesLittleEndianWithinBounds) {
    const WriteCase cases[] = {
        {"Wr24DropsTopByte", 24, {0, 0, 0, 0xAA}, 0, 0x12345678, Bytes{0x78, 0x56, 0x34, 0xAA}},
        {"Wr24LastThreeBytes", 24, {0xAA, 0, 0, 0}, 1, 0x00ABCDEF, Bytes{0xAA, 0xEF, 0xCD, 0xAB}},
        {"Wr24TwoBytesLeft", 24, {0xAA, 0xBB, 0xCC, 0xDD}, 2, 0x010203, std::nullopt},
        {"Wr24PosBeyondEnd", 24, {0xAA, 0xBB, 0xCC}, 5, 0x010203, std::nullopt},
        {"Wr24PosWouldWrap", 24, {0xAA, 0xBB, 0xCC}, FAR - 1, 0x010203, std::nullopt},
        {"Wr32Value", 32, {0, 0, 0, 0}, 0, 0x12345678, Bytes{0x78, 0x56, 0x34, 0x12}},
        {"Wr32LastFourBytes",
         32,
         {0xAA, 0xBB, 0, 0, 0, 0},
         2,
         0xFEDCBA98,
         Bytes{0xAA, 0xBB, 0x98, 0xBA, 0xDC, 0xFE}},
        {"Wr32ThreeBytesLeft",
         32,
         {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
         3,
         0x01020304,
         std::nullopt},
        {"Wr32PosBeyondEnd", 32, {0xAA, 0xBB, 0xCC, 0xDD}, 6, 0x01020304, std::nullopt},
        {"Wr32PosWouldWrap", 32, {0xAA, 0xBB, 0xCC, 0xDD}, FAR - 2, 0x01020304, std::nullopt},
        {"Wr32EmptyBuffer", 32, {}, 0, 0x01020304, std::nullopt},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The write goes to a copy; c.data stays as the picture of the buffer before the call.
        Bytes data = c.data;
        const auto write = [&] {
            c.width == 24 ? wr24(data, c.pos, c.value) : wr32(data, c.pos, c.value);
        };
        if (c.expected) {
            write();
            EXPECT_EQ(data, *c.expected);
        } else {
            expect_parse_error(write, c.width == 24 ? "Writing out of archive (u24)."
                                                    : "Writing out of archive (u32).");
            // Catches a write that stores its first bytes before it notices that the rest does not
            // fit.
            EXPECT_EQ(data, c.data);
        }
    }
}

struct VlCase {
    const char* name;
    Bytes data;
    std::uint64_t pos;
    // Exclusive and absolute, like pos: with pos 1 and limit 3 the bytes at 1 and 2 may be read.
    // FAR puts it beyond the buffer, so the buffer's own end has to stop the read.
    std::uint64_t limit;
    // Failure rows fill this and next with 0, which is not compared.
    std::uint32_t value;  // with next, expected on success
    std::uint64_t next;
    const char* error;  // nullptr: the read must succeed
};

// The containers' shared tests: a range within a size, and a magic that must
// not be read past the end of the bytes.
TEST(ByteFields, FitsAndHasMagic) {
    struct FitsCase {
        const char* name;
        std::uint64_t pos, n, size;
        bool fits;
    };
    // An empty range fits at the very end (8 + 0 in 8) but not past it. In the last two rows the
    // 64-bit sum wraps to 2, which would look like a fit within 8.
    const FitsCase ranges[] = {
        {"EndsAtSize", 4, 4, 8, true},          {"OneBytePastSize", 5, 4, 8, false},
        {"EmptyAtSize", 8, 0, 8, true},         {"EmptyPastSize", 9, 0, 8, false},
        {"PosWouldWrap", FAR - 1, 4, 8, false}, {"LengthWouldWrap", 4, FAR - 1, 8, false},
    };
    for (const FitsCase& c : ranges) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fits(c.pos, c.n, c.size), c.fits);
    }
    struct MagicCase {
        const char* name;
        std::uint64_t pos;
        bool found;
    };
    const Bytes data = {'S', 'S', 'E', 'Q', 'D', 'A', 'T'};  // "DATA" cut short
    const MagicCase magics[] = {
        {"AtStart", 0, true},      {"OneByteOff", 1, false},         {"CutShortAtTheEnd", 4, false},
        {"PosAtTheEnd", 7, false}, {"PosWouldWrap", FAR - 1, false},
    };
    for (const MagicCase& c : magics) {
        SCOPED_TRACE(c.name);
        // Only pos 0 looks for SSEQ; the other rows look for DATA. At pos 4 the three bytes left
        // all match, so only the length can make the answer false.
        EXPECT_EQ(has_magic(data, c.pos, c.pos == 0 ? "SSEQ" : "DATA"), c.found);
    }
    // Shares its first letter with the data, so a match on the first byte alone is not enough.
    EXPECT_FALSE(has_magic(data, 0, "SDAT"));
}

// Each byte gives seven bits, highest group first, and a set high bit means another byte follows:
// 87 68 is 7 * 128 + 104 = 1000. Four bytes give at most 28 bits, hence 0x0FFFFFFF.
TEST(ByteFields, ReadVlDecodesOneToFourBytes) {
    // The quantity starts at pos 1 so that next is visibly absolute.
    const VlCase cases[] = {
        {"Zero", {0xEE, 0x00}, 1, FAR, 0, 2, nullptr},
        {"LargestOneByte", {0xEE, 0x7F}, 1, FAR, 127, 2, nullptr},
        {"TwoBytes", {0xEE, 0x87, 0x68}, 1, FAR, 1000, 3, nullptr},
        {"TwoBytesLowGroupZero", {0xEE, 0x81, 0x00}, 1, FAR, 128, 3, nullptr},
        {"EmptyLeadingGroup", {0xEE, 0x80, 0x01}, 1, FAR, 1, 3, nullptr},
        {"LargestFourBytes", {0xEE, 0xFF, 0xFF, 0xFF, 0x7F}, 1, FAR, 0x0FFFFFFF, 5, nullptr},
        {"StopsAtClearHighBit", {0xEE, 0x05, 0x81, 0x00}, 1, FAR, 5, 2, nullptr},
        {"EndsExactlyAtLimit", {0xEE, 0x81, 0x00, 0x00}, 1, 3, 128, 3, nullptr},
        {"EndsExactlyAtBufferEnd", {0xEE, 0x81, 0x00}, 1, FAR, 128, 3, nullptr},
        {"FourthByteContinues",
         {0xEE, 0x80, 0x80, 0x80, 0x80, 0x00},
         1,
         FAR,
         0,
         0,
         "VL is too long."},
        // The length test comes before the test for a fifth byte.
        {"FourthByteContinuesAtLimit",
         {0xEE, 0x80, 0x80, 0x80, 0x80, 0x00},
         1,
         5,
         0,
         0,
         "VL is too long."},
        {"FourthByteContinuesAtBufferEnd",
         {0xEE, 0x80, 0x80, 0x80, 0x80},
         1,
         FAR,
         0,
         0,
         "VL is too long."},
        {"PosAtLimit", {0xEE, 0x05, 0x05}, 1, 1, 0, 0, "Incomplete VL."},
        {"PosAtBufferEnd", {0xEE}, 1, FAR, 0, 0, "Incomplete VL."},
        {"PosBeyondBufferEnd", {0xEE}, 9, FAR, 0, 0, "Incomplete VL."},
        {"ContinuationAtLimit", {0xEE, 0x81, 0x00}, 1, 2, 0, 0, "Incomplete VL."},
        {"ContinuationAtBufferEnd", {0xEE, 0x81}, 1, FAR, 0, 0, "Incomplete VL."},
        {"ThirdByteAtLimit", {0xEE, 0x81, 0x81, 0x00}, 1, 3, 0, 0, "Incomplete VL."},
        {"FourthByteAtBufferEnd", {0xEE, 0x81, 0x81, 0x81}, 1, FAR, 0, 0, "Incomplete VL."},
    };
    for (const VlCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error == nullptr) {
            const VlResult result = read_vl(c.data, c.pos, c.limit);
            EXPECT_EQ(result.value, c.value);
            // Shows how many bytes were consumed; a decoder that ran past the final byte could
            // still return the right value.
            EXPECT_EQ(result.next, c.next);
        } else {
            expect_parse_error([&] { read_vl(c.data, c.pos, c.limit); }, c.error);
        }
    }
}

TEST(ParseErrorType, CarriesItsTextAndIsAStandardException) {
    // Checked at compile time: a changed base class breaks the build instead of failing a test.
    static_assert(std::is_base_of_v<std::runtime_error, ParseError>);
    try {
        throw ParseError("Incomplete VL.");
    } catch (const std::exception& error) {
        // Both sides are C strings, so the text has to be compared; EXPECT_EQ would compare the
        // pointers.
        EXPECT_STREQ(error.what(), "Incomplete VL.");
    }
    // Assembled texts arrive as string objects.
    const std::string assembled = std::string("Unrecognized SSEQ opcode: 0x") + "B7.";
    // The std::string on the right makes this a comparison by content, and the temporary exception
    // lives until the full expression ends, so what() stays valid.
    EXPECT_EQ(ParseError(assembled).what(), assembled);
}

}  // namespace
}  // namespace quorvel::testing
