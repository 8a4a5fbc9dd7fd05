// The layout table: fixed controls never move, the others keep a 12-pixel
// margin to the right and bottom edges of any client size; and where the
// picker goes on the screen.
#include "ui/layout.h"

#include <gtest/gtest.h>

#include <array>

#include "ui/ids.h"

namespace quorvel::testing {
namespace {

using Rows = std::array<ControlRect, 9>;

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

TEST(LayoutRects, PlacesTheNineControlsForTheClientSize) {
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
           {ID_STATUS, 12, 467, 720, 22},
           {ID_LOOP_CUES, 425, 430, 90, 20},
           {ID_COVERAGE, 12, 425, 401, 30}}}},
        {1000,
         700,
         {{{ID_OPEN, 12, 12, 150, 30},
           {ID_TRACK_LABEL, 175, 17, 40, 20},
           {ID_TRACK, 220, 12, 768, 300},
           {ID_PREVIEW_LABEL, 12, 54, 160, 20},
           {ID_PREVIEW, 12, 76, 976, 536},
           {ID_SAVE, 783, 624, 205, 30},
           {ID_STATUS, 12, 666, 976, 22},
           {ID_LOOP_CUES, 681, 629, 90, 20},
           {ID_COVERAGE, 12, 624, 657, 30}}}},
        // Nothing is clamped: the sizes go negative and are passed on.
        {100,
         50,
         {{{ID_OPEN, 12, 12, 150, 30},
           {ID_TRACK_LABEL, 175, 17, 40, 20},
           {ID_TRACK, 220, 12, -132, 300},
           {ID_PREVIEW_LABEL, 12, 54, 160, 20},
           {ID_PREVIEW, 12, 76, 76, -114},
           {ID_SAVE, -117, -26, 205, 30},
           {ID_STATUS, 12, 16, 76, 22},
           {ID_LOOP_CUES, -219, -21, 90, 20},
           {ID_COVERAGE, 12, -26, -243, 30}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        expect_rows(layout_rects(c.width, c.height), c.expected);
    }
}

// The picker's corner: centred on the main window, pushed back into the work
// area where it would stick out, its top-left kept when it is larger.
TEST(CentredOn, CentresOnTheOwnerInsideTheWorkArea) {
    const Box screen{0, 0, 1024, 768};
    struct Case {
        const char* name;
        Box owner;
        int width;
        int height;
        Box work;
        Point expected;
    };
    const Case cases[] = {
        {"inside", {100, 50, 860, 590}, 400, 300, screen, {280, 170}},
        {"odd sizes round down", {0, 0, 101, 101}, 50, 50, screen, {25, 25}},
        {"owner off the right and bottom edges",
         {800, 600, 1560, 1140},
         400,
         300,
         screen,
         {624, 468}},
        {"owner off the left and top edges", {-700, -500, 60, 40}, 400, 300, screen, {0, 0}},
        {"larger than the work area", {0, 0, 1024, 768}, 1200, 900, screen, {0, 0}},
        {"second monitor", {1024, 0, 1324, 200}, 400, 300, {1024, 0, 2048, 768}, {1024, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Point got = centred_on(c.owner, c.width, c.height, c.work);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
    }
}

}  // namespace
}  // namespace quorvel::testing
