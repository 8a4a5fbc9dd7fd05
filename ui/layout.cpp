// The layout table: a 12-pixel margin on every side; the track list, preview
// box and status line stretch with the width, the preview box with the height.
#include "ui/layout.h"

#include "ui/ids.h"

namespace quorvel {

std::array<ControlRect, 7> layout_rects(int w, int h) {
    return {{
        {ID_OPEN, 12, 12, 150, 30},
        {ID_TRACK_LABEL, 175, 17, 40, 20},
        {ID_TRACK, 220, 12, w - 232, 300},
        {ID_PREVIEW_LABEL, 12, 54, 160, 20},
        {ID_PREVIEW, 12, 76, w - 24, h - 164},
        {ID_SAVE, w - 217, h - 76, 205, 30},
        {ID_STATUS, 12, h - 34, w - 24, 22},
    }};
}

}  // namespace quorvel
