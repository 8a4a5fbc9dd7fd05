// Reading DS ROM images: every file's path and id, the overlays, the parts the
// replacement rule needs, the SDAT list, the lookup by path, reads through a
// real file, how a ROM is told from a sequence or an archive, and every fault
// of the header and the tables with its own text.
#include "rom/nds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "tests/support/expect.h"
#include "tests/support/files.h"
#include "tests/support/nds_builder.h"
#include "tests/support/sdat_builder.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

// A one-song archive, as a game keeps its music.
Bytes music() {
    // Many tests compare bytes read from a ROM with a second call of this function, so it must
    // build the same bytes on each call. The song and the archive are made anew each time and
    // depend on nothing outside.
    SeqBuilder seq;
    seq.wait().note().end();  // 00 wait, 02 note: cue, 05 end
    SdatSpec spec;
    spec.files = {sseq_image(seq)};
    spec.sequences = {{0, "SEQ_BGM_TITLE"}};
    return sdat_image(spec).bytes;
}

// For images that are expected to load: an error thrown by load_source is not caught here and ends
// the calling test. Fault tests call load_source themselves, inside expect_parse_error.
NdsRom loaded(const Bytes& image) {
    NdsRom rom;
    rom.load_source(memory_source(image));
    return rom;
}

using Paths = std::vector<std::pair<std::string, std::uint32_t>>;

// Reduces the files to path and id in the order they are listed, so comparing two Paths checks the
// order as well as the contents.
Paths paths_of(const std::vector<RomFile>& files) {
    Paths list;
    for (const RomFile& file : files) {
        list.emplace_back(file.path, file.file_id);
    }
    return list;
}

TEST(NdsRomTest, ListsEveryPathByFileIdAfterTheOverlays) {
    const NdsImage image = nds_image(small_game(music()));
    const NdsRom rom = loaded(image.bytes);
    // Overlay 0 takes id 0; then the root's file, and the folders' in turn.
    EXPECT_EQ(paths_of(rom.files), (Paths{{"readme.txt", 1},
                                          {"data/font/main.nftr", 2},
                                          {"data/sound/sound_data.sdat", 3},
                                          {"data/sound/empty.bin", 4},
                                          {"data/sound/stream.bin", 5}}));
    EXPECT_EQ(rom.overlays, (std::vector<std::uint32_t>{0}));
    // One FAT entry for the overlay and five for the files. This is an ASSERT because the lines
    // below index up to entry 5.
    ASSERT_EQ(rom.fat.size(), 6u);
    EXPECT_EQ(rom.fat[3].start, image.where.file_pos[3]);
    // An entry's end is exclusive, so end minus start is the file's size, and an empty file has
    // the two equal.
    EXPECT_EQ(rom.fat[3].end - rom.fat[3].start, music().size());
    // The empty file starts where the next one does.
    EXPECT_EQ(rom.fat[4].start, rom.fat[4].end);
    EXPECT_EQ(rom.fat[4].start, rom.fat[5].start);
    EXPECT_EQ(rom.file_bytes(3), music());
    EXPECT_EQ(rom.used_size(), image.where.used);
    EXPECT_FALSE(rom.has_signature);
}

