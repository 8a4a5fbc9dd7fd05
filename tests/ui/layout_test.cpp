// The main window's layout at several sizes and DPIs: every control inside the
// client area, none over another, each as wide as its text, the stretching
// ones taking the room; and where the picker goes on the screen.
#include "ui/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/ids.h"

namespace quorvel::testing {
namespace {

const ControlRect& row_of(const std::vector<ControlRect>& rows, int id) {
    for (const ControlRect& row : rows) {
        if (row.id == id) {
            return row;
        }
    }
    static const ControlRect none{0, 0, 0, 0, 0};
    ADD_FAILURE() << "no row for control " << id;
    return none;
}

std::string describe(const ControlRect& r) {
    return "control " + std::to_string(r.id) + " at (" + std::to_string(r.x) + ", " +
           std::to_string(r.y) + ") size " + std::to_string(r.width) + " x " +
           std::to_string(r.height);
}

bool overlap(const ControlRect& a, const ControlRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// Text widths as Tahoma 8 (96 DPI) gives them, scaled like a font.
LayoutMetrics metrics_at(int dpi) {
    LayoutMetrics m;
    m.dpi = dpi;
    m.line_height = scaled(13, dpi);
    m.open_text = scaled(120, dpi);
    m.track_label_text = scaled(30, dpi);
    m.preview_label_text = scaled(42, dpi);
    m.save_text = scaled(170, dpi);
    m.loop_cues_text = scaled(50, dpi);
    m.call_cues_text = scaled(115, dpi);
    m.play_text = scaled(24, dpi);
    m.solo_text = scaled(22, dpi);
    m.cue_clicks_text = scaled(50, dpi);
    return m;
}

// The rectangles of the designed 96 DPI window; the other cases are checked
// by their properties.
TEST(LayoutRects, PlacesEveryControlAt96Dpi) {
    const std::vector<ControlRect> expected = {
        {ID_OPEN, 12, 12, 150, 30},           {ID_TRACK_LABEL, 174, 17, 40, 20},
        {ID_TRACK, 218, 12, 514, 300},        {ID_PICTURE, 12, 54, 720, 156},
        {ID_SOLO, 488, 400, 50, 20},          {ID_CUE_CLICKS, 550, 400, 80, 20},
        {ID_PLAY, 642, 395, 90, 30},          {ID_LOOP_CUES, 418, 429, 90, 20},
        {ID_CALL_CUES, 418, 449, 90, 20},     {ID_SAVE, 520, 434, 212, 30},
        {ID_PREVIEW_LABEL, 12, 222, 160, 20}, {ID_PREVIEW, 12, 244, 720, 105},
        {ID_COVERAGE, 12, 361, 720, 30},      {ID_SAVE_PLAN, 12, 429, 394, 40},
        {ID_STATUS, 12, 473, 720, 22},
    };
    LayoutMetrics m;
    m.save_text = 188;  // wider than the least Save button, so it sets the width
    const std::vector<ControlRect> got = layout_rects(744, 507, m);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(describe(got[i]), describe(expected[i])) << "row " << i;
    }
}

TEST(LayoutRects, FitsTheClientAreaAtEverySizeAndDpi) {
    struct Case {
        int dpi;
        int extra_width;  // over the least client area
        int extra_height;
    };
    const Case cases[] = {{96, 0, 0},   {96, 700, 400},  {120, 0, 0}, {144, 0, 0},
                          {144, 13, 7}, {144, 900, 500}, {192, 0, 0}, {192, 1, 1}};
    for (const Case& c : cases) {
        const LayoutMetrics m = metrics_at(c.dpi);
        const Size least = minimum_client_size(m);
        const int w = least.width + c.extra_width;
        const int h = least.height + c.extra_height;
        SCOPED_TRACE(std::to_string(c.dpi) + " DPI, " + std::to_string(w) + " x " +
                     std::to_string(h));
        const std::vector<ControlRect> rows = layout_rects(w, h, m);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const ControlRect& r = rows[i];
            SCOPED_TRACE(describe(r));
            EXPECT_GE(r.x, 0);
            EXPECT_GE(r.y, 0);
            EXPECT_GT(r.width, 0);
            EXPECT_GT(r.height, 0);
            EXPECT_LE(r.x + r.width, w);
            // The track list's height includes its dropped list, which may go past the bottom.
            if (r.id != ID_TRACK) {
                EXPECT_LE(r.y + r.height, h);
            }
            for (std::size_t j = i + 1; j < rows.size(); ++j) {
                // The dropped list of the track list covers the preview, as any drop-down does.
                const bool dropped = (r.id == ID_TRACK || rows[j].id == ID_TRACK);
                if (!dropped) {
                    EXPECT_FALSE(overlap(r, rows[j])) << "over " << describe(rows[j]);
                }
            }
        }
        // Every text fits its control.
        EXPECT_GE(row_of(rows, ID_OPEN).width, m.open_text);
        EXPECT_GE(row_of(rows, ID_SAVE).width, m.save_text);
        EXPECT_GE(row_of(rows, ID_LOOP_CUES).width, m.loop_cues_text);
        EXPECT_GE(row_of(rows, ID_CALL_CUES).width, m.call_cues_text);
        EXPECT_GE(row_of(rows, ID_PLAY).width, m.play_text);
        EXPECT_GE(row_of(rows, ID_SOLO).width, m.solo_text);
        EXPECT_GE(row_of(rows, ID_CUE_CLICKS).width, m.cue_clicks_text);
        EXPECT_GE(row_of(rows, ID_TRACK_LABEL).width, m.track_label_text);
        EXPECT_GE(row_of(rows, ID_PREVIEW_LABEL).width, m.preview_label_text);
        for (const int id : {ID_OPEN, ID_SAVE, ID_LOOP_CUES, ID_CALL_CUES, ID_TRACK_LABEL,
                             ID_STATUS, ID_PLAY, ID_SOLO, ID_CUE_CLICKS}) {
            EXPECT_GE(row_of(rows, id).height, m.line_height) << "control " << id;
        }
        for (const int id : {ID_COVERAGE, ID_SAVE_PLAN}) {
            EXPECT_GE(row_of(rows, id).height, 2 * m.line_height) << "two lines of " << id;
        }
        EXPECT_GE(row_of(rows, ID_PICTURE).height, scaled(120, c.dpi)) << "the picture's least";
        EXPECT_GE(row_of(rows, ID_PREVIEW).height, scaled(80, c.dpi)) << "the preview's least";
    }
}

// Growing the client area grows the track list, the picture, the preview box
// and the lines by exactly as much, and keeps every fixed control at its edge.
TEST(LayoutRects, StretchesOnlyWhatShouldStretch) {
    const LayoutMetrics m = metrics_at(144);
    const Size least = minimum_client_size(m);
    const std::vector<ControlRect> small = layout_rects(least.width, least.height, m);
    const int dw = 333;
    const int dh = 211;
    const std::vector<ControlRect> large = layout_rects(least.width + dw, least.height + dh, m);
    struct Growth {
        int id;
        int dx, dy, dwidth, dheight;
    };
    const Growth growths[] = {
        {ID_OPEN, 0, 0, 0, 0},        {ID_TRACK_LABEL, 0, 0, 0, 0}, {ID_TRACK, 0, 0, dw, 0},
        {ID_LOOP_CUES, dw, dh, 0, 0}, {ID_CALL_CUES, dw, dh, 0, 0}, {ID_SAVE, dw, dh, 0, 0},
        {ID_COVERAGE, 0, dh, dw, 0},  {ID_SAVE_PLAN, 0, dh, dw, 0}, {ID_STATUS, 0, dh, dw, 0},
        {ID_PLAY, dw, dh, 0, 0},      {ID_SOLO, dw, dh, 0, 0},      {ID_CUE_CLICKS, dw, dh, 0, 0},
    };
    for (const Growth& g : growths) {
        const ControlRect& a = row_of(small, g.id);
        const ControlRect& b = row_of(large, g.id);
        SCOPED_TRACE(describe(a) + " became " + describe(b));
        EXPECT_EQ(b.x - a.x, g.dx);
        EXPECT_EQ(b.y - a.y, g.dy);
        EXPECT_EQ(b.width - a.width, g.dwidth);
        EXPECT_EQ(b.height - a.height, g.dheight);
    }
    // The picture and the preview box share the height: three fifths to the
    // picture, the label under it moving down with it.
    const int picture_growth = row_of(large, ID_PICTURE).height - row_of(small, ID_PICTURE).height;
    const int preview_growth = row_of(large, ID_PREVIEW).height - row_of(small, ID_PREVIEW).height;
    EXPECT_EQ(picture_growth + preview_growth, dh);
    EXPECT_NEAR(picture_growth, dh * 3 / 5, 1);
    EXPECT_EQ(row_of(large, ID_PREVIEW_LABEL).y - row_of(small, ID_PREVIEW_LABEL).y,
              picture_growth);
    for (const int id : {ID_PICTURE, ID_PREVIEW_LABEL, ID_PREVIEW}) {
        EXPECT_EQ(row_of(large, id).x, row_of(small, id).x);
        EXPECT_EQ(row_of(large, id).width - row_of(small, id).width,
                  id == ID_PREVIEW_LABEL ? 0 : dw);
    }
    EXPECT_EQ(row_of(large, ID_PICTURE).y, row_of(small, ID_PICTURE).y);
}

// Twice the DPI gives twice the window, and a long text (a translation, a
// larger font) widens its control and the least client area with it.
TEST(LayoutRects, ScalesWithTheDpiAndWidensForLongTexts) {
    const Size at96 = minimum_client_size(metrics_at(96));
    const Size at192 = minimum_client_size(metrics_at(192));
    EXPECT_EQ(at192.width, 2 * at96.width);
    EXPECT_EQ(at192.height, 2 * at96.height);

    LayoutMetrics wide = metrics_at(96);
    wide.save_text = 400;
    wide.loop_cues_text = 150;
    wide.call_cues_text = 160;  // the wider box sets the column's width
    const Size least = minimum_client_size(wide);
    EXPECT_GE(least.width, at96.width + (400 + 24 - 205) + (160 - 115));
    const std::vector<ControlRect> rows = layout_rects(least.width, least.height, wide);
    EXPECT_GE(row_of(rows, ID_SAVE).width, 400 + 24);
    EXPECT_EQ(row_of(rows, ID_LOOP_CUES).width, 160 + 24);
    EXPECT_EQ(row_of(rows, ID_CALL_CUES).width, 160 + 24);
    EXPECT_GE(row_of(rows, ID_SAVE_PLAN).width, 260)
        << "the line of what Save will do keeps its room";

    LayoutMetrics tall = metrics_at(96);
    tall.line_height = 30;  // a large font: the two-line rows grow to hold it
    const std::vector<ControlRect> tall_rows = layout_rects(800, 600, tall);
    EXPECT_GE(row_of(tall_rows, ID_COVERAGE).height, 60);
    EXPECT_GE(row_of(tall_rows, ID_SAVE).height, 30);
}

// Play stands over Save at the right edge, its boxes left of it in its row;
// the row keeps the window within a 1024 by 768 screen at 150 %, frame and
// task bar included, and a long Play text widens only its own row.
TEST(LayoutRects, PutsPlayOverSaveWithItsBoxes) {
    for (const int dpi : {96, 144, 192}) {
        SCOPED_TRACE(std::to_string(dpi) + " DPI");
        const LayoutMetrics m = metrics_at(dpi);
        const Size least = minimum_client_size(m);
        const std::vector<ControlRect> rows = layout_rects(least.width + 50, least.height + 30, m);
        const ControlRect& play = row_of(rows, ID_PLAY);
        const ControlRect& save = row_of(rows, ID_SAVE);
        const ControlRect& solo = row_of(rows, ID_SOLO);
        const ControlRect& clicks = row_of(rows, ID_CUE_CLICKS);
        EXPECT_EQ(play.x + play.width, save.x + save.width);
        EXPECT_LE(play.y + play.height, row_of(rows, ID_LOOP_CUES).y);
        EXPECT_GE(play.y, row_of(rows, ID_COVERAGE).y + row_of(rows, ID_COVERAGE).height);
        EXPECT_LT(solo.x + solo.width, clicks.x);
        EXPECT_LT(clicks.x + clicks.width, play.x);
        for (const ControlRect* box : {&solo, &clicks}) {
            EXPECT_EQ(box->y + box->height / 2, play.y + play.height / 2) << describe(*box);
        }
        if (dpi == 144) {
            EXPECT_LE(least.width, 1024 - 16);
            EXPECT_LE(least.height, 738 - 40);
        }
    }
    LayoutMetrics wide = metrics_at(96);
    wide.play_text = 300;
    const std::vector<ControlRect> rows = layout_rects(900, 600, wide);
    EXPECT_EQ(row_of(rows, ID_PLAY).width, 300 + 24);
    EXPECT_GE(
        minimum_client_size(wide).width,
        12 + row_of(rows, ID_SOLO).width + 12 + row_of(rows, ID_CUE_CLICKS).width + 12 + 324 + 12);
}

TEST(StartedSize, ScalesTheDesignedSizeWithinTheWorkArea) {
    struct Case {
        int dpi;
        Size work;
        Size expected;
    };
    const Case cases[] = {
        {96, {1920, 1040}, {WINDOW_WIDTH, WINDOW_HEIGHT}},
        {144, {2880, 1560}, {1260, 1020}},
        {144, {1024, 738}, {1024, 738}},
        {192, {1400, 2000}, {1400, 1360}},
    };
    for (const Case& c : cases) {
        const Size got = started_size(c.dpi, c.work);
        EXPECT_EQ(got.width, c.expected.width) << c.dpi;
        EXPECT_EQ(got.height, c.expected.height) << c.dpi;
    }
}

TEST(Anchored, MovesOrStretchesWithTheEdges) {
    const ControlRect list{7, 10, 50, 300, 200};
    const Size from{320, 300};
    const Size to{520, 420};  // 200 wider, 120 taller
    struct Case {
        const char* name;
        Anchor anchor;
        ControlRect expected;
    };
    const Case cases[] = {
        {"fixed", {}, {7, 10, 50, 300, 200}},
        {"list", {false, false, true, true}, {7, 10, 50, 500, 320}},
        {"button", {true, true, false, false}, {7, 210, 170, 300, 200}},
        {"note", {false, true, true, false}, {7, 10, 170, 500, 200}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(anchored(list, from, to, c.anchor)), describe(c.expected)) << c.name;
    }
}

TEST(ColumnStops, StartEachColumnPastTheWidestTextBefore) {
    EXPECT_EQ(column_stops({20, 150, 60, 55}, 10), (std::vector<int>{30, 190, 260}));
    EXPECT_EQ(column_stops({40}, 10), std::vector<int>{});
    EXPECT_EQ(column_stops({}, 10), std::vector<int>{});
}

TEST(Scaled, RoundsToTheNearestPixel) {
    struct Case {
        int length;
        int dpi;
        int expected;
    };
    const Case cases[] = {{12, 96, 12}, {12, 144, 18}, {13, 144, 20},   {5, 120, 6},
                          {3, 120, 4},  {-3, 120, -4}, {300, 192, 600}, {0, 144, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(scaled(c.length, c.dpi), c.expected) << c.length << " at " << c.dpi;
    }
}

// The picker's corner: centred on the main window, pushed back into the work
// area where it would stick out, its top-left kept when it is larger.
TEST(CentredOn, CentresOnTheOwnerInsideTheWorkArea) {
    const Bounds screen{0, 0, 1024, 768};
    struct Case {
        const char* name;
        Bounds owner;
        int width;
        int height;
        Bounds work;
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
