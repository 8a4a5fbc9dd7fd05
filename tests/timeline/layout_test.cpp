// The picture's layout on a small two-track song, and the SVG read back: lanes
// and the chosen lane, note bars by time and key, cue marks on the cued notes
// only, the loop mark, hit tests, and zooming that keeps the tick under the
// pointer.
#include "timeline/layout.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "insertion/insertion.h"
#include "tests/support/sseq_builder.h"
#include "timeline/svg.h"

namespace quorvel::testing {
namespace {

// Track 0 loops over two cued notes and a chord; track 1 plays two notes, the
// second after a wait inside a called phrase, which gets no cue.
SeqBuilder small_song() {
    SeqBuilder seq;
    seq.raw({0xFE, 0x03, 0x00})  // 00: tracks 0 and 1
        .open_track(1, "one")    // 03
        .raw({0xC7, 0x00})       // 08: note-wait off
        .wait(48)                // 0A
        .label("loop")           //
        .note(60, 100, 24)       // 0C: cue
        .note(64, 100, 24)       // 0F: a chord
        .wait(48)                // 12
        .note(72, 100, 24)       // 14: cue
        .wait(96)                // 17
        .jump("loop")            // 19: loops at tick 192
        .label("one")            //
        .raw({0xC7, 0x00})       //
        .note(48, 90, 96)        //
        .wait(96)                //
        .call("phrase")          //
        .end()                   //
        .label("phrase")         //
        .wait(1)                 //
        .note(50, 90, 10)        // follows a wait, in a phrase
        .wait(10)                //
        .ret();
    return seq;
}

struct Song {
    SseqFile file;
    Timeline timeline;
};

Song small(std::optional<std::uint64_t> chosen) {
    Song song{loaded(sseq_image(small_song())), {}};
    const SseqFile& file = song.file;
    song.timeline = build_timeline(
        file, {[&file](std::uint64_t index) { return cue_plan(file, index); }, chosen});
    return song;
}

TEST(Layout, LanesNotesAndCueMarks) {
    const Song song = small(0);
    PictureView view = fit_view(song.timeline, 64 + 192, 0);  // one pixel a tick
    view.selected = 1;
    const PictureLayout layout = layout_picture(song.timeline, view);

    ASSERT_EQ(layout.lanes.size(), 2u);
    EXPECT_EQ(layout.lanes[0].label, "Track 0");
    EXPECT_FALSE(layout.lanes[0].selected);
    EXPECT_TRUE(layout.lanes[1].selected);
    EXPECT_EQ(layout.lanes[0].box.h, LANE_HEIGHT);
    EXPECT_EQ(layout.lanes[1].box.h, SELECTED_HEIGHT);
    EXPECT_EQ(layout.lanes[1].box.y, AXIS_HEIGHT + LANE_HEIGHT);
    EXPECT_EQ(layout.height, AXIS_HEIGHT + LANE_HEIGHT + SELECTED_HEIGHT);
    EXPECT_DOUBLE_EQ(layout.view.ticks_per_px, 1.0);  // the song is 192 ticks long

    // One bar per note, placed by tick and by key within its lane.
    ASSERT_EQ(layout.notes.size(), 5u);
    const Box& c4 = layout.notes[0].box;
    const Box& e4 = layout.notes[1].box;
    const Box& c5 = layout.notes[2].box;
    EXPECT_DOUBLE_EQ(c4.x, LABEL_WIDTH + 48);
    EXPECT_DOUBLE_EQ(c4.w, 24);
    EXPECT_DOUBLE_EQ(c5.x, LABEL_WIDTH + 96);
    EXPECT_GT(c4.y, e4.y);  // a higher key is drawn higher
    EXPECT_GT(e4.y, c5.y);
    for (const NoteBox& nb : layout.notes) {
        const Box& lane = layout.lanes[nb.track].box;
        EXPECT_GE(nb.box.y, lane.y);
        EXPECT_LE(nb.box.y + nb.box.h, lane.y + lane.h);
    }

    // A mark above each cued note and no other.
    ASSERT_EQ(layout.cues.size(), 2u);
    EXPECT_EQ(layout.cues[0].note, 0u);
    EXPECT_EQ(layout.cues[1].note, 2u);
    EXPECT_DOUBLE_EQ(layout.cues[1].x, c5.x);
    EXPECT_DOUBLE_EQ(layout.cues[1].y, c5.y);
    EXPECT_GE(layout.cues[1].y - CUE_MARK_SIZE, layout.lanes[0].box.y);
    EXPECT_EQ(song.timeline.tracks[1].notes[1].cue, CueState::NONE);  // track 1 is not judged

    // The loop point of track 0 at tick 48, its end at 192.
    std::vector<std::pair<double, bool>> marks;
    for (const LaneMark& m : layout.marks) {
        if (m.track == 0) {
            marks.emplace_back(m.x, m.loop_point);
        }
    }
    // The end falls on the right edge, so its line stands one pixel inside, where it shows.
    EXPECT_EQ(marks, (decltype(marks){{LABEL_WIDTH + 48, true}, {LABEL_WIDTH + 191, false}}));

    // Hit tests: a lane by its whole row, a note by its bar.
    EXPECT_EQ(layout.lane_at(5, AXIS_HEIGHT + 1), 0u);
    EXPECT_EQ(layout.lane_at(200, AXIS_HEIGHT + LANE_HEIGHT + 50), 1u);
    EXPECT_EQ(layout.lane_at(100, 5), std::nullopt);
    const NoteBox* hit = layout.note_at(c5.x + 1, c5.y + c5.h / 2);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->note, 2u);
    EXPECT_EQ(layout.note_at(c5.x - 3, c5.y), nullptr);
}

// Every lane owns its rows from its top pixel row down to the next lane's:
// a click on the top row picks that lane, not the one above or none.
TEST(Layout, ALanesTopRowBelongsToIt) {
    const Song song = small(0);
    const PictureLayout layout = layout_picture(song.timeline, fit_view(song.timeline, 400, 0));
    ASSERT_EQ(layout.lanes.size(), 2u);
    for (std::size_t k = 0; k < layout.lanes.size(); ++k) {
        SCOPED_TRACE(k);
        const Box& b = layout.lanes[k].box;
        EXPECT_EQ(layout.lane_at(100, b.y), k);
        EXPECT_EQ(layout.lane_at(100, b.y + b.h - 0.5), k);
    }
    EXPECT_EQ(layout.lane_at(100, layout.lanes[0].box.y - 0.5), std::nullopt);  // the axis
}

// A note that starts at the view's last tick is drawn at its right edge.
TEST(Layout, ANoteAtTheViewsLastTickIsDrawn) {
    SeqBuilder seq;
    seq.raw({0xC7, 0x00}).note(60, 100, 24).wait(96).note(62, 100, 24).wait(24).end();
    const SseqFile file = loaded(sseq_image(seq));
    const Timeline timeline = build_timeline(file);
    PictureView view;
    view.width = LABEL_WIDTH + 96;  // one pixel a tick: the view ends at tick 96
    view.ticks_per_px = 1;
    const PictureLayout layout = layout_picture(timeline, view);
    ASSERT_EQ(layout.notes.size(), 2u);
    EXPECT_DOUBLE_EQ(layout.notes[1].box.x, LABEL_WIDTH + 96);
}

TEST(Layout, SharesAGivenHeightWithTheChosenLaneTaller) {
    const Song song = small(1);
    PictureView view = fit_view(song.timeline, 800, AXIS_HEIGHT + 100);
    view.selected = 0;
    const PictureLayout layout = layout_picture(song.timeline, view);
    EXPECT_DOUBLE_EQ(layout.lanes[0].box.h + layout.lanes[1].box.h, 100);
    EXPECT_GT(layout.lanes[0].box.h, 2 * layout.lanes[1].box.h);
    // Track 1 is chosen now: its phrase note after a wait stands out.
    EXPECT_EQ(song.timeline.tracks[1].notes[1].cue, CueState::CALLED);
}

TEST(Layout, AxisInSecondsAndBeats) {
    const Song song = small(0);
    const PictureLayout layout = layout_picture(song.timeline, fit_view(song.timeline, 1600, 0));
    std::vector<std::string> seconds;
    std::vector<std::string> beats;
    for (const AxisMark& m : layout.axis) {
        (m.seconds ? seconds : beats).push_back(m.label);
        if (m.label == "1 s") {
            // 120 bpm: 96 ticks a second, near enough.
            EXPECT_NEAR(layout.tick_of(m.x), 1 / seconds_per_tick_at_1_bpm() * 120, 1e-6);
        }
    }
    EXPECT_EQ(seconds.front(), "0.0 s");
    EXPECT_EQ(beats.front(), "0");
    EXPECT_EQ(beats.back(), "4");  // 192 ticks
}

TEST(Layout, ZoomKeepsTheTickUnderThePointerAndScrollStaysInTheSong) {
    const Song song = small(0);
    const PictureView fit = fit_view(song.timeline, 64 + 192, 0);
    const PictureLayout before = layout_picture(song.timeline, fit);
    const double x = LABEL_WIDTH + 150;
    const PictureView in = zoomed(fit, song.timeline, 4, x);
    EXPECT_DOUBLE_EQ(in.ticks_per_px, 0.25);
    EXPECT_DOUBLE_EQ(layout_picture(song.timeline, in).tick_of(x), before.tick_of(x));
    // Zooming out stops at the whole song, at its start.
    const PictureView out = zoomed(in, song.timeline, 1.0 / 64, x);
    EXPECT_DOUBLE_EQ(out.ticks_per_px, 1.0);
    EXPECT_DOUBLE_EQ(out.tick_begin, 0);
    // Scrolling stops at either end.
    EXPECT_DOUBLE_EQ(scrolled(in, song.timeline, -1e6).tick_begin, 0);
    EXPECT_DOUBLE_EQ(scrolled(in, song.timeline, 1e6).tick_begin, 192 - 192 * 0.25);
    // Zoomed in, only the notes in view are laid out.
    const PictureView late = scrolled(in, song.timeline, 1e6);
    EXPECT_LT(layout_picture(song.timeline, late).notes.size(), before.notes.size());
}

// Track 0 opens tracks 1 to 11, each playing one note of its own key, track
// k's key 40 + 4k; so many lanes do not fit a small picture.
SeqBuilder many_tracks() {
    SeqBuilder seq;
    seq.raw({0xFE, 0xFF, 0x0F});  // tracks 0 to 11
    for (int k = 1; k < 12; ++k) {
        seq.open_track(static_cast<std::uint8_t>(k),
                       std::string(1, static_cast<char>('a' + k)));  // 93 k, its label
    }
    seq.wait(48).note(40, 100, 24).end();  // 80 30, 28 64 18, FF
    for (int k = 1; k < 12; ++k) {
        seq.label(std::string(1, static_cast<char>('a' + k)))
            .wait(48)                                              // 80 30
            .note(static_cast<std::uint8_t>(40 + 4 * k), 100, 24)  // its own key
            .end();                                                // FF
    }
    return seq;
}

// A small picture keeps every lane readable and scrolls them under the axis;
// the lanes follow each other without overlapping, whatever the scroll.
TEST(Layout, LanesKeepTheirLeastHeightAndScroll) {
    const SseqFile file = loaded(sseq_image(many_tracks()));
    const Timeline timeline = build_timeline(file);
    ASSERT_EQ(timeline.tracks.size(), 12u);
    PictureView view = fit_view(timeline, 600, AXIS_HEIGHT + 150);
    view.selected = 11;
    for (const double scroll : {0.0, 40.0, 1e6, -5.0}) {
        SCOPED_TRACE(scroll);
        view.lane_scroll = scroll;
        const PictureLayout layout = layout_picture(timeline, view);
        ASSERT_EQ(layout.lanes.size(), 12u);
        double y = layout.lanes.front().box.y;
        for (const LaneBox& lane : layout.lanes) {
            EXPECT_DOUBLE_EQ(lane.box.y, y) << "lanes follow each other";
            EXPECT_GE(lane.box.h, lane.selected ? MIN_SELECTED_HEIGHT : MIN_LANE_HEIGHT);
            y += lane.box.h;
        }
        EXPECT_DOUBLE_EQ(layout.lanes_height, y - layout.lanes.front().box.y);
        EXPECT_GT(layout.lanes_height, layout.plot.h);
        // The scroll stays inside the lanes: from the first lane's top at the
        // axis to the last lane's foot at the picture's foot.
        EXPECT_GE(layout.view.lane_scroll, 0);
        EXPECT_LE(layout.view.lane_scroll, layout.lanes_height - layout.plot.h + 1e-9);
        EXPECT_DOUBLE_EQ(layout.lanes.front().box.y, AXIS_HEIGHT - layout.view.lane_scroll);
        // Under the axis nothing is hit, and only lanes in view have notes laid out.
        EXPECT_EQ(layout.lane_at(10, AXIS_HEIGHT - 1), std::nullopt);
        for (const NoteBox& nb : layout.notes) {
            const Box& lane = layout.lanes[nb.track].box;
            EXPECT_GT(lane.y + lane.h, AXIS_HEIGHT);
            EXPECT_LT(lane.y, layout.height);
        }
    }
    // A picture tall enough: the lanes fill it exactly and do not scroll.
    view = fit_view(timeline, 600, AXIS_HEIGHT + 12 * LANE_HEIGHT);
    view.lane_scroll = 30;
    const PictureLayout roomy = layout_picture(timeline, view);
    EXPECT_DOUBLE_EQ(roomy.lanes_height, 12 * LANE_HEIGHT);
    EXPECT_DOUBLE_EQ(roomy.view.lane_scroll, 0);
}

// Shares that would fall below the least height: those lanes keep it and the
// others share the rest, so the lanes still fill the picture.
TEST(Layout, SqueezedLanesTakeTheirLeastHeightAndTheRestShareTheRoom) {
    const SseqFile file = loaded(sseq_image(many_tracks()));
    const Timeline timeline = build_timeline(file);
    // Shared out, the eleven lanes would get 19.5 pixels each.
    PictureView view = fit_view(timeline, 600, AXIS_HEIGHT + 11 * MIN_LANE_HEIGHT + 60);
    view.selected = 0;
    const PictureLayout layout = layout_picture(timeline, view);
    EXPECT_DOUBLE_EQ(layout.lanes_height, layout.plot.h);
    EXPECT_DOUBLE_EQ(layout.lanes[0].box.h, 60);
    EXPECT_DOUBLE_EQ(layout.lanes[5].box.h, MIN_LANE_HEIGHT);
}

TEST(Layout, OnePitchScaleForAllLanes) {
    const SseqFile file = loaded(sseq_image(many_tracks()));
    const Timeline timeline = build_timeline(file);
    PictureView view = fit_view(timeline, 600, 0);
    const PictureLayout own = layout_picture(timeline, view);
    EXPECT_EQ(own.lanes[3].key_low, 52);
    EXPECT_EQ(own.lanes[3].key_high, 52);
    view.pitch_scale = PitchScale::SHARED;
    const PictureLayout shared = layout_picture(timeline, view);
    for (const LaneBox& lane : shared.lanes) {
        SCOPED_TRACE(lane.label);
        EXPECT_EQ(lane.key_low, 40);
        EXPECT_EQ(lane.key_high, 84);
    }
    // A higher key stands higher in its lane: track 11's note near the top,
    // track 0's near the foot.
    const auto offset_in_lane = [&](std::size_t track) {
        for (const NoteBox& nb : shared.notes) {
            if (nb.track == track) {
                return nb.box.y - shared.lanes[track].box.y;
            }
        }
        return -1.0;
    };
    EXPECT_LT(offset_in_lane(11), offset_in_lane(0) - LANE_HEIGHT / 2);
}

TEST(Layout, HoverFindsTheNearestNoteWithinReach) {
    const Song song = small(0);
    const PictureLayout layout =
        layout_picture(song.timeline, fit_view(song.timeline, 64 + 192, 0));
    const Box& c5 = layout.notes[2].box;  // track 0's C5, alone in its tick range
    struct Case {
        const char* name;
        double x;
        double y;
        const NoteBox* expected;
    };
    const Case cases[] = {
        {"on the bar", c5.x + 1, c5.y + c5.h / 2, &layout.notes[2]},
        {"just above it", c5.x + 5, c5.y - 3, &layout.notes[2]},
        {"just after its end", c5.x + c5.w + 3, c5.y + c5.h / 2, &layout.notes[2]},
        {"at the corner, within reach", c5.x + c5.w + 2, c5.y - 2, &layout.notes[2]},
        {"beyond reach", c5.x + c5.w + HOVER_REACH + 1, c5.y + c5.h / 2, nullptr},
        {"over the axis", c5.x + 1, AXIS_HEIGHT - 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout.nearest_note(c.x, c.y), c.expected);
    }
    // Between the chord's two bars, the nearer one.
    const Box& low = layout.notes[0].box;   // C4
    const Box& high = layout.notes[1].box;  // E4, drawn above it
    const double gap = low.y - (high.y + high.h);
    ASSERT_GT(gap, 0);
    ASSERT_LT(gap, 2 * HOVER_REACH);
    EXPECT_EQ(layout.nearest_note(low.x + 1, low.y - gap / 4), &layout.notes[0]);
    EXPECT_EQ(layout.nearest_note(low.x + 1, high.y + high.h + gap / 4), &layout.notes[1]);
}

// Seconds ticks stop above the beat numbers, and no label runs past the
// right edge, at any width.
TEST(Layout, AxisLabelsStayInsideAndTicksMissTheBeatNumbers) {
    const Song song = small(0);
    for (const double width : {64.0 + 100, 64.0 + 192, 64.0 + 437, 1600.0}) {
        SCOPED_TRACE(width);
        const PictureLayout layout =
            layout_picture(song.timeline, fit_view(song.timeline, width, 0));
        ASSERT_FALSE(layout.axis.empty());
        for (const AxisMark& mark : layout.axis) {
            SCOPED_TRACE(mark.label);
            const double text_width = AXIS_CHAR_WIDTH * static_cast<double>(mark.label.size());
            EXPECT_LE(mark.label_x + text_width, layout.plot.x + layout.plot.w + 1e-9);
            const AxisTick tick = axis_tick(mark);
            EXPECT_LT(tick.top, tick.bottom);
            if (mark.seconds) {
                // The beats row's digits (9 px high) start below this.
                EXPECT_LE(tick.bottom, axis_tick({0, "", false, 0}).baseline - 9);
            }
        }
    }
}

// With loop cues the loop's Jump lands on the cue of the note it goes back
// to, and the picture marks it at the Jump's tick; without, nothing.
TEST(Layout, MarksTheJumpsThatLandOnACue) {
    const SseqFile file = loaded(sseq_image(small_song()));
    const auto timeline_with = [&file](CueOptions options) {
        return build_timeline(
            file,
            {[&file, options](std::uint64_t index) { return cue_plan(file, index, options); }, 0});
    };
    const Timeline plain = timeline_with({});
    EXPECT_TRUE(plain.tracks[0].landings.empty());
    EXPECT_TRUE(layout_picture(plain, fit_view(plain, 64 + 192, 0)).landings.empty());

    const Timeline looped = timeline_with({true, false});
    EXPECT_EQ(looped.tracks[0].landings, std::vector<std::uint64_t>{192});
    EXPECT_TRUE(looped.tracks[1].landings.empty());
    const PictureLayout layout = layout_picture(looped, fit_view(looped, 64 + 384, 0));
    ASSERT_EQ(layout.landings.size(), 1u);
    EXPECT_EQ(layout.landings[0].track, 0u);
    // The song ends at the right edge: the mark stands just inside, as the end line does.
    EXPECT_DOUBLE_EQ(layout.landings[0].x, layout.x_of(192) - 1);
    const std::string svg = picture_svg(looped, layout, "loop");
    EXPECT_NE(svg.find("class=\"landing\" data-track=\"0\""), std::string::npos);
}

// The SVG read back: one rectangle per note and one mark per cue, with the
// data the scripts read.
TEST(Svg, ReadsBackAsTheLayout) {
    const Song song = small(0);
    PictureView view = fit_view(song.timeline, 1200, 0);
    view.selected = 0;
    const PictureLayout layout = layout_picture(song.timeline, view);
    const std::string svg = picture_svg(song.timeline, layout, "song <1> & more");

    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<title>song &lt;1&gt; &amp; more</title>"), std::string::npos);
    const std::regex note_re(
        "<rect [^>]*class=\"note\" data-track=\"(\\d+)\" data-tick=\"(\\d+)\" data-key=\"(\\d+)\" "
        "data-cue=\"([a-z-]+)\"");
    std::vector<std::tuple<int, int, int, std::string>> notes;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), note_re);
         it != std::sregex_iterator(); ++it) {
        notes.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), (*it)[4]);
    }
    const decltype(notes) expected = {{0, 48, 60, "cue"},
                                      {0, 48, 64, "none"},
                                      {0, 96, 72, "cue"},
                                      {1, 0, 48, "none"},
                                      {1, 97, 50, "none"}};
    EXPECT_EQ(notes, expected);
    const std::regex cue_re("class=\"cue\" data-track=\"(\\d+)\" data-tick=\"(\\d+)\"");
    std::vector<std::pair<int, int>> cues;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), cue_re);
         it != std::sregex_iterator(); ++it) {
        cues.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    }
    EXPECT_EQ(cues, (decltype(cues){{0, 48}, {0, 96}}));
    EXPECT_NE(svg.find("<title>Track 0  C5  tick 96  1.00 s  cue</title>"), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

}  // namespace
}  // namespace quorvel::testing
