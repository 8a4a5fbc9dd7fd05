// Loading SDAT archives: the sequence list with its names, numbers, file ids
// and sizes, the bytes of one file, the lookup by name or number, and every
// container fault with its own text.
#include "archive/sdat.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "output/byte_source.h"
#include "tests/support/expect.h"
#include "tests/support/files.h"
#include "tests/support/sdat_builder.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

// Two tracks; the title music.
Bytes title_song() {
    // The offsets follow from the event sizes: opening a track takes 5 bytes, a wait 2, a note 3
    // and an end 1. Label t1 therefore lands on 0x0B, the start that
    // FileBytesAreTheStoredFileAndLoadAsASequence expects for track 1.
    SeqBuilder seq;
    seq.open_track(1, "t1")  // 00: track 0 opens track 1
        .wait()              // 05
        .note()              // 07: cue
        .end()               // 0A
        .label("t1")
        .wait()  // 0B
        .note()  // 0D: cue
        .end();  // 10
    return sseq_image(seq);
}

// One track with one cue.
Bytes field_song() {
    SeqBuilder seq;
    seq.wait().note().end();  // 00 wait, 02 note: cue, 05 end
    return sseq_image(seq);
}

// Stands for a bank or a wave archive: kept, never read.
Bytes other_file(std::uint8_t fill, std::size_t size) {
    // Parentheses pick the count-and-value constructor; braces would be taken as a list of bytes.
    return Bytes(size, fill);
}

// File 0 the title, 1 a bank, 2 the field music, 3 a sequence archive. Slot 1
// is empty, slot 3 plays the title's file again without a name.
SdatSpec game() {
    // A file's id is its index in files, and a sequence's number is its index in sequences. Tests
    // below rely on both, so inserting an element in the middle shifts the expected numbers.
    SdatSpec spec;
    spec.files = {title_song(), other_file(0xBB, 40), field_song(), other_file(0xAA, 24)};
    spec.sequences = {
        {0, "SEQ_BGM_TITLE"},
        {std::nullopt, std::nullopt},
        {2, "SEQ_BGM_FIELD"},
        {0, std::nullopt},
    };
    // File 3 belongs to a sequence archive, which must not show up among the sequences.
    spec.ssar = 3;
    return spec;
}

// One named sequence, for the archive a failed load must leave alone.
SdatSpec field_only() {
    // Its only name, SEQ_ONLY, does not occur in game(), so a listing shows at once which of the
    // two archives is held.
    SdatSpec spec;
    spec.files = {field_song()};
    spec.sequences = {{0, "SEQ_ONLY"}};
    return spec;
}

using Listing = std::vector<std::tuple<std::uint32_t, std::string, std::uint32_t, std::uint32_t>>;

// Flattens the entries to tuples, so that one comparison covers number, name, file id and size,
// and also the order and the count.
Listing listing(const SdatArchive& archive) {
    Listing list;
    for (const SequenceEntry& entry : archive.sequences) {
        list.emplace_back(entry.number, entry.name, entry.file_id, entry.size);
    }
    return list;
}

std::uint32_t u32_at(const Bytes& b, std::uint64_t pos) {
    // Little-endian: the bytes 10 02 00 00 give 0x210. Each byte is widened to 32 unsigned bits
    // before its shift, so a top byte of 0x80 or more does not reach the sign bit of an int. The
    // caller must keep pos + 3 inside b, as the index is not checked.
    return std::uint32_t{b[pos]} | std::uint32_t{b[pos + 1]} << 8 |
           std::uint32_t{b[pos + 2]} << 16 | std::uint32_t{b[pos + 3]} << 24;
}

// A parse error is not caught here, so it fails the calling test; tests that expect one call
// load_bytes themselves.
SdatArchive loaded_archive(const Bytes& image) {
    SdatArchive archive;
    archive.load_bytes(image);
    return archive;
}