// Compares position and size of all the parts in order, so a part that is added, lost or listed in
// another place fails here. The FAT's 8 * 7 bytes are two overlays and five files at 8 bytes each;
// each overlay table is one 32-byte entry.
TEST(NdsRomTest, KnowsTheParts) {
    NdsSpec spec = small_game(music());
    spec.arm7_overlays = {Bytes(0x40, 0x07)};
    spec.banner_version = 3;
    spec.signature = true;
    const NdsImage image = nds_image(spec);
    const NdsRom rom = loaded(image.bytes);
    const NdsLayout& at = image.where;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> parts;
    for (const RomPart& part : rom.parts) {
        parts.emplace_back(part.pos, part.size);
    }
    EXPECT_EQ(parts, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                         {0, 0x200},
                         {at.arm9, 0x180 + 12},  // with the footer
                         {at.arm7, 0x100},
                         {at.fnt, rd32(image.bytes, 0x44)},
                         {at.fat, 8 * 7},
                         {at.arm9_overlay_table, 32},
                         {at.arm7_overlay_table, 32},
                         {at.banner, 0xA40},  // version 3, as ndstool counts it
                         {at.used, 0x88},     // the signature
                     }));
    EXPECT_TRUE(rom.has_signature);
    // The ARM9's overlay comes before the ARM7's. The second overlay takes id 1, which moves the
    // files' ids up by one compared with small_game alone.
    EXPECT_EQ(rom.overlays, (std::vector<std::uint32_t>{0, 1}));
}

