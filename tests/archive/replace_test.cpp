// Replacing one file of an SDAT archive by the modified image of its sequence:
// a table of layouts (the chosen file first, in the middle, last; files
// aligned to 4 or 32; a file shared by records and FAT entries), each checked
// by the after-replace check, and every refusal.
#include "archive/sdat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "insertion/insertion.h"
#include "output/byte_source.h"
#include "output/edit.h"
#include "tests/support/expect.h"
#include "tests/support/sdat_builder.h"
#include "tests/support/sdat_invariants.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

// `cues` bars of wait and note, then a loop back: 4 bytes per cue of growth.
Bytes song(int cues) {
    SeqBuilder seq;
    seq.label("loop");
    for (int i = 0; i < cues; ++i) {
        seq.wait()    // 80 30
            .note();  // 3C 7F 30: cue
    }
    seq.jump("loop");  // 94 00 00 00, relocated by nothing: the loop starts at 0
    return sseq_image(seq);
}

Bytes other_file(std::uint8_t fill, std::size_t size) {
    return Bytes(size, fill);
}

// Three files: A (the chosen song, 3 cues), a bank, and B (another song).
SdatSpec three(std::vector<std::uint32_t> order, std::uint32_t alignment) {
    SdatSpec spec;
    spec.files = {song(3), other_file(0xBB, 37), song(1)};
    spec.sequences = {{0, "SEQ_A"}, {2, "SEQ_B"}};
    spec.order = std::move(order);
    spec.alignment = alignment;
    spec.reserved_after_count = alignment == 32;
    return spec;
}

struct Layout {
    const char* name;
    SdatSpec spec;
    const char* sequence;
};

std::vector<Layout> layouts() {
    std::vector<Layout> list = {
        {"first, aligned to 32", three({0, 1, 2}, 32), "SEQ_A"},
        {"middle, aligned to 32", three({1, 0, 2}, 32), "SEQ_A"},
        {"last, aligned to 32", three({1, 2, 0}, 32), "SEQ_A"},
        {"first, aligned to 4", three({0, 1, 2}, 4), "SEQ_A"},
        {"middle, aligned to 4", three({1, 0, 2}, 4), "SEQ_A"},
        {"last, aligned to 4", three({1, 2, 0}, 4), "SEQ_A"},
        {"growth of exactly 32", three({0, 1, 2}, 32), "SEQ_A"},
    };
    list.back().spec.files[0] = song(8);
    SdatSpec shared = three({0, 1, 2}, 32);
    shared.files.push_back(ArchiveFile::same_as(0));  // FAT entry 3 names A's bytes
    shared.sequences.push_back({0, "SEQ_A_OTHER_BANK"});
    shared.sequences.push_back({3, "SEQ_A_BY_ENTRY_3"});
    list.push_back({"shared by two records and two FAT entries", shared, "SEQ_A_OTHER_BANK"});
    SdatSpec bare = three({2, 0, 1}, 32);
    bare.symb = false;
    bare.trailing = Bytes(64, 0);
    list.push_back({"no SYMB, padding behind FILE", bare, "SSEQ_0"});
    SdatSpec unused = three({0, 1, 2}, 32);
    unused.files.push_back(Bytes{});  // placed, then made an unused slot below
    list.push_back({"an unused FAT slot", unused, "SEQ_A"});
    return list;
}

// The archive in memory, with every read through its source written down.
struct ReadLog {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;  // pos, size
};

ByteSource logged_source(const Bytes& bytes, ReadLog& log) {
    ByteSource source = memory_source(bytes);
    source.read = [read = source.read, &log](std::uint64_t pos, std::uint64_t n) {
        log.reads.emplace_back(pos, n);
        return read(pos, n);
    };
    return source;
}

