// Where the main window's controls go for a client area of W by H pixels at a
// given DPI, and the smallest client area that holds them. Pure geometry: the
// Win32 code measures the font and the texts, and only moves each control to
// its rectangle.
#pragma once

#include <vector>

namespace quorvel {

struct ControlRect {
    int id;
    int x;
    int y;
    int width;
    int height;
};

struct Size {
    int width;
    int height;
};

// What the layout needs to know of the screen and the font. Every length is in
// pixels at `dpi`; a text width of 0 (unmeasured) leaves the control at its
// least width.
struct LayoutMetrics {
    int dpi = 96;          // pixels per inch of the window's monitor
    int line_height = 13;  // one line of the controls' font
    // The width of each control's text in that font, Alt-key ampersands left out.
    int open_text = 0;
    int track_label_text = 0;
    int preview_label_text = 0;
    int save_text = 0;
    int loop_cues_text = 0;
    int call_cues_text = 0;
    int play_text = 0;  // the wider of Play and Stop
    int solo_text = 0;
    int cue_clicks_text = 0;
};

// A length designed at 96 DPI as it is at `dpi`, rounded to the nearest pixel.
int scaled(int length, int dpi);

// One rectangle per control, in the order of creation (so also the tab order):
// Open, track label, track list, picture, Solo, Cue clicks, Play, Loop cues,
// Cues in called phrases, Save, preview label, preview box, coverage line,
// the line that says what Save will do, status line.
//   top:    Open, then the track label and the track list, which stretches;
//   middle: the picture (three fifths of the height left, at least its
//           least height), then the preview label and the preview box (the
//           rest);
//   bottom: the coverage line (two lines, as wide as the window); then the
//           line of what Save will do (two lines, stretching) beside the
//           column of check boxes (Loop cues, and Cues in called phrases
//           under it) and Save, the row it is about; then the status line.
//           The row is as high as both boxes. Right above that row, Play
//           over Save at the right edge, its two boxes (Solo, Cue clicks)
//           left of it: the row of what Save does is too full for them, and
//           the window must still fit a 1024-pixel screen at 150 %.
// Every length scales with the DPI; a button or a box is never narrower than
// its text. Nothing is clamped: below minimum_client_size the sizes shrink
// and may go to zero or below, and are passed on.
std::vector<ControlRect> layout_rects(int width, int height, const LayoutMetrics& metrics);

// The smallest client area in which every control keeps its full text and the
// picture, the preview box and the stretching lines keep a useful size.
Size minimum_client_size(const LayoutMetrics& metrics);

// The outer size the main window starts with at `dpi`: WINDOW_WIDTH by
// WINDOW_HEIGHT scaled, but no larger than the monitor's work area.
Size started_size(int dpi, Size work_area);

// How a control of a resizable dialog follows its client area: moved with
// the right or bottom edge, or stretched with it.
struct Anchor {
    bool move_x = false;
    bool move_y = false;
    bool stretch_x = false;
    bool stretch_y = false;
};

// The control's rectangle for client area `client`, given its rectangle when
// the client area was `initial`.
ControlRect anchored(const ControlRect& initial, Size initial_client, Size client, Anchor anchor);

// Where each column after the first starts, for columns as wide as `widest`
// (the widest text of each, in pixels) with `gap` pixels after each.
std::vector<int> column_stops(const std::vector<int>& widest, int gap);

// The top-left corner that centres a window of width by height on the
// rectangle from (left, top) to (right, bottom), moved back inside the work
// area (the same kind of rectangle) where it would stick out; the work area's
// top-left wins when the window is larger than it.
struct Point {
    int x;
    int y;
};
struct Bounds {
    int left;
    int top;
    int right;
    int bottom;
};
Point centred_on(const Bounds& owner, int width, int height, const Bounds& work_area);

}  // namespace quorvel
