// The layout table: a 12-pixel margin on every side; the track list, preview
// box and status line stretch with the width, the preview box with the height;
// the row of Save holds the Loop cues box and the coverage line, which stretches.
#include "ui/layout.h"

#include <algorithm>

#include "ui/ids.h"

namespace quorvel {

std::array<ControlRect, 9> layout_rects(int w, int h) {
    return {{
        {ID_OPEN, 12, 12, 150, 30},
        {ID_TRACK_LABEL, 175, 17, 40, 20},
        {ID_TRACK, 220, 12, w - 232, 300},
        {ID_PREVIEW_LABEL, 12, 54, 160, 20},
        {ID_PREVIEW, 12, 76, w - 24, h - 164},
        {ID_SAVE, w - 217, h - 76, 205, 30},
        {ID_STATUS, 12, h - 34, w - 24, 22},
        {ID_LOOP_CUES, w - 319, h - 71, 90, 20},
        {ID_COVERAGE, 12, h - 76, w - 343, 30},
    }};
}

Point centred_on(const Box& owner, int width, int height, const Box& work_area) {
    int x = owner.left + (owner.right - owner.left - width) / 2;
    int y = owner.top + (owner.bottom - owner.top - height) / 2;
    x = std::max(std::min(x, work_area.right - width), work_area.left);
    y = std::max(std::min(y, work_area.bottom - height), work_area.top);
    return {x, y};
}

}  // namespace quorvel