// Read in ranges, an archive gives the same listing, and its edit the same
// bytes as replace_files; only its head and the changed files are read, never
// a file that only moves.
TEST(SdatEdit, ReadInRangesTheEditIsTheReplacedArchive) {
    std::vector<Layout> cases = layouts();
    SdatSpec game = random_game(3);
    cases.push_back({"a game, every song", game, "*"});
    for (const Layout& layout : cases) {
        SCOPED_TRACE(layout.name);
        SdatImage image = sdat_image(layout.spec);
        if (std::string(layout.name) == "an unused FAT slot") {
            put32_at(image.bytes, image.where.fat_entry(3), 0);
        }
        SdatArchive whole;
        whole.load_bytes(image.bytes);
        ReadLog log;
        SdatArchive ranged;
        ranged.load_source(logged_source(image.bytes, log));
        ASSERT_EQ(ranged.sequences.size(), whole.sequences.size());
        ASSERT_EQ(ranged.files.size(), whole.files.size());
        const std::uint64_t head = ranged.data.size();
        EXPECT_LE(head, image.where.file + 12) << "the files were read at the load";

        std::vector<FileReplacement> replacements;
        std::vector<FileEdit> edits;
        std::vector<Bytes> images;
        images.reserve(whole.sequences.size());
        std::set<std::pair<std::uint32_t, std::uint32_t>> chosen;  // FAT places: each once
        for (const SequenceEntry& entry : ranged.sequences) {
            const bool wanted =
                std::string(layout.sequence) == "*" || entry.name == layout.sequence;
            const FatEntry& place = ranged.files[entry.file_id];
            if (!wanted || !chosen.insert({place.pos, place.size}).second) {
                continue;
            }
            SseqFile sseq;
            try {
                sseq = loaded(ranged.file_bytes(entry.file_id));
                images.push_back(modified_image(sseq, 0));
            } catch (const ParseError&) {
                continue;  // a song of the game with nothing to add
            }
            replacements.push_back({entry.file_id, images.back()});
            edits.push_back({entry.file_id, modified_edit(sseq, 0)});
        }
        ASSERT_FALSE(edits.empty());
        const Bytes expected = replace_files(whole, replacements);
        log.reads.clear();
        const Edit edit = replace_files_edit(ranged, edits);
        EXPECT_TRUE(log.reads.empty()) << "the edit read the archive";
        EXPECT_EQ(apply_edit(edit, image.bytes), expected);
        EXPECT_EQ(replace_files(ranged, replacements), expected);
        // Given as the new files' bytes, or made as the edit reaches each file
        // (once, in file order), the edit reads nothing either.
        log.reads.clear();
        EXPECT_EQ(apply_edit(replace_files_edit(ranged, replacements), image.bytes), expected);
        std::vector<FileContent> contents;
        std::vector<std::uint32_t> made;
        for (const FileReplacement& r : replacements) {
            contents.push_back({r.file_id, r.bytes.size(), [&made, r] {
                                    made.push_back(r.file_id);
                                    return Bytes(r.bytes.begin(), r.bytes.end());
                                }});
        }
        EXPECT_EQ(apply_edit(replace_files_edit(ranged, contents), image.bytes), expected);
        EXPECT_TRUE(log.reads.empty()) << "the edit of new bytes read the archive";
        std::vector<std::uint32_t> in_file_order;
        for (const FileReplacement& r : replacements) {
            in_file_order.push_back(r.file_id);
        }
        std::sort(in_file_order.begin(), in_file_order.end(),
                  [&](std::uint32_t a, std::uint32_t b) {
                      return ranged.files[a].pos < ranged.files[b].pos;
                  });
        EXPECT_EQ(made, in_file_order);
        // Every file that is not replaced is one copy of its old bytes.
        std::uint64_t new_bytes = 0;
        for (const EditPiece& piece : edit.pieces()) {
            new_bytes += piece.kind == EditPiece::Kind::BYTES ? piece.size : 0;
        }
        std::uint64_t replaced = 0;
        for (const FileReplacement& r : replacements) {
            replaced += r.bytes.size();
        }
        EXPECT_LT(new_bytes, head + replaced) << "moved files were given as new bytes";
    }
}

TEST(SdatReplace, EveryLayoutKeepsEveryOtherFileAndTheFatConsistent) {
    for (const Layout& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        SdatImage image = sdat_image(layout.spec);
        if (std::string(layout.name) == "an unused FAT slot") {
            put32_at(image.bytes, image.where.fat_entry(3), 0);
        }
        SdatArchive archive;
        archive.load_bytes(image.bytes);
        const SequenceEntry& entry = archive.find_sequence(layout.sequence);
        const SseqFile sseq = loaded(archive.file_bytes(entry.file_id));
        const Bytes modified = modified_image(sseq, 0);
        const Bytes after = replace_file(archive, entry.file_id, modified);
        check_replaced(archive, entry.file_id, modified, after);

        SdatArchive reloaded;
        reloaded.load_bytes(after);
        const SequenceEntry& now = reloaded.find_sequence(layout.sequence);
        EXPECT_EQ(reloaded.file_bytes(now.file_id), modified);
        EXPECT_EQ(now.size, modified.size());
    }
}

