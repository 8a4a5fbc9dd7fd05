// The picture pane's numbers: the scroll bar over the song at the view's
// zoom and the view it leads to, the wheel's zoom, the view kept across a new
// size, the lane a list entry stands for, and the picture's timeline with the
// chosen track's cues under the window's options.
#include "ui/picture_view.h"

#include <gtest/gtest.h>

#include <string>

#include "insertion/insertion.h"
#include "tests/support/sseq_builder.h"
#include "ui/choices.h"

namespace quorvel::testing {
namespace {

// Track 0 opens track 1 and plays four beats; track 1 calls a phrase whose
// note follows a wait, so it gets a cue only with cues in called phrases.
SeqBuilder two_tracks() {
    SeqBuilder seq;
    seq.open_track(1, "one")  // 93 01 one
        .raw({0xC7, 0x00})    // note-wait off
        .wait(48)             // 80 30
        .note(60, 100, 24)    // cue
        .wait(48)             // 80 30
        .note(62, 100, 24)    // cue
        .wait(96)             // 80 60
        .end()                // FF: ends at tick 192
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

std::size_t cued_notes(const Timeline& timeline) {
    std::size_t count = 0;
    for (const TrackTimeline& track : timeline.tracks) {
        for (const TimedNote& note : track.notes) {
            count += note.cue == CueState::CUED;
        }
    }
    return count;
}

TEST(PictureScrollBar, CoversTheSongAtTheViewsZoom) {
    const SseqFile file = loaded(sseq_image(two_tracks()));
    const Timeline timeline = cue_timeline(file, 0, {});
    ASSERT_EQ(timeline.end_tick, 192u);
    // The whole song: one page over it all.
    const PictureView whole = fit_view(timeline, LABEL_WIDTH + 96, 200);
    ScrollBar bar = scroll_bar(whole, timeline);
    EXPECT_EQ(bar.max, 95);
    EXPECT_EQ(bar.page, 96);
    EXPECT_EQ(bar.pos, 0);

    // Four times closer: the song is 384 pixels, 96 of them shown.
    PictureView close = zoomed(whole, timeline, 4, LABEL_WIDTH);
    bar = scroll_bar(close, timeline);
    EXPECT_EQ(bar.max, 383);
    EXPECT_EQ(bar.page, 96);
    EXPECT_EQ(bar.pos, 0);
    close = view_at(close, timeline, 100);
    EXPECT_DOUBLE_EQ(close.tick_begin, 50);
    EXPECT_EQ(scroll_bar(close, timeline).pos, 100);
    // Past the end stops at the last page, before the start at 0.
    EXPECT_EQ(scroll_bar(view_at(close, timeline, 1000), timeline).pos, 384 - 96);
    EXPECT_EQ(scroll_bar(view_at(close, timeline, -5), timeline).pos, 0);
}

TEST(WheelZoom, IsAQuarterCloserANotch) {
    EXPECT_DOUBLE_EQ(wheel_zoom(120), 1.25);
    EXPECT_DOUBLE_EQ(wheel_zoom(-120), 0.8);
    EXPECT_DOUBLE_EQ(wheel_zoom(240), 1.5625);
    EXPECT_DOUBLE_EQ(wheel_zoom(0), 1);
    EXPECT_NEAR(wheel_zoom(60) * wheel_zoom(60), 1.25, 1e-12);
}

TEST(KeptView, KeepsTheZoomOrTheWholeSong) {
    const SseqFile file = loaded(sseq_image(two_tracks()));
    const Timeline timeline = cue_timeline(file, 0, {});
    // A view of the whole song stays one when the pane grows or shrinks.
    PictureView whole = fit_view(timeline, LABEL_WIDTH + 96, 200);
    whole.selected = 1;
    const PictureView wider = kept_view(whole, timeline, LABEL_WIDTH + 192, 300);
    EXPECT_DOUBLE_EQ(wider.ticks_per_px, 1);
    EXPECT_EQ(wider.height, 300);
    EXPECT_EQ(wider.selected, 1);

    // A closer view keeps its zoom and left edge where the song allows.
    PictureView close = view_at(zoomed(whole, timeline, 4, LABEL_WIDTH), timeline, 100);
    PictureView kept = kept_view(close, timeline, LABEL_WIDTH + 120, 200);
    EXPECT_DOUBLE_EQ(kept.ticks_per_px, close.ticks_per_px);
    EXPECT_DOUBLE_EQ(kept.tick_begin, close.tick_begin);
    // So wide that the song ends inside: the left edge moves back.
    kept = kept_view(close, timeline, LABEL_WIDTH + 360, 200);
    EXPECT_DOUBLE_EQ(kept.ticks_per_px, close.ticks_per_px);
    EXPECT_DOUBLE_EQ(kept.tick_begin, 192 - 360 * 0.5);
    // Wider than the song at that zoom: the whole song, no farther.
    kept = kept_view(close, timeline, LABEL_WIDTH + 1000, 200);
    EXPECT_DOUBLE_EQ(kept.ticks_per_px, fit_ticks_per_px(timeline, LABEL_WIDTH + 1000));
    EXPECT_DOUBLE_EQ(kept.tick_begin, 0);
}

TEST(ListEntryOf, FindsTheTrackOfALane) {
    const SseqFile file = loaded(sseq_image(two_tracks()));
    const Timeline timeline = cue_timeline(file, 0, {});
    ASSERT_EQ(file.tracks.size(), 2u);
    ASSERT_EQ(timeline.tracks.size(), 2u);
    for (std::size_t lane = 0; lane < timeline.tracks.size(); ++lane) {
        SCOPED_TRACE(lane);
        const std::optional<std::size_t> entry = list_entry_of(file, timeline, lane);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(file.tracks[*entry].track, timeline.tracks[lane].start.track);
    }
    EXPECT_FALSE(list_entry_of(file, timeline, 2).has_value());
    // A track the list does not hold has no entry.
    Timeline other = timeline;
    other.tracks[1].start.track = 7;
    EXPECT_FALSE(list_entry_of(file, other, 1).has_value());
    // The same number at another offset: the first entry of that number.
    other.tracks[1].start = timeline.tracks[1].start;
    other.tracks[1].start.offset += 1;
    EXPECT_EQ(list_entry_of(file, other, 1), list_entry_of(file, timeline, 1));
}

// The chosen track's cues under the options, as Save places them: the phrase
// of track 1 gets its cue only with cues in called phrases.
TEST(CueTimeline, FollowsTheChosenTrackAndTheOptions) {
    const SseqFile file = loaded(sseq_image(two_tracks()));
    EXPECT_EQ(cued_notes(cue_timeline(file, 0, {})), 2u);
    EXPECT_EQ(cued_notes(cue_timeline(file, 1, {})), 0u);
    const Timeline called = cue_timeline(file, 1, CueOptions{false, true});
    EXPECT_EQ(cued_notes(called), 1u);
    ASSERT_TRUE(called.tracks[1].judged);
    EXPECT_FALSE(called.tracks[0].judged) << "only the chosen track is judged";
    // Without a chosen track each is judged under its own cues.
    EXPECT_EQ(cued_notes(cue_timeline(file, std::nullopt, CueOptions{false, true})), 3u);
}

// Eight tracks of one note each: more lanes than a small picture holds.
SeqBuilder eight_tracks() {
    SeqBuilder seq;
    seq.raw({0xFE, 0xFF, 0x00});  // tracks 0 to 7
    for (int k = 1; k < 8; ++k) {
        seq.open_track(static_cast<std::uint8_t>(k),
                       std::string(1, static_cast<char>('a' + k)));  // 93 k, its label
    }
    seq.wait(48).note().end();  // 80 30, 3C 7F 30, FF
    for (int k = 1; k < 8; ++k) {
        seq.label(std::string(1, static_cast<char>('a' + k)))
            .wait(48)
            .note()
            .end();  // 80 30, 3C 7F 30, FF
    }
    return seq;
}

// Choosing a lane scrolls it into view, from above or below, and the
// vertical scroll bar covers all lanes.
TEST(LaneScroll, KeepsTheChosenLaneInView) {
    const SseqFile file = loaded(sseq_image(eight_tracks()));
    const Timeline timeline = build_timeline(file);
    PictureView view = fit_view(timeline, 400, AXIS_HEIGHT + 100);
    const auto shown_whole = [&timeline](const PictureView& v) {
        const PictureLayout layout = layout_picture(timeline, v);
        for (const LaneBox& lane : layout.lanes) {
            if (lane.selected) {
                return lane.box.y >= layout.plot.y - 1e-9 &&
                       lane.box.y + lane.box.h <= layout.plot.y + layout.plot.h + 1e-9;
            }
        }
        return false;
    };
    view.selected = 7;
    ASSERT_FALSE(shown_whole(view)) << "the last lane starts out of view";
    view = with_selected_in_view(view, timeline);
    EXPECT_TRUE(shown_whole(view));
    EXPECT_GT(view.lane_scroll, 0);
    const ScrollBar bar = lane_scroll_bar(layout_picture(timeline, view));
    EXPECT_EQ(bar.page, 100);
    EXPECT_EQ(bar.pos + bar.page, bar.max + 1) << "scrolled to the foot";

    view.selected = 0;
    view = with_selected_in_view(view, timeline);
    EXPECT_TRUE(shown_whole(view));
    EXPECT_DOUBLE_EQ(view.lane_scroll, 0);
    // A lane in view already leaves the scroll as it is.
    view.selected = 1;
    EXPECT_DOUBLE_EQ(with_selected_in_view(view, timeline).lane_scroll, 0);
    EXPECT_DOUBLE_EQ(lanes_at(view, 30).lane_scroll, 30);
    EXPECT_DOUBLE_EQ(lanes_at(view, -4).lane_scroll, 0);
}

}  // namespace
}  // namespace quorvel::testing
