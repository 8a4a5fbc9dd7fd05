// Faults with malformed files found while fuzzing, each kept as the smallest
// file that shows it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "insertion/insertion.h"
#include "tests/support/expect.h"
#include "tests/support/invariants.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

// Fault: sequence data that started inside the DATA block header was written with
// its size fields patched over the song's own bytes, and reported as saved.
TEST(FuzzRegression, SequenceDataInsideTheHeaderIsNotWritten) {
    SeqBuilder seq;
    seq.end();  // FF
    // The sequence data starts at the block-size field, 20: its bytes 80 01 are a
    // wait and 3C 7F 14 a note that runs into the sequence-data offset field
    // (14 00 00 00), whose last three bytes are another note.
    const SseqFile file =
        loaded(sseq_image(seq, Container{.block_size = 0x7F3C0180, .seq_offset = 20}));
    ASSERT_EQ(file.seq_offset, 20u);
    ASSERT_EQ(insertion_points(file, 0), std::vector<std::uint64_t>{2});
    EXPECT_NE(preview(file, 0).find(L"Necessary insertions: 1\r\n"), std::wstring::npos);

    expect_parse_error([&] { modified_image(file, 0); }, "The sequence data overlaps the header.");
}

// Fault: a DATA block at offset 8 shares its magic with the file-size field and
// its size field with the header size, so the patched image no longer loaded.
TEST(FuzzRegression, DataBlockInsideTheFileHeaderIsNotWritten) {
    const SseqFile file = loaded(data_block_inside_file_header());
    ASSERT_EQ(file.data_block_offset, 8u);
    ASSERT_EQ(insertion_points(file, 0), (std::vector<std::uint64_t>{2, 7}));

    expect_parse_error([&] { modified_image(file, 0); },
                       "The DATA block overlaps the file header.");
}