TEST(SdatList, NamesComeFromSymbAndEmptySlotsAndSequenceArchivesAreLeftOut) {
    // The sizes come from the builders, so a change to a song does not break the listing below.
    const auto title = static_cast<std::uint32_t>(title_song().size());
    const auto field = static_cast<std::uint32_t>(field_song().size());
    const SdatArchive archive = loaded_archive(sdat_image(game()).bytes);
    // Leaving out slot 1 does not renumber the rest: the entries are 0, 2 and 3. Slot 3 has no
    // name and becomes SSEQ_3, with the file id and size of the title.
    EXPECT_EQ(listing(archive), (Listing{{0, "SEQ_BGM_TITLE", 0, title},
                                         {2, "SEQ_BGM_FIELD", 2, field},
                                         {3, "SSEQ_3", 0, title}}));
    // The FAT keeps all four files, including the bank and the sequence archive that the listing
    // leaves out.
    EXPECT_EQ(archive.files.size(), 4u);
}

TEST(SdatRecords, WhatAPlayerReadsOfTheSequenceBankWaveArchiveAndPlayer) {
    SdatSpec spec = field_only();
    // The values differ from one another wherever the fields could be mixed up, except that bank
    // and player are both 1.
    spec.sequences[0].bank = 1;
    spec.sequences[0].volume = 90;
    spec.sequences[0].channel_priority = 30;
    spec.sequences[0].player = 1;
    // Slot 0 is empty and slot 1 is used, so a lookup that skipped empty slots while counting
    // would give the wrong record.
    spec.banks = {std::nullopt, BankSlot{0, {2, 0xFFFF, 3, 0xFFFF}}};
    // The stored word is 0x01000007; the lookup below must give 7, without the top byte.
    spec.wave_archives = {std::nullopt, std::nullopt, 0x01000000 | 7};  // a loading flag on top
    spec.players = {std::nullopt, std::uint16_t{0x07FF}};
    const SdatImage image = sdat_image(spec);
    const SdatArchive archive = loaded_archive(image.bytes);

    // The record is optional, and ASSERT_TRUE ends the test before an empty one would be
    // dereferenced.
    const auto seq = sequence_record(archive, 0);
    ASSERT_TRUE(seq);
    EXPECT_EQ(seq->file_id, 0u);
    EXPECT_EQ(seq->bank, 1);
    EXPECT_EQ(seq->volume, 90);
    EXPECT_EQ(seq->channel_priority, 30);
    EXPECT_EQ(seq->player, 1);
    const auto bank = bank_record(archive, 1);
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->wave_archives, (std::array<std::uint16_t, 4>{2, 0xFFFF, 3, 0xFFFF}));
    EXPECT_EQ(wave_archive_file(archive, 2), std::optional<std::uint32_t>(7));
    EXPECT_EQ(player_channel_mask(archive, 1), std::optional<std::uint16_t>(0x07FF));
    // Empty slots, numbers past a table and tables of no entries give none.
    EXPECT_FALSE(bank_record(archive, 0));
    // There are two bank slots, 0 and 1, so 2 is the first number past the table.
    EXPECT_FALSE(bank_record(archive, 2));
    EXPECT_FALSE(wave_archive_file(archive, 0));
    EXPECT_FALSE(player_channel_mask(archive, 5));
    EXPECT_FALSE(sequence_record(archive, 1));

    // A record that runs past the INFO block is none, not a read outside it.
    Bytes cut = image.bytes;
    // The block's size stands 4 bytes into INFO, behind the magic. The table offsets start at 8, 4
    // bytes each, and the bank table's is at index 2. They count from the start of the block.
    const std::uint32_t info_size = u32_at(cut, image.where.info + 4);
    const std::uint32_t bank_table = u32_at(cut, image.where.info + 8 + 4 * 2);
    // Skips the table's count and slot 0's offset to reach the offset of slot 1. The new value
    // leaves 4 bytes before the end of INFO, while the four 16-bit wave archive numbers alone need
    // 8.
    put32_at(cut, image.where.info + bank_table + 4 + 4, info_size - 4);
    // The archive itself still loads; the bad bank offset only shows as an empty result when the
    // record is asked for.
    EXPECT_FALSE(bank_record(loaded_archive(cut), 1));
}

