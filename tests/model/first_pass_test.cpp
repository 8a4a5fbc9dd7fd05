// The player's first pass on hand-built songs: which notes play at which tick,
// how the pass ends, the stack and arrivals that the cue writer relies on, the
// values it cannot know (flagged, never silently guessed), the places where it
// must stop rather than decode otherwise than the player, and where each track
// starts.
#include "model/first_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

// What one step reported; the span of the stack does not outlive the step.
struct Step {
    std::uint64_t offset;
    std::uint64_t tick;
    // How play reached this command, such as by a call, a jump or by falling through from the one
    // before it.
    Arrival arrival;
    // Entries on the stack before this command runs. Loop blocks and calls share that stack, so a
    // phrase called from inside a loop block is at depth 2.
    std::size_t depth;
    bool skipped;
};

// The result of one whole walk, copied out so that tests can compare it after the pass is gone.
// The notes are a subset of the steps, kept apart because most songs here are judged by their
// notes alone.
struct Walked {
    std::vector<std::tuple<std::uint64_t, int, std::int32_t>> notes;  // tick, key, duration
    std::vector<Step> steps;
    PassSummary summary;
};

// Builds the song, loads it as a file and steps through it until the pass ends. The default start
// is offset 0 at tick 0 and adds no flags of its own; a limit of 0 means no limit.
Walked walk(const SeqBuilder& seq, const TrackStart& start = {}, std::uint64_t limit = 0) {
    const SseqFile file = loaded(sseq_image(seq));
    FirstPass pass(file, start, limit);
    Walked out;
    PlayedCommand p;
    // The same PlayedCommand is filled anew by each step, so whatever is needed later must be
    // copied inside the loop. A false return means the pass is over and p holds nothing new to
    // record.
    while (pass.step(p)) {
        out.steps.push_back({p.offset, p.tick, p.arrival, p.stack.size(), p.skipped});
        if (p.command.is_note) {
            // For a note, value is its duration, and key already has the transpose applied: key 60
            // under a transpose of -2 is recorded as 58.
            out.notes.emplace_back(p.tick, p.key, p.value);
        }
    }
    // Taken after the loop, since the way the pass ended and its end tick are known only then.
    out.summary = pass.summary();
    return out;
}

// Reduces the flags to their kinds, in the order they were raised. Repeats stay: two random waits
// give RANDOM twice, so a test also checks how often a flag is raised.
std::vector<PassFlag> flags_of(const PassSummary& s) {
    std::vector<PassFlag> out;
    for (const FlagAt& f : s.flags) {
        out.push_back(f.flag);
    }
    return out;
}

// Byte groups the builder has no name for.
const std::vector<std::uint8_t> POLY = {0xC7, 0x00};  // note-wait off

