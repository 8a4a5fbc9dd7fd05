// The coverage of the cue rule on hand-built songs whose numbers can be counted
// by eye: the region's notes and cues, jumps and calls to a cued note (listed
// or not), and the notes of called code, with nested calls, cycles and bad
// call targets.
#include "insertion/coverage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "insertion/insertion.h"
#include "model/command.h"
#include "tests/support/expect.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

// Track 0 plays two cued notes, loops to one of them and calls code behind its
// End; that code holds three notes, a nested call, a cycle back, a call into
// code already walked, and a jump to a cued note that loading never lists.
SeqBuilder called_song() {
    SeqBuilder seq;
    seq.wait()              // 00: 80 30
        .note()             // 02: cue
        .note()             // 05: follows a note
        .call("sub")        // 08: 95 <sub>
        .wait()             // 0C: 80 30
        .label("loop")      //
        .note()             // 0E: cue
        .jump("loop")       // 11: 94 <loop>, a loop to a cued note
        .call("sub")        // 15: the same target again
        .call_to(0x7FFFF0)  // 19: 95 F0 FF 7F, outside the data
        .call_to(0x1A)      // 1D: 95 1A 00 00, into the operand above: F0 does not decode
        .end()              // 21: FF
        .label("sub")       //
        .note()             // 22: only through calls
        .label("sub.wait")  //
        .wait()             // 25: 80 30
        .note()             // 27: only through calls
        .call("sub2")       // 2A: 95 <sub2>, nested
        .ret()              // 2E: FD
        .label("sub2")      //
        .note()             // 2F: only through calls
        .call("sub")        // 32: a cycle back to sub
        .call("sub.wait")   // 36: into code walked from sub
        .jump("loop")       // 3A: 94 <loop>, behind the End: not listed, yet reachable
        .ret();             // 3E: FD
    return seq;
}

TEST(Coverage, CountsWhatTheRuleReachesAndWhatCallsReach) {
    const SeqBuilder seq = called_song();
    const SseqFile file = loaded(sseq_image(seq));
    const Coverage c = coverage(file, 0);

    EXPECT_EQ(c.insertion_points, 2u);
    EXPECT_EQ(c.insertion_points, insertion_points(file, 0).size());
    EXPECT_EQ(c.region_notes, 3u);

    ASSERT_EQ(c.pointers_to_cues.size(), 2u);
    EXPECT_EQ(c.pointers_to_cues[0].command_offset, 0x11u);
    EXPECT_EQ(c.pointers_to_cues[0].opcode, OP_JUMP);
    EXPECT_EQ(c.pointers_to_cues[0].target, seq.at("loop"));
    EXPECT_TRUE(c.pointers_to_cues[0].relocated);
    EXPECT_EQ(c.pointers_to_cues[1].command_offset, 0x3Au);
    EXPECT_EQ(c.pointers_to_cues[1].target, seq.at("loop"));
    // The loader does not list it, but a save relocates every pointer a track can reach.
    EXPECT_TRUE(c.pointers_to_cues[1].relocated);

    ASSERT_EQ(c.called.size(), 5u);
    const struct {
        std::uint32_t entry;
        CallStop stop;
        std::vector<std::uint64_t> notes;
    } expected[] = {
        {seq.at("sub"), CallStop::RETURN, {0x22, 0x27}},
        {0x7FFFF0, CallStop::OUTSIDE, {}},
        {0x1A, CallStop::UNDECODABLE, {}},
        {seq.at("sub2"), CallStop::RETURN, {0x2F}},
        {seq.at("sub.wait"), CallStop::WALKED, {}},
    };
    for (std::size_t k = 0; k < c.called.size(); ++k) {
        SCOPED_TRACE("called entry " + std::to_string(k));
        EXPECT_EQ(c.called[k].entry, expected[k].entry);
        EXPECT_EQ(c.called[k].stop, expected[k].stop);
        EXPECT_EQ(c.called[k].notes, expected[k].notes);
    }
    EXPECT_EQ(call_only_notes(c), 3u);
}

