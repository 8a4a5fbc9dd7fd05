// The after-replace check of an SDAT archive.
#include "tests/support/sdat_invariants.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvel::testing {

namespace {

bool same_bytes(const FatEntry& a, const FatEntry& b) {
    return a.pos == b.pos && a.size == b.size;
}

Bytes slice(const Bytes& bytes, std::uint64_t pos, std::uint64_t size) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                 bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
}

// Zeros the bytes of [pos, pos + n) that lie inside bytes.
void put_zero(Bytes& bytes, std::uint64_t pos, std::uint64_t n) {
    for (std::uint64_t i = pos; i < pos + n && i < bytes.size(); ++i) {
        bytes[i] = 0;
    }
}

// The bytes in front of the replaced file, with the fields the replacement
// may change zeroed: the archive size, FILE's two sizes, and the FAT entries.
Bytes front_without_fields(const Bytes& bytes, const SdatArchive& before, std::uint32_t end) {
    Bytes front = slice(bytes, 0, end);
    const std::uint32_t fat = rd32(before.data, 0x20);
    const std::uint32_t file = rd32(before.data, 0x28);
    for (const std::uint64_t pos :
         {std::uint64_t{8}, std::uint64_t{0x2C}, std::uint64_t{file} + 4}) {
        put_zero(front, pos, 4);
    }
    put_zero(front, fat + 12, 16 * before.files.size());
    return front;
}

}  // namespace

void check_replaced(const SdatArchive& before, std::uint32_t file_id, const Bytes& replacement,
                    const Bytes& after) {
    SdatArchive reloaded;
    ASSERT_NO_THROW(reloaded.load_bytes(after));
    const FatEntry old = before.files.at(file_id);
    const std::uint64_t old_end = std::uint64_t{old.pos} + old.size;
    ASSERT_GE(after.size(), before.data.size());
    const std::uint64_t shift = after.size() - before.data.size();
    const std::uint64_t growth = replacement.size() - old.size;
    EXPECT_EQ(shift % 32, 0u);
    EXPECT_TRUE(shift >= growth && shift < growth + 32)
        << "shift " << shift << ", growth " << growth;

    ASSERT_EQ(reloaded.files.size(), before.files.size());
    for (std::size_t i = 0; i < before.files.size(); ++i) {
        SCOPED_TRACE("FAT entry " + std::to_string(i));
        const FatEntry& was = before.files[i];
        const FatEntry& now = reloaded.files[i];
        if (same_bytes(was, old)) {
            EXPECT_EQ(now.pos, old.pos);
            EXPECT_EQ(reloaded.file_bytes(static_cast<std::uint32_t>(i)), replacement);
            continue;
        }
        const bool moves = was.pos >= old_end && !(was.pos == 0 && was.size == 0);
        EXPECT_EQ(now.pos, was.pos + (moves ? shift : 0));
        EXPECT_EQ(now.pos % 32, was.pos % 32);
        EXPECT_EQ(reloaded.file_bytes(static_cast<std::uint32_t>(i)),
                  before.file_bytes(static_cast<std::uint32_t>(i)));
    }

    ASSERT_EQ(reloaded.sequences.size(), before.sequences.size());
    for (std::size_t i = 0; i < before.sequences.size(); ++i) {
        const SequenceEntry& was = before.sequences[i];
        const SequenceEntry& now = reloaded.sequences[i];
        EXPECT_EQ(now.number, was.number);
        EXPECT_EQ(now.name, was.name);
        EXPECT_EQ(now.file_id, was.file_id);
        EXPECT_EQ(now.size, reloaded.files[now.file_id].size);
    }

    const std::uint32_t file = rd32(before.data, 0x28);
    EXPECT_EQ(rd32(after, 8), rd32(before.data, 8) + shift);
    EXPECT_EQ(rd32(after, 0x2C), rd32(before.data, 0x2C) + shift);
    EXPECT_EQ(rd32(after, file + 4), rd32(before.data, file + 4) + shift);
    EXPECT_EQ(front_without_fields(after, before, old.pos),
              front_without_fields(before.data, before, old.pos));
    const Bytes gap = slice(after, old.pos + replacement.size(), shift - growth);
    EXPECT_TRUE(std::all_of(gap.begin(), gap.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(slice(after, old_end + shift, before.data.size() - old_end),
              slice(before.data, old_end, before.data.size() - old_end));
}

}  // namespace quorvel::testing