// Fault: with track 0 moved off offset 0, the loader's straight walk from the
// start read a track's bytes out of step; a cue or a relocated operand there
// changed what that walk read, and the written file decoded otherwise (or no
// longer loaded).
TEST(FuzzRegression, TrackOutOfStepWithTheStartWalkIsNotWritten) {
    struct Case {
        const char* name;
        SeqBuilder seq;
        std::uint32_t point;
    };
    Case cases[] = {
        {"a cue inside a command of the straight walk",
         // Track 0, from 6: 80 30 wait, 3C 7F 30 note, FF end. The straight walk
         // from 0: C0 80 pan, 30 3C 7F note (split by the cue at 8), 30 FF 00 note, FF.
         std::move(SeqBuilder()
                       .open_track_at(0, 6)                                    // 93 00 06 00 00
                       .raw({0xC0, 0x80, 0x30, 0x3C, 0x7F, 0x30, 0xFF, 0x00})  // read two ways
                       .end()),                                                // FF
         8},
        {"a relocated operand read as a note by the straight walk",
         // Track 0, from 7: 95 7C 00 00 call behind the data, 80 30 wait, 3C 7F 30
         // note, FF end. The straight walk from 0: E0 00 95, then the operand as the
         // note 7C 00 00; relocated to 0x80, it would become a wait.
         std::move(SeqBuilder()
                       .open_track_at(0, 7)  // 93 00 07 00 00
                       .raw({0xE0, 0x00})    // with the call opcode: a three-byte Ex command
                       .call_to(0x7C)        // 95 7C 00 00
                       .wait()               // 80 30
                       .note()               // 3C 7F 30
                       .end()),              // FF
         13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SseqFile file = loaded(sseq_image(c.seq));
        ASSERT_EQ(file.tracks.size(), 1u);
        ASSERT_EQ(insertion_points(file, 0), std::vector<std::uint64_t>{c.point});

        expect_parse_error([&] { modified_image(file, 0); },
                           "The commands at the start of the sequence data overlap a track.");
    }
}

// A moved track 0 whose points fall between commands of the straight walk is
// still written.
TEST(FuzzRegression, MovedTrackInStepWithTheStartWalkIsWritten) {
    SeqBuilder seq;
    seq.open_track_at(0, 5)  // 93 00 05 00 00: track 0 now starts at 5
        .wait()              // 80 30
        .note()              // 3C 7F 30
        .end();              // FF
    const SseqFile file = loaded(sseq_image(seq));
    ASSERT_EQ(insertion_points(file, 0), std::vector<std::uint64_t>{7});
    check_modified_image(file, 0, modified_image(file, 0));
}

// The refusal must not reach a file whose sequence data starts right behind a
// DATA block header that itself starts later than usual.
TEST(FuzzRegression, SequenceDataRightBehindALongerHeaderIsWritten) {
    SeqBuilder seq;
    seq.wait().note().wait().note().end();  // 80 30, 3C 7F 30, 80 30, 3C 7F 30, FF
    const SseqFile file = loaded(sseq_image(seq, Container{.header_size = 24}));
    ASSERT_EQ(file.seq_offset, file.data_block_offset + 12);
    const Bytes out = modified_image(file, 0);
    check_modified_image(file, 0, out);
    EXPECT_EQ(out.size(), file.data.size() + 8);
}

// Fault: a Call aimed into the operand of a Jump, at a byte that does not
// decode, was sent 4 bytes on by the cue, where the Jump's relocated operand
// now stood: the called bytes changed, so the song played otherwise.
TEST(FuzzRegression, CallIntoARelocatedOperandIsNotWritten) {
    SeqBuilder seq;
    seq.wait(1)                         // 0: 80 01
        .note(0x3C, 0x7F, 1)            // 2: 3C 7F 01, the cue's place
        .raw({0x95, 0x0A, 0x00, 0x00})  // 5: call 0x0A, into the Jump's operand
        .raw({0x94, 0xAF, 0x00, 0x00})  // 9: jump 0xAF, whose AF does not decode
        .end();                         // D: FF
    const SseqFile file = loaded(sseq_image(seq));
    ASSERT_EQ(insertion_points(file, 0), std::vector<std::uint64_t>{2});
    expect_parse_error([&] { modified_image(file, 0); },
                       "Commands overlap at 0xA: a cue there could change the music.");
}

// Fault: an operand only the reachable walk finds (behind the End) was
// relocated under the target of a listed Jump that no track plays, so that
// Jump led to other bytes than before.
TEST(FuzzRegression, ListedPointerIntoAReachableOperandIsNotWritten) {
    SeqBuilder seq;
    seq.wait(1)                          // 0: 80 01
        .note(0x3C, 0x7F, 1)             // 2: 3C 7F 01, the cue's place
        .raw({0x95, 0x12, 0x00, 0x00})   // 5: call 0x12
        .raw({0x94, 0x00, 0x00, 0x00})   // 9: jump 0x00
        .raw({0x94, 0x14, 0x00, 0x00})   // D: jump 0x14, never played
        .end()                           // 11: FF
        .raw({0x94, 0x02, 0x00, 0x00});  // 12: jump 0x02, its operand moves
    const SseqFile file = loaded(sseq_image(seq));
    ASSERT_EQ(insertion_points(file, 0), std::vector<std::uint64_t>{2});
    expect_parse_error([&] { modified_image(file, 0); },
                       "Commands overlap at 0x13: a cue there could change the music.");
}

// Fault: an operand that only a jump into the middle of a command reaches was
// relocated where the loader's walk of the track reads other commands, so the
// output read otherwise, or no longer loaded.
TEST(FuzzRegression, OperandTheLoaderReadsAsAnotherCommandIsNotWritten) {
    SeqBuilder seq;
    seq.wait(1)                         // 0: 80 01
        .note(0x3C, 0x7F, 1)            // 2: 3C 7F 01, the cue's place
        .raw({0x94, 0x0A, 0x00, 0x00})  // 5: jump 0x0A, into the next command
        .raw({0xC0, 0x94})              // 9: pan 0x94 to the loader; 0A: jump 0x02 to play
        .raw({0x02, 0x00, 0x00})        // B: a note to the loader; the jump's operand to play
        .end();                         // E: FF
    const SseqFile file = loaded(sseq_image(seq));
    ASSERT_EQ(insertion_points(file, 0), std::vector<std::uint64_t>{2});
    expect_parse_error([&] { modified_image(file, 0); },
                       "Commands overlap at 0xB: a cue there could change the music.");
}

// Fault: a Call that the full stack skips was relocated though its target's
// code reads the Call's own operand, so the Call led to other code than before.
TEST(FuzzRegression, PointerIntoCodeThatReadsItsOwnOperandIsNotWritten) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> call;    // at 0xB, behind three loop starts
        std::vector<std::uint8_t> phrase;  // at 0x10, behind the End at 0xF
        std::string error;                 // empty: written, and every track plays the same
    };
    const Case cases[] = {
        {"a target whose note holds the operand",
         // From 0xA: 01 95 0A, a note whose length is the operand's first byte.
         {0x95, 0x0A, 0x00, 0x00},
         {},
         "Commands overlap at 0xC: a cue there could change the music."},
        {"a target apart from the Call",
         {0x95, 0x10, 0x00, 0x00},
         {0x3C, 0x7F, 0x01, 0xFD},  // 10: note, return
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeqBuilder seq;
        seq.wait(1)                                     // 0: 80 01
            .note(0x3C, 0x7F, 1)                        // 2: 3C 7F 01, the cue's place
            .raw({0xD4, 0x01, 0xD4, 0x01, 0xD4, 0x01})  // 5: three loop starts fill the stack
            .raw(c.call)                                // B: a Call the player skips
            .end()                                      // F: FF
            .raw(c.phrase);
        const SseqFile file = loaded(sseq_image(seq));
        ASSERT_EQ(insertion_points(file, 0), std::vector<std::uint64_t>{2});
        if (c.error.empty()) {
            const Bytes out = modified_image(file, 0);
            EXPECT_EQ(out.size(), file.data.size() + 4);
            check_modified_image(file, 0, out);
        } else {
            expect_parse_error([&] { modified_image(file, 0); }, c.error);
        }
    }
}

