// The after-replace check of a DS ROM image; no test framework here, so the
// ROM fuzzer runs the same checks. The rule is worked out again here from the
// reloaded tables, not taken from the planner.
#include "tests/support/nds_invariants.h"

#include <algorithm>

#include "tests/support/findings.h"

namespace quorvel::testing {

namespace {

// Replays a planned file replacement on the input image and gathers whatever is wrong with the
// plan or its result. rom_edit_findings loads the input, tests the plan's ranges, applies them,
// reloads the result and then compares the two images. The ranges must pass before applied runs,
// because it writes without testing bounds. check_move and check_in_place share a list of ranges
// that may differ, to which they add what their case permits; check_unchanged comes last, since it
// holds every byte outside that list to its old value.
constexpr std::uint64_t ALIGNMENT = 0x200;
constexpr std::uint64_t SIGNATURE_SIZE = 0x88;

struct Range {
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
};

// Ranges that only touch do not overlap: 0x200 with size 0x10 ends where 0x210 begins. An empty
// range overlaps nothing, even inside another.
bool overlaps(const Range& a, const Range& b) {
    return a.size != 0 && b.size != 0 && a.pos < b.pos + b.size && b.pos < a.pos + a.size;
}

// Reads little-endian, taking the highest byte first: 78 56 34 12 gives 0x12345678. There is no
// bounds test, so pos + 4 must not exceed the size.
std::uint32_t u32(const Bytes& bytes, std::uint64_t pos) {
    std::uint32_t value = 0;
    for (std::uint64_t i = 4; i-- > 0;) {
        value = value << 8 | bytes[pos + i];
    }
    return value;
}

// CRC-16 with the reflected polynomial 0xA001, started at 0xFFFF. The loop stops at 0x15D because
// the stored CRC begins at 0x15E and cannot cover itself.
std::uint16_t header_crc(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFF;
    for (std::size_t i = 0; i < 0x15E; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
        }
    }
    return static_cast<std::uint16_t>(crc);
}

std::string hex(std::uint64_t value) {
    std::string text;
    do {
        text.insert(text.begin(), "0123456789ABCDEF"[value % 16]);
        value /= 16;
    } while (value != 0);
    return text;
}

bool all_of(const Bytes& bytes, Range range, std::initializer_list<std::uint8_t> allowed) {
    for (std::uint64_t i = range.pos; i < range.pos + range.size; ++i) {
        // A range that runs past the image fails here, while an empty range passes.
        if (i >= bytes.size() ||
            std::find(allowed.begin(), allowed.end(), bytes[i]) == allowed.end()) {
            return false;
        }
    }
    return true;
}

// Every non-empty part and file but file_id.
std::vector<Range> others(const NdsRom& rom, std::uint32_t file_id) {
    // Entries of size zero are put in too; overlaps and old_slot_end pass over them by their size.
    std::vector<Range> list;
    for (const RomPart& part : rom.parts) {
        list.push_back({part.pos, part.size});
    }
    for (std::uint32_t id = 0; id < rom.fat.size(); ++id) {
        if (id != file_id) {
            list.push_back({rom.fat[id].start, rom.fat[id].end - rom.fat[id].start});
        }
    }
    return list;
}

bool load(NdsRom& rom, const Bytes& bytes, const char* which, Findings& found) {
    try {
        rom.load_source(memory_source(bytes));
        return true;
    } catch (const ParseError& error) {
        return found.require(false, std::string(which) + " does not load: " + error.what());
    }
}

void check_ranges(const RomEdit& edit, Findings& found) {
    std::uint64_t end = 0;
    for (const OutputRange& range : edit.ranges) {
        const std::uint64_t size = range.bytes.empty() ? range.count : range.bytes.size();
        found.require(range.bytes.empty() || range.count == 0, "a range is both bytes and a fill");
        // end is where the previous range stopped, and touching it is allowed: after 0x100 with
        // size 0x20, a start of 0x120 passes and 0x11F is reported.
        found.require(range.pos >= end, "the ranges overlap or are out of order");
        found.require(range.pos + size <= edit.size, "a range ends past the new image");
        end = range.pos + size;
    }
}

// Same names, overlays and FAT but for the file, whose entry names the replacement.
void check_tables(const NdsRom& was, const NdsRom& now, std::uint32_t file_id,
                  const Bytes& replacement, const RomEdit& edit, Findings& found) {
    // The sizes are compared first because std::equal reads as many old entries as there are new
    // ones.
    found.require(now.files.size() == was.files.size() &&
                      std::equal(now.files.begin(), now.files.end(), was.files.begin(),
                                 [](const RomFile& a, const RomFile& b) {
                                     return a.path == b.path && a.file_id == b.file_id;
                                 }),
                  "the paths changed");
    found.require(now.overlays == was.overlays, "the overlays changed");
    if (!found.require(now.fat.size() == was.fat.size(), "the FAT changed its length")) {
        return;
    }
    for (std::uint32_t id = 0; id < was.fat.size(); ++id) {
        if (id != file_id) {
            found.require(
                now.fat[id].start == was.fat[id].start && now.fat[id].end == was.fat[id].end,
                "FAT entry " + std::to_string(id) + " changed");
        }
    }
    found.require(now.fat[file_id].start == edit.start, "the FAT start is not the plan's");
    found.require(now.file_bytes(file_id) == replacement, "the file is not the replacement");
}

// Where the old slot ended: the nearest other start at or after the file's
// end, else header 0x080 (or the file's end) within the image; and before
// that, the first byte past the file that is neither 0x00 nor 0xFF.
std::uint64_t old_slot_end(const Bytes& before, const NdsRom& was, std::uint32_t file_id) {
    const RomFatEntry old = was.fat[file_id];
    std::uint64_t end =
        std::max<std::uint64_t>(old.end, std::min<std::uint64_t>(was.used_size(), was.source.size));
    bool found = false;
    for (const Range& r : others(was, file_id)) {
        if (r.size != 0 && r.pos < old.start && old.start < r.pos + r.size) {
            return old.start;  // an empty file inside another part has no room
        }
        if (r.size != 0 && r.pos >= old.end && (!found || r.pos < end)) {
            end = r.pos;
            found = true;
        }
    }
    for (std::uint64_t pos = old.end; pos < end && pos < before.size(); ++pos) {
        if (before[pos] != 0x00 && before[pos] != 0xFF) {
            return pos;
        }
    }
    return end;
}

std::uint64_t old_used_end(const NdsRom& was) {
    std::uint64_t end = was.used_size();
    // UINT32_MAX matches no index, so no file is left out. A part or file that ends past the used
    // size raises the result.
    for (const Range& r : others(was, UINT32_MAX)) {
        end = std::max(end, r.pos + r.size);
    }
    return end;
}

bool is_old_signature(const NdsRom& was, const Range& r) {
    return was.has_signature && r.pos == was.used_size() && r.size == SIGNATURE_SIZE;
}

// Nothing but the signature ends past the file's start: it is the last thing
// in the used area.
bool was_last(const NdsRom& was, std::uint32_t file_id) {
    const RomFatEntry old = was.fat[file_id];
    const std::vector<Range> list = others(was, file_id);
    return std::all_of(list.begin(), list.end(), [&](const Range& r) {
        return r.size == 0 || is_old_signature(was, r) || r.pos + r.size <= old.start;
    });
}

// The bytes of before that a file of n bytes at the old start, with the
// signature behind it, covers past its old end, the old signature's aside.
std::vector<Range> covered_past_end(const Bytes& before, const NdsRom& was, std::uint32_t file_id,
                                    std::uint64_t n) {
    const RomFatEntry old = was.fat[file_id];
    const std::uint64_t signature = was.has_signature ? SIGNATURE_SIZE : 0;
    const std::uint64_t end = std::min<std::uint64_t>(before.size(), old.start + n + signature);
    if (!was.has_signature) {
        return {{old.end, end > old.end ? end - old.end : 0}};
    }
    const std::uint64_t sig = was.used_size();
    const std::uint64_t below = std::min(end, sig);
    const std::uint64_t above = std::max<std::uint64_t>(old.end, sig + SIGNATURE_SIZE);
    return {{old.end, below > old.end ? below - old.end : 0},
            {above, end > above ? end - above : 0}};
}

// A file that does not fit grows where it is when it is the last thing in
// the used area, not in a DSi image, and covers only padding.
bool could_grow(const Bytes& before, const NdsRom& was, std::uint32_t file_id, std::uint64_t n) {
    if (was.unit_code() != 0 || !was_last(was, file_id)) {
        return false;
    }
    const std::vector<Range> covered = covered_past_end(before, was, file_id, n);
    return std::all_of(covered.begin(), covered.end(), [&](const Range& r) {
        return all_of(before, r, {0x00, 0xFF});
    });
}

// Header 0x014: the smallest value at or above the old one whose capacity
// holds the new length.
void check_capacity(const Bytes& before, const Bytes& after, Findings& found) {
    // Garbage values of 40 and more stand for more than any image can be.
    const auto holds = [&](std::uint8_t n) {
        return n >= 40 || (std::uint64_t{0x20000} << n) >= after.size();
    };
    const std::uint8_t capacity = after[0x014];
    found.require(
        capacity >= before[0x014] && holds(capacity) &&
            (capacity == before[0x014] || !holds(static_cast<std::uint8_t>(capacity - 1))),
        "header 0x014 does not hold the new length, or was raised too far");
}

// The signature right after the file's new end; of its old place, what the
// file and the new signature do not cover is 0xFF, or kept when it shared its
// bytes.
void check_signature_follows(const Bytes& before, const NdsRom& was, const Bytes& after,
                             std::uint64_t start, std::uint64_t end, std::vector<Range>& named,
                             Findings& found) {
    const Range old_signature{was.used_size(), SIGNATURE_SIZE};
    found.require(std::equal(after.begin() + static_cast<std::ptrdiff_t>(end),
                             after.begin() + static_cast<std::ptrdiff_t>(end + SIGNATURE_SIZE),
                             before.begin() + static_cast<std::ptrdiff_t>(old_signature.pos)),
                  "the signature is not right after the file");
    bool padding = true;
    bool kept = true;
    for (std::uint64_t i = old_signature.pos; i < old_signature.pos + SIGNATURE_SIZE; ++i) {
        if (i >= start && i < end + SIGNATURE_SIZE) {
            continue;  // the file's or the new signature's, checked as such
        }
        padding = padding && after[i] == 0xFF;
        kept = kept && after[i] == before[i];
    }
    found.require(padding || kept, "the signature's old place is neither 0xFF nor kept");
    named.push_back(old_signature);
    named.push_back({end, SIGNATURE_SIZE});
}

// The moved file's header, length and padding; adds the ranges it names.
void check_move(const Bytes& before, const NdsRom& was, const Bytes& after, std::uint32_t file_id,
                const Bytes& replacement, const RomEdit& edit, std::vector<Range>& named,
                Findings& found) {
    const RomFatEntry old = was.fat[file_id];
    const std::uint64_t used = old_used_end(was);
    const std::uint64_t start = (used + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
    const std::uint64_t end = start + replacement.size();
    const std::uint64_t signature = was.has_signature ? SIGNATURE_SIZE : 0;
    found.require(was.unit_code() == 0, "a DSi image moved a file");
    found.require(replacement.size() > old_slot_end(before, was, file_id) - old.start,
                  "the file moved though it fitted its slot");
    found.require(!could_grow(before, was, file_id, replacement.size()),
                  "the file moved though it could grow where it is");
    found.require(edit.moved && !edit.grown_at_end, "the plan does not say the file moved");
    found.require(edit.start == start, "the new start is not the used end rounded up to 0x200");
    found.require(u32(after, 0x080) == end, "header 0x080 is not the new end");
    if (!found.require(after.size() == std::max<std::uint64_t>(before.size(), end + signature),
                       "the new length")) {
        return;
    }
    check_capacity(before, after, found);
    const std::uint64_t gap = std::min<std::uint64_t>(used, before.size());
    found.require(
        all_of(before, {gap, std::min(before.size(), end + signature) - gap}, {0x00, 0xFF}),
        "the move wrote over bytes past the used end that were not padding");
    found.require(all_of(after, {old.start, old.end - old.start}, {0xFF}),
                  "the old bytes are not 0xFF");
    found.require(all_of(after, {gap, start - gap}, {0xFF}), "the gap is not 0xFF");
    named.push_back({old.start, old.end - old.start});
    named.push_back({gap, start - gap});
    named.push_back({0x014, 1});
    named.push_back({0x080, 4});
    if (was.has_signature) {
        check_signature_follows(before, was, after, start, end, named, found);
    }
}

// The file kept its start and grew past the used end: header, length, the
// bytes it covered and the signature behind it; adds the ranges it names.
void check_growth(const Bytes& before, const NdsRom& was, const Bytes& after, std::uint32_t file_id,
                  const Bytes& replacement, const RomEdit& edit, std::vector<Range>& named,
                  Findings& found) {
    const RomFatEntry old = was.fat[file_id];
    const std::uint64_t end = old.start + replacement.size();
    const std::uint64_t signature = was.has_signature ? SIGNATURE_SIZE : 0;
    found.require(was.unit_code() == 0, "a DSi image grew a file at the end");
    found.require(replacement.size() > old_slot_end(before, was, file_id) - old.start,
                  "the file grew at the end though it fitted its slot");
    found.require(was_last(was, file_id),
                  "the file grew at the end though something follows it in the used area");
    found.require(edit.grown_at_end && !edit.moved,
                  "the plan does not say the file grew at the end");
    found.require(u32(after, 0x080) == end, "header 0x080 is not the new end");
    if (!found.require(after.size() == std::max<std::uint64_t>(before.size(), end + signature),
                       "the new length")) {
        return;
    }
    check_capacity(before, after, found);
    for (const Range& r : covered_past_end(before, was, file_id, replacement.size())) {
        found.require(all_of(before, r, {0x00, 0xFF}),
                      "the growth wrote over bytes past the file that were not padding");
    }
    named.push_back({0x014, 1});
    named.push_back({0x080, 4});
    if (was.has_signature) {
        check_signature_follows(before, was, after, old.start, end, named, found);
    }
}

void check_in_place(const Bytes& before, const NdsRom& was, const Bytes& after,
                    std::uint32_t file_id, const Bytes& replacement, const RomEdit& edit,
                    std::vector<Range>& named, Findings& found) {
    const RomFatEntry old = was.fat[file_id];
    const std::uint64_t n = replacement.size();
    found.require(!edit.moved && !edit.grown_at_end, "the plan says the file moved or grew");
    found.require(after.size() == before.size(), "the length changed");
    found.require(n <= old_slot_end(before, was, file_id) - old.start, "the file outgrew its slot");
    if (n < old.end - old.start) {
        found.require(all_of(after, {old.start + n, old.end - old.start - n}, {0xFF}),
                      "the rest of the old bytes is not 0xFF");
    }
    named.push_back({old.start, std::max<std::uint64_t>(n, old.end - old.start)});
}

// Header 0x014, 0x080 and 0x15E change only with a warning when signed; a DSi
// image always warns.
void check_warnings(const Bytes& before, const NdsRom& was, const Bytes& after, const RomEdit& edit,
                    Findings& found) {
    // Built in the order the plan must use, signature before DSi, as the lists are compared whole.
    std::vector<std::string> due;
    const bool header_changed =
        !std::equal(before.begin() + 0x014, before.begin() + 0x015, after.begin() + 0x014) ||
        u32(before, 0x080) != u32(after, 0x080) || before[0x15E] != after[0x15E] ||
        before[0x15F] != after[0x15F];
    if (was.has_signature && header_changed) {
        due.emplace_back(SIGNATURE_WARNING);
    }
    if (was.unit_code() == 3) {
        due.emplace_back(DSI_ONLY_WARNING);
    } else if (was.unit_code() != 0) {
        due.emplace_back(DSI_ENHANCED_WARNING);
    }
    found.require(edit.warnings == due, "the warnings are not the ones due");
}

void check_unchanged(const Bytes& before, const Bytes& after, std::vector<Range> named,
                     Findings& found) {
    // The stretches between the named ranges, compared whole: the images can
    // be as large as a real game's.
    std::sort(named.begin(), named.end(),
              [](const Range& a, const Range& b) { return a.pos < b.pos; });
    const std::uint64_t length = std::max(before.size(), after.size());
    const std::uint64_t common = std::min(before.size(), after.size());
    std::uint64_t pos = 0;
    const auto compare_up_to = [&](std::uint64_t end) {
        end = std::min(end, length);
        if (pos >= end) {
            return true;
        }
        const std::uint64_t both = std::min(end, common);
        if (pos < both) {
            const auto differ = std::mismatch(before.begin() + static_cast<std::ptrdiff_t>(pos),
                                              before.begin() + static_cast<std::ptrdiff_t>(both),
                                              after.begin() + static_cast<std::ptrdiff_t>(pos));
            if (differ.first != before.begin() + static_cast<std::ptrdiff_t>(both)) {
                pos = static_cast<std::uint64_t>(differ.first - before.begin());
                return false;
            }
        }
        if (end > common) {
            pos = std::max(pos, common);  // a byte only one image has
            return false;
        }
        pos = end;
        return true;
    };
    for (const Range& r : named) {
        if (!compare_up_to(r.pos)) {
            found.require(false, "byte 0x" + hex(pos) + " changed outside the named ranges");
            return;
        }
        pos = std::max(pos, r.pos + r.size);
    }
    if (!compare_up_to(length)) {
        found.require(false, "byte 0x" + hex(pos) + " changed outside the named ranges");
    }
}

}  // namespace

Bytes applied(const Bytes& before, const RomEdit& edit) {
    Bytes after = before;
    // Bytes added here that no range writes stay 0x00, so a gap the plan forgot fails the 0xFF
    // test in check_move.
    after.resize(edit.size, 0x00);
    for (const OutputRange& range : edit.ranges) {
        if (range.bytes.empty()) {
            std::fill_n(after.begin() + static_cast<std::ptrdiff_t>(range.pos), range.count,
                        range.fill);
        } else {
            std::copy(range.bytes.begin(), range.bytes.end(),
                      after.begin() + static_cast<std::ptrdiff_t>(range.pos));
        }
    }
    return after;
}

std::vector<std::string> rom_edit_findings(const Bytes& before, std::uint32_t file_id,
                                           const Bytes& replacement, const RomEdit& edit) {
    Findings found;
    NdsRom was;
    if (!load(was, before, "the input", found) ||
        !found.require(file_id < was.fat.size(), "the file id is not in the FAT")) {
        return found.list;
    }
    check_ranges(edit, found);
    if (!found.list.empty()) {
        return found.list;
    }
    const Bytes after = applied(before, edit);
    NdsRom now;
    if (!load(now, after, "the new image", found)) {
        return found.list;
    }
    check_tables(was, now, file_id, replacement, edit, found);
    const RomFatEntry old = was.fat[file_id];
    const RomFatEntry entry = now.fat[file_id];
    std::vector<Range> named{
        {edit.start, replacement.size()}, {u32(before, 0x048) + 8ull * file_id, 8}, {0x15E, 2}};
    // What the image shows was done: a new start is a move; the same start with
    // a new used size or length (or the plan saying so) a growth at the end.
    if (entry.start != old.start) {
        check_move(before, was, after, file_id, replacement, edit, named, found);
    } else if (u32(after, 0x080) != u32(before, 0x080) || after.size() != before.size() ||
               edit.grown_at_end) {
        check_growth(before, was, after, file_id, replacement, edit, named, found);
    } else {
        check_in_place(before, was, after, file_id, replacement, edit, named, found);
    }
    const Range file{entry.start, entry.end - entry.start};
    for (const Range& other : others(now, file_id)) {
        found.require(!overlaps(file, other), "the new file shares bytes with another part");
    }
    // Header 0x080 bounds a file only where nothing follows it: a file with
    // another part or file behind it may grow up to that one, wherever 0x080
    // points.
    const std::vector<Range> was_others = others(was, file_id);
    const bool followed = std::any_of(was_others.begin(), was_others.end(), [&](const Range& r) {
        return r.size != 0 && r.pos >= old.end && !is_old_signature(was, r);
    });
    found.require(followed || entry.end <= std::max(u32(after, 0x080), old.end),
                  "the last file grew past header 0x080");
    found.require((after[0x15E] | after[0x15F] << 8) == header_crc(after),
                  "the header CRC is wrong");
    check_warnings(before, was, after, edit, found);
    check_unchanged(before, after, named, found);
    return found.list;
}

}  // namespace quorvel::testing