// The signature's magic at [0x080] inside another part is that part's bytes:
// no signature, so nothing of it moves and no warning is given.
TEST(NdsRomTest, MagicInsideAnotherPartIsNoSignature) {
    const Bytes magic = {0x61, 0x63, 0x01, 0x00};
    NdsSpec spec = small_game(music());
    Bytes readme = magic;
    // The readme is only 0x20 bytes, shorter than a signature's 0x88. A range that starts in it
    // and runs on past its end must still count as the file's, so overlapping a part is enough;
    // lying wholly inside it is not needed.
    readme.resize(0x20, 0x2E);
    spec.files[4].bytes = readme;
    const NdsImage base = nds_image(spec);
    const std::uint32_t readme_pos = base.where.file_pos[base.where.file_ids[4]];
    struct Case {
        const char* name;
        std::uint32_t at;  // header 0x080
    };
    const Case cases[] = {
        {"the header", 0x0C},
        {"the ARM9", base.where.arm9},
        {"a file", readme_pos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = base.bytes;
        std::copy(magic.begin(), magic.end(), image.begin() + c.at);
        // The header CRC is not made right after this change, and the image must load all the
        // same: a load does not refuse a ROM for its CRC.
        put32_at(image, 0x80, c.at);
        const NdsRom rom = loaded(image);
        EXPECT_FALSE(rom.has_signature);
        // The size is compared too, because in the ARM9 case a real part starts at c.at. Only a
        // part of 0x88 bytes there would be a signature taken by mistake.
        EXPECT_TRUE(std::none_of(rom.parts.begin(), rom.parts.end(), [&](const RomPart& p) {
            return p.pos == c.at && p.size == 0x88;
        }));
        // The new size of 0x10000 bytes makes the plan move the file. Expecting moved first
        // matters: an empty warning list says something about the signature only for a plan that
        // relocates data.
        const RomEdit edit = plan_replace_file(rom, base.where.file_ids[1], std::uint64_t{0x10000});
        EXPECT_TRUE(edit.moved);
        EXPECT_TRUE(edit.warnings.empty());
    }
}

// The magic is a signature only where its 0x88 bytes touch no part: one that
// starts right at the last file's end is one; one whose first bytes are a
// file's last ones is that file's.
TEST(NdsRomTest, ASignatureMayStartRightAtAFilesEnd) {
    NdsSpec spec = small_game(music());
    spec.alignment = 4;
    spec.signature = true;
    const NdsImage base = nds_image(spec);
    ASSERT_NE(base.where.signature, 0u);
    // The highest start among the files. It is used below to make sure that stepping back 4 bytes
    // from the used end does not go in front of the last file.
    const std::uint32_t last =
        *std::max_element(base.where.file_pos.begin(), base.where.file_pos.end());
    // With the signature exactly at the used end, this is the boundary case: ends are exclusive,
    // so a signature starting there shares no byte with the file before it.
    ASSERT_EQ(base.where.signature, base.where.used);
    EXPECT_TRUE(loaded(base.bytes).has_signature);

    // The same 0x88 bytes moved 4 bytes back: their magic now ends a file.
    Bytes image = base.bytes;
    const std::uint32_t at = base.where.used - 4;
    ASSERT_GE(at, last);
    // The old and new ranges overlap by 0x84 bytes, but the copy reads from base.bytes and writes
    // to image, so no byte is overwritten before it is read.
    std::copy(base.bytes.begin() + base.where.used, base.bytes.begin() + base.where.used + 0x88,
              image.begin() + at);
    // The header's offset has to follow the moved magic. If it kept the old value, the check would
    // look somewhere else and a false result would say nothing about a magic that ends a file.
    put32_at(image, 0x80, at);
    EXPECT_FALSE(loaded(image).has_signature);
}

TEST(NdsRomTest, CountsTheArm9FooterOnlyWhenItIsThere) {
    NdsSpec spec = small_game(music());
    spec.arm9_footer = false;
    const NdsRom rom = loaded(nds_image(spec).bytes);
    // Index 1 is the ARM9, right after the header, as the order in KnowsTheParts shows. Without
    // the footer its size is the program's 0x180 bytes alone, not 0x180 + 12.
    EXPECT_EQ(rom.parts[1].size, 0x180u);
}

TEST(NdsRomTest, BannerSizeFollowsItsVersion) {
    // Version 7 stands for a version the reader has no size for: it is counted as version 1, 0x840
    // bytes, and is not refused.
    const std::pair<std::uint16_t, std::uint64_t> cases[] = {
        {1, 0x840}, {2, 0x940}, {3, 0xA40}, {0x103, 0x23C0}, {7, 0x840}};
    for (const auto& [version, size] : cases) {
        SCOPED_TRACE(version);
        NdsSpec spec = small_game(music());
        spec.banner_version = version;
        const NdsImage image = nds_image(spec);
        const NdsRom rom = loaded(image.bytes);
        bool found = false;
        for (const RomPart& part : rom.parts) {
            // Position and size must match in the same part. Another part that happens to have the
            // banner's size does not count, and neither does a banner part of the wrong size.
            found = found || (part.pos == image.where.banner && part.size == size);
        }
        EXPECT_TRUE(found);
    }
}

TEST(NdsRomTest, ListsSdatFilesByTheirBytesNotTheirNames) {
    NdsSpec spec = small_game(music());
    spec.files.push_back({"snd/bgm.bin", music()});          // an archive without the extension
    spec.files.push_back({"fake.sdat", Bytes(0x40, 0x00)});  // the extension without an archive
    spec.files.push_back({"tiny.sdat", {'S', 'D', 'A'}});    // too short for the magic
    const NdsRom rom = loaded(nds_image(spec).bytes);
    // The ids show where the added files went: the overlay has 0, the root's readme.txt, fake.sdat
    // and tiny.sdat take 1 to 3, data/font has 4, data/sound 5 to 7, and the new folder snd comes
    // last with 8. So the archive that has id 3 in small_game has 5 here.
    EXPECT_EQ(paths_of(rom.sdat_files()),
              (Paths{{"data/sound/sound_data.sdat", 5}, {"snd/bgm.bin", 8}}));
}

// Ids go folder by folder in the order the folders were made, while the FNT is
// walked depth first: a/x is walked before b but numbered after it. The list
// (and so the picker's and the listing's order of archives) follows the ids.
TEST(NdsRomTest, ListsFilesAndArchivesInFileIdOrderNotWalkOrder) {
    NdsSpec spec;
    spec.files = {
        {"a/readme.txt", Bytes(0x20, 0x2E)}, {"b/mid.sdat", music()}, {"a/x/deep.sdat", music()}};
    // This spec gives no overlays, so the ids start at 0. The folders' order is a, b, a/x, which
    // puts b/mid.sdat at 1 and the deeper file at 2.
    const NdsRom rom = loaded(nds_image(spec).bytes);
    EXPECT_EQ(paths_of(rom.files),
              (Paths{{"a/readme.txt", 0}, {"b/mid.sdat", 1}, {"a/x/deep.sdat", 2}}));
    EXPECT_EQ(paths_of(rom.sdat_files()), (Paths{{"b/mid.sdat", 1}, {"a/x/deep.sdat", 2}}));
}

TEST(NdsRomTest, FindsAFileByPathWithOrWithoutALeadingSlash) {
    const NdsRom rom = loaded(nds_image(small_game(music())).bytes);
    EXPECT_EQ(rom.find_file("data/sound/sound_data.sdat").file_id, 3u);
    EXPECT_EQ(rom.find_file("/data/sound/sound_data.sdat").file_id, 3u);
    // A folder's path is no file, and letters must match in case. The error repeats the path as
    // the caller gave it, leading slash included, even though the lookup ignores that slash.
    expect_parse_error([&] { rom.find_file("data/sound"); },
                       "File data/sound not found in the ROM.");
    expect_parse_error([&] { rom.find_file("/DATA/sound/sound_data.sdat"); },
                       "File /DATA/sound/sound_data.sdat not found in the ROM.");
}

TEST(NdsRomTest, ReadsNamesAsLatin1) {
    NdsSpec spec = small_game(music());
    // The ROM holds the single byte E9; the path in the list is UTF-8, where the same letter is C3
    // A9. The escape stops at the dot because a dot is no hex digit; a letter from a to f there
    // would be read as part of the escape.
    spec.files.push_back({"caf\xE9.bin", Bytes(4, 1)});
    const NdsRom rom = loaded(nds_image(spec).bytes);
    EXPECT_EQ(rom.file_bytes(rom.find_file("caf\xC3\xA9.bin").file_id), Bytes(4, 1));
}

TEST(NdsRomTest, ReadsThroughAFileInRanges) {
    const Bytes image = nds_image(small_game(music())).bytes;
    TempDir dir;
    put_file(dir / "game.nds", image);
    NdsRom rom;
    rom.load(dir / "game.nds");
    EXPECT_EQ(rom.source.path, dir / "game.nds");
    EXPECT_EQ(rom.source.size, image.size());
    EXPECT_EQ(paths_of(rom.files), paths_of(loaded(image).files));
    EXPECT_EQ(rom.file_bytes(3), music());
    // A copy reads on through the path it keeps.
    const NdsRom copy = rom;
    EXPECT_EQ(copy.sdat_files().size(), 1u);
    // Both failed loads leave rom on game.nds, which the last check of this test needs: it reads
    // file 3 through the path and FAT kept from the first load.
    expect_parse_error([&] { rom.load(dir / "missing.nds"); }, "Could not open the file.");
    expect_parse_error([&] { rom.load(dir.path()); }, "Could not open the file.");
    // The file shrank after it was loaded.
    put_file(dir / "game.nds", Bytes(image.begin(), image.begin() + 0x4000));
    // The file can still be opened, but file 3's range from the old FAT now reaches past its end.
    // A short read must give an error, not a shorter or zero-filled result.
    expect_parse_error([&] { rom.file_bytes(3); }, "Could not read the file.");
}

TEST(NdsRomTest, Crc16IsModbus) {
    const std::string check = "123456789";
    // This is the published check value of CRC-16/MODBUS for these nine digits. The size comes
    // from the string, so its terminating zero is not summed.
    EXPECT_EQ(crc16(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
              0x4B37);
}

// Three things decide, and the table sets them against each other: a known magic rules a ROM out,
// a right header CRC rules it in under any name, and with neither the extension decides, in upper
// or lower case.
TEST(NdsRomTest, TellsARomFromASequenceOrAnArchive) {
    const Bytes rom = nds_image(small_game(music())).bytes;
    Bytes bad_crc = rom;
    // Flips one bit of the stored CRC itself, so the header's contents stay right and only the
    // comparison fails.
    bad_crc[0x15E] ^= 1;
    Bytes custom_logo = rom;  // another logo and logo CRC, the header CRC made right
    custom_logo[0x0C0] = 0x12;
    custom_logo[0x15C] = 0x34;
    fix_header_crc(custom_logo);
    Bytes sdat_crc = music();  // an archive whose bytes happen to pass the CRC
    // Cut or padded to 0x200 bytes, the length of a plain header, so there is room for the CRC at
    // 0x15E. With the CRC made right and the name ending in .nds, only the SDAT magic is left to
    // say that this is no ROM. The SSEQ below is made the same way.
    sdat_crc.resize(0x200);
    fix_header_crc(sdat_crc);
    Bytes sseq = {'S', 'S', 'E', 'Q'};
    sseq.resize(0x200);
    fix_header_crc(sseq);
    struct Case {
        const char* name;
        const char* file;
        Bytes head;
        bool rom;
    } cases[] = {
        {"header CRC right", "game.bin", rom, true},
        {"CRC wrong, .nds", "game.nds", bad_crc, true},
        {"CRC wrong, .NDS", "GAME.NDS", bad_crc, true},
        {"CRC wrong, .srl", "game.srl", bad_crc, true},
        {"CRC wrong, .Dsi", "game.Dsi", bad_crc, true},
        {"CRC wrong, other name", "game.bin", bad_crc, false},
        {"custom logo", "game.bin", custom_logo, true},
        {"SDAT named .nds", "game.nds", sdat_crc, false},
        {"SSEQ named .nds", "game.nds", sseq, false},
        {"short file named .nds", "game.nds", Bytes{1, 2}, true},
        {"short file", "game.bin", Bytes{1, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two bytes named .nds still count as a ROM, so that opening them goes on to the loader,
        // whose own text says the image is too short. Under another name the same two bytes do not
        // count.
        EXPECT_EQ(is_nds(c.file, c.head), c.rom);
    }
    TempDir dir;
    put_file(dir / "game.bin", rom);
    put_file(dir / "song.nds", sseq);
    // The same rules through real files: game.bin is known by its header CRC despite its name, and
    // song.nds is turned down by its magic despite its name. A file that is missing is an error,
    // not a false.
    EXPECT_TRUE(is_nds_file(dir / "game.bin"));
    EXPECT_FALSE(is_nds_file(dir / "song.nds"));
    expect_parse_error([&] { is_nds_file(dir / "none.nds"); }, "Could not open the file.");
}

// ---- faults ----

using Corrupt = std::function<void(Bytes&, const NdsLayout&)>;

// One way to break an image. The image is built from spec, corrupt then changes its bytes in
// place, and loading it must fail with exactly the text in error.
struct Fault {
    const char* name;
    Corrupt corrupt;
    const char* error;
    // Rows that leave this out get the ordinary small game. The others pass a spec of their own,
    // either for a DSi header or because the fault is already in the files listed.
    NdsSpec spec = small_game(music());
};

// Offset of the root's subdirectory entry "data" in small_game: after the
// entry of readme.txt (1 + 10 bytes).
constexpr std::uint32_t DATA_ENTRY = 11;

// Each row must reach its own check, so a change has to leave whatever is checked earlier intact.
// The layout passed to corrupt describes the image before the damage; its offsets stay valid for
// finding fields, even after the header has been changed.
std::vector<Fault> faults() {
    NdsSpec twice = small_game(music());
    twice.files.push_back({"readme.txt", Bytes(4, 0)});
    NdsSpec file_and_folder = small_game(music());
    file_and_folder.files.push_back({"data", Bytes(4, 0)});
    // Unit code 2 makes the header 0x1000 bytes long instead of 0x200. That is why 0xFFF bytes are
    // too short for this spec, and why an ARM9 at 0x800 lies inside the header.
    NdsSpec dsi = small_game(music());
    dsi.unit_code = 2;
    return {
        {"shorter than a header", [](Bytes& b, const NdsLayout&) { b.resize(0x1FF); },
         "The ROM image is too short."},
        {"DSi, shorter than its header", [](Bytes& b, const NdsLayout&) { b.resize(0xFFF); },
         "The ROM image is too short.", dsi},
        {"ARM9 past the end",
         [](Bytes& b, const NdsLayout&) {
             put32_at(b, 0x2C, static_cast<std::uint32_t>(b.size()));
         },
         "The ARM9 program lies outside the image."},
        {"ARM9 inside the header", [](Bytes& b, const NdsLayout&) { put32_at(b, 0x20, 0x100); },
         "The ARM9 program lies outside the image."},
        {"ARM9 inside a DSi header", [](Bytes& b, const NdsLayout&) { put32_at(b, 0x20, 0x800); },
         "The ARM9 program lies outside the image.", dsi},
        {"ARM7 offset wraps", [](Bytes& b, const NdsLayout&) { put32_at(b, 0x30, 0xFFFFFF00); },
         "The ARM7 program lies outside the image."},
        {"FNT past the end", [](Bytes& b, const NdsLayout&) { put32_at(b, 0x44, 0xFFFFFFFF); },
         "The FNT lies outside the image."},
        {"FAT past the end",
         [](Bytes& b, const NdsLayout& at) {
             // Makes the table end 8 bytes, one whole entry, past the image: at.fat + (size -
             // at.fat + 8) = size + 8.
             put32_at(b, 0x4C, static_cast<std::uint32_t>(b.size()) - at.fat + 8);
         },
         "The FAT lies outside the image."},
        {"ARM9 overlay table past the end",
         [](Bytes& b, const NdsLayout&) {
             put32_at(b, 0x50, static_cast<std::uint32_t>(b.size()));
         },
         "The ARM9 overlay table lies outside the image."},
        {"ARM7 overlay table past the end",
         [](Bytes& b, const NdsLayout&) {
             // The table starts 16 bytes before the end and claims 32, so half of its entry is
             // outside. The size has to be set as well, since small_game has no ARM7 overlay.
             put32_at(b, 0x58, static_cast<std::uint32_t>(b.size()) - 16);
             put32_at(b, 0x5C, 32);
         },
         "The ARM7 overlay table lies outside the image."},
        {"banner runs past the end",
         [](Bytes& b, const NdsLayout&) {
             // The version can still be read here, but even the smallest banner, 0x840 bytes,
             // would end 0x40 bytes past the image.
             put32_at(b, 0x68, static_cast<std::uint32_t>(b.size()) - 0x800);
         },
         "The banner lies outside the image."},
        {"banner version past the end",
         [](Bytes& b, const NdsLayout&) {
             // Only one byte is left, so the two-byte version itself does not fit. The bounds must
             // be checked before the version is read, not only once the size is known.
             put32_at(b, 0x68, static_cast<std::uint32_t>(b.size()) - 1);
         },
         "The banner lies outside the image."},
        {"DSi banner longer than the room",
         [](Bytes& b, const NdsLayout& at) {
             // Leaves 0x1000 bytes from the banner's start. That is enough for version 1 to 3, but
             // version 0x103 needs 0x23C0, so the check has to use the size that belongs to the
             // version.
             b.resize(at.banner + 0x1000);
             put16_at(b, at.banner, 0x103);
             put32_at(b, 0x80, at.banner);
         },
         "The banner lies outside the image."},
        {"FAT entry ends before it starts",
         [](Bytes& b, const NdsLayout& at) {
             // An entry is the start followed by the end at +4. This puts the end one byte before
             // the start, where an unsigned subtraction would give a size of almost 4 GiB.
             put32_at(b, at.fat_entry(5) + 4, at.file_pos[5] - 1);
         },
         "A FAT entry ends before it starts."},
        {"FAT entry past the end",
         [](Bytes& b, const NdsLayout& at) {
             put32_at(b, at.fat_entry(2) + 4, static_cast<std::uint32_t>(b.size()) + 1);
         },
         "A FAT entry lies outside the image."},
        {"FAT entry inside the header",
         [](Bytes& b, const NdsLayout& at) {
             // Start and end are both moved, so the whole entry, 0x100 to 0x110, is in order and
             // inside the image, and only the header's 0x200 bytes stand in its way.
             put32_at(b, at.fat_entry(2), 0x100);
             put32_at(b, at.fat_entry(2) + 4, 0x110);
         },
         "A FAT entry lies outside the image."},
        {"overlay file id past the FAT",
         [](Bytes& b, const NdsLayout& at) { put32_at(b, at.arm9_overlay_table + 0x18, 6); },
         "An overlay names a file id that is not in the FAT."},
        {"FNT shorter than a directory entry",
         [](Bytes& b, const NdsLayout&) { put32_at(b, 0x44, 7); }, "The FNT runs past its end."},
        {"directory table past the FNT",
         [](Bytes& b, const NdsLayout&) { put32_at(b, 0x44, 8 * 3); },
         "The FNT runs past its end."},
        {"sub-table past the FNT",
         [](Bytes& b, const NdsLayout& at) { put32_at(b, at.directory(0), rd32(b, 0x44)); },
         "The FNT runs past its end."},
        {"name past the FNT",
         [](Bytes& b, const NdsLayout& at) { put32_at(b, 0x44, at.subtables[3] + 5 - at.fnt); },
         "The FNT runs past its end."},
        {"directory id past the FNT",
         [](Bytes& b, const NdsLayout& at) {
             // The entry for data is 7 bytes: a length byte, four letters and a two-byte id. The
             // FNT is cut after 6 of them, in the middle of the id.
             put32_at(b, 0x44, at.subtables[0] + DATA_ENTRY + 6 - at.fnt);
         },
         "The FNT runs past its end."},
        {"no end of the sub-table",
         [](Bytes& b, const NdsLayout& at) {
             // data/sound, the last sub-table: 15 + 10 + 11 bytes of entries, then its 0.
             put32_at(b, 0x44, at.subtables[3] + 36 - at.fnt);
         },
         "The FNT runs past its end."},
        {"root counts no directory",
         [](Bytes& b, const NdsLayout& at) { put16_at(b, at.directory(0) + 6, 0); },
         "A directory id of the FNT is out of range."},
        {"root counts 4097 directories",
         [](Bytes& b, const NdsLayout& at) { put16_at(b, at.directory(0) + 6, 4097); },
         "A directory id of the FNT is out of range."},
        {"subdirectory past the count",
         [](Bytes& b, const NdsLayout& at) {
             // The id follows the length byte and the four letters, hence + 5. The four
             // directories are 0xF000 to 0xF003, so 0xF004 is the first one past the count.
             put16_at(b, at.subtables[0] + DATA_ENTRY + 5, 0xF004);
         },
         "A directory id of the FNT is out of range."},
        {"subdirectory below 0xF000",
         [](Bytes& b, const NdsLayout& at) {
             put16_at(b, at.subtables[0] + DATA_ENTRY + 5, 0x0001);
         },
         "A directory id of the FNT is out of range."},
        {"folder names the root",
         [](Bytes& b, const NdsLayout& at) {
             // The root is in range but has already been visited when the walk starts, so naming
             // it again must stop the walk before it goes round without end.
             put16_at(b, at.subtables[0] + DATA_ENTRY + 5, 0xF000);
         },
         "The FNT loops: a directory is named twice."},
        {"folder names its parent",
         [](Bytes& b, const NdsLayout& at) {
             // data's sub-table: "font" (0xF002) then "sound" (0xF003); font becomes data.
             put16_at(b, at.subtables[1] + 5, 0xF001);
         },
         "The FNT loops: a directory is named twice."},
        {"reserved entry", [](Bytes& b, const NdsLayout& at) { b[at.subtables[0]] = 0x80; },
         "The FNT holds the reserved entry type 0x80."},
        {"first file id past the FAT",
         [](Bytes& b, const NdsLayout& at) { put16_at(b, at.directory(3) + 4, 4); },
         "A file id of the FNT is not in the FAT."},
        {"name twice", [](Bytes&, const NdsLayout&) {},
         "A name is given twice in one directory of the FNT.", twice},
        {"a file and a folder of one name", [](Bytes&, const NdsLayout&) {},
         "A name is given twice in one directory of the FNT.", file_and_folder},
    };
}

TEST(NdsRomTest, EveryFaultHasItsOwnText) {
    for (const Fault& fault : faults()) {
        SCOPED_TRACE(fault.name);
        // Built anew for each fault, because corrupt changes the image in place and damage from
        // one row must not reach the next.
        NdsImage image = nds_image(fault.spec);
        fault.corrupt(image.bytes, image.where);
        NdsRom rom;
        expect_parse_error([&] { rom.load_source(memory_source(image.bytes)); }, fault.error);
    }
}

TEST(NdsRomTest, AFailedLoadLeavesTheRomAsItWas) {
    NdsRom rom = loaded(nds_image(small_game(music())).bytes);
    const Paths before = paths_of(rom.files);
    expect_parse_error([&] { rom.load_source(memory_source(Bytes(0x100))); },
                       "The ROM image is too short.");
    // The list alone would not show everything: reading file 3 also proves that the old source and
    // FAT are still in place, not just the names.
    EXPECT_EQ(paths_of(rom.files), before);
    EXPECT_EQ(rom.file_bytes(3), music());
}

TEST(NdsRomTest, OnlyFilesAdvanceTheIds) {
    // The root's sub-table with its folder in front of its file: the folder
    // takes no id, so readme.txt keeps the root's first id.
    NdsImage image = nds_image(small_game(music()));
    // A folder entry has 0x80 added to its name length, 0x84 for four letters, and ends with its
    // id, 0xF001, low byte first. The two entries take 7 + 11 = 18 bytes, the same as in the
    // original order, so the sub-table's closing 0 stays where it was.
    const Bytes mixed = {0x84, 'd', 'a', 't', 'a', 0x01, 0xF0,                       // folder data
                         0x0A, 'r', 'e', 'a', 'd', 'm',  'e',  '.', 't', 'x', 't'};  // file
    std::copy(mixed.begin(), mixed.end(), image.bytes.begin() + image.where.subtables[0]);
    const NdsRom rom = loaded(image.bytes);
    // If the folder used up an id, readme.txt would get 2. The files under data do not change,
    // because each directory's first id comes from its own entry in the directory table.
    EXPECT_EQ(rom.find_file("readme.txt").file_id, 1u);
    EXPECT_EQ(rom.find_file("data/font/main.nftr").file_id, 2u);
}

TEST(NdsRomTest, CountsWholeEntriesOfTablesOnly) {
    NdsImage image = nds_image(small_game(music()));
    // Both sizes are one byte short of another entry: 55 / 8 gives 6 with 7 left over, and 63 / 32
    // gives 1 with 31 left over. The rest is ignored; rounding up would read an entry that is not
    // there.
    put32_at(image.bytes, 0x4C, rd32(image.bytes, 0x4C) + 7);  // FAT size 8 x 6 + 7
    put32_at(image.bytes, 0x54, 32 + 31);                      // overlay table 32 + 31
    const NdsRom rom = loaded(image.bytes);
    EXPECT_EQ(rom.fat.size(), 6u);
    EXPECT_EQ(rom.overlays.size(), 1u);
}

}  // namespace
}  // namespace quorvel::testing
