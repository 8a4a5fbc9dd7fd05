// Where the nine controls go for a client area of W by H pixels. Pure geometry:
// the Win32 code only moves each control to its row.
#pragma once

#include <array>

namespace quorvel {

struct ControlRect {
    int id;
    int x;
    int y;
    int width;
    int height;
};

// Rows in the order the controls are moved: Open button, track label, track
// list, preview label, preview box, Save button, status line, then the Loop
// cues box left of Save and the coverage line left of the box, under the
// preview. Nothing is clamped: a small client area gives zero or negative sizes.
std::array<ControlRect, 9> layout_rects(int width, int height);

// The top-left corner that centres a window of width by height on the
// rectangle from (left, top) to (right, bottom), moved back inside the work
// area (the same kind of rectangle) where it would stick out; the work area's
// top-left wins when the window is larger than it.
struct Point {
    int x;
    int y;
};
struct Box {
    int left;
    int top;
    int right;
    int bottom;
};
Point centred_on(const Box& owner, int width, int height, const Box& work_area);

}  // namespace quorvel