// Fault: the reachable walk ended a path at a Return inside a loop block, where
// the player pops the block and plays on, so a Jump behind it kept its old target.
TEST(FuzzRegression, ReturnThatPopsALoopBlockPlaysOn) {
    SeqBuilder seq;
    seq.wait(1)                         // 0: 80 01
        .note(0x3C, 0x7F, 1)            // 2: 3C 7F 01, the cue's place
        .raw({0x94, 0x0A, 0x00, 0x00})  // 5: jump 0x0A
        .end()                          // 9: FF
        .raw({0xD4, 0x02})              // A: loop start, its body at C
        .ret()                          // C: FD pops the block: back to C at depth 0, then on
        .raw({0x94, 0x05, 0x00, 0x00})  // D: jump 0x05, which the loader does not list
        .end();                         // 11: FF
    const SseqFile file = loaded(sseq_image(seq));
    ASSERT_EQ(insertion_points(file, 0), std::vector<std::uint64_t>{2});

    const Bytes out = modified_image(file, 0);
    ASSERT_EQ(out.size(), file.data.size() + 4);
    EXPECT_EQ(out[SEQ_START + 0x11], 0x94);
    EXPECT_EQ(out[SEQ_START + 0x12], 0x09);  // the Jump, 4 bytes on, to the Jump 4 bytes on
    check_modified_image(file, 0, out);
}

// Fault: a jump into the middle of a command led play to bytes that do not
// decode, and a cue among them made the output decode otherwise there.
TEST(FuzzRegression, CueAmongBytesPlayCannotDecodeIsNotWritten) {
    SeqBuilder seq;
    seq.wait(1)                                     // 0: 80 01
        .raw({0x94, 0x08, 0x00, 0x00})              // 2: jump 0x08, into the next command
        .raw({0xE0, 0x00, 0x02})                    // 6: E0 to the loader; play reads from 02
        .raw({0x3C, 0x9A, 0xA4, 0xA2, 0x9A, 0x01})  // 9: a note, the cue's place; from 8 its
        .end();                                     //    length runs past four bytes
    const SseqFile file = loaded(sseq_image(seq));
    ASSERT_EQ(insertion_points(file, 0), std::vector<std::uint64_t>{9});
    expect_parse_error([&] { modified_image(file, 0); },
                       "Commands overlap at 0x9: a cue there could change the music.");
}

