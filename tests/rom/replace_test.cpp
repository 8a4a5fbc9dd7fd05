// Replacing one NitroFS file of a ROM image: a table of layouts (in place,
// exactly filling the slot, one byte too many, the last file, moves with and
// without a signature, inside padding, raising the capacity, tables after the
// files, DSi images), each checked by the after-replace check; every refusal
// and warning; and the plan's memory, which holds only the new bytes.
#include "rom/nds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/edit.h"
#include "tests/support/expect.h"
#include "tests/support/files.h"
#include "tests/support/nds_builder.h"
#include "tests/support/nds_invariants.h"
#include "tests/support/sdat_builder.h"

namespace quorvel::testing {
namespace {

constexpr const char* SDAT_PATH = "data/sound/sound_data.sdat";

// Stands for an archive: the magic (as much of it as fits), then `fill`.
Bytes archive(std::size_t size, std::uint8_t fill) {
    Bytes bytes(size, fill);
    std::copy_n("SDAT", std::min<std::size_t>(size, 4), bytes.begin());
    return bytes;
}

// small_game with a 0x3F0-byte archive: its slot runs to 0x400, where the
// next file starts.
NdsSpec game() {
    return small_game(archive(0x3F0, 0x5D));
}

NdsSpec with(NdsSpec spec, void (*change)(NdsSpec&)) {
    change(spec);
    return spec;
}

// Where the rule puts the new bytes.
enum Placement { IN_PLACE, GROWN_AT_END, MOVED };

Placement placement_of(const RomEdit& edit) {
    return edit.moved ? MOVED : edit.grown_at_end ? GROWN_AT_END : IN_PLACE;
}

struct Layout {
    const char* name;
    NdsSpec spec;
    std::size_t new_size;
    Placement placement;
    std::vector<std::string> warnings = {};
    const char* path = SDAT_PATH;
    void (*corrupt)(Bytes&) = nullptr;
};

std::vector<Layout> layouts() {
    const auto last = [](NdsSpec& s) { s.order = {0, 2, 3, 4, 1}; };
    const auto signed_game = [](NdsSpec& s) { s.signature = true; };
    const auto padded = [](NdsSpec& s) { s.pad_to_capacity = true; };
    const auto padded_signed = [](NdsSpec& s) {
        s.pad_to_capacity = true;
        s.signature = true;
    };
    const auto tables_after = [](NdsSpec& s) { s.tables_after_files = true; };
    const auto zero_gaps = [](NdsSpec& s) {
        s.gap_fill = 0x00;
        s.appended = Bytes(0x700, 0x00);
    };
    const auto reversed = [](NdsSpec& s) { s.order = {4, 3, 2, 1, 0}; };
    const auto dsi_enhanced = [](NdsSpec& s) { s.unit_code = 2; };
    const auto dsi_only = [](NdsSpec& s) { s.unit_code = 3; };
    const auto junk_far = [](NdsSpec& s) {
        s.appended = Bytes(0x1000, 0xFF);
        s.appended.insert(s.appended.end(), {'J', 'U', 'N', 'K'});
    };
    const auto aligned_4 = [](NdsSpec& s) { s.alignment = 4; };
    // The archive as the last file, as an earlier move leaves it.
    const auto last_signed = [](NdsSpec& s) {
        s.order = {0, 2, 3, 4, 1};
        s.signature = true;
    };
    const auto last_padded = [](NdsSpec& s) {
        s.order = {0, 2, 3, 4, 1};
        s.pad_to_capacity = true;
    };
    const auto last_padded_signed = [](NdsSpec& s) {
        s.order = {0, 2, 3, 4, 1};
        s.pad_to_capacity = true;
        s.signature = true;
    };
    const auto last_zero_gaps = [](NdsSpec& s) {
        s.order = {0, 2, 3, 4, 1};
        s.gap_fill = 0x00;
        s.appended = Bytes(0x700, 0x00);
    };
    const auto last_junk_far = [](NdsSpec& s) {
        s.order = {0, 2, 3, 4, 1};
        s.appended = Bytes(0x1000, 0xFF);
        s.appended.insert(s.appended.end(), {'J', 'U', 'N', 'K'});
    };
    const auto last_dsi_enhanced = [](NdsSpec& s) {
        s.order = {0, 2, 3, 4, 1};
        s.unit_code = 2;
    };
    const auto wrong_crc = [](Bytes& b) { b[0x15E] ^= 0x01; };
    const auto garbage_capacity = [](Bytes& b) { b[0x014] = 0xFF; };
    return {
        {"shrinks in place", game(), 0x100, IN_PLACE},
        {"grows into its slot", game(), 0x3F8, IN_PLACE},
        {"exactly fills its slot", game(), 0x400, IN_PLACE},
        {"one byte too many", game(), 0x401, MOVED},
        {"same size", game(), 0x3F0, IN_PLACE},
        {"empty", game(), 0, IN_PLACE},
        {"last file grows", with(game(), last), 0x3F1, GROWN_AT_END},
        {"last file grows past the capacity", with(game(), last), 0x20000, GROWN_AT_END},
        {"last file grows, signature behind it",
         with(game(), last_signed),
         0x500,
         GROWN_AT_END,
         {SIGNATURE_WARNING}},
        // The new end lies inside the signature's old place.
        {"last file grows by less than the signature",
         with(game(), last_signed),
         0x3F1,
         GROWN_AT_END,
         {SIGNATURE_WARNING}},
        {"last file shrinks, signature kept", with(game(), last_signed), 0x100, IN_PLACE},
        {"last file grows into the padding", with(game(), last_padded), 0x1000, GROWN_AT_END},
        {"last file grows past the padding", with(game(), last_padded), 0x30000, GROWN_AT_END},
        {"last file grows into the padding, signed",
         with(game(), last_padded_signed),
         0x1000,
         GROWN_AT_END,
         {SIGNATURE_WARNING}},
        {"last file grows over ndstool's zeros", with(game(), last_zero_gaps), 0x500, GROWN_AT_END},
        {"last file, data past what the growth covers", with(game(), last_junk_far), 0x500,
         GROWN_AT_END},
        {"last file of a DSi ROM shrinks",
         with(game(), last_dsi_enhanced),
         0x100,
         IN_PLACE,
         {DSI_ENHANCED_WARNING}},
        {"last file shrinks", with(game(), last), 0x10, IN_PLACE},
        {"files out of id order", with(game(), reversed), 0x800, MOVED},
        {"packed on 4, grows by one", with(game(), aligned_4), 0x3F1, MOVED},
        {"moved with a signature", with(game(), signed_game), 0x900, MOVED, {SIGNATURE_WARNING}},
        {"in place with a signature", with(game(), signed_game), 0x400, IN_PLACE},
        {"in place with a signature, CRC was wrong",
         with(game(), signed_game),
         0x200,
         IN_PLACE,
         {SIGNATURE_WARNING},
         SDAT_PATH,
         wrong_crc},
        {"in place, CRC was wrong", game(), 0x200, IN_PLACE, {}, SDAT_PATH, wrong_crc},
        {"padded: the move stays inside the padding", with(game(), padded), 0x1000, MOVED},
        {"padded and signed", with(game(), padded_signed), 0x1000, MOVED, {SIGNATURE_WARNING}},
        {"capacity raised", game(), 0x20000, MOVED},
        // Regression: the checker took a capacity byte of 0xFF for one too small.
        {"capacity byte past any size, kept",
         game(),
         0x500,
         MOVED,
         {},
         SDAT_PATH,
         garbage_capacity},
        {"padded, capacity raised", with(game(), padded), 0x20000, MOVED},
        {"tables after the files", with(game(), tables_after), 0x500, MOVED},
        {"ndstool's zero gaps and padding", with(game(), zero_gaps), 0x500, MOVED},
        {"data past what the move writes over", with(game(), junk_far), 0x500, MOVED},
        {"empty file that shares a start grows", game(), 0x10, MOVED, {}, "data/sound/empty.bin"},
        {"first file", game(), 0x300, IN_PLACE, {}, "data/font/main.nftr"},
        {"DSi-enhanced, in place",
         with(game(), dsi_enhanced),
         0x300,
         IN_PLACE,
         {DSI_ENHANCED_WARNING}},
        {"DSi-only, in place", with(game(), dsi_only), 0x300, IN_PLACE, {DSI_ONLY_WARNING}},
    };
}

TEST(RomReplaceTest, EveryLayoutKeepsTheRule) {
    for (const Layout& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        Bytes before = nds_image(layout.spec).bytes;
        if (layout.corrupt != nullptr) {
            layout.corrupt(before);
        }
        NdsRom rom;
        rom.load_source(memory_source(before));
        const std::uint32_t id = rom.find_file(layout.path).file_id;
        const Bytes replacement = archive(layout.new_size, 0xC4);
        const RomEdit edit = plan_replace_file(rom, id, replacement);
        EXPECT_EQ(placement_of(edit), layout.placement);
        EXPECT_EQ(edit.warnings, layout.warnings);
        check_rom_edit(before, id, replacement, edit);
    }
}

// The plan as an edit of the whole image: the file's own edit at its new start
// (its copies reading from its old place), every other byte copied or
// planned. Applied to the image it gives the plan's bytes.
TEST(RomReplaceTest, TheEditIsThePlanApplied) {
    for (const Layout& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        Bytes before = nds_image(layout.spec).bytes;
        if (layout.corrupt != nullptr) {
            layout.corrupt(before);
        }
        NdsRom rom;
        rom.load_source(memory_source(before));
        const std::uint32_t id = rom.find_file(layout.path).file_id;
        const RomFatEntry old = rom.fat[id];
        const std::uint64_t old_size = old.end - old.start;
        // Keeps what it can of the old bytes, then new ones.
        Edit file_edit(old_size);
        file_edit.copy(0, std::min<std::uint64_t>(old_size, layout.new_size));
        file_edit.fill(0xC4, layout.new_size - file_edit.output_size());
        const Bytes replacement = apply_edit(
            file_edit, std::span(before).subspan(old.start, static_cast<std::size_t>(old_size)));
        const RomEdit plan = plan_replace_file(rom, id, std::uint64_t{layout.new_size});
        EXPECT_EQ(placement_of(plan), layout.placement);
        EXPECT_EQ(plan.warnings, layout.warnings);
        const Edit edit = replace_file_edit(rom, id, file_edit, plan);
        EXPECT_EQ(edit.output_size(), plan.size);
        EXPECT_EQ(apply_edit(edit, before),
                  applied(before, plan_replace_file(rom, id, replacement)));
    }
}

// Bytes past the file that no part claims but someone put there (inside the
// used area, where a grown file would run over them) end its slot: the file
// moves and they stay. Zeros and 0xFF are padding and may be covered.
TEST(RomReplaceTest, UnclaimedDataEndsTheSlot) {
    struct Case {
        const char* name;
        Bytes after_file;  // between the file's end and header 0x080
        std::size_t growth;
        bool moved;
    };
    const Bytes keep = {'K', 'E', 'E', 'P', 'M', 'E', '!', '!'};
    const Bytes padded_keep = {0x00, 0x00, 0xFF, 0xFF, 'K', 'E', 'E', 'P', 'M', 'E', '!', '!'};
    const std::vector<Case> cases = {
        // Regression: the archive grew over these in place and said so.
        {"data right after the file", keep, 4, true},
        {"padding, then data: grows into the padding", padded_keep, 4, false},
        {"padding, then data: one byte into the data", padded_keep, 5, true},
        {"padding only", Bytes(12, 0xFF), 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NdsSpec spec = game();
        spec.order = {0, 2, 3, 4, 1};  // the archive is the last file
        spec.appended = c.after_file;
        NdsImage image = nds_image(spec);
        NdsRom built;
        built.load_source(memory_source(image.bytes));
        const std::uint32_t id = built.find_file(SDAT_PATH).file_id;
        const std::uint32_t end = image.where.file_pos[id] + 0x3F0;
        ASSERT_EQ(image.where.used, end);
        ASSERT_EQ(
            Bytes(image.bytes.begin() + end,
                  image.bytes.begin() + end + static_cast<std::ptrdiff_t>(c.after_file.size())),
            c.after_file);
        put32_at(image.bytes, 0x080, end + static_cast<std::uint32_t>(c.after_file.size()));
        fix_header_crc(image.bytes);
        NdsRom rom;
        rom.load_source(memory_source(image.bytes));
        const Bytes replacement = archive(0x3F0 + c.growth, 0xC4);
        const RomEdit edit = plan_replace_file(rom, id, replacement);
        EXPECT_EQ(edit.moved, c.moved);
        check_rom_edit(image.bytes, id, replacement, edit);
    }
}

// A part that starts right where the file ends ends the slot there, even a
// file of 0xFF bytes: the archive cannot grow by a byte in place, and stays in
// place when it does not grow.
TEST(RomReplaceTest, ARangeRightAtTheFilesEndEndsTheSlot) {
    NdsSpec spec = game();
    spec.alignment = 4;  // files packed: the next one starts at the archive's end
    spec.order = {0, 1, 3, 2, 4};
    // The next file reads as padding, so only its range keeps the archive off it.
    std::fill(spec.files[3].bytes.begin(), spec.files[3].bytes.end(), std::uint8_t{0xFF});
    const NdsImage image = nds_image(spec);
    NdsRom rom;
    rom.load_source(memory_source(image.bytes));
    const std::uint32_t id = rom.find_file(SDAT_PATH).file_id;
    const std::uint32_t end = image.where.file_pos[id] + 0x3F0;
    ASSERT_NE(std::find(image.where.file_pos.begin(), image.where.file_pos.end(), end),
              image.where.file_pos.end());
    for (const std::size_t size : {std::size_t{0x3F0}, std::size_t{0x3F1}}) {
        SCOPED_TRACE(size);
        const Bytes replacement = archive(size, 0xC4);
        const RomEdit edit = plan_replace_file(rom, id, replacement);
        EXPECT_EQ(edit.moved, size > 0x3F0);
        check_rom_edit(image.bytes, id, replacement, edit);
    }
}

// The places the rule names, on one layout each.
TEST(RomReplaceTest, AMoveGoesToTheUsedEndRoundedUp) {
    NdsSpec spec = game();
    spec.signature = true;
    const NdsImage image = nds_image(spec);
    NdsRom rom;
    rom.load_source(memory_source(image.bytes));
    const RomEdit edit = plan_replace_file(rom, 3, archive(0x900, 0xC4));
    const std::uint32_t start = (image.where.used + 0x88 + 0x1FF) / 0x200 * 0x200;
    EXPECT_EQ(edit.start, start);
    EXPECT_EQ(edit.size, start + 0x900 + 0x88);
    const Bytes after = applied(image.bytes, edit);
    EXPECT_EQ(rd32(after, 0x080), start + 0x900);
    EXPECT_EQ(rd32(after, image.where.fat_entry(3)), start);
    EXPECT_EQ(rd32(after, image.where.fat_entry(3) + 4), start + 0x900);
    EXPECT_EQ(Bytes(after.begin() + start + 0x900, after.begin() + start + 0x904),
              (Bytes{0x61, 0x63, 0x01, 0x00}));
}

TEST(RomReplaceTest, ALastFileGrowsWhereItIs) {
    NdsSpec spec = game();
    spec.order = {0, 2, 3, 4, 1};  // the archive is the last file
    spec.signature = true;
    const NdsImage image = nds_image(spec);
    NdsRom rom;
    rom.load_source(memory_source(image.bytes));
    const std::uint32_t start = image.where.file_pos[3];
    ASSERT_EQ(image.where.signature, start + 0x3F0);
    const RomEdit edit = plan_replace_file(rom, 3, archive(0x900, 0xC4));
    EXPECT_FALSE(edit.moved);
    EXPECT_TRUE(edit.grown_at_end);
    EXPECT_EQ(edit.start, start);
    EXPECT_EQ(edit.size, start + 0x900 + 0x88);
    const Bytes after = applied(image.bytes, edit);
    EXPECT_EQ(rd32(after, 0x080), start + 0x900);
    EXPECT_EQ(rd32(after, image.where.fat_entry(3)), start);
    EXPECT_EQ(rd32(after, image.where.fat_entry(3) + 4), start + 0x900);
    EXPECT_EQ(Bytes(after.begin() + start + 0x900, after.end()),
              Bytes(image.bytes.begin() + image.where.signature, image.bytes.end()));
}

// A ROM saved again: the first change moves the archive from the middle to
// the end, the second grows it there by its new bytes alone.
TEST(RomReplaceTest, ASecondChangeGrowsTheRomByItsNewBytesOnly) {
    for (const bool signature : {false, true}) {
        SCOPED_TRACE(signature ? "signed" : "not signed");
        NdsSpec spec = game();
        spec.signature = signature;
        const Bytes original = nds_image(spec).bytes;
        NdsRom rom;
        rom.load_source(memory_source(original));
        const RomEdit first = plan_replace_file(rom, 3, archive(0x404, 0xC4));
        ASSERT_TRUE(first.moved);
        check_rom_edit(original, 3, archive(0x404, 0xC4), first);
        const Bytes saved = applied(original, first);

        NdsRom again;
        again.load_source(memory_source(saved));
        const RomEdit second = plan_replace_file(again, 3, archive(0x40C, 0xC4));
        EXPECT_TRUE(second.grown_at_end);
        EXPECT_EQ(second.start, first.start);
        EXPECT_EQ(second.size, saved.size() + 8);
        check_rom_edit(saved, 3, archive(0x40C, 0xC4), second);
    }
}

// Regression (a fuzz finding): with header 0x080 inside the header, a file
// that another follows grew into its slot as the rule says, and the check
// took 0x080 for its bound. A last file under such a 0x080 grows where it is,
// and 0x080 then names its end.
TEST(RomReplaceTest, HeaderUsedSizeBoundsOnlyTheLastFile) {
    NdsSpec spec = game();
    spec.order = {0, 2, 3, 4, 1};  // main.nftr, stream.bin, readme.txt, then the archive
    NdsImage image = nds_image(spec);
    put32_at(image.bytes, 0x080, 0x22);
    fix_header_crc(image.bytes);
    NdsRom rom;
    rom.load_source(memory_source(image.bytes));
    struct Case {
        const char* path;
        std::size_t new_size;
        Placement placement;
    };
    const Case cases[] = {
        {"data/font/main.nftr", 0x3F0, IN_PLACE},  // from 0x300 into the padding before the next
        {"readme.txt", 0x1E0, IN_PLACE},
        {SDAT_PATH, 0x400, GROWN_AT_END},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::uint32_t id = rom.find_file(c.path).file_id;
        const Bytes replacement = archive(c.new_size, 0xC4);
        const RomEdit edit = plan_replace_file(rom, id, replacement);
        EXPECT_EQ(placement_of(edit), c.placement);
        check_rom_edit(image.bytes, id, replacement, edit);
    }
}

TEST(RomReplaceTest, AGrowthPastFourGibIsRefused) {
    NdsSpec spec = game();
    spec.order = {0, 2, 3, 4, 1};
    const NdsImage image = nds_image(spec);
    NdsRom rom;
    rom.load_source(memory_source(image.bytes));
    const std::uint64_t most = 0xFFFFFFFF - image.where.file_pos[3];
    EXPECT_TRUE(plan_replace_file(rom, 3, most).grown_at_end);
    for (const std::uint64_t size : {most + 1, std::uint64_t{0xFFFFFFFF}, UINT64_MAX}) {
        SCOPED_TRACE(size);
        expect_parse_error([&] { plan_replace_file(rom, 3, size); },
                           "The modified ROM would be larger than 4 GiB.");
    }
    // A move's end is the same sum from a later start.
    NdsRom middle;
    middle.load_source(memory_source(nds_image(game()).bytes));
    expect_parse_error([&] { plan_replace_file(middle, 3, UINT64_MAX); },
                       "The modified ROM would be larger than 4 GiB.");
}

TEST(RomReplaceTest, APaddedImageKeepsItsLengthAndCapacity) {
    NdsSpec spec = game();
    spec.pad_to_capacity = true;
    const Bytes before = nds_image(spec).bytes;
    NdsRom rom;
    rom.load_source(memory_source(before));
    const RomEdit edit = plan_replace_file(rom, 3, archive(0x1000, 0xC4));
    EXPECT_EQ(edit.size, before.size());
    const Bytes after = applied(before, edit);
    EXPECT_EQ(after[0x014], before[0x014]);
}

TEST(RomReplaceTest, CapacityIsRaisedUntilItHoldsTheImage) {
    for (const bool last : {false, true}) {
        SCOPED_TRACE(last ? "grown where it is" : "moved");
        NdsSpec spec = game();
        if (last) {
            spec.order = {0, 2, 3, 4, 1};
        }
        const Bytes before = nds_image(spec).bytes;
        ASSERT_EQ(before[0x014], 0);  // 128 KiB
        NdsRom rom;
        rom.load_source(memory_source(before));
        const RomEdit edit = plan_replace_file(rom, 3, archive(0x40000, 0xC4));
        EXPECT_EQ(edit.grown_at_end, last);
        EXPECT_GT(edit.size, 0x40000u);
        EXPECT_LE(edit.size, 0x80000u);
        EXPECT_EQ(applied(before, edit)[0x014], 2);  // 512 KiB
    }
}

// Large runs of padding are fills: the plan holds the new bytes, a FAT entry,
// a few header bytes and the signature, whatever the image's size.
TEST(RomReplaceTest, ThePlanHoldsOnlyTheNewBytes) {
    NdsSpec spec = game();
    spec.signature = true;
    spec.appended = Bytes(0x100000, 0xFF);       // 1 MiB of padding after the signature
    spec.files[0].bytes = Bytes(0x80000, 0xF0);  // a large file in front of the archive
    spec.order = {1, 0, 2, 3, 4};
    const Bytes before = nds_image(spec).bytes;
    NdsRom rom;
    rom.load_source(memory_source(before));
    // The large file grows, so its old bytes become one fill.
    const RomEdit edit = plan_replace_file(rom, 2, archive(0x90000, 0xC4));
    std::uint64_t held = 0;
    for (const OutputRange& range : edit.ranges) {
        held += range.bytes.size();
    }
    EXPECT_LE(held, 0x90000u + 0x88 + 8 + 4 + 1 + 2);
    check_rom_edit(before, 2, archive(0x90000, 0xC4), edit);
}

// The check for data past the used end reads in bounded pieces, so a move
// through a large padded image never holds the padding.
TEST(RomReplaceTest, ReadsPaddingInBoundedPieces) {
    NdsSpec spec = game();
    spec.appended = Bytes(0x300000, 0xFF);  // 3 MiB of padding
    const Bytes before = nds_image(spec).bytes;
    NdsRom rom;
    rom.load_source(memory_source(before));
    std::uint64_t largest = 0;
    std::uint64_t total = 0;
    const RomSource inner = rom.source;
    rom.source.read = [&](std::uint64_t pos, std::uint64_t n) {
        largest = std::max(largest, n);
        total += n;
        return inner.read(pos, n);
    };
    const Bytes replacement = archive(0x200000, 0xC4);
    check_rom_edit(before, 3, replacement, plan_replace_file(rom, 3, replacement));
    EXPECT_LE(largest, 0x10000u);
    EXPECT_GE(total, 0x200000u);  // it did read what the move covers
}

TEST(RomReplaceTest, ReadsTheImageThroughItsFile) {
    NdsSpec spec = game();
    spec.pad_to_capacity = true;
    spec.signature = true;
    const Bytes before = nds_image(spec).bytes;
    TempDir dir;
    put_file(dir / "game.nds", before);
    NdsRom rom;
    rom.load(dir / "game.nds");
    const Bytes replacement = archive(0x2345, 0xC4);
    const RomEdit edit = plan_replace_file(rom, 3, replacement);
    EXPECT_TRUE(edit.moved);
    check_rom_edit(before, 3, replacement, edit);
}

// ---- refusals ----

struct Refusal {
    const char* name;
    NdsSpec spec;
    void (*corrupt)(Bytes&, const NdsLayout&);
    std::size_t new_size;
    const char* error;
    std::uint32_t file_id = 3;
};

std::vector<Refusal> refusals() {
    const auto none = [](Bytes&, const NdsLayout&) {};
    NdsSpec junk = game();
    junk.appended = {0xFF, 0x00, 'J', 'U', 'N', 'K'};
    NdsSpec junk_in_padding = game();
    junk_in_padding.pad_to_capacity = true;
    junk_in_padding.appended = Bytes(0x300, 0xFF);
    junk_in_padding.appended.push_back(0x01);
    NdsSpec signed_junk = game();
    signed_junk.signature = true;
    signed_junk.appended = {'J'};
    NdsSpec dsi_enhanced = game();
    dsi_enhanced.unit_code = 2;
    NdsSpec dsi_only = game();
    dsi_only.unit_code = 3;
    NdsSpec last_dsi_enhanced = game();
    last_dsi_enhanced.order = {0, 2, 3, 4, 1};
    last_dsi_enhanced.unit_code = 2;
    NdsSpec last_dsi_only = last_dsi_enhanced;
    last_dsi_only.unit_code = 3;
    NdsSpec last_junk = game();
    last_junk.order = {0, 2, 3, 4, 1};
    last_junk.appended = {0xFF, 0x00, 'J', 'U', 'N', 'K'};
    NdsSpec last_signed_junk = last_junk;
    last_signed_junk.signature = true;
    last_signed_junk.appended = Bytes(0x100, 0xFF);
    last_signed_junk.appended.push_back('J');
    const char* shares = "The file shares bytes with another part of the ROM.";
    const char* appended =
        "The file must move to the ROM's used end, where other data lies past it.";
    const char* dsi =
        "The file does not fit in its place, and a DSi ROM cannot move it: its DSi area lies past "
        "the used end.";
    return {
        {"runs into the next file", game(),
         [](Bytes& b, const NdsLayout& at) {
             put32_at(b, at.fat_entry(3) + 4, at.file_pos[5] + 1);
         },
         0x10, shares},
        {"another entry names its bytes", game(),
         [](Bytes& b, const NdsLayout& at) {
             put32_at(b, at.fat_entry(1), at.file_pos[3]);
             put32_at(b, at.fat_entry(1) + 4, at.file_pos[3] + 0x10);
         },
         0x10, shares},
        {"the banner lies inside it", game(),
         [](Bytes& b, const NdsLayout& at) {
             // From main.nftr, 0x400 in front, over the archive's first 0x440 bytes.
             put32_at(b, 0x68, at.file_pos[3] - 0x400);
         },
         0x10, shares},
        {"the move passes 4 GiB", game(),
         [](Bytes& b, const NdsLayout&) { put32_at(b, 0x80, 0xFFFFF000); }, 0x1000,
         "The modified ROM would be larger than 4 GiB."},
        {"data appended after the used end", junk, none, 0x401, appended},
        {"data inside the padding the move covers", junk_in_padding, none, 0x401, appended},
        {"data after the signature", signed_junk, none, 0x401, appended},
        {"DSi-enhanced, must move", dsi_enhanced, none, 0x401, dsi},
        {"DSi-only, must move", dsi_only, none, 0x401, dsi},
        {"DSi-enhanced, last file must grow", last_dsi_enhanced, none, 0x3F1, dsi},
        {"DSi-only, last file must grow", last_dsi_only, none, 0x3F1, dsi},
        {"last file grows over appended data", last_junk, none, 0x3F3, appended},
        {"last file's signature would land on data", last_signed_junk, none, 0x3F0 + 0x200,
         appended},
        {"file id past the FAT", game(), none, 0x10, "The file id is not in the FAT.", 6},
    };
}

TEST(RomReplaceTest, EveryRefusalHasItsOwnText) {
    for (const Refusal& refusal : refusals()) {
        SCOPED_TRACE(refusal.name);
        NdsImage image = nds_image(refusal.spec);
        refusal.corrupt(image.bytes, image.where);
        NdsRom rom;
        rom.load_source(memory_source(image.bytes));
        expect_parse_error(
            [&] { plan_replace_file(rom, refusal.file_id, archive(refusal.new_size, 0xC4)); },
            refusal.error);
    }
}

// The refusal that guards appended data looks only at what the move covers:
// junk just past that stays and the move goes ahead.
TEST(RomReplaceTest, DataBeyondTheMoveIsKept) {
    NdsSpec spec = game();
    spec.appended = Bytes(0x600, 0xFF);
    spec.appended.insert(spec.appended.end(), {'J', 'U', 'N', 'K'});
    const NdsImage image = nds_image(spec);
    NdsRom rom;
    rom.load_source(memory_source(image.bytes));
    const std::uint32_t start = (image.where.used + 0x1FF) / 0x200 * 0x200;
    const std::size_t room = image.where.used + 0x600 - start;
    check_rom_edit(image.bytes, 3, archive(room, 0xC4),
                   plan_replace_file(rom, 3, archive(room, 0xC4)));
    expect_parse_error([&] { plan_replace_file(rom, 3, archive(room + 1, 0xC4)); },
                       "The file must move to the ROM's used end, where other data lies past it.");
}

// Each byte of the padding a move covers is looked at, wherever it lies in the
// blocks the check reads at once and whatever its bits: among padding that
// mixes 0x00 and 0xFF, one byte that is neither refuses the move.
TEST(RomReplaceTest, EachByteThatAMoveCoversIsLookedAt) {
    // Runs of both padding bytes, so no block is all one or the other.
    Bytes padding(0x600);
    for (std::size_t i = 0; i < padding.size(); ++i) {
        padding[i] = (i / 3 + i / 64) % 2 == 0 ? 0x00 : 0xFF;
    }
    NdsSpec clean = game();
    clean.appended = padding;
    const NdsImage image = nds_image(clean);
    const std::uint32_t start = (image.where.used + 0x1FF) / 0x200 * 0x200;
    const std::size_t room = image.where.used + padding.size() - start;
    {
        SCOPED_TRACE("padding only");
        NdsRom rom;
        rom.load_source(memory_source(image.bytes));
        check_rom_edit(image.bytes, 3, archive(room, 0xC4),
                       plan_replace_file(rom, 3, archive(room, 0xC4)));
    }
    // Every place in the first blocks, then places near the end; bytes one
    // bit away from padding and bytes that a turn of their bits changes least.
    std::vector<std::size_t> places;
    for (std::size_t at = 0; at < 200; ++at) {
        places.push_back(at);
    }
    for (std::size_t at = padding.size() - 70; at < padding.size(); ++at) {
        places.push_back(at);
    }
    const std::uint8_t data[] = {0x01, 0x80, 0x7F, 0xFE, 0x55, 0xAA, 0x0F, 0xF0, 0xEF};
    for (std::size_t i = 0; i < places.size(); ++i) {
        const std::size_t at = places[i];
        const std::uint8_t byte = data[i % std::size(data)];
        SCOPED_TRACE("byte " + std::to_string(byte) + " at " + std::to_string(at));
        Bytes bytes = image.bytes;
        bytes[image.where.used + at] = byte;
        NdsRom rom;
        rom.load_source(memory_source(bytes));
        expect_parse_error(
            [&] { plan_replace_file(rom, 3, archive(room, 0xC4)); },
            "The file must move to the ROM's used end, where other data lies past it.");
    }
}

// A moved signature follows the file, so the bytes it lands on are covered by
// the move too: data there refuses the move; data just past it stays.
TEST(RomReplaceTest, AMovedSignatureNeverLandsOnData) {
    NdsSpec spec = game();
    spec.signature = true;
    spec.appended = Bytes(0x800, 0xFF);
    spec.appended.insert(spec.appended.end(), {'J', 'U', 'N', 'K'});
    const NdsImage image = nds_image(spec);
    NdsRom rom;
    rom.load_source(memory_source(image.bytes));
    const std::uint32_t junk = image.where.signature + 0x88 + 0x800;
    const std::uint32_t start = (image.where.signature + 0x88 + 0x1FF) / 0x200 * 0x200;
    // The file alone would end before the junk; with the signature behind it,
    // one byte more reaches it.
    const std::size_t room = junk - 0x88 - start;
    check_rom_edit(image.bytes, 3, archive(room, 0xC4),
                   plan_replace_file(rom, 3, archive(room, 0xC4)));
    expect_parse_error([&] { plan_replace_file(rom, 3, archive(room + 1, 0xC4)); },
                       "The file must move to the ROM's used end, where other data lies past it.");
}

// A last file grows over padding only: up to the byte before data that
// someone appended it goes ahead, one byte more is refused, for the file alone
// and for a signature that follows it.
TEST(RomReplaceTest, AGrowthAtTheEndNeverCoversData) {
    struct Case {
        const char* name;
        bool signature;
        Bytes appended;  // after the archive (and its signature)
        std::size_t room;
    };
    const Bytes junk = {'J', 'U', 'N', 'K'};
    const auto padding_then_junk = [&](std::size_t n, std::uint8_t fill) {
        Bytes bytes(n + junk.size(), fill);
        std::copy(junk.begin(), junk.end(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        return bytes;
    };
    const std::vector<Case> cases = {
        {"junk right after the file", false, junk, 0},
        {"0xFF and zeros, then junk", false, {0xFF, 0x00, 'J'}, 2},
        {"a long run of zeros, then junk", false, padding_then_junk(0x1234, 0x00), 0x1234},
        // The signature moves behind the file, so one byte of growth more
        // puts its last byte on the junk.
        {"signed: padding behind the signature, then junk", true, padding_then_junk(0x100, 0xFF),
         0x100},
        {"signed: junk right after the signature", true, junk, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NdsSpec spec = game();
        spec.order = {0, 2, 3, 4, 1};
        spec.signature = c.signature;
        spec.appended = c.appended;
        const Bytes before = nds_image(spec).bytes;
        NdsRom rom;
        rom.load_source(memory_source(before));
        const std::uint32_t id = rom.find_file(SDAT_PATH).file_id;
        if (c.room > 0) {
            const Bytes replacement = archive(0x3F0 + c.room, 0xC4);
            const RomEdit edit = plan_replace_file(rom, id, replacement);
            EXPECT_TRUE(edit.grown_at_end);
            check_rom_edit(before, id, replacement, edit);
        }
        expect_parse_error(
            [&] { plan_replace_file(rom, id, archive(0x3F0 + c.room + 1, 0xC4)); },
            "The file must move to the ROM's used end, where other data lies past it.");
    }
}

// ---- the checker itself ----

struct Breakage {
    const char* name;
    NdsSpec spec;
    std::size_t new_size;
    void (*mutate)(RomEdit&);
    const char* finding;
};

Bytes le32_of(std::uint32_t value) {
    Bytes bytes(4);
    put32_at(bytes, 0, value);
    return bytes;
}

OutputRange& range_at(RomEdit& edit, std::uint64_t pos) {
    for (OutputRange& range : edit.ranges) {
        if (range.pos == pos) {
            return range;
        }
    }
    throw std::logic_error("no range there");
}

// A plan broken on purpose must not pass: the checker is only worth what it catches.
TEST(RomReplaceTest, TheCheckerCatchesABrokenPlan) {
    NdsSpec signed_game = game();
    signed_game.signature = true;
    NdsSpec last_game = game();
    last_game.order = {0, 2, 3, 4, 1};
    NdsSpec last_signed = last_game;
    last_signed.signature = true;
    const std::vector<Breakage> breakages = {
        {"CRC left out", game(), 0x500,
         [](RomEdit& e) {
             std::erase_if(e.ranges, [](const OutputRange& r) { return r.pos == 0x15E; });
         },
         "the header CRC is wrong"},
        {"capacity left out", game(), 0x20000,
         [](RomEdit& e) {
             std::erase_if(e.ranges, [](const OutputRange& r) { return r.pos == 0x014; });
         },
         "header 0x014 does not hold the new length, or was raised too far"},
        {"signature left behind", signed_game, 0x500,
         [](RomEdit& e) { e.ranges.erase(e.ranges.end() - 1); },
         "the signature is not right after the file"},
        {"old bytes zeroed", game(), 0x500,
         [](RomEdit& e) {
             for (OutputRange& r : e.ranges) {
                 if (r.bytes.empty() && r.count == 0x3F0) {
                     r.fill = 0x00;
                 }
             }
         },
         "the old bytes are not 0xFF"},
        {"rest of a shrunk file kept", game(), 0x100,
         [](RomEdit& e) {
             std::erase_if(e.ranges, [](const OutputRange& r) { return r.bytes.empty(); });
         },
         "the rest of the old bytes is not 0xFF"},
        {"a stray byte", game(), 0x100,
         [](RomEdit& e) {
             e.ranges.push_back({0x4000, {0x00}, 0, 0});  // the ARM9's first byte
             std::sort(e.ranges.begin(), e.ranges.end(),
                       [](const OutputRange& x, const OutputRange& y) { return x.pos < y.pos; });
         },
         "byte 0x4000 changed outside the named ranges"},
        {"warning dropped", signed_game, 0x500, [](RomEdit& e) { e.warnings.clear(); },
         "the warnings are not the ones due"},
        {"image one byte short", game(), 0x500, [](RomEdit& e) { --e.size; },
         "a range ends past the new image"},
        {"a moved file's start not in the FAT", game(), 0x500, [](RomEdit& e) { e.start += 0x200; },
         "the FAT start is not the plan's"},
        {"used size not raised", game(), 0x500,
         [](RomEdit& e) { range_at(e, 0x080).bytes = le32_of(0x1000); },
         "header 0x080 is not the new end"},
        {"a growth's used size not raised", last_game, 0x500,
         [](RomEdit& e) { range_at(e, 0x080).bytes = le32_of(0x1000); },
         "header 0x080 is not the new end"},
        {"a growth called a move", last_game, 0x500,
         [](RomEdit& e) {
             e.moved = true;
             e.grown_at_end = false;
         },
         "the plan does not say the file grew at the end"},
        {"a growth's signature left behind", last_signed, 0x500,
         [](RomEdit& e) {
             std::erase_if(e.ranges, [](const OutputRange& r) { return r.bytes.size() == 0x88; });
         },
         "the signature is not right after the file"},
    };
    for (const Breakage& b : breakages) {
        SCOPED_TRACE(b.name);
        const Bytes before = nds_image(b.spec).bytes;
        NdsRom rom;
        rom.load_source(memory_source(before));
        const Bytes replacement = archive(b.new_size, 0xC4);
        RomEdit edit = plan_replace_file(rom, 3, replacement);
        ASSERT_TRUE(rom_edit_findings(before, 3, replacement, edit).empty());
        b.mutate(edit);
        const std::vector<std::string> findings = rom_edit_findings(before, 3, replacement, edit);
        EXPECT_NE(std::find(findings.begin(), findings.end(), b.finding), findings.end())
            << (findings.empty() ? "no finding" : findings.front());
    }
}

// Planners that miss the rule are caught: one told that a part follows the
// last file moves it, though it could grow where it is; one told that nothing
// follows the archive grows it over the files behind it (their bytes 0xFF, so
// only the rule can tell).
TEST(RomReplaceTest, TheCheckerCatchesTheWrongPlacement) {
    const auto has = [](const std::vector<std::string>& findings, const char* finding) {
        return std::find(findings.begin(), findings.end(), finding) != findings.end();
    };
    const Bytes replacement = archive(0x500, 0xC4);

    NdsSpec last = game();
    last.order = {0, 2, 3, 4, 1};  // the archive is the last file
    const Bytes last_image = nds_image(last).bytes;
    NdsRom told_followed;
    told_followed.load_source(memory_source(last_image));
    told_followed.parts.push_back({told_followed.source.size, 1});  // nothing lies there
    const RomEdit moved = plan_replace_file(told_followed, 3, replacement);
    ASSERT_TRUE(moved.moved);
    EXPECT_TRUE(has(rom_edit_findings(last_image, 3, replacement, moved),
                    "the file moved though it could grow where it is"));

    NdsSpec middle = game();
    middle.files[3].bytes = Bytes(0x240, 0xFF);  // stream.bin
    middle.files[4].bytes = Bytes(0x20, 0xFF);   // readme.txt
    const Bytes middle_image = nds_image(middle).bytes;
    NdsRom told_last;
    told_last.load_source(memory_source(middle_image));
    for (const char* behind : {"data/sound/stream.bin", "readme.txt"}) {
        told_last.fat[told_last.find_file(behind).file_id] = {};
    }
    const Bytes past_them = archive(0x900, 0xC4);  // past readme.txt's end
    const RomEdit grown = plan_replace_file(told_last, 3, past_them);
    ASSERT_TRUE(grown.grown_at_end);
    EXPECT_TRUE(has(rom_edit_findings(middle_image, 3, past_them, grown),
                    "the file grew at the end though something follows it in the used area"));
}

}  // namespace
}  // namespace quorvel::testing