TEST(SdatList, WithoutSymbEverySequenceIsNamedByItsNumber) {
    SdatSpec spec = game();
    spec.symb = false;
    const SdatArchive archive = loaded_archive(sdat_image(spec).bytes);
    // The vector is indexed by position, not by sequence number: position 1 holds number 2,
    // because slot 1 is empty. The size is asserted first so that the indexing below stays in
    // range.
    ASSERT_EQ(archive.sequences.size(), 3u);
    EXPECT_EQ(archive.sequences[0].name, "SSEQ_0");
    EXPECT_EQ(archive.sequences[1].name, "SSEQ_2");
    EXPECT_EQ(archive.sequences[2].name, "SSEQ_3");
}

TEST(SdatList, AnEmptyNameOrAShortNameTableGivesTheNumberedName) {
    SdatSpec spec = game();
    spec.sequences[0].name = "";
    SdatImage image = sdat_image(spec);
    // The table starts with its count, lowered here from 4 to 2. Slot 2's name is still in the
    // block but now lies past the count, so it must not be used.
    put32_at(image.bytes, image.where.name_table, 2);  // names for slots 0 and 1 only
    const SdatArchive archive = loaded_archive(image.bytes);
    EXPECT_EQ(archive.sequences[0].name, "SSEQ_0");
    EXPECT_EQ(archive.sequences[1].name, "SSEQ_2");
}

TEST(SdatList, NoSequenceTableMeansNoSequences) {
    SdatImage image = sdat_image(game());
    // The first table offset in INFO is the sequence table's. Zero means that there is no table
    // and is accepted, unlike the offset 0x10000 among the faults below, which is an error.
    put32_at(image.bytes, image.where.info + 8, 0);
    EXPECT_TRUE(loaded_archive(image.bytes).sequences.empty());
}

TEST(SdatFiles, FileBytesAreTheStoredFileAndLoadAsASequence) {
    const SdatArchive archive = loaded_archive(sdat_image(game()).bytes);
    EXPECT_EQ(archive.file_bytes(2), field_song());
    EXPECT_EQ(archive.file_bytes(1), other_file(0xBB, 40));
    // Follows the whole path: name to entry, entry to file id, file id to bytes, and bytes through
    // the sequence loader.
    const SseqFile title =
        loaded(archive.file_bytes(archive.find_sequence("SEQ_BGM_TITLE").file_id));
    EXPECT_EQ(tracks_of(title), (Tracks{{0, 0x00}, {1, 0x0B}}));
}

TEST(SdatFiles, EveryFileStartsOnItsAlignment) {
    for (const std::uint32_t alignment : {4u, 32u}) {
        SCOPED_TRACE(alignment);
        SdatSpec spec = game();
        spec.alignment = alignment;
        // The reserved word is switched on together with the alignment of 32, so the two passes
        // cover both forms of the FILE header.
        spec.reserved_after_count = alignment == 32;
        const SdatArchive archive = loaded_archive(sdat_image(spec).bytes);
        for (const FatEntry& f : archive.files) {
            EXPECT_EQ(f.pos % alignment, 0u);
        }
    }
}

TEST(SdatFiles, LoadReadsThePath) {
    TempDir dir;
    const Bytes image = sdat_image(game()).bytes;
    put_file(dir / "game.sdat", image);
    SdatArchive archive;
    archive.load(dir / "game.sdat");
    // After load the archive holds the complete image, byte for byte.
    EXPECT_EQ(archive.data, image);
    EXPECT_EQ(archive.sequences.size(), 3u);
    // A file that can't be opened is reported as a parse error too, so callers handle one kind of
    // failure.
    expect_parse_error([&] { archive.load(dir / "missing.sdat"); }, "Could not open the file.");
}

