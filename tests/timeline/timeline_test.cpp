// The timeline on hand-built songs: the notes each track plays over time, cut
// where an End stops them, the tempo map and seconds, the loop point, and each
// note's cue under the plans cue insertion makes (a cue in front, or why a
// note after a wait gets none).
#include "timeline/timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "insertion/insertion.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

const std::vector<std::uint8_t> POLY = {0xC7, 0x00};  // note-wait off

// The cues of insertion for the entry chosen, as the window and the command line ask.
TimelineCues cues_of(const SseqFile& file, std::uint64_t chosen, bool loop_cues = false) {
    return {[&file, loop_cues](std::uint64_t index) {
                return cue_plan(file, index, CueOptions{loop_cues});
            },
            chosen};
}

using Notes = std::vector<std::tuple<std::uint64_t, int, std::uint64_t, CueState>>;

Notes notes_of(const TrackTimeline& track) {
    Notes out;
    for (const TimedNote& n : track.notes) {
        out.emplace_back(n.tick, n.key, n.length, n.cue);
    }
    return out;
}

TEST(Timeline, NotesAndTheirCuesOnTrackZero) {
    struct Case {
        const char* name;
        SeqBuilder seq;
        Notes notes;  // tick, key, length, cue
    };
    const Case cases[] = {
        {"AWaitThenAChord",
         SeqBuilder()
             .raw(POLY)
             .note(60, 100, 10)  // the first note follows nothing
             .wait(24)
             .note(62, 100, 10)  // cue
             .note(66, 100, 10)  // a chord: none due
             .wait(24)
             .end(),
         {{0, 60, 10, CueState::NONE}, {24, 62, 10, CueState::CUED}, {24, 66, 10, CueState::NONE}}},
        {"NoteWaitTimesTheNotes",
         SeqBuilder().note(60, 100, 48).note(62, 100, 48).end(),  // note-wait is on at the start
         {{0, 60, 48, CueState::NONE}, {48, 62, 48, CueState::NOTE_WAIT}}},
        {"TransposeAndAnEndThatCuts",
         SeqBuilder()
             .raw(POLY)
             .raw({0xC3, 0x0C})  // an octave up
             .wait(4)
             .note(60, 100, 96)  // cut by the End 10 ticks later
             .wait(10)
             .end(),
         {{4, 72, 10, CueState::CUED}}},
        {"APhraseCalledAfterAWait",
         SeqBuilder()
             .raw(POLY)
             .wait(8)
             .call("phrase")  // its first note follows the wait, in the phrase
             .wait(10)
             .end()
             .label("phrase")
             .note(50, 100, 5)
             .ret(),
         {{8, 50, 5, CueState::CALLED}}},
        {"DepthFourIsNeverPlayed",
         SeqBuilder()
             .raw(POLY)
             .call("a")
             .end()
             .label("a")
             .call("b")
             .ret()
             .label("b")
             .call("c")
             .ret()
             .label("c")
             .call("d")  // skipped at depth 3
             .ret()
             .label("d")
             .note(70)
             .ret(),
         {}},
        {"ALoopBlockPlaysItsCueEveryRound",
         SeqBuilder()
             .raw(POLY)
             .raw({0xD4, 0x02})  // twice in all
             .wait(6)
             .note(60, 100, 3)  // the cue in front sounds in both rounds
             .raw({0xFC})
             .wait(10)
             .end(),
         {{6, 60, 3, CueState::CUED}, {12, 60, 3, CueState::CUED}}},
        {"AForwardJumpLandsBehindTheCue",
         SeqBuilder()
             .raw(POLY)
             .wait(5)
             .jump("on")  // the writer sends it past the cue
             .wait(1)
             .label("on")
             .note(64, 100, 2)
             .wait(10)
             .end(),
         {{5, 64, 2, CueState::POINTER}}},
        {"ARandomWaitIsNoPointOfTheRule",
         SeqBuilder()
             .raw(POLY)
             .raw({0xA0, 0x80, 0x02, 0x00, 0x08, 0x00})  // 2..8 ticks
             .note(60, 100, 1)
             .wait(10)
             .end(),
         {{2, 60, 1, CueState::MISSED}}},
        {"ACueTheSongHoldsAlready",
         SeqBuilder().raw(POLY).wait(3).bah().note(60, 100, 1).wait(1).end(),
         {{3, 60, 1, CueState::CUED}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SseqFile file = loaded(sseq_image(c.seq));
        const Timeline timeline = build_timeline(file, cues_of(file, 0));
        ASSERT_EQ(timeline.tracks.size(), 1u);
        EXPECT_EQ(notes_of(timeline.tracks[0]), c.notes);
    }
}

TEST(Timeline, KeepsTheRestOfEachNote) {
    SeqBuilder seq;
    seq.raw(POLY).wait(3).bah().note(61, 99, 7).end();
    const SseqFile file = loaded(sseq_image(seq));
    const Timeline timeline = build_timeline(file, cues_of(file, 0));
    const TimedNote& n = timeline.tracks[0].notes.at(0);
    EXPECT_EQ(n.offset, 0x08u);
    EXPECT_EQ(n.velocity, 99);
    EXPECT_EQ(n.duration, 7u);
    EXPECT_TRUE(n.existing_cue);
    EXPECT_TRUE(n.cut);
    EXPECT_EQ(n.length, 0u);
}

TEST(Timeline, LoopCuesLetAJumpLandOnTheCue) {
    SeqBuilder seq;
    seq.raw(POLY).wait(5).jump("on").wait(1).label("on").note(64).end();
    const SseqFile file = loaded(sseq_image(seq));
    EXPECT_EQ(build_timeline(file, cues_of(file, 0, true)).tracks[0].notes.at(0).cue,
              CueState::CUED);
}

TEST(Timeline, LoopPointAndLength) {
    SeqBuilder seq;
    seq.raw(POLY).wait(12).label("loop").note(60, 100, 200).wait(36).jump("loop");
    const SseqFile file = loaded(sseq_image(seq));
    const Timeline timeline = build_timeline(file);
    const TrackTimeline& t = timeline.tracks.at(0);
    EXPECT_EQ(t.pass.end, PassEnd::LOOP);
    EXPECT_EQ(t.pass.end_tick, 48u);
    EXPECT_EQ(t.loop_tick, 12u);
    // Across a loop jump a note sounds on.
    EXPECT_EQ(t.notes.at(0).length, 200u);
    EXPECT_FALSE(t.notes.at(0).cut);
}

TEST(Timeline, TempoFromAnyTrackGivesTheSeconds) {
    SeqBuilder seq;
    seq.raw({0xFE, 0x03, 0x00})   // tracks 0 and 1
        .open_track(1, "one")     // 03
        .raw(POLY)                // 08
        .raw({0xE1, 0x3C, 0x00})  // 0A: 60 bpm at tick 0
        .wait(96)
        .end()
        .label("one")
        .raw(POLY)
        .wait(48)
        .raw({0xE1, 0xF0, 0x00})  // 240 bpm at tick 48, from track 1
        .wait(48)
        .end();
    const SseqFile file = loaded(sseq_image(seq));
    const Timeline timeline = build_timeline(file);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> tempo;
    for (const TempoChange& c : timeline.tempo) {
        tempo.emplace_back(c.tick, c.bpm);
    }
    EXPECT_EQ(tempo, (decltype(tempo){{0, 60}, {48, 240}}));
    EXPECT_EQ(timeline.end_tick, 96u);
    // 1.250286 / bpm seconds a tick.
    const double tick = seconds_per_tick_at_1_bpm();
    EXPECT_NEAR(tick, 1.250286, 1e-6);
    EXPECT_NEAR(timeline.seconds(96), 48 * tick / 60 + 48 * tick / 240, 1e-9);
    EXPECT_NEAR(timeline.tick_at(timeline.seconds(70)), 70, 1e-9);
    EXPECT_NEAR(timeline.tick_at(timeline.seconds(20)), 20, 1e-9);
}

TEST(Timeline, ASongWithoutTempoPlaysAt120) {
    const SseqFile file = loaded(sseq_image(SeqBuilder().raw(POLY).wait(96).end()));
    const Timeline timeline = build_timeline(file);
    ASSERT_EQ(timeline.tempo.size(), 1u);
    EXPECT_EQ(timeline.tempo[0].bpm, 120u);
    EXPECT_NEAR(timeline.seconds(96), 1.0002288, 1e-6);
}

// Two tracks: track 1 waits and jumps into track 2's code; track 2 plays the
// same note after its own wait.
SeqBuilder two_tracks_sharing() {
    SeqBuilder seq;
    seq.raw({0xFE, 0x07, 0x00})  // 00: tracks 0, 1, 2
        .open_track(1, "one")    // 03
        .open_track(2, "two")    // 08
        .end()                   // 0D
        .label("one")
        .raw(POLY)
        .wait(4)
        .jump("two.note")  // lands in track 2's region
        .label("two")
        .raw(POLY)
        .wait(4)
        .label("two.note")
        .note(67, 100, 2)
        .end();
    return seq;
}

TEST(Timeline, ACueSoundsOnEveryTrackThatPlaysIt) {
    const SeqBuilder seq = two_tracks_sharing();
    const SseqFile file = loaded(sseq_image(seq));
    ASSERT_EQ(file.tracks.size(), 3u);
    // Track 2 chosen: its cue sounds in track 2, and track 1 reaches the note
    // through its jump, behind the cue; track 1 is not judged.
    const Timeline chosen = build_timeline(file, cues_of(file, 2));
    EXPECT_EQ(chosen.tracks[2].notes.at(0).cue, CueState::CUED);
    EXPECT_TRUE(chosen.tracks[2].judged);
    EXPECT_EQ(chosen.tracks[1].notes.at(0).cue, CueState::NONE);
    EXPECT_FALSE(chosen.tracks[1].judged);
    // Each track under its own plan: track 1 has no point of its own, and the
    // note is played by track 2 as well.
    const TimelineCues own{[&file](std::uint64_t index) { return cue_plan(file, index); }, {}};
    const Timeline each = build_timeline(file, own);
    EXPECT_EQ(each.tracks[1].notes.at(0).cue, CueState::SHARED);
    EXPECT_EQ(each.tracks[2].notes.at(0).cue, CueState::CUED);
}

// A phrase two tracks call: its note follows a wait on both, and is told as
// called (where the cues do not go), not as shared.
TEST(Timeline, CalledNotesTwoTracksPlayAreCalled) {
    SeqBuilder seq;
    seq.raw({0xFE, 0x03, 0x00})  // tracks 0 and 1
        .open_track(1, "one")
        .raw(POLY)
        .wait(4)
        .call("phrase")
        .wait(4)
        .end()
        .label("one")
        .raw(POLY)
        .wait(4)
        .call("phrase")
        .wait(4)
        .end()
        .label("phrase")
        .note(67, 100, 2)
        .ret();
    const SseqFile file = loaded(sseq_image(seq));
    const TimelineCues own{[&file](std::uint64_t index) { return cue_plan(file, index); }, {}};
    const Timeline timeline = build_timeline(file, own);
    ASSERT_EQ(timeline.tracks.size(), 2u);
    for (const TrackTimeline& track : timeline.tracks) {
        SCOPED_TRACE(track.start.track);
        EXPECT_EQ(notes_of(track), (Notes{{4, 67, 2, CueState::CALLED}}));
    }
}

// A tempo set again to what it already is changes nothing, so the map lists
// it once; one set again at the same tick keeps the last value.
TEST(Timeline, ARepeatedTempoIsListedOnce) {
    SeqBuilder seq;
    seq.raw(POLY)
        .raw({0xE1, 0x50, 0x00})  // 80 bpm
        .wait(10)
        .raw({0xE1, 0x50, 0x00})  // 80 bpm again
        .wait(10)
        .raw({0xE1, 0x64, 0x00})  // 100 bpm
        .raw({0xE1, 0x78, 0x00})  // 120 bpm at the same tick
        .wait(10)
        .end();
    const Timeline timeline = build_timeline(loaded(sseq_image(seq)));
    std::vector<std::pair<std::uint64_t, std::uint32_t>> tempo;
    for (const TempoChange& c : timeline.tempo) {
        tempo.emplace_back(c.tick, c.bpm);
    }
    EXPECT_EQ(tempo, (decltype(tempo){{0, 80}, {20, 120}}));
}

TEST(Timeline, CarriesTheWalksFlagsAndEnds) {
    SeqBuilder seq;
    seq.raw({0xA1, 0x80, 0x00})          // a wait from variable 0
        .note(60, 100, 0)                // note-wait, duration 0
        .raw({0xA0, 0x3C, 0, 0, 0, 0});  // random on a note: the walk stops
    const Timeline timeline = build_timeline(loaded(sseq_image(seq)));
    const PassSummary& pass = timeline.tracks.at(0).pass;
    EXPECT_EQ(pass.end, PassEnd::STOPPED);
    std::vector<PassFlag> flags;
    for (const FlagAt& f : pass.flags) {
        flags.push_back(f.flag);
    }
    EXPECT_EQ(flags, (std::vector<PassFlag>{PassFlag::VARIABLE, PassFlag::NOTE_WAIT_ZERO,
                                            PassFlag::DECODER_LIMIT}));
}

TEST(Timeline, NoteNames) {
    const std::tuple<std::uint8_t, const char*> cases[] = {
        {60, "C4"}, {61, "C#4"}, {0, "C-1"}, {127, "G9"}, {69, "A4"}};
    for (const auto& [key, name] : cases) {
        EXPECT_EQ(note_name(key), name) << int{key};
    }
}

}  // namespace
}  // namespace quorvel::testing
