// Loading: each container check with its own text, in the order the checks run
// (an image with two defects gets the earlier text), the limits of the sizes and
// offsets, and reading real files, also through a non-ASCII name.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "model/sseq_file.h"
#include "tests/support/expect.h"
#include "tests/support/files.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

// The image with `bytes` written over it from pos on.
Bytes patched(Bytes image, std::size_t pos, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(pos));
    return image;
}

// A conventional image whose sequence data is a single End: 29 bytes.
Bytes end_only(const Container& container = {}) {
    return sseq_image(SeqBuilder().end(), container);
}

TEST(LoadBytes, EachDefectGetsTheTextOfTheFirstCheckItFails) {
    struct Case {
        const char* name;
        Bytes image;
        const char* error;
    };
    const Bytes empty_seq = sseq_image(Bytes{});  // 28 bytes
    const Case cases[] = {
        {"EmptyFile", {}, "The file is too small."},
        {"TwentySevenBytes", Bytes(empty_seq.begin(), empty_seq.end() - 1),
         "The file is too small."},
        {"SmallFileWithoutMagic", Bytes(20, 0x00), "The file is too small."},
        {"LowerCaseMagic", patched(end_only(), 0, {'s', 's', 'e', 'q'}),
         "The file does not start with SSEQ."},
        {"LastMagicByteWrong", patched(end_only(), 3, {'R'}), "The file does not start with SSEQ."},
        // Header size 18 in a 29-byte file: 18 + 12 > 29.
        {"HeaderSizeBeyondFile", patched(end_only(), 12, {18, 0}), "Invalid SSEQ header."},
        {"HeaderSizeBeyondFileAndNoData",
         patched(patched(end_only(), 12, {0xFF, 0xFF}), 16, {'X', 'X', 'X', 'X'}),
         "Invalid SSEQ header."},
        // Header size 17 in a 29-byte file: 17 + 12 = 29 passes, but no DATA at 17.
        {"HeaderSizeAtFileEnd", patched(end_only(), 12, {17, 0}), "DATA block not found."},
        // "SSEQ" stands where DATA is looked for.
        {"HeaderSizeZero", end_only(Container{.header_size = 0}), "DATA block not found."},
        {"DataMagicWrong", patched(end_only(), 16, {'D', 'A', 'T', 'B'}), "DATA block not found."},
        {"DataMagicLowerCase", patched(end_only(), 16, {'d', 'a', 't', 'a'}),
         "DATA block not found."},
        {"DataMissingAndBlockSizeZero",
         patched(end_only(Container{.block_size = 0}), 16, {'X', 'X', 'X', 'X'}),
         "DATA block not found."},
        {"BlockSizeZero", end_only(Container{.block_size = 0}), "Invalid DATA block size."},
        {"BlockSizeEleven", end_only(Container{.block_size = 11}), "Invalid DATA block size."},
        {"BlockSizeElevenAndOffsetOutside",
         end_only(Container{.block_size = 11, .seq_offset = 0xFFFFFFFF}),
         "Invalid DATA block size."},
        // 28 bytes, block size 12, sequence data at 28: the offset equals the file size.
        {"TwentyEightBytes", empty_seq, "Invalid sequence-data offset."},
        {"OffsetAtFileEnd", end_only(Container{.seq_offset = 29}), "Invalid sequence-data offset."},
        {"OffsetFar", end_only(Container{.seq_offset = 0xFFFFFFFF}),
         "Invalid sequence-data offset."},
        // Block ends at 29, the file at 31: an offset of 30 lies beyond the block.
        {"OffsetBeyondBlockInsideFile",
         end_only(Container{.seq_offset = 30, .trailing = {0xFF, 0xFF}}),
         "Invalid sequence-data offset."},
        {"OffsetAtFileEndWithHugeBlock",
         end_only(Container{.block_size = 0xFFFFFFFF, .seq_offset = 29}),
         "Invalid sequence-data offset."},
        // The scan's own failures pass through.
        {"OpenTrackOutside", sseq_image(SeqBuilder().open_track_at(1, 6).end()),
         "OpenTrack points out of the sequence-data."},
        {"UnrecognizedOpcode", sseq_image(SeqBuilder().note().raw({0xB7})),
         "Unrecognized SSEQ opcode: 0xB7 en offset 0x1F."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SseqFile file;
        expect_parse_error([&] { file.load_bytes(c.image); }, c.error);
    }
}

TEST(LoadBytes, LocatesTheSequenceData) {
    struct Case {
        const char* name;
        Bytes image;
        std::uint64_t data_block_offset;
        std::uint32_t seq_offset;
        std::uint32_t seq_size;
    };
    const SeqBuilder song = SeqBuilder()
                                .note()  // 3C 7F 30
                                .end();  // FF
    const Case cases[] = {
        {"Conventional", sseq_image(song), 16, 28, 4},
        // 29 bytes, block size 12: empty sequence data; the byte behind it is never decoded.
        {"TwentyNineBytes", sseq_image(Bytes{}, Container{.trailing = {0xB7}}), 16, 28, 0},
        {"BlockSizeTwelveInLongerFile", sseq_image(song, Container{.block_size = 12}), 16, 28, 0},
        // The file ends inside the DATA block.
        {"BlockSizeBeyondFile", sseq_image(song, Container{.block_size = 0x1000}), 16, 28, 4},
        // 16 + 0xFFFFFFFF must not wrap around in 32 bits.
        {"BlockSizeLargest", sseq_image(song, Container{.block_size = 0xFFFFFFFF}), 16, 28, 4},
        {"BlockEndsBeforeFile", sseq_image(song, Container{.trailing = {0xB7, 0xB7}}), 16, 28, 4},
        {"FileSizeFieldIgnored", sseq_image(song, Container{.file_size = 0xDEADBEEF}), 16, 28, 4},
        {"HeaderSizeTwenty", sseq_image(song, Container{.header_size = 20}), 20, 32, 4},
        // Sequence data is only the End, the last byte of the file.
        {"OffsetAtLastByte", sseq_image(song, Container{.seq_offset = 31}), 16, 31, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SseqFile file;
        file.load_bytes(c.image);
        EXPECT_EQ(file.data, c.image);
        EXPECT_EQ(file.data_block_offset, c.data_block_offset);
        EXPECT_EQ(file.seq_offset, c.seq_offset);
        EXPECT_EQ(file.seq_size, c.seq_size);
        EXPECT_EQ(tracks_of(file), (Tracks{{0, 0}}));
        EXPECT_TRUE(file.pointers.empty());
    }
}

TEST(LoadBytes, SequenceDataMayStartAtTheFileStart) {
    // With sequence-data offset 0 the header itself is decoded: "S" 53 45 and
    // "Q" FF FE 00 are notes, and so is everything up to the End at 28.
    const Bytes image = end_only(Container{.seq_offset = 0});
    SseqFile file;
    file.load_bytes(image);
    EXPECT_EQ(file.seq_offset, 0u);
    EXPECT_EQ(file.seq_size, 29u);
    EXPECT_EQ(tracks_of(file), (Tracks{{0, 0}}));

    // The note "Q" now ends at 6 (length 00), where an unrecognised byte stands.
    const Bytes broken = patched(image, 5, {0x00, 0x9A});
    SseqFile other;
    expect_parse_error([&] { other.load_bytes(broken); },
                       "Unrecognized SSEQ opcode: 0x9A en offset 0x6.");
}

TEST(SseqFileObject, StartsEmptyAndMovesWhole) {
    const SseqFile empty;
    EXPECT_TRUE(empty.data.empty());
    EXPECT_EQ(empty.data_block_offset, 0u);
    EXPECT_EQ(empty.seq_offset, 0u);
    EXPECT_EQ(empty.seq_size, 0u);
    EXPECT_TRUE(empty.tracks.empty());
    EXPECT_TRUE(empty.pointers.empty());

    SeqBuilder seq;
    seq.open_track(3, "t3")  // 00: 93 03 <t3>
        .end()               // 05: FF
        .label("t3")         // t3:
        .jump("t3");         // 06: 94 <t3>
    const SseqFile original = loaded(sseq_image(seq, Container{.header_size = 20}));
    SseqFile source = loaded(sseq_image(seq, Container{.header_size = 20}));
    const SseqFile moved(std::move(source));
    SseqFile assigned;
    assigned = loaded(sseq_image(seq, Container{.header_size = 20}));
    const SseqFile* const results[] = {&moved, &assigned};
    for (const SseqFile* file : results) {
        EXPECT_EQ(file->data, original.data);
        EXPECT_EQ(file->data_block_offset, 20u);
        EXPECT_EQ(file->seq_offset, 32u);
        EXPECT_EQ(file->seq_size, 10u);
        EXPECT_EQ(tracks_of(*file), (Tracks{{0, 0}, {3, 0x06}}));
        EXPECT_EQ(pointers_of(*file), (Pointers{{0x02, 0x06}, {0x07, 0x06}}));
    }
}

// A folder of its own for each test, removed afterwards.
class LoadFromPath : public ::testing::Test {
  protected:
    std::filesystem::path write(const std::filesystem::path& name, const Bytes& bytes) {
        const std::filesystem::path path = dir_ / name;
        put_file(path, bytes);
        return path;
    }

    TempDir dir_;
};

Bytes song_with_tracks() {
    SeqBuilder seq;
    seq.open_track(1, "t1")  // 00: 93 01 <t1>
        .wait()              // 05: 80 30
        .note()              // 07: 3C 7F 30
        .end()               // 0A: FF
        .label("t1")         // t1:
        .note(0x40)          // 0B: 40 7F 30
        .jump("t1");         // 0E: 94 <t1>
    return sseq_image(seq);
}

void expect_same_file(const SseqFile& a, const SseqFile& b) {
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.data_block_offset, b.data_block_offset);
    EXPECT_EQ(a.seq_offset, b.seq_offset);
    EXPECT_EQ(a.seq_size, b.seq_size);
    EXPECT_EQ(tracks_of(a), tracks_of(b));
    EXPECT_EQ(pointers_of(a), pointers_of(b));
}

TEST_F(LoadFromPath, ReadsTheWholeFile) {
    const Bytes image = song_with_tracks();
    SseqFile from_disk;
    from_disk.load(write("song.sseq", image));
    expect_same_file(from_disk, loaded(image));
    EXPECT_EQ(tracks_of(from_disk), (Tracks{{0, 0}, {1, 0x0B}}));
}

TEST_F(LoadFromPath, ReadsEveryByteValue) {
    // Bytes that text-mode reading would translate or stop at: CR LF, 1A, 00.
    SeqBuilder seq;
    seq.raw({0xC0, 0x0D})   // pan 0D
        .raw({0xC0, 0x0A})  // pan 0A
        .raw({0xC1, 0x1A})  // volume 1A
        .raw({0xC0, 0x00})  // pan 00
        .end();             // FF
    const Bytes image = sseq_image(seq);
    SseqFile file;
    file.load(write("bytes.sseq", image));
    EXPECT_EQ(file.data, image);
    EXPECT_EQ(file.seq_size, 9u);
}

TEST_F(LoadFromPath, NonAsciiFileNameLoads) {
    const Bytes image = song_with_tracks();
    SseqFile file;
    file.load(write(std::filesystem::path(u8"canción_ß.sseq"), image));
    expect_same_file(file, loaded(image));
}

TEST_F(LoadFromPath, NameAndExtensionPlayNoPart) {
    const Bytes image = song_with_tracks();
    SseqFile file;
    file.load(write("notes.txt", image));
    expect_same_file(file, loaded(image));
}

TEST_F(LoadFromPath, UnopenablePathsAreReported) {
    SseqFile missing;
    expect_parse_error([&] { missing.load(dir_ / "absent.sseq"); }, "Could not open the file.");
    SseqFile folder;
    expect_parse_error([&] { folder.load(dir_.path()); }, "Could not open the file.");
}

TEST_F(LoadFromPath, ContainerChecksApplyToFiles) {
    SseqFile empty;
    expect_parse_error([&] { empty.load(write("empty.sseq", {})); }, "The file is too small.");
    SseqFile bad;
    expect_parse_error([&] { bad.load(write("bad.sseq", end_only(Container{.block_size = 3}))); },
                       "Invalid DATA block size.");
}

}  // namespace
}  // namespace quorvel::testing
