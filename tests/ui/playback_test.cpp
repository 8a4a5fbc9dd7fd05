// Playing in the window as numbers: the notes whose cue clicks (those the
// picture marks, under the boxes' options), where Play starts for a tick, the
// play line's tick after so many samples, the view turning its pages after
// the line, and the start a click on the time axis chooses.
#include "ui/playback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "insertion/insertion.h"
#include "sound/sound.h"
#include "tests/support/sseq_builder.h"
#include "ui/choices.h"

namespace quorvel::testing {
namespace {

// Track 0 opens track 1 and plays two cued notes; track 1 calls a phrase
// whose note follows a wait, cued only with cues in called phrases. At the
// default 120 bpm the song lasts 192 ticks, two seconds.
SeqBuilder two_tracks() {
    SeqBuilder seq;
    seq.open_track(1, "one")  // 93 01 one            offset 0
        .raw({0xC7, 0x00})    // note-wait off        5
        .wait(48)             // 80 30                7
        .note(60, 100, 24)    // 3C 64 18: cue        9
        .wait(48)             // 80 30                12
        .note(62, 100, 24)    // 3E 64 18: cue        14
        .wait(96)             // 80 60
        .end()                // FF
        .label("one")
        .raw({0xC7, 0x00})  // note-wait off
        .wait(48)           // 80 30
        .call("phrase")     // 95 phrase
        .end()              // FF
        .label("phrase")
        .note(50, 90, 10)  // follows the wait as track 1 plays
        .ret();            // FD
    return seq;
}

TEST(CuedNoteOffsets, AreTheNotesThePictureMarksForTheChosenTrack) {
    const SseqFile file = loaded(sseq_image(two_tracks()));
    struct Case {
        const char* name;
        std::uint64_t entry;  // the chosen entry of the track list
        CueOptions options;
        std::int32_t track;
        std::vector<std::uint64_t> expected;
    };
    const std::uint64_t phrase_note = file.seq_size - 4;  // 32 64 0A FD at the end
    const Case cases[] = {
        {"track 0", 0, {}, 0, {9, 14}},
        {"track 1, no cue in the phrase", 1, {}, 1, {}},
        {"track 1 with cues in called phrases", 1, {false, true}, 1, {phrase_note}},
        {"another track's cues do not click", 0, {}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Timeline timeline = cue_timeline(file, c.entry, c.options);
        EXPECT_EQ(cued_note_offsets(timeline, c.track), c.expected);
    }
}

TEST(StartSampleAt, CountsTheTempoMapsSecondsAndStartsOverAtTheEnd) {
    const SseqFile file = loaded(sseq_image(two_tracks()));
    const Timeline timeline = cue_timeline(file, 0, {});
    ASSERT_EQ(timeline.end_tick, 192u);
    struct Case {
        double tick;
        std::uint64_t expected;
    };
    const double one_beat = timeline.seconds(48) * SOUND_RATE;
    const Case cases[] = {
        {0, 0},
        {48, static_cast<std::uint64_t>(std::llround(one_beat))},
        {96.5, static_cast<std::uint64_t>(std::llround(timeline.seconds(96.5) * SOUND_RATE))},
        {-3, 0},   // before the start
        {192, 0},  // at the end: from the start again
        {500, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(start_sample_at(timeline, c.tick), c.expected) << "tick " << c.tick;
    }
    // A beat at 120 bpm is half a second, as the player's frames count it.
    EXPECT_NEAR(one_beat, SOUND_RATE / 2.0, SOUND_RATE / 100.0);
    EXPECT_NEAR(tick_at_sample(timeline, static_cast<std::uint64_t>(std::llround(one_beat))), 48,
                0.01);
    EXPECT_DOUBLE_EQ(tick_at_sample(timeline, 0), 0);
}

TEST(FollowedView, TurnsAPageWhenTheLineLeavesIt) {
    const SseqFile file = loaded(sseq_image(two_tracks()));
    const Timeline timeline = cue_timeline(file, 0, {});
    PictureView view;
    view.width = LABEL_WIDTH + 40;  // 40 ticks shown at one tick a pixel
    view.ticks_per_px = 1;
    view.tick_begin = 20;
    struct Case {
        const char* name;
        double tick;
        double begin;  // the view's first tick afterwards
    };
    const Case cases[] = {
        {"inside", 30, 20},
        {"at the left edge", 20, 20},
        {"short of the last twentieth", 57.9, 20},
        {"in the last twentieth", 58, 56},
        {"before the view", 5, 3},
        {"near the end: as far as the song goes", 190, 152},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureView got = followed_view(view, timeline, c.tick);
        EXPECT_DOUBLE_EQ(got.tick_begin, c.begin);
        EXPECT_DOUBLE_EQ(got.ticks_per_px, view.ticks_per_px);
    }
}

TEST(StartTickAt, IsTheTickUnderTheClickInsideTheSong) {
    const SseqFile file = loaded(sseq_image(two_tracks()));
    const Timeline timeline = cue_timeline(file, 0, {});
    PictureView view;
    view.width = LABEL_WIDTH + 100;
    view.ticks_per_px = 2;
    view.tick_begin = 10;
    const PictureLayout layout = layout_picture(timeline, view);
    EXPECT_DOUBLE_EQ(start_tick_at(layout, timeline, LABEL_WIDTH + 30), 70);
    EXPECT_DOUBLE_EQ(start_tick_at(layout, timeline, 3), 10) << "on the labels: the view's start";
    EXPECT_DOUBLE_EQ(start_tick_at(layout, timeline, LABEL_WIDTH + 99), 192) << "past the end";
}

}  // namespace
}  // namespace quorvel::testing
