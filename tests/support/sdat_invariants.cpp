// The after-replace check of an SDAT archive; no test framework here, so the
// archive fuzzer runs the same checks.
#include "tests/support/sdat_invariants.h"

#include <algorithm>

#include "tests/support/findings.h"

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

// Every FAT entry: the replaced bytes in place, every other file moved by the
// shift when it lies behind the old end, with its bytes and alignment kept.
void check_fat(const SdatArchive& before, const FatEntry& old, const Bytes& replacement,
               std::uint64_t shift, const SdatArchive& reloaded, Findings& found) {
    const std::uint64_t old_end = std::uint64_t{old.pos} + old.size;
    for (std::uint32_t i = 0; i < before.files.size(); ++i) {
        const std::string entry = "FAT entry " + std::to_string(i) + ": ";
        const FatEntry& was = before.files[i];
        const FatEntry& now = reloaded.files[i];
        if (same_bytes(was, old)) {
            found.require(now.pos == old.pos, entry + "the replaced file moved");
            found.require(reloaded.file_bytes(i) == replacement,
                          entry + "not the replacement's bytes");
            continue;
        }
        const bool moves = was.pos >= old_end && !(was.pos == 0 && was.size == 0);
        found.require(now.pos == was.pos + (moves ? shift : 0), entry + "wrong offset");
        found.require(now.pos % 32 == was.pos % 32, entry + "alignment lost");
        found.require(reloaded.file_bytes(i) == before.file_bytes(i), entry + "bytes changed");
    }
}

void check_sequences(const SdatArchive& before, const SdatArchive& reloaded, Findings& found) {
    if (!found.require(reloaded.sequences.size() == before.sequences.size(),
                       "the sequence list changed its length")) {
        return;
    }
    for (std::size_t i = 0; i < before.sequences.size(); ++i) {
        const SequenceEntry& was = before.sequences[i];
        const SequenceEntry& now = reloaded.sequences[i];
        found.require(now.number == was.number && now.name == was.name &&
                          now.file_id == was.file_id &&
                          now.size == reloaded.files[now.file_id].size,
                      "sequence entry " + std::to_string(i) + " changed");
    }
}

// The size fields grew by the shift; every other byte in front of the file is
// unchanged, the gap is zeros, and everything behind the old end is the old bytes.
void check_bytes(const SdatArchive& before, const FatEntry& old, const Bytes& replacement,
                 std::uint64_t shift, const Bytes& after, Findings& found) {
    const std::uint64_t old_end = std::uint64_t{old.pos} + old.size;
    const std::uint64_t growth = replacement.size() - old.size;
    const std::uint32_t file = rd32(before.data, 0x28);
    found.require(rd32(after, 8) == rd32(before.data, 8) + shift, "the archive size field");
    found.require(rd32(after, 0x2C) == rd32(before.data, 0x2C) + shift,
                  "the FILE block size in the header");
    found.require(rd32(after, file + 4) == rd32(before.data, file + 4) + shift,
                  "the FILE block's own size");
    found.require(front_without_fields(after, before, old.pos) ==
                      front_without_fields(before.data, before, old.pos),
                  "a byte in front of the file changed");
    const Bytes gap = slice(after, old.pos + replacement.size(), shift - growth);
    found.require(std::all_of(gap.begin(), gap.end(), [](std::uint8_t b) { return b == 0; }),
                  "the gap behind the replacement is not zeros");
    found.require(slice(after, old_end + shift, before.data.size() - old_end) ==
                      slice(before.data, old_end, before.data.size() - old_end),
                  "the bytes behind the file changed");
}

}  // namespace

std::vector<std::string> replaced_findings(const SdatArchive& before, std::uint32_t file_id,
                                           const Bytes& replacement, const Bytes& after) {
    Findings found;
    SdatArchive reloaded;
    try {
        reloaded.load_bytes(after);
    } catch (const ParseError& error) {
        found.require(false, std::string("the new archive does not load: ") + error.what());
        return found.list;
    }
    const FatEntry old = before.files.at(file_id);
    if (!found.require(after.size() >= before.data.size(), "the archive shrank") ||
        !found.require(replacement.size() >= old.size, "the replacement is smaller")) {
        return found.list;
    }
    const std::uint64_t shift = after.size() - before.data.size();
    const std::uint64_t growth = replacement.size() - old.size;
    if (!found.require(shift % 32 == 0 && shift >= growth && shift < growth + 32,
                       "the archive did not grow by the growth rounded up to 32 (shift " +
                           std::to_string(shift) + ", growth " + std::to_string(growth) + ")") ||
        !found.require(reloaded.files.size() == before.files.size(),
                       "the FAT changed its length")) {
        return found.list;
    }
    check_fat(before, old, replacement, shift, reloaded, found);
    check_sequences(before, reloaded, found);
    check_bytes(before, old, replacement, shift, after, found);
    return found.list;
}

}  // namespace quorvel::testing