// Fault: a jump onto an "if" prefix that the loader reads as an operand: the
// cue went between the prefix and its note, so the condition took the cue.
TEST(FuzzRegression, CueBehindAPrefixOnlyPlayReadsIsNotWritten) {
    SeqBuilder seq;
    seq.wait(1)                         // 0: 80 01
        .raw({0x94, 0x08, 0x00, 0x00})  // 2: jump 0x08, into the next command
        .raw({0xE0, 0x00, 0xA2})        // 6: E0 to the loader; 8: "if" to play
        .note(0x3C, 0x7F, 1)            // 9: the cue's place for the loader
        .end();                         // C: FF
    const SseqFile file = loaded(sseq_image(seq));
    ASSERT_EQ(insertion_points(file, 0), std::vector<std::uint64_t>{9});
    expect_parse_error([&] { modified_image(file, 0); },
                       "Commands overlap at 0x9: a cue there could change the music.");
}

// Fault: a track opened at the start of the data stopped its walk at the
// allocation there, so a cue went where that track plays too.
TEST(FuzzRegression, ATrackOpenedAtTheStartSharesTrack0sCode) {
    SeqBuilder seq;
    seq.raw({0xFE, 0x42, 0x15})               // 0: allocation, tracks 1, 6, 8, 10, 12
        .raw({0x93, 0x06, 0x00, 0x00, 0x00})  // 3: open track 6 at 0
        .wait(0x17)                           // 8: 80 17
        .note(0x66, 0x6F, 0x45)               // A: follows a wait
        .end();                               // D: FF
    const SseqFile file = loaded(sseq_image(seq));
    const CuePlacement placement = cue_placement(file, 0, CueOptions{false, true});
    EXPECT_TRUE(placement.points.empty());
    ASSERT_EQ(placement.exceptions.size(), 1u);
    EXPECT_EQ(placement.exceptions[0].kind, ExceptionKind::SHARED);
    EXPECT_EQ(placement.exceptions[0].other_tracks, std::vector<std::int32_t>{6});
}

// Fault: with call cues, a track that a called phrase opens in the middle of
// another track's code was not walked from there, so a cue went where the
// second start plays it too.
TEST(FuzzRegression, ATrackOpenedAgainAtAnotherPlaceSharesItsCode) {
    SeqBuilder seq;
    seq.raw({0xFE, 0x02, 0x00})  // 0: tracks 0 and 1
        .wait(8)                 // 3: 80 08
        .wait(16)                // 5: 80 10, where track 1 is opened
        .note(0x3C, 0x7F, 16)    // 7: 3C 7F 10, follows a wait
        .call("phrase")          // A: 95 0F 00 00
        .end()                   // E: FF
        .label("phrase")         //
        .open_track_at(1, 0x05)  // F: 93 01 05 00 00, behind the End
        .ret();                  // 14: FD
    const SseqFile file = loaded(sseq_image(seq));
    const CueOptions call_cues{false, true};
    const CuePlacement placement = cue_placement(file, 0, call_cues);
    EXPECT_TRUE(placement.points.empty());
    ASSERT_EQ(placement.exceptions.size(), 1u);
    EXPECT_EQ(placement.exceptions[0].kind, ExceptionKind::SHARED);
    EXPECT_EQ(placement.exceptions[0].offset, 7u);
    EXPECT_EQ(placement.exceptions[0].other_tracks, std::vector<std::int32_t>{1});
    expect_parse_error([&] { modified_image(file, 0, call_cues); }, "There is nothing new to add.");
    // The plain rule still cues the note, as it always has.
    EXPECT_EQ(insertion_points(file, 0), std::vector<std::uint64_t>{7});
}

