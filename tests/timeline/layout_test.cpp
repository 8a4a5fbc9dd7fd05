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
    EXPECT_EQ(marks, (decltype(marks){{LABEL_WIDTH + 48, true}, {LABEL_WIDTH + 192, false}}));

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
