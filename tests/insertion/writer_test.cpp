// The modified file: its bytes and size fields, pointer relocation across
// tracks, the two refusals for values that do not fit, the same file written
// from the ranges of its patched input, and saving through a temporary file
// that never costs the target its old content.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "insertion/insertion.h"
#include "output/byte_source.h"
#include "output/edit.h"
#include "output/file_io.h"
#include "tests/support/expect.h"
#include "tests/support/files.h"
#include "tests/support/findings.h"
#include "tests/support/invariants.h"
#include "tests/support/random_song.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Two tracks with pointers in front of, at, between and behind the points. With
// cue0 or cue1 the cues stand where saving track entry 0 or 1 puts them, so the
// same labels give the relocated targets of the expected output.
SeqBuilder song(bool cue0, bool cue1) {
    const std::uint32_t grow = cue0 ? 8 : cue1 ? 4 : 0;
    SeqBuilder seq;
    seq.label("top")
        .pan()                // C0 40, a target in front of every point
        .open_track(1, "t1")  // 93 01 <t1>: operand in front of every point
        .call("top")          // 95 <top>: operand and target in front of every point
        .label("w1")
        .wait();  // a target in front of its point
    if (cue0) {
        seq.bah();
    }
    seq.label("n1")
        .note()        // point 1 of track 0
        .jump("w1")    // 94 <w1>: the operand moves, the target does not
        .jump("n1")    // 94 <n1>: a loop to the point lands behind its cue
        .label("mid")  // mid:
        .pan()         // a target between the points
        .wait();
    if (cue0) {
        seq.bah();
    }
    seq.label("n2")
        .note()       // point 2 of track 0
        .call("mid")  // 95 <mid>
        .end()        // FF
        .label("t1")
        .wait();  // track 1 starts here, behind track 0's region
    if (cue1) {
        seq.bah();
    }
    seq.label("m1")
        .note()                    // the point of track 1
        .jump("t1")                // 94 <t1>
        .jump("m1")                // 94 <m1>
        .call("n2")                // 95 <n2>: into track 0, behind its points
        .jump_to(0x7FFFF0 + grow)  // outside the sequence data: moves like any target behind
        .end();                    // FF
    return seq;
}

// Bytes behind the DATA block, which the writer keeps as they are.
const Container WITH_TRAILING{.trailing = {0xDE, 0xAD, 0xBE, 0xEF, 0x00}};

// The ways a modified file reaches the disk: the whole image, the pieces of a
// file given up, or an edit of the input (the window and the command line).
enum class Form { Image, Pieces, Edit };

void save(const fs::path& target, const SseqFile& file, std::uint64_t index, Form form,
          const CueOptions& options = {}) {
    if (form == Form::Image) {
        write_file_atomically(target, modified_image(file, index, options));
        return;
    }
    if (form == Form::Edit) {
        write_file_atomically(target, span_source(file.data), modified_edit(file, index, options));
        return;
    }
    SseqFile copy = file;
    const ModifiedPieces pieces = modified_pieces(std::move(copy), index, options);
    write_file_atomically(target, [&pieces](const PutBytes& put) { pieces.write(put); });
}

// wait, note (the point), a jump to target, end: the image grows by 4 and the
// jump, behind the point, moves with it.
SeqBuilder jump_behind_point(std::uint32_t target) {
    return std::move(SeqBuilder()
                         .wait()           // 80 30
                         .note()           // 3C 7F 30, the point
                         .jump_to(target)  // 94 <target>
                         .end());          // FF
}

// `bars` bars of wait, note (the point) and a jump back to the first bar:
// many short ranges between the points.
SeqBuilder bars(std::uint32_t count) {
    SeqBuilder seq;
    for (std::uint32_t i = 0; i < count; ++i) {
        seq.wait()        // 80 30
            .note()       // 3C 7F 30, the point
            .jump_to(0);  // 94 00 00 00
    }
    seq.end();  // FF
    return seq;
}