// The player ignores a track's open of itself, an open of a track the mask
// leaves out, and the opens such a track would make: none of them shares the
// note's code, so call cues cue it.
TEST(CallCuesStarts, OpensThePlayerIgnoresShareNothing) {
    struct Case {
        const char* name;
        SeqBuilder seq;
    };
    Case cases[] = {
        {"a track's open of itself",
         std::move(SeqBuilder()
                       .wait(8)   // 0: 80 08
                       .wait(16)  // 2: 80 10
                       .label("note")
                       .note(0x3C, 0x7F, 16)  // 4: follows a wait
                       .call("phrase")
                       .end()
                       .label("phrase")
                       .open_track_at(0, 0x02)  // track 0 opens itself at the wait
                       .ret())},
        {"an open of a track the mask leaves out",
         std::move(SeqBuilder()
                       .raw({0xFE, 0x04, 0x00})  // tracks 0 and 2
                       .open_track_at(1, 0x08)   // track 1 is not allocated
                       .wait(16)                 // 8: 80 10
                       .label("note")
                       .note(0x3C, 0x7F, 16)
                       .end())},
        {"the opens of a track the mask leaves out",
         std::move(SeqBuilder()
                       .raw({0xFE, 0x04, 0x00})  // tracks 0 and 2
                       .open_track(1, "t1")      // track 1 is not allocated
                       .wait(16)
                       .label("note")
                       .note(0x3C, 0x7F, 16)
                       .end()
                       .label("t1")
                       .open_track_at(2, 0x08)  // so its open of track 2 never runs
                       .end())},
    };
    const CueOptions call_cues{false, true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SseqFile file = loaded(sseq_image(c.seq));
        const CuePlacement placement = cue_placement(file, 0, call_cues);
        EXPECT_EQ(placement.points, std::vector<std::uint64_t>{c.seq.at("note")});
        EXPECT_TRUE(placement.exceptions.empty());
        const Bytes out = modified_image(file, 0, call_cues);
        EXPECT_EQ(out.size(), file.data.size() + 4);
        check_modified_image(file, 0, out, call_cues);
    }
}

// A track opened twice in one tick starts only at its second place: it runs
// after its opener in that tick, or only in the next one. Its first place
// shares nothing; a place another open really starts is shared, even where
// the load lists a track the mask leaves out.
TEST(CallCuesStarts, OnlyTheOpensThatRunShareCode) {
    struct Case {
        const char* name;
        SeqBuilder seq;
        std::vector<std::string> points;  // labels
        std::vector<std::int32_t> shared_with;
    };
    Case cases[] = {
        {"opened twice in one tick",
         std::move(SeqBuilder()
                       .raw({0xFE, 0x02, 0x00})  // tracks 0 and 1
                       .open_track(1, "first")
                       .open_track(1, "second")  // the same tick: track 1 starts here
                       .label("first")
                       .wait(16)
                       .label("note")
                       .note(0x3C, 0x7F, 16)
                       .end()
                       .label("second")
                       .wait(1)
                       .end()),
         {"note"},
         {}},
        {"a listed place of a track left out, that another open starts",
         std::move(SeqBuilder()
                       .raw({0xFE, 0x02, 0x00})  // tracks 0 and 1
                       .open_track(2, "shared")  // track 2 is not allocated
                       .wait(4)
                       .label("own")
                       .note()
                       .call("phrase")
                       .label("shared")
                       .wait(16)
                       .label("note")
                       .note(0x3C, 0x7F, 16)
                       .end()
                       .label("phrase")
                       .open_track(1, "shared")  // track 1 plays it, unlisted
                       .ret()),
         {"own"},
         {1}},
    };
    const CueOptions call_cues{false, true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SseqFile file = loaded(sseq_image(c.seq));
        const CuePlacement placement = cue_placement(file, 0, call_cues);
        std::vector<std::uint64_t> points;
        for (const std::string& label : c.points) {
            points.push_back(c.seq.at(label));
        }
        EXPECT_EQ(placement.points, points);
        if (c.shared_with.empty()) {
            EXPECT_TRUE(placement.exceptions.empty());
        } else {
            ASSERT_EQ(placement.exceptions.size(), 1u);
            EXPECT_EQ(placement.exceptions[0].offset, c.seq.at("note"));
            EXPECT_EQ(placement.exceptions[0].other_tracks, c.shared_with);
        }
        const Bytes out = modified_image(file, 0, call_cues);
        check_modified_image(file, 0, out, call_cues);
    }
}

}  // namespace
}  // namespace quorvel::testing
