// The layout table: fixed controls never move, the others keep a 12-pixel
// margin to the right and bottom edges of any client size.
#include "ui/layout.h"

#include <gtest/gtest.h>

#include <array>

#include "ui/ids.h"

namespace quorvel::testing {
namespace {

using Rows = std::array<ControlRect, 7>;

void expect_rows(const Rows& got, const Rows& expected) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + ", id " + std::to_string(expected[i].id));
        EXPECT_EQ(got[i].id, expected[i].id);
        EXPECT_EQ(got[i].x, expected[i].x);
        EXPECT_EQ(got[i].y, expected[i].y);
        EXPECT_EQ(got[i].width, expected[i].width);
        EXPECT_EQ(got[i].height, expected[i].height);
    }
}

TEST(LayoutRects, PlacesTheSevenControlsForTheClientSize) {
    struct Case {
        int width;
        int height;
        Rows expected;
    };
    const Case cases[] = {
        {744,
         501,
         {{{ID_OPEN, 12, 12, 150, 30},
           {ID_TRACK_LABEL, 175, 17, 40, 20},
           {ID_TRACK, 220, 12, 512, 300},
           {ID_PREVIEW_LABEL, 12, 54, 160, 20},
           {ID_PREVIEW, 12, 76, 720, 337},
           {ID_SAVE, 527, 425, 205, 30},
           {ID_STATUS, 12, 467, 720, 22}}}},
        {1000,
         700,
         {{{ID_OPEN, 12, 12, 150, 30},
           {ID_TRACK_LABEL, 175, 17, 40, 20},
           {ID_TRACK, 220, 12, 768, 300},
           {ID_PREVIEW_LABEL, 12, 54, 160, 20},
           {ID_PREVIEW, 12, 76, 976, 536},
           {ID_SAVE, 783, 624, 205, 30},
           {ID_STATUS, 12, 666, 976, 22}}}},
        // Nothing is clamped: the sizes go negative and are passed on.
        {100,
         50,
         {{{ID_OPEN, 12, 12, 150, 30},
           {ID_TRACK_LABEL, 175, 17, 40, 20},
           {ID_TRACK, 220, 12, -132, 300},
           {ID_PREVIEW_LABEL, 12, 54, 160, 20},
           {ID_PREVIEW, 12, 76, 76, -114},
           {ID_SAVE, -117, -26, 205, 30},
           {ID_STATUS, 12, 16, 76, 22}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        expect_rows(layout_rects(c.width, c.height), c.expected);
    }
}

}  // namespace
}  // namespace quorvel::testing
