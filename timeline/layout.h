// The picture of a timeline, laid out in pixels once for every way it is
// shown: one lane per track with its notes as bars placed by key, the chosen
// lane taller, a mark above every note that gets a cue, the loop points, and
// a time axis in seconds and beats. The window draws it with GDI and the SVG
// writer writes it; neither places anything itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "timeline/timeline.h"

namespace quorvel {

// How the lanes place their notes by key.
enum class PitchScale : std::uint8_t {
    PER_LANE,  // each lane spans its own lowest to highest key
    SHARED,    // every lane spans the song's lowest to highest key, so lanes compare
};

// What part of the song is shown, and how big. Ticks grow to the right.
struct PictureView {
    double width = 1600;                   // pixels, the whole picture
    double height = 0;                     // pixels; 0 gives each lane its natural height
    double tick_begin = 0;                 // the tick at the left edge of the notes
    double ticks_per_px = 1;               // > 0
    std::optional<std::int32_t> selected;  // a track number: its lane is taller and lit
    // Pixels the lanes are scrolled up under the axis, when they are taller
    // than the picture; kept inside the lanes by the layout.
    double lane_scroll = 0;
    PitchScale pitch_scale = PitchScale::PER_LANE;
};

// The fixed parts of the picture, in pixels.
constexpr double LABEL_WIDTH = 64;       // the track names left of the lanes
constexpr double AXIS_HEIGHT = 34;       // seconds and beats above the lanes
constexpr double LANE_HEIGHT = 36;       // a lane's natural height
constexpr double SELECTED_HEIGHT = 120;  // the chosen lane's natural height
// Lanes squeezed into a small pane stop here, where a label still fits, and
// scroll instead; the chosen lane keeps room for its notes.
constexpr double MIN_LANE_HEIGHT = 20;
constexpr double MIN_SELECTED_HEIGHT = 48;
constexpr double CUE_MARK_SIZE = 6;   // the cue triangle's width and height
constexpr double MIN_NOTE_WIDTH = 2;  // a note never vanishes, however short
constexpr double HOVER_REACH = 4;     // a pointer this near a note points at it
// A guess at an axis label's character width, to keep the label inside the picture.
constexpr double AXIS_CHAR_WIDTH = 7;

struct Box {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    bool contains(double px, double py) const {
        return px >= x && px < x + w && py >= y && py < y + h;
    }
};

struct LaneBox {
    std::size_t track = 0;  // index into Timeline::tracks
    Box box;                // the notes' part of the lane
    bool selected = false;
    std::uint8_t key_low = 60;  // the lane's lowest and highest key
    std::uint8_t key_high = 60;
    std::string label;  // "Track 3"
};

struct NoteBox {
    std::size_t track = 0;  // index into Timeline::tracks
    std::size_t note = 0;   // index into its notes
    Box box;
};

// A downward triangle whose tip touches the cued note's top edge.
struct CueMark {
    std::size_t track = 0;
    std::size_t note = 0;
    double x = 0;  // the tip
    double y = 0;
};

struct AxisMark {
    double x = 0;
    std::string label;  // "12 s" on the seconds row, the beat number on the beats row
    bool seconds = true;
    // Where the label's text starts: right of its tick, or left of it where
    // it would run past the picture's right edge.
    double label_x = 0;
};

// Where the chosen track's Jump or Call now lands on a cue, at the tick it runs.
struct LandingMark {
    std::size_t track = 0;
    double x = 0;
};

// A vertical line in a lane: where its loop goes back to, or where it ends.
struct LaneMark {
    std::size_t track = 0;
    double x = 0;
    bool loop_point = true;  // else the end of the first pass (a loop jump or an End)
};

struct PictureLayout {
    double width = 0;
    double height = 0;
    Box plot;  // the notes' area: right of the labels, below the axis
    PictureView view;
    std::vector<LaneBox> lanes;
    std::vector<NoteBox> notes;  // lane by lane, each in playing order; only those in view
    std::vector<CueMark> cues;
    std::vector<AxisMark> axis;
    std::vector<LaneMark> marks;
    std::vector<LandingMark> landings;
    double lanes_height = 0;  // every lane's height together, also those scrolled away

    // The lane under a point, by its whole row (label included); none over the axis.
    std::optional<std::size_t> lane_at(double x, double y) const;
    // The note under a point; the topmost (last drawn) wins.
    const NoteBox* note_at(double x, double y) const;
    // The note under a point, else the nearest one no farther than `reach`
    // pixels from it (ties to the topmost); none over the axis.
    const NoteBox* nearest_note(double x, double y, double reach = HOVER_REACH) const;
    double x_of(double tick) const { return plot.x + (tick - view.tick_begin) / view.ticks_per_px; }
    double tick_of(double x) const { return view.tick_begin + (x - plot.x) * view.ticks_per_px; }
};

// The view that shows the whole song in a picture `width` by `height`.
PictureView fit_view(const Timeline& timeline, double width, double height);

// The view zoomed by factor (> 1 closer) around pixel x, which keeps the tick
// under it; no closer than 16 pixels a tick, no farther than the whole song.
PictureView zoomed(const PictureView& view, const Timeline& timeline, double factor, double x);

// The view moved by dx pixels (to the right when positive), kept inside the song.
PictureView scrolled(const PictureView& view, const Timeline& timeline, double dx);

// The widest ticks_per_px: the whole song (at least one beat) across the notes' area.
double fit_ticks_per_px(const Timeline& timeline, double width);

PictureLayout layout_picture(const Timeline& timeline, const PictureView& view);

// Colours, 0xRRGGBB, shared by the window and the SVG.
std::uint32_t note_colour(CueState state);
constexpr std::uint32_t CUE_COLOUR = 0x1565C0;
constexpr std::uint32_t LANE_COLOUR = 0xF4F4F4;
constexpr std::uint32_t LANE_ALT_COLOUR = 0xEAEAEA;
constexpr std::uint32_t SELECTED_LANE_COLOUR = 0xFFF6D5;
constexpr std::uint32_t LOOP_COLOUR = 0x2E7D32;
constexpr std::uint32_t END_COLOUR = 0x757575;
constexpr std::uint32_t TEXT_COLOUR = 0x202020;

// Where an axis mark is drawn: its label's baseline, and its tick from top
// to bottom. A seconds tick stays above the beats row, so it never crosses
// a beat number; a beat tick stands below its number, on the axis line.
struct AxisTick {
    double baseline = 0;
    double top = 0;
    double bottom = 0;
};
AxisTick axis_tick(const AxisMark& mark);

// A note that follows a wait without a cue gets a dark red frame, but only
// on a bar large enough to show the legend's orange inside it.
bool note_framed(CueState state, const Box& bar);
constexpr std::uint32_t FRAME_COLOUR = 0xB71C1C;

// A Jump or Call landing on a cue: an upward triangle at the lane's foot.
constexpr double LANDING_MARK_SIZE = CUE_MARK_SIZE;

// The hover text of a note: "Track 3  C4  tick 96  0.50 s  cue".
std::string note_tooltip(const Timeline& timeline, std::size_t track, std::size_t note);

}  // namespace quorvel