TEST(ModifiedImage, SmallSongByteForByte) {
    const Bytes seq = {
        0x80, 0x30,              // wait
        0x3C, 0x7F, 0x30,        // note: the point
        0x94, 0x02, 0x00, 0x00,  // jump to the note
        0x94, 0x00, 0x00, 0x00,  // jump to the wait
        0xFF,                    // end
    };
    const Bytes cued = {
        0x80, 0x30,              // wait
        0xB0, 0x02, 0x01, 0x00,  // the cue
        0x3C, 0x7F, 0x30,        // note
        0x94, 0x06, 0x00, 0x00,  // jump to the note, behind the cue
        0x94, 0x00, 0x00, 0x00,  // jump to the wait, unchanged
        0xFF,                    // end
    };
    const SseqFile file = loaded(sseq_image(seq));
    const Bytes out = modified_image(file, 0);
    EXPECT_EQ(out, sseq_image(cued));
    EXPECT_EQ(rd32(out, 8), 28u + 18u) << "file size";
    EXPECT_EQ(rd32(out, 16 + 4), 12u + 18u) << "DATA block size";
    EXPECT_EQ(rd32(out, 16 + 8), SEQ_START) << "sequence-data offset";
    check_modified_image(file, 0, out);
}

TEST(ModifiedImage, RelocatesPointersOfEveryTrack) {
    struct Case {
        std::string name;
        std::uint64_t index;
        SeqBuilder expected;
    };
    const Case cases[] = {
        {"TrackZeroTwoPoints", 0, song(true, false)},
        {"TrackOneOnePoint", 1, song(false, true)},
    };
    const SseqFile file = loaded(sseq_image(song(false, false), WITH_TRAILING));
    ASSERT_EQ(file.tracks.size(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes out = modified_image(file, c.index);
        // The trailing bytes behind the DATA block follow the shifted data.
        EXPECT_EQ(out, sseq_image(c.expected, WITH_TRAILING));
        check_modified_image(file, c.index, out);
    }
}

TEST(ModifiedImage, SizeFields) {
    struct Case {
        std::string name;
        Container container;
        std::uint32_t block_size;  // expected in the output
    };
    const std::uint32_t seq_size = static_cast<std::uint32_t>(song(false, false).bytes().size());
    const Case cases[] = {
        {"Conventional", {}, 12 + seq_size + 8},
        {"StaleFileSize", Container{.file_size = 3}, 12 + seq_size + 8},
        {"BlockSizeBeyondFile", Container{.block_size = 0x10000}, 0x10000 + 8},
        {"LongerHeader", Container{.header_size = 0x20}, 12 + seq_size + 8},
        {"BytesBehindData", WITH_TRAILING, 12 + seq_size + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SseqFile file = loaded(sseq_image(song(false, false), c.container));
        const Bytes out = modified_image(file, 0);
        ASSERT_EQ(out.size(), file.data.size() + 8);
        EXPECT_EQ(rd32(out, 8), out.size());
        EXPECT_EQ(rd32(out, file.data_block_offset + 4), c.block_size);
        EXPECT_EQ(rd32(out, file.data_block_offset + 8), file.seq_offset);
        check_modified_image(file, 0, out);
    }
}

TEST(ModifiedImage, RefusesValuesThatDoNotFit) {
    struct Case {
        std::string name;
        SeqBuilder seq;
        Container container;
        std::string error;  // empty: accepted
    };
    const std::string too_large = "The modified file is too large.";
    const std::string no_fit = "A relocated pointer does not fit in 24 bits.";
    const Case cases[] = {
        {"PointerReachesLastValue", jump_behind_point(0xFFFFFB), {}, ""},
        {"PointerOneTooFar", jump_behind_point(0xFFFFFC), {}, no_fit},
        {"PointerAtTop", jump_behind_point(0xFFFFFF), {}, no_fit},
        {"BlockSizeReachesLastValue", jump_behind_point(0), Container{.block_size = 0xFFFFFFFB},
         ""},
        {"BlockSizeOneTooFar", jump_behind_point(0), Container{.block_size = 0xFFFFFFFC},
         too_large},
        {"BlockSizeAtTop", jump_behind_point(0), Container{.block_size = 0xFFFFFFFF}, too_large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SseqFile file = loaded(sseq_image(c.seq, c.container));
        if (c.error.empty()) {
            check_modified_image(file, 0, modified_image(file, 0));
            continue;
        }
        expect_parse_error([&] { modified_image(file, 0); }, c.error);
        // Refused before anything is written: the target keeps its bytes.
        TempDir dir;
        const fs::path target = dir.path() / "out.sseq";
        put_file(target, {1, 2, 3});
        expect_parse_error([&] { write_file_atomically(target, modified_image(file, 0)); },
                           c.error);
        EXPECT_EQ(file_bytes(target), (Bytes{1, 2, 3}));
        EXPECT_EQ(dir.entries(), std::set<std::string>{"out.sseq"});
    }
}

// The edit gives the image, and its new bytes are the cues, the fields that
// changed (operands of 3 bytes, size fields of 4) and the runs of fewer than
// 16 unchanged bytes between them: the rest is copied.
void expect_edit_of_image(const SseqFile& file, std::uint64_t index, const CueOptions& options,
                          const Bytes& image) {
    const Edit edit = modified_edit(file, index, options);
    EXPECT_EQ(edit.input_size(), file.data.size());
    EXPECT_EQ(apply_edit(edit, file.data), image);
    std::uint64_t new_bytes = 0;
    for (const EditPiece& piece : edit.pieces()) {
        new_bytes += piece.kind == EditPiece::Kind::COPY ? 0 : piece.size;
    }
    const std::uint64_t cues = cue_count(file, image);
    const std::uint64_t changes = cues + file.pointers.size() + 3;
    EXPECT_LE(new_bytes, BAH_BYTES.size() * cues + 3 * file.pointers.size() + 12 + 15 * changes)
        << "unchanged bytes are copied, not repeated";
}

// The pieces and the edit, written through the atomic writer, must be the
// image byte for byte, whichever ranges they are cut into.
TEST(ModifiedPieces, WrittenPiecesAreTheImage) {
    struct Case {
        std::string name;
        Bytes image;
    };
    std::vector<Case> cases = {
        {"TwoTracks", sseq_image(song(false, false))},
        {"BytesBehindData", sseq_image(song(false, false), WITH_TRAILING)},
        {"StaleFileSize", sseq_image(song(false, false), Container{.file_size = 3})},
        {"BlockSizeBeyondFile", sseq_image(song(false, false), Container{.block_size = 0x10000})},
        {"LongerHeader", sseq_image(song(false, false), Container{.header_size = 0x20})},
        {"PointerReachesLastValue", sseq_image(jump_behind_point(0xFFFFFB))},
        // 1.1 MiB of short ranges: pieces gathered across 1 MiB chunks.
        {"ManyPoints", sseq_image(bars(1 << 17))},
        // A range longer than a chunk, handed on as it is, between two points.
        {"LongRange",
         sseq_image(SeqBuilder()
                        .wait()                     // 80 30
                        .note()                     // 3C 7F 30, a point
                        .raw(Bytes(3 << 19, 0xC0))  // C0 C0 ...: 1.5 MiB of pans
                        .wait()                     // 80 30
                        .note()                     // 3C 7F 30, a point
                        .end())},                   // FF
    };
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        cases.push_back({"random_song(" + std::to_string(seed) + ")", random_song(seed).image});
    }
    TempDir dir;
    const fs::path target = dir.path() / "out.sseq";
    int images = 0;
    for (const Case& c : cases) {
        const SseqFile file = loaded(c.image);
        for (std::uint64_t index = 0; index < file.tracks.size(); ++index) {
            for (const bool loop_cues : {false, true}) {
                SCOPED_TRACE(c.name + ", track entry " + std::to_string(index) +
                             (loop_cues ? ", loop cues" : ""));
                const CueOptions options{loop_cues};
                Bytes image;
                const std::string error =
                    error_of([&] { image = modified_image(file, index, options); });
                if (!error.empty()) {
                    EXPECT_EQ(error, "There is nothing new to add.");
                    continue;
                }
                SseqFile copy = file;
                const ModifiedPieces pieces = modified_pieces(std::move(copy), index, options);
                EXPECT_TRUE(copy.data.empty() && copy.pointers.empty())
                    << "the file was not given up";
                EXPECT_EQ(pieces.size(), image.size());
                EXPECT_EQ(pieces.points.size(), cue_count(file, image));
                write_file_atomically(target,
                                      [&pieces](const PutBytes& put) { pieces.write(put); });
                EXPECT_EQ(file_bytes(target), image);
                expect_edit_of_image(file, index, options, image);
                ++images;
            }
        }
    }
    EXPECT_GT(images, 40) << "too few songs had anything to add";
    EXPECT_EQ(dir.entries(), std::set<std::string>{"out.sseq"});
}

// A cue every 9 bytes gives one run of new bytes, not a piece per cue: a
// dense song's edit must not cost many times the song in memory.
TEST(ModifiedEdit, ADenseSongIsAFewLargePieces) {
    const SseqFile file = loaded(sseq_image(bars(1 << 17)));  // 1.1 MiB of 9-byte bars
    const Edit edit = modified_edit(file, 0);
    EXPECT_LE(edit.pieces().size(), 4u);
    EXPECT_EQ(apply_edit(edit, file.data), modified_image(file, 0));
}

// What pieces.write hands on: the bytes joined, and the size of each piece.
struct HandedOn {
    Bytes joined;
    std::vector<std::size_t> sizes;
};

HandedOn handed_on(const ModifiedPieces& pieces) {
    HandedOn out;
    pieces.write([&out](std::span<const std::uint8_t> piece) {
        out.joined.insert(out.joined.end(), piece.begin(), piece.end());
        out.sizes.push_back(piece.size());
    });
    return out;
}

// The pieces are handed on in order, small ranges gathered, so a million points
// cost about one call per MiB; a range of 64 KiB or more goes as it is.
TEST(ModifiedPieces, HandsOnFewPieces) {
    const SseqFile file = loaded(sseq_image(bars(1 << 17)));  // 1.1 MiB of 9-byte bars
    SseqFile copy = file;
    const ModifiedPieces pieces = modified_pieces(std::move(copy), 0);
    const auto [joined, sizes] = handed_on(pieces);
    EXPECT_EQ(joined, modified_image(file, 0));
    // 1.6 MiB with the cues, each chunk short of 1 MiB by less than one range.
    EXPECT_EQ(sizes.size(), 2u);
    for (const std::size_t size : sizes) {
        EXPECT_LE(size, std::size_t{1} << 20);
        EXPECT_GT(size, 0u);
    }
}

// A range of 64 KiB or more between two cues goes to the writer as it is, so
// the gathering buffer holds only the short ranges; a shorter one is gathered.
TEST(ModifiedPieces, HandsOnLongRangesAsTheyAre) {
    struct Case {
        std::string name;
        std::size_t pans;  // bytes of C0 C0 ... between the two points
        bool as_it_is;
    };
    const std::vector<Case> cases = {
        {"Gathered", 0xFFFA, false},  // from the first point, 3 + pans + 2: 64 KiB less one
        {"AsItIs", 0xFFFC, true},     // a byte over 64 KiB
        {"LongerAsItIs", 0x20000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SseqFile file = loaded(sseq_image(SeqBuilder()
                                                    .wait()                    // 80 30
                                                    .note()                    // 3C 7F 30, a point
                                                    .raw(Bytes(c.pans, 0xC0))  // C0 C0 ...
                                                    .wait()                    // 80 30
                                                    .note()                    // 3C 7F 30, a point
                                                    .end()));                  // FF
        SseqFile copy = file;
        const ModifiedPieces pieces = modified_pieces(std::move(copy), 0);
        ASSERT_EQ(pieces.points.size(), 2u);
        const auto [joined, sizes] = handed_on(pieces);
        EXPECT_EQ(joined, modified_image(file, 0));
        const std::size_t range = 3 + c.pans + 2;
        if (c.as_it_is) {
            // The header, the wait and the cue gathered; the range; the cue,
            // the note and the End.
            EXPECT_EQ(sizes,
                      (std::vector<std::size_t>{pieces.seq_offset + 2 + 4, range, 4 + 3 + 1}));
        } else {
            EXPECT_EQ(sizes, std::vector<std::size_t>{joined.size()});
        }
    }
}

// Every refusal of the image is a refusal of the pieces, with the same text,
// and no file is written: the target keeps its bytes, no temporary is left.
TEST(ModifiedPieces, RefusesWhatTheImageRefuses) {
    struct Case {
        std::string name;
        Bytes image;
        std::uint64_t index;
        bool corrupt;  // an unrecognised opcode at the start of the sequence data after loading
        std::string error;
    };
    const Case cases[] = {
        {"NothingNew",
         sseq_image(SeqBuilder()
                        .wait()   // 80 30
                        .bah()    // B0 02 01 00, the cue is there already
                        .note()   // 3C 7F 30
                        .end()),  // FF
         0, false, "There is nothing new to add."},
        {"InvalidTrack", sseq_image(song(false, false)), 2, false, "Invalid track."},
        {"DecoderError", sseq_image(song(false, false)), 0, true,
         "Unrecognized SSEQ opcode: 0xB7 en offset 0x1C."},
        {"DataBlockInsideTheFileHeader", data_block_inside_file_header(), 0, false,
         "The DATA block overlaps the file header."},
        {"SequenceDataInsideTheHeader",
         // The data starts at the block-size field: 80 01 a wait, 3C 7F 14 a note.
         sseq_image(SeqBuilder().end(), Container{.block_size = 0x7F3C0180, .seq_offset = 20}), 0,
         false, "The sequence data overlaps the header."},
        {"StartWalkOutOfStep",
         sseq_image(SeqBuilder()
                        .open_track_at(0, 6)  // 93 00 06 00 00: track 0 from 6
                        .raw({0xC0, 0x80, 0x30, 0x3C, 0x7F, 0x30, 0xFF,
                              0x00})  // pan C0 80 from 0; from 6 wait, note, end
                        .end()),      // FF
         0, false, "The commands at the start of the sequence data overlap a track."},
        {"TooLarge", sseq_image(jump_behind_point(0), Container{.block_size = 0xFFFFFFFC}), 0,
         false, "The modified file is too large."},
        {"PointerDoesNotFit", sseq_image(jump_behind_point(0xFFFFFC)), 0, false,
         "A relocated pointer does not fit in 24 bits."},
        // A pointer that would not fit is told only once every check has
        // passed, even when the pointers are relocated as they are checked.
        {"TooLargeBeforeAPointerThatDoesNotFit",
         sseq_image(jump_behind_point(0xFFFFFC), Container{.block_size = 0xFFFFFFFC}), 0, false,
         "The modified file is too large."},
        {"ALaterClashBeforeAPointerThatDoesNotFit",
         sseq_image(SeqBuilder()
                        .wait()             // 0: 80 30
                        .note()             // 2: 3C 7F 30, the point
                        .jump_to(0xFFFFFC)  // 5: 94 FC FF FF, moves past 24 bits
                        .call_to(0x0E)      // 9: 95 0E 00 00, into the operand below
                        .jump_to(2)         // D: 94 02 00 00, its operand read as a note
                        .end()),            // 11: FF
         0, false, "Commands overlap at 0xE: a cue there could change the music."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SseqFile file = loaded(c.image);
        if (c.corrupt) {
            file.data[SEQ_START] = 0xB7;  // the pan at offset 0
        }
        EXPECT_EQ(error_of([&] { modified_image(file, c.index); }), c.error);
        SseqFile copy = file;
        expect_parse_error([&] { modified_pieces(std::move(copy), c.index); }, c.error);

        TempDir dir;
        const fs::path target = dir.path() / "out.sseq";
        put_file(target, {1, 2, 3});
        expect_parse_error([&] { modified_edit(file, c.index); }, c.error);
        expect_parse_error([&] { save(target, file, c.index, Form::Pieces); }, c.error);
        EXPECT_EQ(file_bytes(target), (Bytes{1, 2, 3}));
        EXPECT_EQ(dir.entries(), std::set<std::string>{"out.sseq"});
    }
}

// A throw from the content's writer part-way reaches the caller as it was,
// and costs the target nothing: no half-written file, no temporary left.
TEST(WriteFileAtomically, ContentThatThrowsLeavesTheTarget) {
    TempDir dir;
    const fs::path target = dir.path() / "out.sseq";
    put_file(target, {1, 2, 3});
    try {
        write_file_atomically(target, [](const PutBytes& put) {
            put(Bytes{9, 9, 9, 9});
            throw std::runtime_error("stopped");
        });
        ADD_FAILURE() << "the content's throw was swallowed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "stopped");
    }
    EXPECT_EQ(file_bytes(target), (Bytes{1, 2, 3}));
    EXPECT_EQ(dir.entries(), std::set<std::string>{"out.sseq"});
}

TEST(SaveModified, WritesTheImageAndReloads) {
    TempDir dir;
    const fs::path input = dir.path() / "song.sseq";
    put_file(input, sseq_image(song(false, false), WITH_TRAILING));
    SseqFile file;
    file.load(input);

    const fs::path first = dir.path() / "song_bah.sseq";
    const fs::path second = dir.path() / "again.sseq";
    write_file_atomically(first, modified_image(file, 0));
    write_file_atomically(second, modified_image(file, 0));
    const Bytes out = file_bytes(first);
    EXPECT_EQ(out, modified_image(file, 0));
    EXPECT_EQ(file_bytes(second), out) << "two saves of one model differ";
    check_modified_image(file, 0, out);
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"song.sseq", "song_bah.sseq", "again.sseq"}));

    SseqFile reloaded;
    reloaded.load(first);
    EXPECT_TRUE(insertion_points(reloaded, 0).empty());
    EXPECT_EQ(insertion_points(reloaded, 1).size(), 1u) << "the other track keeps its point";
    expect_parse_error(
        [&] { write_file_atomically(dir.path() / "third.sseq", modified_image(reloaded, 0)); },
        "There is nothing new to add.");
    EXPECT_FALSE(fs::exists(dir.path() / "third.sseq"));
}

TEST(SaveModified, OverTheLoadedFile) {
    TempDir dir;
    const fs::path path = dir.path() / "song.sseq";
    const Bytes original = sseq_image(song(false, false));
    put_file(path, original);
    SseqFile file;
    file.load(path);

    write_file_atomically(path, modified_image(file, 1));
    EXPECT_EQ(file.data, original) << "the model keeps the bytes as loaded";
    const Bytes out = file_bytes(path);
    EXPECT_EQ(out, modified_image(file, 1));
    check_modified_image(file, 1, out);
    EXPECT_EQ(dir.entries(), std::set<std::string>{"song.sseq"});

    // A second save from the same model replaces the file with the same bytes.
    write_file_atomically(path, modified_image(file, 1));
    EXPECT_EQ(file_bytes(path), out);
}

// Windows refuses to replace a read-only file, other systems replace it and the
// new file stays read-only. Either way the target is whole and no temporary file
// is left behind.
TEST(SaveModified, ReadOnlyTargetReplacedOrKept) {
    const SseqFile file = loaded(sseq_image(song(false, false)));
    for (const Form form : {Form::Image, Form::Pieces, Form::Edit}) {
        SCOPED_TRACE(form == Form::Image ? "image" : form == Form::Pieces ? "pieces" : "edit");
        TempDir dir;
        const fs::path target = dir.path() / "out.sseq";
        put_file(target, {1, 2, 3});
        fs::permissions(target,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        try {
            save(target, file, 0, form);
            EXPECT_EQ(file_bytes(target), modified_image(file, 0));
            check_modified_image(file, 0, file_bytes(target));
            EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::none);
        } catch (const ParseError& error) {
            EXPECT_STREQ(error.what(), "Failed to write the output file.");
            EXPECT_EQ(file_bytes(target), (Bytes{1, 2, 3}));
        }
        EXPECT_EQ(dir.entries(), std::set<std::string>{"out.sseq"});
        fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    }
}

TEST(SaveModified, FailureLeavesTargetAndFolderAsTheyWere) {
    enum class Target {
        InMissingFolder,
        File,    // holds 01 02 03
        Folder,  // holds one file
    };
    struct Case {
        std::string name;
        std::uint64_t index;
        bool corrupt;  // an unrecognised opcode in track 0 after loading
        Target target;
        std::string error;
    };
    const Case cases[] = {
        {"MissingFolder", 0, false, Target::InMissingFolder, "Could not create the output file."},
        {"TargetIsFolder", 0, false, Target::Folder, "Failed to write the output file."},
        {"InvalidTrack", 2, false, Target::File, "Invalid track."},
        {"DecoderError", 0, true, Target::File, "Unrecognized SSEQ opcode: 0xB7 en offset 0x1C."},
    };
    for (const Case& c : cases) {
        for (const Form form : {Form::Image, Form::Pieces, Form::Edit}) {
            SCOPED_TRACE(c.name + (form == Form::Image    ? ", image"
                                   : form == Form::Pieces ? ", pieces"
                                                          : ", edit"));
            TempDir dir;
            SseqFile file = loaded(sseq_image(song(false, false)));
            if (c.corrupt) {
                file.data[SEQ_START] = 0xB7;  // the pan at offset 0
            }
            const fs::path target = c.target == Target::InMissingFolder
                                        ? dir.path() / "missing" / "out.sseq"
                                        : dir.path() / "out.sseq";
            if (c.target == Target::File) {
                put_file(target, {1, 2, 3});
            } else if (c.target == Target::Folder) {
                fs::create_directory(target);
                put_file(target / "inside", {7});
            }
            const std::set<std::string> before = dir.entries();

            expect_parse_error([&] { save(target, file, c.index, form); }, c.error);
            EXPECT_EQ(dir.entries(), before) << "a temporary file was left behind";
            switch (c.target) {
                case Target::InMissingFolder:
                    EXPECT_FALSE(fs::exists(target.parent_path()));
                    break;
                case Target::File:
                    EXPECT_EQ(file_bytes(target), (Bytes{1, 2, 3}));
                    break;
                case Target::Folder:
                    EXPECT_TRUE(fs::is_directory(target));
                    EXPECT_EQ(file_bytes(target / "inside"), Bytes{7});
                    break;
            }
        }
    }
}

// A song of tens of thousands of pointers: the refusal names the first
// operand in order that a reachable command reads into, near the start of the
// list or far behind it, and a song with none is written.
TEST(ModifiedImage, ManyPointersRefuseAtTheFirstClashInOrder) {
    constexpr std::uint32_t JUMPS = 70'000;
    constexpr std::uint32_t FIRST_JUMP = 0x0D;
    // A reachable command read from the operand's first byte (02 00 00, a note).
    const auto into_jump = [](std::uint32_t k) { return FIRST_JUMP + 4 * k + 1; };
    const std::uint32_t early = 100;    // its pointer is among the first half's
    const std::uint32_t late = 60'000;  // and this one among the second's
    struct Case {
        const char* name;
        std::uint32_t call_to;  // the Call at 5, taken at depth 1
        std::uint32_t jump_to;  // the Jump at 9 behind it
        std::string error;      // empty: written
    };
    const auto overlap = [](std::uint32_t offset) {
        std::ostringstream text;
        text << "Commands overlap at 0x" << std::hex << std::uppercase << offset
             << ": a cue there could change the music.";
        return text.str();
    };
    const Case cases[] = {
        {"Both", into_jump(early), into_jump(late), overlap(into_jump(early))},
        {"EarlyOnly", into_jump(early), 2, overlap(into_jump(early))},
        {"LateOnly", 2, into_jump(late), overlap(into_jump(late))},
        {"Neither", 2, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeqBuilder seq;
        seq.wait(1)               // 0: 80 01
            .note(0x3C, 0x7F, 1)  // 2: 3C 7F 01, the cue's place
            .call_to(c.call_to)   // 5: 95 <call_to>
            .jump_to(c.jump_to);  // 9: 94 <jump_to>
        for (std::uint32_t k = 0; k < JUMPS; ++k) {
            seq.jump_to(2);  // D + 4k: 94 02 00 00, moved by the cue
        }
        seq.end();
        const SseqFile file = loaded(sseq_image(seq));
        ASSERT_EQ(file.pointers.size(), JUMPS + 2);
        ASSERT_EQ(insertion_points(file, 0), std::vector<std::uint64_t>{2});
        if (c.error.empty()) {
            const Bytes out = modified_image(file, 0);
            EXPECT_EQ(out.size(), file.data.size() + 4);
            EXPECT_EQ(rd24(out, SEQ_START + 4 + into_jump(JUMPS - 1)), 6U);
        } else {
            expect_parse_error([&] { modified_image(file, 0); }, c.error);
        }
    }
}

}  // namespace
}  // namespace quorvel::testing