// The numbers for one layout, so the after-replace check itself is checked:
// A grows by 12 (3 cues), which rounds up to 32.
TEST(SdatReplace, FilesBehindMoveByTheGrowthRoundedUpTo32) {
    const SdatImage image = sdat_image(three({0, 1, 2}, 32));
    SdatArchive archive;
    archive.load_bytes(image.bytes);
    const Bytes modified = modified_image(loaded(archive.file_bytes(0)), 0);
    ASSERT_EQ(modified.size(), archive.files[0].size + 12);
    const Bytes after = replace_file(archive, 0, modified);
    ASSERT_EQ(after.size(), image.bytes.size() + 32);
    const SdatLayout& w = image.where;
    EXPECT_EQ(rd32(after, w.fat_entry(0)), w.file_pos[0]);
    EXPECT_EQ(rd32(after, w.fat_entry(0) + 4), modified.size());
    EXPECT_EQ(rd32(after, w.fat_entry(1)), w.file_pos[1] + 32);
    EXPECT_EQ(rd32(after, w.fat_entry(2)), w.file_pos[2] + 32);
    EXPECT_EQ(rd32(after, 8), image.bytes.size() + 32);
    EXPECT_EQ(rd32(after, 0x2C), rd32(image.bytes, 0x2C) + 32);
    EXPECT_EQ(rd32(after, w.file + 4), rd32(image.bytes, w.file + 4) + 32);
}

// The rounding at its edges, with plain bytes as the replacement: no growth
// moves nothing, and 1, 31, 32 and 33 bytes move what lies behind by 32 or 64.
TEST(SdatReplace, TheShiftIsTheGrowthRoundedUpTo32AtEveryEdge) {
    struct Case {
        std::uint64_t growth;
        std::uint64_t shift;
    };
    const Case cases[] = {{0, 0}, {1, 32}, {31, 32}, {32, 32}, {33, 64}};
    const SdatImage image = sdat_image(three({0, 1, 2}, 32));
    SdatArchive archive;
    archive.load_bytes(image.bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE("growth " + std::to_string(c.growth));
        Bytes grown = archive.file_bytes(0);
        grown.resize(grown.size() + c.growth, 0xEE);
        const Bytes after = replace_file(archive, 0, grown);
        EXPECT_EQ(after.size(), image.bytes.size() + c.shift);
        EXPECT_EQ(rd32(after, image.where.fat_entry(1)), image.where.file_pos[1] + c.shift);
        check_replaced(archive, 0, grown, after);
    }
}

// Two files at once, by hand: A (first) grows by 12 and B (last) by 36, so the
// bank between them moves by 32, B by 32, and everything behind B by 96.
TEST(SdatReplace, SeveralFilesMoveWhatLiesBehindByTheSumOfTheirShifts) {
    SdatSpec spec = three({0, 1, 2}, 32);
    spec.trailing = Bytes(32, 0xEE);
    const SdatImage image = sdat_image(spec);
    SdatArchive archive;
    archive.load_bytes(image.bytes);
    Bytes a = archive.file_bytes(0);
    a.resize(a.size() + 12, 0xA0);
    Bytes b = archive.file_bytes(2);
    b.resize(b.size() + 36, 0xB0);
    const FileReplacement list[] = {{2, b}, {0, a}};
    const Bytes after = replace_files(archive, list);
    const SdatLayout& w = image.where;
    ASSERT_EQ(after.size(), image.bytes.size() + 96);
    EXPECT_EQ(rd32(after, w.fat_entry(0)), w.file_pos[0]);
    EXPECT_EQ(rd32(after, w.fat_entry(0) + 4), a.size());
    EXPECT_EQ(rd32(after, w.fat_entry(1)), w.file_pos[1] + 32);
    EXPECT_EQ(rd32(after, w.fat_entry(2)), w.file_pos[2] + 32);
    EXPECT_EQ(rd32(after, w.fat_entry(2) + 4), b.size());
    EXPECT_EQ(rd32(after, 8), image.bytes.size() + 96);
    EXPECT_EQ(rd32(after, 0x2C), rd32(image.bytes, 0x2C) + 96);
    EXPECT_EQ(rd32(after, w.file + 4), rd32(image.bytes, w.file + 4) + 96);
    EXPECT_EQ(Bytes(after.end() - 32, after.end()), spec.trailing);
    SdatArchive reloaded;
    reloaded.load_bytes(after);
    EXPECT_EQ(reloaded.file_bytes(0), a);
    EXPECT_EQ(reloaded.file_bytes(1), archive.file_bytes(1));
    EXPECT_EQ(reloaded.file_bytes(2), b);
    EXPECT_EQ(replace_files(archive, {}), image.bytes);
}