// Files asked for together are each file's bytes, in the order asked; read in
// ranges, close neighbours come in one read, while a file behind a wide gap or
// one that would make the range too long is read on its own.
TEST(SdatFiles, ManyFilesAtOnceAreEachFilesBytesReadInFewRanges) {
    SdatSpec spec;
    // Between files 0 and 3 lie files 1 and 2, at least 200 + 71680 = 71880 bytes. Entry 6 points
    // at the bytes of file 0 and adds none of its own.
    spec.files = {Bytes(100, 0x01),      Bytes(200, 0x02),
                  Bytes(70 << 10, 0x03),  // wider than a gap that is read through
                  Bytes(50, 0x04),       Bytes(1 << 20, 0x05),  // a range on its own
                  Bytes(60, 0x06),       ArchiveFile::same_as(0)};
    spec.sequences = {{0, "SEQ_A"}};
    const Bytes image = sdat_image(spec).bytes;
    // Holds the full image in memory and gives the expected bytes, one file at a time.
    const SdatArchive whole = loaded_archive(image);
    std::uint64_t reads = 0;
    ByteSource counted = memory_source(image);
    // The capture copies the old read function before the assignment replaces it; a lambda that
    // called counted.read itself would never end. The counter is held by reference and is declared
    // before the archive that goes on using it.
    counted.read = [read = counted.read, &reads](std::uint64_t pos, std::uint64_t n) {
        ++reads;
        return read(pos, n);
    };
    SdatArchive ranged;
    // Loading reads through the counter as well, which is why reads is set to 0 before each
    // measured call.
    ranged.load_source(counted);
    struct Case {
        const char* name;
        std::vector<std::uint32_t> ids;
        std::uint64_t reads;
    };
    // Ranges follow the position in the archive, not the order asked: {1, 0} is still one read.
    // {0, 3} takes two because of the gap, but {0, 1, 2, 3} takes one, as the gap is then wanted
    // data. In {3, 4, 5} the 1 MiB file can share a range with neither neighbour, hence three.
    const Case cases[] = {
        {"none", {}, 0},
        {"neighbours", {0, 1}, 1},
        {"neighbours asked for backwards", {1, 0}, 1},
        {"the same bytes through two entries", {6, 0, 1}, 1},
        {"a wide gap between", {0, 3}, 2},
        {"the gap asked for too", {0, 1, 2, 3}, 1},
        {"a large file ends the range in front and starts its own", {3, 4, 5}, 3},
        {"one file twice", {5, 5}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected bytes keep the order and the repeats of the ids, so {5, 5} must give two
        // buffers although it is read once.
        std::vector<Bytes> expected;
        for (const std::uint32_t id : c.ids) {
            expected.push_back(whole.file_bytes(id));
        }
        EXPECT_EQ(whole.files_bytes(c.ids), expected);
        reads = 0;
        EXPECT_EQ(ranged.files_bytes(c.ids), expected);
        EXPECT_EQ(reads, c.reads);
    }
    reads = 0;
    // Seven entries make 6 the last valid id. The valid 0 comes first, so a loader that read while
    // it checked would already have counted a read.
    const std::vector<std::uint32_t> outside = {0, 7};
    EXPECT_THROW(ranged.files_bytes(outside), std::out_of_range);
    EXPECT_EQ(reads, 0u) << "a bad id is refused before any read";

    // Into buffers held ahead: the same bytes, in the memory given when it has
    // room; a buffer without room grows, and a count that does not match is
    // refused before any read.
    const std::vector<std::uint32_t> ids = {3, 0, 1};
    std::vector<Bytes> into(3);
    // Exactly the 50 bytes of file 3; the next buffer has far more room than the 100 bytes of file
    // 0.
    into[0].reserve(50);
    into[1].reserve(4096);
    // Too small for the 200 bytes of file 1, and filled with 0xEE so that leftovers would show in
    // the comparison.
    into[2] = Bytes(7, 0xEE);
    const std::uint8_t* const held = into[1].data();
    ranged.files_bytes(ids, into);
    EXPECT_EQ(into, ranged.files_bytes(ids));
    // An unchanged address shows that the buffer was not reallocated.
    EXPECT_EQ(into[1].data(), held);
    reads = 0;
    // Two buffers for three ids.
    std::vector<Bytes> short_list(2);
    EXPECT_THROW(ranged.files_bytes(ids, short_list), std::invalid_argument);
    EXPECT_EQ(reads, 0u);
}

TEST(SdatFiles, IsSdatLooksAtTheFirstFourBytesOnly) {
    // The four magic bytes are enough here, although load_bytes would refuse so short an archive.
    EXPECT_TRUE(is_sdat(Bytes{'S', 'D', 'A', 'T'}));
    EXPECT_FALSE(is_sdat(Bytes{'S', 'D', 'A'}));
    EXPECT_FALSE(is_sdat(Bytes{'S', 'S', 'E', 'Q', 0, 0, 0, 0}));
    EXPECT_FALSE(is_sdat(Bytes{'s', 'd', 'a', 't'}));
}

TEST(SdatFind, ByNameThenByNumber) {
    SdatSpec spec = game();
    // The new slot 4 plays file 2 and makes the key 3 ambiguous: it is the name of slot 4 and the
    // number of slot 3.
    spec.sequences.push_back({2, "3"});  // slot 4 is named like slot 3's number
    const SdatArchive archive = loaded_archive(sdat_image(spec).bytes);
    struct Case {
        const char* key;
        std::uint32_t number;
    };
    const Case cases[] = {
        {"SEQ_BGM_FIELD", 2},
        {"SSEQ_3", 3},  // the numbered name of an unnamed record
        {"0", 0},
        {"002", 2},
        {"3", 4},  // a name wins over a number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(archive.find_sequence(c.key).number, c.number);
    }
    // In order: the empty slot, a number past the table, a name in the wrong case, an empty key, a
    // number too large for 64 bits, and a negative one. None may wrap or be cut to a valid number.
    for (const char* key : {"1", "9", "seq_bgm_field", "", "99999999999999999999", "-2"}) {
        SCOPED_TRACE(key);
        expect_parse_error([&] { archive.find_sequence(key); },
                           std::string("Sequence ") + key + " not found.");
    }
}

// Every container fault, each made by changing one field of game()'s image.
TEST(SdatLoad, EveryContainerFaultHasItsOwnText) {
    using Corrupt = std::function<void(Bytes&, const SdatLayout&)>;
    struct Case {
        const char* name;
        Corrupt corrupt;
        const char* error;
    };
    // For fields at fixed places in the header. The inner lambda captures by value because it
    // outlives this call and its parameters.
    const auto at = [](std::uint64_t pos, std::uint32_t value) {
        return [=](Bytes& b, const SdatLayout&) { put32_at(b, pos, value); };
    };
    // Several values sit right at a limit: 0x3F bytes is one short of the 0x40-byte header, and an
    // INFO offset of 0x3C falls inside it. Others would wrap in 32 bits: 0x40000000 name offsets
    // of 4 bytes make 2^32, which is 0 when cut. File id 4 is the first past the four files.
    const Case cases[] = {
        {"63 bytes", [](Bytes& b, const SdatLayout&) { b.resize(0x3F); },
         "The archive is too small."},
        {"SDET magic", [](Bytes& b, const SdatLayout&) { b[2] = 'E'; },
         "The file does not start with SDAT."},
        {"INFO past the end", at(0x1C, 0x7FFFFFFF), "The INFO block lies outside the file."},
        {"INFO in the header", at(0x18, 0x3C), "The INFO block lies outside the file."},
        {"INFO magic", [](Bytes& b, const SdatLayout& w) { b[w.info] = 'X'; },
         "INFO block not found."},
        {"INFO 8 bytes", at(0x1C, 8), "INFO block not found."},
        {"FAT offset past the end", at(0x20, 0xFFFFFFFF), "The FAT block lies outside the file."},
        {"FAT magic", [](Bytes& b, const SdatLayout& w) { b[w.fat + 3] = 'T'; },
         "FAT block not found."},
        {"FILE past the end", at(0x2C, 0xFFFF), "The FILE block lies outside the file."},
        {"FILE magic", [](Bytes& b, const SdatLayout& w) { b[w.file] = 'f'; },
         "FILE block not found."},
        {"SYMB past the end", at(0x14, 0x10000), "The SYMB block lies outside the file."},
        {"SYMB magic", [](Bytes& b, const SdatLayout& w) { b[w.symb] = 'Q'; },
         "SYMB block not found."},
        {"FAT count", [](Bytes& b, const SdatLayout& w) { put32_at(b, w.fat + 8, 5); },
         "The FAT runs past the end of its block."},
        {"FAT count wraps",
         [](Bytes& b, const SdatLayout& w) { put32_at(b, w.fat + 8, 0x10000000); },
         "The FAT runs past the end of its block."},
        {"file past FILE",
         [](Bytes& b, const SdatLayout& w) { put32_at(b, w.fat_entry(1), w.file + 0x1000); },
         "A FAT entry lies outside the FILE block."},
        {"file size past FILE",
         [](Bytes& b, const SdatLayout& w) { put32_at(b, w.fat_entry(3) + 4, 0x1000); },
         "A FAT entry lies outside the FILE block."},
        {"file on FILE's count",
         [](Bytes& b, const SdatLayout& w) { put32_at(b, w.fat_entry(1), w.file + 8); },
         "A FAT entry lies outside the FILE block."},
        {"file in INFO", [](Bytes& b, const SdatLayout& w) { put32_at(b, w.fat_entry(1), w.info); },
         "A FAT entry lies outside the FILE block."},
        {"name table offset",
         [](Bytes& b, const SdatLayout& w) { put32_at(b, w.symb + 8, 0x10000); },
         "The sequence name table lies outside the SYMB block."},
        {"name count", [](Bytes& b, const SdatLayout& w) { put32_at(b, w.name_table, 0x40000000); },
         "The sequence name table lies outside the SYMB block."},
        {"name offset",
         [](Bytes& b, const SdatLayout& w) { put32_at(b, w.name_table + 4, 0x10000); },
         "A sequence name lies outside the SYMB block."},
        {"name without its zero",
         [](Bytes& b, const SdatLayout& w) {
             // With SYMB at 0x40 and a size of 0x80, end is 0xC0. The byte at 0xBF becomes Z and
             // the first name's offset 0x7F, so the name starts inside the block but finds no zero
             // before its end.
             const std::uint32_t end = w.symb + rd32(b, 0x14);
             b[end - 1] = 'Z';
             put32_at(b, w.name_table + 4, end - 1 - w.symb);
         },
         "A sequence name lies outside the SYMB block."},
        {"sequence table offset",
         [](Bytes& b, const SdatLayout& w) { put32_at(b, w.info + 8, 0x10000); },
         "The sequence table lies outside the INFO block."},
        {"sequence count",
         [](Bytes& b, const SdatLayout& w) { put32_at(b, w.seq_table, 0xFFFFFFFF); },
         "The sequence table lies outside the INFO block."},
        {"record offset",
         [](Bytes& b, const SdatLayout& w) { put32_at(b, w.seq_table + 4, rd32(b, 0x1C) - 11); },
         "A sequence record lies outside the INFO block."},
        {"record's file id", [](Bytes& b, const SdatLayout& w) { b[w.records[2]] = 4; },
         "A sequence record names a file that is not in the FAT."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh image for each case, so that faults don't add up.
        SdatImage image = sdat_image(game());
        c.corrupt(image.bytes, image.where);
        SdatArchive archive;
        // The archive starts out with other contents, so a partly finished load would show in the
        // listing.
        archive.load_bytes(sdat_image(field_only()).bytes);
        const Listing before = listing(archive);
        expect_parse_error([&] { archive.load_bytes(image.bytes); }, c.error);
        EXPECT_EQ(listing(archive), before);  // a failed load keeps the archive it had
        // Read in ranges, the same fault is found first.
        expect_parse_error([&] { archive.load_source(memory_source(image.bytes)); }, c.error);
        EXPECT_EQ(listing(archive), before);
    }
}

TEST(SdatLoad, AnUnusedFatSlotAndPaddingBehindFileAreAccepted) {
    SdatSpec spec = game();
    // Makes the archive longer than the end of its FILE block.
    spec.trailing = Bytes(32, 0);
    SdatImage image = sdat_image(spec);
    // Entry 1 is the bank, which no sequence names. Offset 0 lies outside FILE, but together with
    // size 0 it marks an unused slot instead of a fault.
    put32_at(image.bytes, image.where.fat_entry(1), 0);      // offset 0
    put32_at(image.bytes, image.where.fat_entry(1) + 4, 0);  // size 0
    const SdatArchive archive = loaded_archive(image.bytes);
    // The unused entry stays in the list; dropping it would shift the ids of the files behind it.
    EXPECT_EQ(archive.files[1].pos, 0u);
    EXPECT_EQ(archive.sequences.size(), 3u);
}

}  // namespace
}  // namespace quorvel::testing
