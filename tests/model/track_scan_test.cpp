// Track and pointer discovery: which tracks a sequence opens and where, which
// pointer operands are listed, and the exact order of both lists (pointers as
// discovered, tracks by number), which the writer and the window rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "model/sseq_file.h"
#include "tests/support/expect.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

// Offsets in the comments are sequence-relative, in hex.
TEST(ScanTracksAndPointers, FindsTracksAndPointersInOrder) {
    struct Case {
        const char* name;
        Bytes image;
        Tracks tracks;
        Pointers pointers;
    };
    // A byte behind the DATA block, never decoded.
    const Container empty_data{.trailing = {0xB7}};
    const Case cases[] = {
        {"EmptySequenceData", sseq_image(Bytes{}, empty_data), {{0, 0}}, {}},
        {"SingleEnd",
         sseq_image(SeqBuilder().end()),  // 00: FF
         {{0, 0}},
         {}},
        {"NoEndAnywhere",
         sseq_image(SeqBuilder().note()),  // 00: 3C 7F 30, runs to the end of the data
         {{0, 0}},
         {}},
        {"OpenTrackToStart",
         sseq_image(SeqBuilder()
                        .open_track_at(5, 0x00)  // 00: 93 05 000000, shares track 0's region
                        .end()),                 // 05: FF
         {{0, 0}, {5, 0}},
         {{0x02, 0x00}}},
        {"OpenTrackToLastByte",
         sseq_image(SeqBuilder()
                        .open_track_at(1, 0x05)  // 00: 93 01 000005, seq_size - 1
                        .end()),                 // 05: FF
         {{0, 0}, {1, 0x05}},
         {{0x02, 0x05}}},
        {"SameTrackOpenedTwice",
         sseq_image(SeqBuilder()
                        .open_track(1, "a")  // 00: 93 01 <a>
                        .open_track(1, "b")  // 05: 93 01 <b>, the later one wins
                        .end()               // 0A: FF
                        .label("a")          // a:
                        .end()               // 0B: FF
                        .label("b")          // b:
                        .end()),             // 0C: FF
         {{0, 0}, {1, 0x0C}},
         {{0x02, 0x0B}, {0x07, 0x0C}}},
        {"StraightPassCoversTwoRegions",
         sseq_image(SeqBuilder()
                        .open_track_at(1, 0x07)  // 00: 93 01 000007
                        .pan()                   // 05: C0 40, no End in track 0
                        .jump_to(0x000000)       // 07: 94 000000, track 1
                        .end()),                 // 0B: FF
         {{0, 0}, {1, 0x07}},
         {{0x02, 0x07}, {0x08, 0x00}}},
        {"OpeningTrackZeroMovesIt",
         sseq_image(SeqBuilder()
                        .open_track(0, "x")  // 00: 93 00 <x>
                        .end()               // 05: FF
                        .label("x")          // x:
                        .end()),             // 06: FF
         {{0, 0x06}},
         {{0x02, 0x06}}},
        {"DescendingOffsets",
         sseq_image(SeqBuilder()
                        .open_track(1, "t1")  // 00: 93 01 <t1>
                        .open_track(2, "t2")  // 05: 93 02 <t2>
                        .end()                // 0A: FF
                        .label("t2")          // t2:
                        .call_to(0x000000)    // 0B: 95 000000, swept before track 1
                        .end()                // 0F: FF
                        .label("t1")          // t1:
                        .jump("t2")           // 10: 94 <t2>
                        .end()),              // 14: FF
         {{0, 0}, {1, 0x10}, {2, 0x0B}},
         {{0x02, 0x10}, {0x07, 0x0B}, {0x0C, 0x00}, {0x11, 0x0B}}},
        {"TwoTracksAtOneOffset",
         sseq_image(SeqBuilder()
                        .open_track(2, "s")  // 00: 93 02 <s>
                        .open_track(1, "s")  // 05: 93 01 <s>
                        .end()               // 0A: FF
                        .label("s")          // s:
                        .call_to(0x000000)   // 0B: 95 000000, swept twice, listed once
                        .end()),             // 0F: FF
         {{0, 0}, {1, 0x0B}, {2, 0x0B}},
         {{0x02, 0x0B}, {0x07, 0x0B}, {0x0C, 0x00}}},
        {"TrackNumbersAboveOneTwentySeven",
         sseq_image(SeqBuilder()
                        .open_track(255, "x")  // 00: 93 FF <x>
                        .open_track(128, "x")  // 05: 93 80 <x>
                        .open_track(1, "x")    // 0A: 93 01 <x>
                        .end()                 // 0F: FF
                        .label("x")            // x:
                        .end()),               // 10: FF
         {{0, 0}, {1, 0x10}, {128, 0x10}, {255, 0x10}},
         {{0x02, 0x10}, {0x07, 0x10}, {0x0C, 0x10}}},
        {"TrackZeroRunsIntoNextTrack",
         sseq_image(SeqBuilder()
                        .open_track(1, "t1")  // 00: 93 01 <t1>
                        .note()               // 05: 3C 7F 30, no End follows
                        .label("t1")          // t1:
                        .jump_to(0x000000)    // 08: 94 000000
                        .open_track(2, "t2")  // 0C: 93 02 <t2>, still opens track 2
                        .end()                // 11: FF
                        .label("t2")          // t2:
                        .end()),              // 12: FF
         {{0, 0}, {1, 0x08}, {2, 0x12}},
         {{0x02, 0x08}, {0x09, 0x00}, {0x0E, 0x12}}},
        {"FirstPassReadsAcrossTrackStarts",
         sseq_image(SeqBuilder()
                        .open_track_at(0, 0x11)  // 00: 93 00 000011, track 0 leaves offset 0
                        .open_track_at(1, 0x0C)  // 05: 93 01 00000C, inside the Random
                        .raw({0xA0, 0x00, 0xFF, 0x00, 0x00, 0x00})  // 0A: Random, FF at 0C
                        .end()                                      // 10: FF
                        .end()),                                    // 11: FF
         {{0, 0x11}, {1, 0x0C}},
         {{0x02, 0x11}, {0x07, 0x0C}}},
        {"TargetsOutsideTheData",
         sseq_image(SeqBuilder()
                        .jump_to(0xFFFFFF)  // 00: 94 FFFFFF
                        .call_to(0x123456)  // 04: 95 123456
                        .end()),            // 08: FF
         {{0, 0}},
         {{0x01, 0xFFFFFF}, {0x05, 0x123456}}},
        {"OpenTrackOnlyInSecondPass",
         sseq_image(
             SeqBuilder()
                 .open_track(1, "t1")         // 00: 93 01 <t1>
                 .end()                       // 05: FF
                 .label("t1")                 // t1:
                 .open_track_at(2, 0x7FFFFF)  // 06: 93 02 7FFFFF, neither opens nor is tested
                 .end()),                     // 0B: FF
         {{0, 0}, {1, 0x06}},
         {{0x02, 0x06}, {0x08, 0x7FFFFF}}},
        {"RegionStopsAtItsEnd",
         sseq_image(SeqBuilder()
                        .open_track(1, "t1")  // 00: 93 01 <t1>
                        .end()                // 05: FF
                        .label("t1")          // t1:
                        .end()                // 06: FF
                        .jump_to(0x000000)    // 07: 94 000000, behind the End: not listed
                        .raw({0xB7})),        // 0B: B7, never decoded
         {{0, 0}, {1, 0x06}},
         {{0x02, 0x06}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SseqFile file = loaded(c.image);
        EXPECT_EQ(tracks_of(file), c.tracks);
        EXPECT_EQ(pointers_of(file), c.pointers);
    }
}

TEST(ScanTracksAndPointers, FailuresEndTheLoad) {
    struct Case {
        const char* name;
        Bytes image;
        const char* error;
    };
    const Case cases[] = {
        {"OpenTrackToSeqSize",
         sseq_image(SeqBuilder()
                        .open_track_at(1, 0x06)  // 00: 93 01 000006, one past the data
                        .end()),                 // 05: FF
         "OpenTrack points out of the sequence-data."},
        {"OpenTrackOutsideBehindAValidOne",
         sseq_image(SeqBuilder()
                        .open_track_at(1, 0x0A)      // 00: 93 01 00000A
                        .open_track_at(2, 0xFFFFFF)  // 05: 93 02 FFFFFF
                        .end()),                     // 0A: FF
         "OpenTrack points out of the sequence-data."},
        {"JumpCutAtRegionEnd",
         sseq_image(SeqBuilder()
                        .open_track_at(1, 0x0B)  // 00: 93 01 00000B
                        .open_track_at(2, 0x0D)  // 05: 93 02 00000D, inside the Jump below
                        .end()                   // 0A: FF
                        .jump_to(0x000000)       // 0B: 94 000000, runs past 0D
                        .end()),                 // 0F: FF
         "Incomplete Jump/Call."},
        // The straight pass reads on across track 1's start; the sweep of
        // track 0's region stops the Jump at that start.
        {"StraightPassCrossesATrackStart",
         sseq_image(SeqBuilder()
                        .open_track_at(1, 0x06)  // 00: 93 01 000006, inside the Jump below
                        .jump_to(0x000000)       // 05: 94 000000, runs past 06
                        .end()),                 // 09: FF
         "Incomplete Jump/Call."},
        {"CutAtSequenceEnd",
         sseq_image(SeqBuilder().raw({0x93, 0x01, 0x00})),  // 00: OpenTrack missing two bytes
         "Incomplete OpenTrack."},
        {"UnrecognizedInFirstPass",
         sseq_image(SeqBuilder()
                        .note()         // 00: 3C 7F 30
                        .raw({0xB7})),  // 03: B7, absolute 0x1F
         "Unrecognized SSEQ opcode: 0xB7 en offset 0x1F."},
        {"UnrecognizedInSecondPass",
         sseq_image(SeqBuilder()
                        .open_track(1, "t1")  // 00: 93 01 <t1>
                        .end()                // 05: FF
                        .label("t1")          // t1:
                        .raw({0xB7})),        // 06: B7, absolute 0x22
         "Unrecognized SSEQ opcode: 0xB7 en offset 0x22."},
        // Far from a region's end the sweep reads lengths without room
        // tests; bytes there that do not decode still fail with their text.
        {"VlTooLongInsideARegion",
         sseq_image(SeqBuilder()
                        .open_track(1, "t1")                        // 00: 93 01 <t1>
                        .end()                                      // 05: FF
                        .label("t1")                                // t1:
                        .note()                                     // 06: 3C 7F 30
                        .raw({0x3C, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF})  // 09: a VL of five bytes
                        .note()                                     // 0F: 3C 7F 30
                        .note()                                     // 12: 3C 7F 30
                        .end()),                                    // 15: FF
         "VL is too long."},
        {"UnrecognizedInsideALongRegion",
         sseq_image(SeqBuilder()
                        .open_track(1, "t1")  // 00: 93 01 <t1>
                        .end()                // 05: FF
                        .label("t1")          // t1:
                        .note()               // 06: 3C 7F 30
                        .raw({0xB7})          // 09: B7, absolute 0x25
                        .note()               // 0A: 3C 7F 30
                        .note()               // 0D: 3C 7F 30
                        .end()),              // 10: FF
         "Unrecognized SSEQ opcode: 0xB7 en offset 0x25."},
        {"VlTooLongInsideTheFirstPass",
         sseq_image(SeqBuilder()
                        .note()                                     // 00: 3C 7F 30
                        .raw({0x3C, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF})  // 03: a VL of five bytes
                        .note()                                     // 09: 3C 7F 30
                        .note()                                     // 0C: 3C 7F 30
                        .end()),                                    // 0F: FF
         "VL is too long."},
        {"UnrecognizedFarFromTheEndInTheFirstPass",
         sseq_image(SeqBuilder()
                        .wait()       // 00: 80 30
                        .raw({0xB7})  // 02: B7, absolute 0x1E
                        .note()       // 03: 3C 7F 30
                        .note()       // 06: 3C 7F 30
                        .end()),      // 09: FF
         "Unrecognized SSEQ opcode: 0xB7 en offset 0x1E."},
        // Near its end the room is tested: a note whose VL runs on into the
        // next track's start is cut there.
        {"NoteCutAtTheNextTrackStart",
         sseq_image(SeqBuilder()
                        .open_track_at(1, 0x0B)                     // 00: 93 01 00000B
                        .open_track_at(2, 0x13)                     // 05: 93 02 000013
                        .end()                                      // 0A: FF
                        .wait()                                     // 0B: 80 30
                        .wait()                                     // 0D: 80 30
                        .raw({0x3C, 0x7F, 0x81, 0x81, 0x81, 0x00})  // 0F: cut at 13
                        .end()),                                    // 15: FF
         "Incomplete VL."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SseqFile file;
        expect_parse_error([&] { file.load_bytes(c.image); }, c.error);
    }
}

TEST(ScanTracksAndPointers, RescanStartsFromEmptyLists) {
    SeqBuilder seq;
    seq.open_track(1, "t1")  // 00: 93 01 <t1>
        .end()               // 05: FF
        .label("t1")         // t1:
        .call_to(0x000000)   // 06: 95 000000
        .end();              // 0A: FF
    SseqFile file = loaded(sseq_image(seq));
    const Tracks tracks = tracks_of(file);
    const Pointers pointers = pointers_of(file);
    file.scan_tracks_and_pointers();
    EXPECT_EQ(tracks_of(file), tracks);
    EXPECT_EQ(pointers_of(file), pointers);
    EXPECT_EQ(tracks, (Tracks{{0, 0}, {1, 0x06}}));
    EXPECT_EQ(pointers, (Pointers{{0x02, 0x06}, {0x07, 0x00}}));
}

}  // namespace
}  // namespace quorvel::testing
