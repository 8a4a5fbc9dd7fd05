// Where the seven controls go for a client area of W by H pixels. Pure geometry:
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
// list, preview label, preview box, Save button, status line. Nothing is
// clamped: a small client area gives zero or negative sizes.
std::array<ControlRect, 7> layout_rects(int width, int height);

}  // namespace quorvel