TEST(SdatReplace, SeveralReplacementsAreRefusedAsOne) {
    SdatSpec spec = three({0, 1, 2}, 32);
    spec.files.push_back(ArchiveFile::same_as(0));  // entry 3 names A's bytes
    const SdatImage image = sdat_image(spec);
    SdatArchive archive;
    archive.load_bytes(image.bytes);
    Bytes a = archive.file_bytes(0);
    a.resize(a.size() + 4);
    Bytes bank = archive.file_bytes(1);
    bank.resize(bank.size() + 4);
    // Held here: a replacement's bytes are borrowed for the call.
    const Bytes small(4, 0);
    struct Case {
        const char* name;
        std::vector<FileReplacement> list;
        const char* error;
    };
    const Case cases[] = {
        {"one file id twice", {{0, a}, {1, bank}, {0, a}}, "Two replacements name the same file."},
        {"two entries of the same bytes", {{3, a}, {0, a}}, "Two replacements name the same file."},
        {"a bad id behind a good one", {{0, a}, {7, bank}}, "The file id is not in the FAT."},
        {"a smaller one behind a good one",
         {{1, bank}, {0, small}},
         "The replacement is smaller than the file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_parse_error([&] { replace_files(archive, c.list); }, c.error);
        EXPECT_EQ(archive.data, image.bytes);
        // Made as the edit reaches them: refused the same way, before any is made.
        bool made = false;
        std::vector<FileContent> contents;
        for (const FileReplacement& r : c.list) {
            contents.push_back({r.file_id, r.bytes.size(), [&made, r] {
                                    made = true;
                                    return Bytes(r.bytes.begin(), r.bytes.end());
                                }});
        }
        expect_parse_error([&] { replace_files_edit(archive, contents); }, c.error);
        EXPECT_FALSE(made);
    }
    // A content that is not the size it promised is a fault of the caller's.
    const std::vector<FileContent> wrong = {{0, a.size(), [&] { return Bytes(a.size() + 1, 0); }}};
    EXPECT_THROW(replace_files_edit(archive, wrong), std::logic_error);
}

TEST(SdatReplace, LayoutsThatCannotBeRewrittenAreRefused) {
    struct Case {
        const char* name;
        SdatSpec spec;
        std::function<void(Bytes&, const SdatLayout&)> corrupt;
        std::uint32_t file_id;
        std::function<Bytes(const Bytes&)> replacement;  // of the old file bytes
        const char* error;
    };
    const auto none = [](Bytes&, const SdatLayout&) {};
    const auto grown = [](const Bytes& old) {
        Bytes b = old;
        b.resize(b.size() + 4);
        return b;
    };
    SdatSpec fat_last = three({0, 1, 2}, 32);
    fat_last.fat_after_file = true;
    const Case cases[] = {
        {"bank starts inside A", three({0, 1, 2}, 32),
         [](Bytes& b, const SdatLayout& w) { put32_at(b, w.fat_entry(1), w.file_pos[0] + 4); }, 0,
         grown, "Two files of the archive overlap."},
        {"an entry holds A and more", three({0, 1, 2}, 32),
         [](Bytes& b, const SdatLayout& w) {
             put32_at(b, w.fat_entry(1), w.file_pos[0]);
             put32_at(b, w.fat_entry(1) + 4, rd32(b, w.fat_entry(0) + 4) + 1);
         },
         0, grown, "Two files of the archive overlap."},
        {"an empty entry inside A", three({0, 1, 2}, 32),
         [](Bytes& b, const SdatLayout& w) {
             put32_at(b, w.fat_entry(1), w.file_pos[0] + 4);
             put32_at(b, w.fat_entry(1) + 4, 0);
         },
         0, grown, "Two files of the archive overlap."},
        {"FAT behind FILE", fat_last, none, 0, grown,
         "The FILE block is not the last block of the archive."},
        // A block that starts in front of FILE but runs into it: moving the
        // files would move a piece of that block too.
        {"INFO runs into FILE", three({0, 1, 2}, 32),
         [](Bytes& b, const SdatLayout& w) { put32_at(b, 0x1C, w.file - w.info + 4); }, 0, grown,
         "The FILE block is not the last block of the archive."},
        {"FAT runs into FILE", three({0, 1, 2}, 32),
         [](Bytes& b, const SdatLayout& w) { put32_at(b, 0x24, w.file - w.fat + 1); }, 0, grown,
         "The FILE block is not the last block of the archive."},
        {"SYMB runs into FILE", three({0, 1, 2}, 32),
         [](Bytes& b, const SdatLayout& w) { put32_at(b, 0x14, w.file - w.symb + 16); }, 0, grown,
         "The FILE block is not the last block of the archive."},
        {"a file overlaps one of several", three({0, 1, 2}, 32),
         [](Bytes& b, const SdatLayout& w) { put32_at(b, w.fat_entry(1), w.file_pos[2] - 4); }, 2,
         grown, "Two files of the archive overlap."},
        {"archive size field near 2^32", three({0, 1, 2}, 32),
         [](Bytes& b, const SdatLayout&) { put32_at(b, 8, 0xFFFFFFF0); }, 0, grown,
         "The modified archive is too large."},
        {"FILE's own size near 2^32", three({0, 1, 2}, 32),
         [](Bytes& b, const SdatLayout& w) { put32_at(b, w.file + 4, 0xFFFFFFE1); }, 0, grown,
         "The modified archive is too large."},
        {"shrinking", three({0, 1, 2}, 32), none, 0,
         [](const Bytes& old) { return Bytes(old.begin(), old.end() - 1); },
         "The replacement is smaller than the file."},
        {"file id 3 of 3", three({0, 1, 2}, 32), none, 3, grown, "The file id is not in the FAT."},
        {"unused slot", three({0, 1, 2}, 32),
         [](Bytes& b, const SdatLayout& w) {
             put32_at(b, w.fat_entry(1), 0);
             put32_at(b, w.fat_entry(1) + 4, 0);
         },
         1, grown, "The FAT slot of the file is unused."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SdatImage image = sdat_image(c.spec);
        c.corrupt(image.bytes, image.where);
        SdatArchive archive;
        archive.load_bytes(image.bytes);
        const Bytes old =
            c.file_id < archive.files.size() ? archive.file_bytes(c.file_id) : Bytes{};
        const Bytes before = archive.data;
        expect_parse_error([&] { replace_file(archive, c.file_id, c.replacement(old)); }, c.error);
        EXPECT_EQ(archive.data, before);
    }
}

// Overlaps that lie wholly in front of or behind the replaced file move or
// stay together, so they are kept as they were.
TEST(SdatReplace, OverlapsAwayFromTheFileAreKept) {
    SdatSpec spec = three({0, 1, 2}, 32);
    spec.files.push_back(other_file(0xCC, 64));
    SdatImage image = sdat_image(spec);
    // Entry 3 now starts inside the bank, in front of song B.
    put32_at(image.bytes, image.where.fat_entry(3), image.where.file_pos[1] + 8);
    put32_at(image.bytes, image.where.fat_entry(3) + 4, 16);
    SdatArchive archive;
    archive.load_bytes(image.bytes);
    const Bytes modified = modified_image(loaded(archive.file_bytes(2)), 0);
    check_replaced(archive, 2, modified, replace_file(archive, 2, modified));
    const Bytes first = modified_image(loaded(archive.file_bytes(0)), 0);
    check_replaced(archive, 0, first, replace_file(archive, 0, first));
}

}  // namespace
}  // namespace quorvel::testing