TEST(Coverage, SmallSongs) {
    struct Case {
        std::string name;
        SeqBuilder seq;
        std::uint64_t index;
        std::uint64_t points;
        std::uint64_t region_notes;
        std::uint64_t to_cues;    // jumps and calls to a cued note
        std::uint64_t call_only;  // notes reached only through calls
        CallStop first_stop;      // of the first called entry, when there is one
    };
    const Case cases[] = {
        {"NoCallsNoLoops",
         SeqBuilder().wait().note().note().end(),  // 80 30, 3C 7F 30 (cue), 3C 7F 30, FF
         0, 1, 2, 0, 0, CallStop::RETURN},
        {"LoopToAWaitIsNotToACue",
         SeqBuilder().label("w").wait().note().jump("w").end(),  // the jump lands on the wait
         0, 1, 1, 0, 0, CallStop::RETURN},
        {"SubroutineInsideTheRegionWalk",
         SeqBuilder()
             .wait()         // 80 30
             .jump("main")   // 94 <main>
             .label("sub")   //
             .note()         // cue: the walk passes it
             .ret()          // FD
             .label("main")  //
             .call("sub")    // 95 <sub>: a call to a cued note
             .end(),         // FF
         0, 1, 1, 1, 0, CallStop::RETURN},
        // An OpenTrack starts a track, it is no loop: loop cues leave it on
        // the note, so it is no jump to a cued note either.
        {"OpenTrackToACuedNoteIsNoJump",
         SeqBuilder()
             .open_track(1, "x")   // 93 01 <x>: overridden below
             .open_track(1, "t1")  // 93 01 <t1>: the later opening wins
             .wait()               // 80 30
             .label("x")           //
             .note()               // cue, and the first OpenTrack's target
             .end()                // FF
             .label("t1")          //
             .end(),               // FF
         0, 1, 1, 0, 0, CallStop::RETURN},
        // The region walk lists the jump; walking the subroutine meets it
        // again, and it is still one jump.
        {"ListedJumpInACalledSubroutineCountsOnce",
         SeqBuilder()
             .wait()         // 80 30
             .label("loop")  //
             .note()         // cue
             .jump("main")   // 94 <main>: over the subroutine
             .label("sub")   //
             .jump("loop")   // 94 <loop>: listed, a loop to the cued note
             .ret()          // FD
             .label("main")  //
             .call("sub")    // 95 <sub>
             .end(),         // FF
         0, 1, 1, 1, 0, CallStop::RETURN},
        {"TrackPlayedOnlyThroughCalls",
         SeqBuilder()
             .open_track(1, "t1")  // 93 01 <t1>
             .end()                // FF
             .label("t1")          //
             .call("sub")          // 95 <sub>
             .end()                // FF: the region walk stops here
             .label("sub")         //
             .wait()               // 80 30
             .note()               // only through the call
             .note()               // only through the call
             .ret(),               // FD
         1, 0, 0, 0, 2, CallStop::RETURN},
        {"RegionWithoutEndWalksIntoItsSubroutine",
         SeqBuilder()
             .open_track(1, "t1")  // 93 01 <t1>
             .end()                // FF
             .label("t1")          //
             .call("sub")          // 95 <sub>
             .jump("t1")           // 94 <t1>: loops without an End
             .label("sub")         //
             .wait()               // the region walk runs on into it: no End before
             .note()               // cue
             .ret(),               // FD
         1, 1, 1, 0, 0, CallStop::RETURN},
        {"CallsEndAtTheEndOfTheData",
         SeqBuilder()
             .call("sub")   // 95 <sub>
             .end()         // FF
             .label("sub")  //
             .note()        // only through the call
             .note(),       // and no Return before the data ends
         0, 0, 0, 0, 2, CallStop::DATA_END},
        {"CalledCodeEndingAtAnEnd",
         SeqBuilder()
             .call("sub")   // 95 <sub>
             .end()         // FF
             .label("sub")  //
             .note()        // only through the call
             .end(),        // FF
         0, 0, 0, 0, 1, CallStop::END},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SseqFile file = loaded(sseq_image(c.seq));
        const Coverage result = coverage(file, c.index);
        EXPECT_EQ(result.insertion_points, c.points);
        EXPECT_EQ(result.region_notes, c.region_notes);
        EXPECT_EQ(result.pointers_to_cues.size(), c.to_cues);
        EXPECT_EQ(call_only_notes(result), c.call_only);
        if (!result.called.empty()) {
            EXPECT_EQ(result.called[0].stop, c.first_stop);
        }
    }
}

// A song saved with cues gets no new ones: its notes after a wait are counted
// as already cued, and a song cued in part counts both kinds.
TEST(Coverage, CountsNotesThatAlreadyHaveTheCue) {
    struct Case {
        const char* name;
        Bytes image;
        std::uint64_t points;
        std::uint64_t already_cued;
        std::uint64_t region_notes;
    };
    SeqBuilder song;
    song.wait()  // 80 30
        .note()  // cue
        .wait()  // 80 30
        .pan()   // C0 40
        .note()  // cue, behind the pan
        .note()  // follows a note: none
        .end();  // FF
    const Bytes saved = modified_image(loaded(sseq_image(song)), 0);
    const Case cases[] = {
        {"as loaded", sseq_image(song), 2, 0, 3},
        {"saved with cues", saved, 0, 2, 3},
        {"cued in part",
         sseq_image(SeqBuilder()
                        .wait()   // 80 30
                        .bah()    // B0 02 01 00
                        .note()   // already cued
                        .wait()   // 80 30
                        .note()   // cue
                        .end()),  // FF
         1, 1, 2},
        {"another value is no cue",
         sseq_image(SeqBuilder()
                        .wait()        // 80 30
                        .setvar(2, 2)  // B0 02 02 00
                        .note()        // cue
                        .end()),       // FF
         1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SseqFile file = loaded(c.image);
        const Coverage result = coverage(file, 0);
        EXPECT_EQ(result.insertion_points, c.points);
        EXPECT_EQ(result.already_cued, c.already_cued);
        EXPECT_EQ(result.region_notes, c.region_notes);
        const NotesAfterWaits notes = notes_after_waits(file, 0);
        EXPECT_EQ(notes.points, insertion_points(file, 0));
        EXPECT_EQ(notes.cued.size(), c.already_cued);
    }
}

TEST(Coverage, InvalidTrack) {
    const SseqFile file = loaded(sseq_image(called_song()));
    expect_parse_error([&] { coverage(file, 1); }, "Invalid track.");
}

}  // namespace
}  // namespace quorvel::testing