TEST(FirstPass, PlaysNotesAtTheirTicksAndEndsAsThePlayer) {
    using Notes = decltype(Walked::notes);
    struct Case {
        const char* name;
        SeqBuilder seq;
        // In the order played. A row that gives note() just a key expects the builder's default
        // duration, 0x30. Keys are clamped to 0..127 after the transpose: 100 + 127 gives 127, and
        // 10 - 128 gives 0.
        Notes notes;
        // END is the end command, LOOP a backward jump or an endless loop block after one round,
        // and DATA_END running past the last byte. STOPPED has a test of its own below.
        PassEnd end;
        // Sum of the time taken by waits and by notes while note-wait is on. In
        // NoteWaitIsOnAtTheStart that is 48 + 24, nothing for the poly note, then 12 once
        // note-wait is back: 84.
        std::uint64_t end_tick;
        // Expected flags, repeats included. A random or variable value is flagged where it can
        // change ticks or keys, as in a wait or a transpose; a random pan or a program from a
        // variable changes neither and leaves the list empty.
        std::vector<PassFlag> flags;
    };
    // The offsets beside the builder calls count from the start of the sequence data. As an
    // example of the ticks, in CallsAreFollowedAndReturnComesBack the phrase plays its note at 0
    // and waits 5, the caller waits 10, so the second call plays at 15 and its wait ends the song
    // at 20.
    const Case cases[] = {
        {"WaitsInPolyMode",
         SeqBuilder()
             .raw(POLY)          // 00: C7 00
             .note(60, 100, 96)  // 02: sounds 96 ticks, takes none
             .note(64, 100, 96)  // 05: a chord
             .wait(48)           // 08: 80 30
             .note(67, 90, 10)   // 0A
             .wait(0)            // 0D: takes no time
             .end(),             // 0F
         {{0, 60, 96}, {0, 64, 96}, {48, 67, 10}},
         PassEnd::END,
         48,
         {}},
        {"NoteWaitIsOnAtTheStart",
         SeqBuilder()
             .note(60, 100, 48)  // 00: takes 48 ticks
             .note(62, 100, 24)  // 03: takes 24
             .raw(POLY)          // 06: C7 00
             .note(64, 100, 24)  // 08: takes none
             .raw({0xC7, 0x03})  // 0B: only bit 0 counts: on again
             .note(65, 100, 12)  // 0D
             .end(),
         {{0, 60, 48}, {48, 62, 24}, {72, 64, 24}, {72, 65, 12}},
         PassEnd::END,
         84,
         {}},
        {"TransposeIsAddedAndClamped",
         SeqBuilder()
             .raw(POLY)
             .raw({0xC3, 0xFE})  // C3 -2
             .note(60)
             .raw({0xC3, 0x7F})  // C3 +127
             .note(100)
             .raw({0xC3, 0x80})  // C3 -128
             .note(10)
             .end(),
         {{0, 58, 0x30}, {0, 127, 0x30}, {0, 0, 0x30}},
         PassEnd::END,
         0,
         {}},
        {"CallsAreFollowedAndReturnComesBack",
         SeqBuilder()
             .raw(POLY)       // 00
             .call("phrase")  // 02: 95 <phrase>
             .wait(10)        // 06
             .call("phrase")  // 08
             .end()           // 0C
             .label("phrase")
             .note(70)  // 0D
             .wait(5)   // 10
             .ret(),    // 12
         {{0, 70, 0x30}, {15, 70, 0x30}},
         PassEnd::END,
         20,
         {}},
        {"ReturnAndLoopEndAtDepthZeroDoNothing",
         SeqBuilder()
             .raw(POLY)
             .ret()        // FD at depth 0
             .raw({0xFC})  // FC at depth 0
             .note(61)
             .end(),
         {{0, 61, 0x30}},
         PassEnd::END,
         0,
         {}},
        {"ALoopBlockRunsItsCountInAll",
         SeqBuilder()
             .raw(POLY)
             .raw({0xD4, 0x03})  // 02: loop start, 3 runs
             .note(60)           // 04
             .wait(10)           // 07
             .raw({0xFC})        // 09: loop end
             .note(62)           // 0A
             .end(),
         {{0, 60, 0x30}, {10, 60, 0x30}, {20, 60, 0x30}, {30, 62, 0x30}},
         PassEnd::END,
         30,
         {}},
        {"AnEndlessLoopBlockEndsThePassAfterOneRound",
         SeqBuilder()
             .raw(POLY)
             .raw({0xD4, 0x00})  // 02: loop start, endless
             .note(60)           // 04
             .wait(10)           // 07
             .raw({0xFC})        // 09
             .note(62),          // never played
         {{0, 60, 0x30}},
         PassEnd::LOOP,
         10,
         {}},
        {"AForwardJumpIsFollowed",
         SeqBuilder()
             .raw(POLY)
             .jump("on")  // 02
             .note(50)    // 06: jumped over
             .label("on")
             .note(52)  // 09
             .wait(7)
             .end(),
         {{0, 52, 0x30}},
         PassEnd::END,
         7,
         {}},
        {"ABackwardJumpEndsThePass",
         SeqBuilder()
             .raw(POLY)
             .label("loop")
             .note(55)
             .wait(24)
             .jump("loop")  // 07: the song loops here
             .note(57),     // behind the loop: never played
         {{0, 55, 0x30}},
         PassEnd::LOOP,
         24,
         {}},
        {"AJumpToItselfEndsThePass",
         SeqBuilder().raw(POLY).wait(3).jump_to(0x04),  // 04: 94 04 00 00
         {},
         PassEnd::LOOP,
         3,
         {}},
        {"RunningOffTheData",
         SeqBuilder().raw(POLY).note(60).wait(9),
         {{0, 60, 0x30}},
         PassEnd::DATA_END,
         9,
         {}},
        {"ARandomWaitTakesItsLowerBound",
         SeqBuilder()
             .raw(POLY)
             .raw({0xA0, 0x80, 0x05, 0x00, 0x14, 0x00})  // A0 80 min 5 max 20
             .note(60)
             .raw({0xA0, 0x80, 0xF6, 0xFF, 0x02, 0x00})  // min -10: no time
             .note(62)
             .end(),
         {{5, 60, 0x30}, {5, 62, 0x30}},
         PassEnd::END,
         5,
         {PassFlag::RANDOM, PassFlag::RANDOM}},
        {"AVariableWaitTakesNoTime",
         SeqBuilder().raw(POLY).raw({0xA1, 0x80, 0x03}).note(60).end(),  // A1 80 var 3
         {{0, 60, 0x30}},
         PassEnd::END,
         0,
         {PassFlag::VARIABLE}},
        {"RandomOrVariableValuesThatMoveNothingAreNotFlagged",
         SeqBuilder()
             .raw({0xA0, 0xC0, 0x00, 0x00, 0x7F, 0x00})  // random pan
             .raw({0xA1, 0x81, 0x00})                    // program from a variable
             .end(),
         {},
         PassEnd::END,
         0,
         {}},
        {"ARandomTransposeTakesItsLowerBound",
         SeqBuilder()
             .raw(POLY)
             .raw({0xA0, 0xC3, 0xFF, 0xFF, 0x03, 0x00})  // transpose -1..3
             .note(60)
             .end(),
         {{0, 59, 0x30}},
         PassEnd::END,
         0,
         {PassFlag::RANDOM}},
        {"ANoteWaitNoteOfDurationZero",
         SeqBuilder().note(60, 100, 0).note(62, 100, 5).end(),
         {{0, 60, 0}, {0, 62, 5}},
         PassEnd::END,
         5,
         {PassFlag::NOTE_WAIT_ZERO}},
        {"TieAndAConditionalAfterAComparison",
         SeqBuilder()
             .raw(POLY)
             .raw({0xA2})                    // 02: before any comparison it runs
             .note(60)                       // 03
             .raw({0xC8, 0x01})              // 06: tie on
             .raw({0xB8, 0x00, 0x01, 0x00})  // 08: a comparison
             .raw({0xA2})                    // 0C
             .note(62)                       // 0D: may not run
             .end(),
         {{0, 60, 0x30}, {0, 62, 0x30}},
         PassEnd::END,
         0,
         {PassFlag::TIE, PassFlag::CONDITIONAL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Walked w = walk(c.seq);
        EXPECT_EQ(w.notes, c.notes);
        EXPECT_EQ(w.summary.end, c.end) << end_name(w.summary.end);
        EXPECT_EQ(w.summary.end_tick, c.end_tick);
        EXPECT_EQ(flags_of(w.summary), c.flags);
        // Commands are counted as they run, not as they are stored. ALoopBlockRunsItsCountInAll
        // has 7 commands in its data but 13 steps: two before the block's body, three runs of
        // three, then the last note and the end.
        EXPECT_EQ(w.summary.commands, w.steps.size());
    }
}

// A call inside a loop block, so that calls, returns, loop turns and a jump all show up in one
// walk, with both kinds of stack entry present at once.
TEST(FirstPass, ReportsArrivalsAndTheStack) {
    SeqBuilder seq;
    seq.raw(POLY)           // 00
        .raw({0xD4, 0x02})  // 02: loop start, 2 runs
        .call("phrase")     // 04
        .raw({0xFC})        // 08
        .jump("tail")       // 09
        .label("phrase")    //
        .note(60)           // 0D
        .wait(4)            // 10
        .ret()              // 12
        .label("tail")      //
        .end();             // 13
    const Walked w = walk(seq);
    // Tick and depth are those before the command runs: the wait at 0x10 is listed at tick 0 and
    // the return after it at tick 4. The loop start at 0x02 is at depth 0 and what follows at
    // depth 1. It appears once, because the loop end goes back to 0x04, behind it. On the second
    // and last run the loop end drops its entry and falls through to 0x09 at depth 0.
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, Arrival, std::size_t>> expected = {
        {0x00, 0, Arrival::OPEN, 0},         {0x02, 0, Arrival::FALL_THROUGH, 0},
        {0x04, 0, Arrival::FALL_THROUGH, 1}, {0x0D, 0, Arrival::CALL, 2},
        {0x10, 0, Arrival::FALL_THROUGH, 2}, {0x12, 4, Arrival::FALL_THROUGH, 2},
        {0x08, 4, Arrival::RETURN, 1},       {0x04, 4, Arrival::LOOP_BACK, 1},
        {0x0D, 4, Arrival::CALL, 2},         {0x10, 4, Arrival::FALL_THROUGH, 2},
        {0x12, 8, Arrival::FALL_THROUGH, 2}, {0x08, 8, Arrival::RETURN, 1},
        {0x09, 8, Arrival::FALL_THROUGH, 0}, {0x13, 8, Arrival::JUMP, 0},
    };
    std::vector<std::tuple<std::uint64_t, std::uint64_t, Arrival, std::size_t>> got;
    for (const Step& s : w.steps) {
        // Step has no comparison of its own, so the fields are repacked as tuples, which EXPECT_EQ
        // can compare.
        got.emplace_back(s.offset, s.tick, s.arrival, s.depth);
    }
    EXPECT_EQ(got, expected);
}

// The calls to a, b and c fill the stack to three entries, so the call to d has no room. It is
// passed over and play goes on with the command behind it.
TEST(FirstPass, SkipsCallsAtDepthThreeAndListsThem) {
    SeqBuilder seq;
    seq.raw(POLY)
        .call("a")  // 02
        .call("a")  // 06: the same chain again
        .end()      // 0A
        .label("a")
        .call("b")  // 0B
        .ret()
        .label("b")
        .call("c")  // 10
        .ret()
        .label("c")
        .call("d")  // 15: depth 3, skipped
        .note(64)   // 19
        .ret()
        .label("d")
        .note(70)  // never played
        .ret();
    const Walked w = walk(seq);
    // Key 64 proves that play went on behind the skipped call, and the missing key 70 that d was
    // never entered. Both notes are at tick 0, since nothing in the song takes time.
    EXPECT_EQ(w.notes, (decltype(w.notes){{0, 64, 0x30}, {0, 64, 0x30}}));
    // The chain runs twice and meets the same call both times, which gives one entry with a count
    // of 2 instead of two entries.
    ASSERT_EQ(w.summary.skipped_calls.size(), 1u);
    // The entry names the place of the skipped call, not its target. That call is the first
    // command after the label c, so the two offsets are equal.
    EXPECT_EQ(w.summary.skipped_calls[0].offset, seq.at("c"));
    EXPECT_EQ(w.summary.skipped_calls[0].times, 2u);
    EXPECT_EQ(w.summary.end, PassEnd::END);
}

// The loop starts at 0x04, behind a wait of its own, so a target wrongly given as the start of the
// track would show.
TEST(FirstPass, EndsAtTheLoopTargetWithItsPlace) {
    SeqBuilder seq;
    seq.raw(POLY).wait(2).label("loop").note(60).wait(10).jump("loop");
    const Walked w = walk(seq);
    EXPECT_EQ(w.summary.end, PassEnd::LOOP);
    EXPECT_EQ(w.summary.loop_target, seq.at("loop"));
    // The offset of the jump itself, not of its target: 2 bytes for POLY, 2 for the wait, 3 for
    // the note and 2 for the second wait.
    EXPECT_EQ(w.summary.end_offset, 0x09u);
    // The wait of 2 before the loop and the 10 inside it, one round in all.
    EXPECT_EQ(w.summary.end_tick, 12u);
}

// Where the walk cannot follow the player, it stops and says why.
TEST(FirstPass, StopsWhereItCannotFollowThePlayer) {
    struct Case {
        const char* name;
        SeqBuilder seq;
        // The command that could not be followed. When a jump or call leads to the bad place, this
        // is the target: the call at 0x00 into 0x05 stops at 0x05.
        std::uint64_t stop_offset;
        // DECODER_LIMIT is for bytes that decode but that the player would read differently;
        // UNDECODABLE is for a place with no command to decode at all.
        PassFlag flag;
        // An offset quoted from the decoder's message has another base than stop_offset: the byte
        // at 0x05 of the sequence data is reported there as 0x21, which is 0x1C further on.
        std::string text;
    };
    const Case cases[] = {
        {"RandomOnANote", SeqBuilder().raw(POLY).raw({0xA0, 0x3C, 0x7F, 0x00, 0x00, 0x00}), 0x02,
         PassFlag::DECODER_LIMIT,
         "The player reads this prefixed command otherwise than the decoder."},
        {"VariableOnAVariableCommand", SeqBuilder().raw({0xA1, 0xB0, 0x02}), 0x00,
         PassFlag::DECODER_LIMIT,
         "The player reads this prefixed command otherwise than the decoder."},
        {"VariableOnAPrefix", SeqBuilder().raw(POLY).raw({0xA1, 0xA2, 0x01}), 0x02,
         PassFlag::DECODER_LIMIT,
         "The player reads this prefixed command otherwise than the decoder."},
        {"AllocationAfterTheStart", SeqBuilder().raw(POLY).raw({0xFE, 0x03, 0x00}), 0x02,
         PassFlag::DECODER_LIMIT,
         "The player reads 0xFE after the start otherwise than the decoder."},
        {"AJumpOutOfTheData", SeqBuilder().raw(POLY).jump_to(0x7FFFF0), 0x7FFFF0,
         PassFlag::UNDECODABLE, "Play is sent out of the sequence data."},
        {"ACallIntoBytesThatAreNoCommand", SeqBuilder().call_to(0x05).end().raw({0xF0}),  // 05: F0
         0x05, PassFlag::UNDECODABLE, "Unrecognized SSEQ opcode: 0xF0 en offset 0x21."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Walked w = walk(c.seq);
        EXPECT_EQ(w.summary.end, PassEnd::STOPPED);
        EXPECT_EQ(w.summary.end_offset, c.stop_offset);
        // Compared as a whole list, so the reason for the stop must be the sole flag. The random
        // prefix on a note, for one, must not add RANDOM as well.
        EXPECT_EQ(flags_of(w.summary), std::vector<PassFlag>{c.flag});
        EXPECT_EQ(w.summary.stop_text, c.text);
    }
}

TEST(FirstPass, StopsAtItsLimit) {
    SeqBuilder seq;
    // Run to its end this song takes 513 commands: two to enter the block, 255 rounds of two, and
    // the end. A limit of 100 therefore falls inside the loop.
    seq.raw(POLY).raw({0xD4, 0xFF}).wait(1).raw({0xFC}).end();
    const Walked w = walk(seq, {}, 100);
    EXPECT_EQ(w.steps.size(), 100u);
    EXPECT_EQ(w.summary.end, PassEnd::STOPPED);
    EXPECT_EQ(flags_of(w.summary), std::vector<PassFlag>{PassFlag::TOO_LONG});
    // Without a limit the 255 rounds end.
    EXPECT_EQ(walk(seq).summary.end_tick, 255u);
}

// C7 sets note-wait mode from bit 0 of its byte alone: a note waits out its
// duration only while that bit is set.
TEST(FirstPass, NoteWaitModeIsBitZero) {
    struct Case {
        std::uint8_t value;
        std::uint64_t end_tick;  // after a note of 16 ticks
    };
    const Case cases[] = {{0x00, 0}, {0x01, 16}, {0x02, 0}, {0x03, 16}, {0xFE, 0}, {0xFF, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.value));
        SeqBuilder seq;
        seq.raw({0xC7, c.value}).note(60, 0x7F, 16).end();
        EXPECT_EQ(walk(seq).summary.end_tick, c.end_tick);
    }
}

// The player reads 0xFE as the allocation only as the first command of the
// data, played first; reached any other way it is a one-byte command there.
TEST(FirstPass, AnAllocationAtTheStartIsTheMaskOnlyWherePlayStarts) {
    SeqBuilder seq;
    seq.raw({0xFE, 0x02, 0x00})  // 0
        .wait(4)                 // 3
        .end()                   // 5
        .label("t1")
        .wait(1)
        .call_to(0);  // played after a wait: not where play starts
    const Walked from_start = walk(seq);
    EXPECT_EQ(from_start.summary.end, PassEnd::END);
    EXPECT_EQ(from_start.summary.end_tick, 4u);
    const Walked called = walk(seq, {1, seq.at("t1"), 0, true, true});
    EXPECT_EQ(called.summary.end, PassEnd::STOPPED);
    EXPECT_EQ(called.summary.end_offset, 0u);
    EXPECT_EQ(flags_of(called.summary), std::vector<PassFlag>{PassFlag::DECODER_LIMIT});
    // A track opened at 0 plays it first, so it reads the mask too.
    const Walked opened = walk(seq, {1, 0, 0, true, true});
    EXPECT_EQ(opened.summary.end, PassEnd::END);
}

// A Return behind a Call that is the data's last command runs off the data:
// play falls off the end as it would after any command there.
TEST(FirstPass, AReturnOffTheEndOfTheDataEndsThePassThere) {
    SeqBuilder seq;
    seq.raw(POLY).jump("main").label("phrase").wait(3).ret().label("main").call("phrase");
    const Walked w = walk(seq);
    EXPECT_EQ(w.summary.end, PassEnd::DATA_END);
    EXPECT_EQ(w.summary.end_offset, seq.here());
    EXPECT_EQ(w.summary.end_tick, 3u);
    EXPECT_TRUE(w.summary.flags.empty());
}

// A track opened twice in one tick by the same track starts only at the
// second place; one opened again after a wait starts at both.
TEST(TrackStarts, ATrackOpenedTwiceInOneTickStartsAtTheSecondPlace) {
    SeqBuilder seq;
    seq.raw({0xFE, 0x06, 0x00})  // tracks 0, 1 and 2
        .open_track(1, "first")
        .open_track(1, "second")
        .open_track(2, "a")
        .wait(1)
        .open_track(2, "b")
        .end()
        .label("first")
        .end()
        .label("second")
        .end()
        .label("a")
        .wait(8)
        .end()
        .label("b")
        .end();
    const SseqFile file = loaded(sseq_image(seq));
    std::vector<std::pair<std::int32_t, std::uint32_t>> got;
    for (const TrackStart& s : every_opened_start(file)) {
        got.push_back({s.track, s.offset});
    }
    const std::vector<std::pair<std::int32_t, std::uint32_t>> expected = {
        {0, 0}, {1, seq.at("second")}, {2, seq.at("a")}, {2, seq.at("b")}};
    EXPECT_EQ(got, expected);
}

// Covers a track opened late, one opened twice, one opened without being allocated, and an attempt
// to open track 0 again.
TEST(TrackStarts, OpensTracksAtTheirTicksAndFlagsTheRest) {
    SeqBuilder seq;
    seq.raw({0xFE, 0x07, 0x00})  // 00: tracks 0, 1 and 2
        .open_track(2, "two")    // 03
        .open_track(5, "five")   // 08: not allocated
        .wait(6)                 // 0D
        .open_track(1, "one")    // 0F: at tick 6
        .end()                   //
        .label("two")            //
        .open_track(1, "late")   // track 0 named track 1 first: not walked from here
        .wait(3)
        .open_track(0, "one")  // track 0 is never restarted here
        .end()
        .label("one")
        .note()
        .end()
        .label("late")
        .end()
        .label("five")
        .note()
        .end();
    const SseqFile file = loaded(sseq_image(seq));
    // Track, offset, tick, opened, allocated.
    std::vector<std::tuple<std::int32_t, std::uint32_t, std::uint64_t, bool, bool>> got;
    for (const TrackStart& s : track_starts(file)) {
        got.emplace_back(s.track, s.offset, s.tick, s.opened, s.allocated);
    }
    // One row for each track, by rising number. Track 1 keeps the opening from track 0 at tick 6,
    // although track 2 names another place for it at tick 0. Track 5 is opened, but 0x07 sets bits
    // 0 to 2 only, so it is not allocated. Track 0 stays at offset 0 in spite of track 2's
    // command.
    const decltype(got) expected = {
        {0, 0, 0, true, true},
        {1, seq.at("one"), 6, true, true},
        {2, seq.at("two"), 0, true, true},
        {5, seq.at("five"), 0, true, false},
    };
    EXPECT_EQ(got, expected);
}

// Within a tick the tracks take their turns by rising number. A track opened by a lower one still
// gets its turn in that tick, as track 1 at tick 6 in the test above; opened by a higher one, it
// has to wait for the next.
TEST(TrackStarts, AHigherTrackOpensALowerOneATickLater) {
    SeqBuilder seq;
    seq.raw({0xFE, 0x07, 0x00})  // tracks 0, 1 and 2
        .open_track(2, "two")    // 03
        .end()
        .label("two")
        .wait(4)
        .open_track(1, "one")  // at tick 4, when track 1 has had its turn
        .end()
        .label("one")
        .end();
    const std::vector<TrackStart> starts = track_starts(loaded(sseq_image(seq)));
    // An ASSERT, because the lines below index the list and must not run if it is shorter.
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[1].track, 1);
    // Opened at tick 4 by track 2, first played at 4 + 1.
    EXPECT_EQ(starts[1].tick, 5u);
}

TEST(TrackStarts, ATrackNoFirstPassOpensIsWalkedFromZeroAndFlagged) {
    SeqBuilder seq;
    seq.label("loop")          // no 0xFE: only track 0 exists
        .wait(8)               // 00
        .jump("loop")          // 02: the pass ends here
        .open_track(1, "one")  // 06: the loader sees it, no first pass runs it
        .end()
        .label("one")
        .note()
        .end();
    const SseqFile file = loaded(sseq_image(seq));
    const std::vector<TrackStart> starts = track_starts(file);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].track, 1);
    EXPECT_EQ(starts[1].offset, seq.at("one"));
    // No opening was reached, so there is no tick to report; 0 stands in, and opened being false
    // tells it apart from a track really opened at tick 0.
    EXPECT_EQ(starts[1].tick, 0u);
    EXPECT_FALSE(starts[1].opened);
    EXPECT_FALSE(starts[1].allocated);
    // Walked from the reported start instead of the default one, because the two flags expected
    // below come from that start's fields.
    FirstPass pass(file, starts[1]);
    PlayedCommand p;
    // Steps through to the end for the summary alone; the commands themselves are not looked at.
    while (pass.step(p)) {
    }
    // The track is just a note and an end, which raise nothing here, so both flags come from the
    // start, in this order.
    EXPECT_EQ(flags_of(pass.summary()),
              (std::vector<PassFlag>{PassFlag::NOT_OPENED, PassFlag::NOT_ALLOCATED}));
}

}  // namespace
}  // namespace quorvel::testing
