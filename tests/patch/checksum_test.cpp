// The patches' CRC-32 and Adler-32, whichever library computes them: the
// published check values, every length around the vector loops' block sizes,
// all-0xFF bytes (where Adler-32's sums wrap soonest), and sums carried on
// from one piece to the next must equal a byte-by-byte reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "patch/checksum.h"
#include "tests/support/patch_decoders.h"

namespace quorvel::testing {
namespace {

std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

TEST(Checksum, CheckValues) {
    constexpr std::string_view CHECK = "123456789";
    const auto* data = reinterpret_cast<const std::uint8_t*>(CHECK.data());
    EXPECT_EQ(crc32_update(0, data, CHECK.size()), 0xCBF43926u);
    EXPECT_EQ(adler32_update(1, data, CHECK.size()), 0x091E01DEu);
    EXPECT_EQ(crc32_update(0, data, 0), 0u);
    EXPECT_EQ(adler32_update(1, data, 0), 1u);
}

TEST(Checksum, MatchesByteByByteSums) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    for (const std::size_t n : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 255u, 256u, 257u,
                                4095u, 4096u, 5552u, 5553u, 65537u}) {
        cases.push_back({"noise", noise(n, static_cast<std::uint32_t>(n))});
    }
    // 0xFF everywhere makes Adler-32's second sum overflow a 32-bit word
    // soonest: a loop that reduces too late gives another value.
    cases.push_back({"all 0xFF", std::vector<std::uint8_t>(1 << 20, 0xFF)});
    cases.push_back({"noise, 1 MiB and 3", noise((1 << 20) + 3, 7)});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) + " bytes");
        const std::span<const std::uint8_t> all(c.bytes);
        EXPECT_EQ(crc32_update(0, all.data(), all.size()), slow_crc32(all));
        EXPECT_EQ(adler32_update(1, all.data(), all.size()), slow_adler32(all));
        // Carried on from an uneven first piece.
        const std::size_t cut = all.size() / 3 + 1;
        EXPECT_EQ(
            crc32_update(crc32_update(0, all.data(), cut), all.data() + cut, all.size() - cut),
            slow_crc32(all));
        EXPECT_EQ(
            adler32_update(adler32_update(1, all.data(), cut), all.data() + cut, all.size() - cut),
            slow_adler32(all));
    }
}

}  // namespace
}  // namespace quorvel::testing
