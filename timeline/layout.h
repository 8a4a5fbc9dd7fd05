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

// What part of the song is shown, and how big. Ticks grow to the right.
struct PictureView {
    double width = 1600;                   // pixels, the whole picture
    double height = 0;                     // pixels; 0 gives each lane its natural height
    double tick_begin = 0;                 // the tick at the left edge of the notes
    double ticks_per_px = 1;               // > 0
    std::optional<std::int32_t> selected;  // a track number: its lane is taller and lit
};

// The fixed parts of the picture, in pixels.
constexpr double LABEL_WIDTH = 64;       // the track names left of the lanes
constexpr double AXIS_HEIGHT = 34;       // seconds and beats above the lanes
constexpr double LANE_HEIGHT = 36;       // a lane's natural height
constexpr double SELECTED_HEIGHT = 120;  // the chosen lane's natural height
constexpr double MIN_LANE_HEIGHT = 10;   // lanes squeezed into a small pane stop here
constexpr double CUE_MARK_SIZE = 6;      // the cue triangle's width and height
constexpr double MIN_NOTE_WIDTH = 2;     // a note never vanishes, however short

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

    // The lane under a point, by its whole row (label included).
    std::optional<std::size_t> lane_at(double x, double y) const;
    // The note under a point; the topmost (last drawn) wins.
    const NoteBox* note_at(double x, double y) const;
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

// The hover text of a note: "Track 3  C4  tick 96  0.50 s  cue".
std::string note_tooltip(const Timeline& timeline, std::size_t track, std::size_t note);

}  // namespace quorvel
