// The main window's layout: lengths designed at 96 DPI, scaled to the window's
// DPI, and widened where a measured text needs more room. The top and bottom
// rows are built from the edges in; the picture and the preview box share
// what is left.
#include "ui/layout.h"

#include <algorithm>

#include "ui/ids.h"

namespace quorvel {
namespace {

// The lengths of one DPI and font, computed once for both functions below.
struct Metrics {
    explicit Metrics(const LayoutMetrics& m)
        : margin(scaled(12, m.dpi)),
          gap(scaled(12, m.dpi)),
          label_h(std::max(scaled(20, m.dpi), m.line_height + scaled(4, m.dpi))),
          button_h(std::max(scaled(30, m.dpi), m.line_height + scaled(14, m.dpi))),
          check_h(label_h),
          two_lines_h(2 * m.line_height + scaled(4, m.dpi)),
          row_h(std::max({button_h, two_lines_h, 2 * check_h})),
          status_h(label_h + scaled(2, m.dpi)),
          // A push button's frame and focus rectangle, or a check box's square
          // and its gap, take about 24 pixels at 96 DPI beside the text.
          open_w(std::max(scaled(150, m.dpi), m.open_text + scaled(24, m.dpi))),
          track_label_w(std::max(scaled(40, m.dpi), m.track_label_text + scaled(4, m.dpi))),
          preview_label_w(std::max(scaled(160, m.dpi), m.preview_label_text + scaled(4, m.dpi))),
          save_w(std::max(scaled(205, m.dpi), m.save_text + scaled(24, m.dpi))),
          boxes_w(std::max(scaled(90, m.dpi),
                           std::max(m.loop_cues_text, m.call_cues_text) + scaled(24, m.dpi))),
          play_w(std::max(scaled(90, m.dpi), m.play_text + scaled(24, m.dpi))),
          solo_w(std::max(scaled(50, m.dpi), m.solo_text + scaled(24, m.dpi))),
          cue_clicks_w(std::max(scaled(80, m.dpi), m.cue_clicks_text + scaled(24, m.dpi))),
          track_list_h(scaled(300, m.dpi)),
          min_track_list_w(scaled(160, m.dpi)),
          min_plan_w(scaled(260, m.dpi)),
          min_preview_h(scaled(80, m.dpi)),
          min_picture_h(scaled(120, m.dpi)),
          small(scaled(4, m.dpi)) {}

    int margin;           // around the client area
    int gap;              // between the controls of a row, and above the bottom rows
    int label_h;          // a one-line static
    int button_h;         // a push button
    int check_h;          // a check box
    int two_lines_h;      // a static that wraps to a second line
    int row_h;            // the row of what Save will do, the check boxes and Save
    int status_h;         // the status line
    int open_w;           // the Open button
    int track_label_w;    // "Track:"
    int preview_label_w;  // "Preview:"
    int save_w;           // the Save button
    int boxes_w;          // the column of check boxes: the widest of them
    int play_w;           // Play, which reads Stop while it plays
    int solo_w;           // the Solo box
    int cue_clicks_w;     // the Cue clicks box
    int track_list_h;     // the track list with its list dropped
    int min_track_list_w;
    int min_plan_w;  // two lines hold the longest of its texts
    int min_preview_h;
    int min_picture_h;  // the axis and a few squeezed lanes
    int small;          // between a label and its control, and between stacked lines

    // The top of the picture: under Open and the track list.
    int picture_top() const { return margin + button_h + gap; }

    // The preview label over the preview box, and the gap above it.
    int preview_head() const { return gap + label_h + small / 2; }

    // The height of everything under the preview box, its gap included.
    int bottom_h() const {
        return gap + two_lines_h + small + button_h + small + row_h + small + status_h + margin;
    }
};

}  // namespace

int scaled(int length, int dpi) {
    // Rounds half away from zero, for negative lengths too.
    const long long product = static_cast<long long>(length) * dpi;
    return static_cast<int>(product >= 0 ? (product + 48) / 96 : (product - 48) / 96);
}

std::vector<ControlRect> layout_rects(int w, int h, const LayoutMetrics& metrics) {
    const Metrics m(metrics);
    // Top row, left to right.
    const ControlRect open{ID_OPEN, m.margin, m.margin, m.open_w, m.button_h};
    const int track_label_x = open.x + open.width + m.gap;
    const ControlRect track_label{ID_TRACK_LABEL, track_label_x,
                                  m.margin + (m.button_h - m.label_h) / 2, m.track_label_w,
                                  m.label_h};
    const int track_x = track_label_x + m.track_label_w + m.small;
    const ControlRect track{ID_TRACK, track_x, m.margin, w - m.margin - track_x, m.track_list_h};

    // Bottom rows, from the bottom edge up: the status line; the line of what
    // Save will do, beside the check boxes (stacked, so that more of them fit)
    // and Save, which the line is about; the coverage line.
    const int status_y = h - m.margin - m.status_h;
    const ControlRect status{ID_STATUS, m.margin, status_y, w - 2 * m.margin, m.status_h};
    const int row_y = status_y - m.small - m.row_h;
    const ControlRect save{ID_SAVE, w - m.margin - m.save_w, row_y + (m.row_h - m.button_h) / 2,
                           m.save_w, m.button_h};
    const int boxes_x = save.x - m.gap - m.boxes_w;
    const int boxes_y = row_y + (m.row_h - 2 * m.check_h) / 2;
    const ControlRect loop_cues{ID_LOOP_CUES, boxes_x, boxes_y, m.boxes_w, m.check_h};
    const ControlRect call_cues{ID_CALL_CUES, boxes_x, boxes_y + m.check_h, m.boxes_w, m.check_h};
    const ControlRect plan{ID_SAVE_PLAN, m.margin, row_y, boxes_x - m.gap - m.margin, m.row_h};
    // The row of playing, above: Play over Save, its boxes left of it.
    const int sound_y = row_y - m.small - m.button_h;
    const ControlRect play{ID_PLAY, w - m.margin - m.play_w, sound_y, m.play_w, m.button_h};
    const int sound_box_y = sound_y + (m.button_h - m.check_h) / 2;
    const ControlRect cue_clicks{ID_CUE_CLICKS, play.x - m.gap - m.cue_clicks_w, sound_box_y,
                                 m.cue_clicks_w, m.check_h};
    const ControlRect solo{ID_SOLO, cue_clicks.x - m.gap - m.solo_w, sound_box_y, m.solo_w,
                           m.check_h};
    const int coverage_y = sound_y - m.small - m.two_lines_h;
    const ControlRect coverage{ID_COVERAGE, m.margin, coverage_y, w - 2 * m.margin, m.two_lines_h};

    // The middle takes the rest: the picture three fifths of it, the preview
    // box the others, each above its least height while there is room.
    const int picture_y = m.picture_top();
    const int shared = coverage_y - m.gap - picture_y - m.preview_head();
    const int picture_h =
        std::max(std::min(m.min_picture_h, shared - m.min_preview_h), shared * 3 / 5);
    const ControlRect picture{ID_PICTURE, m.margin, picture_y, w - 2 * m.margin, picture_h};
    const int preview_label_y = picture_y + picture_h + m.gap;
    const ControlRect preview_label{ID_PREVIEW_LABEL, m.margin, preview_label_y, m.preview_label_w,
                                    m.label_h};
    const int preview_y = preview_label_y + m.label_h + m.small / 2;
    const ControlRect preview{ID_PREVIEW, m.margin, preview_y, w - 2 * m.margin,
                              coverage_y - m.gap - preview_y};

    return {open,      track_label, track,         picture, solo,     cue_clicks, play,  loop_cues,
            call_cues, save,        preview_label, preview, coverage, plan,       status};
}

Size minimum_client_size(const LayoutMetrics& metrics) {
    const Metrics m(metrics);
    const int top_w =
        m.margin + m.open_w + m.gap + m.track_label_w + m.small + m.min_track_list_w + m.margin;
    const int bottom_w = m.margin + m.min_plan_w + m.gap + m.boxes_w + m.gap + m.save_w + m.margin;
    const int sound_w = m.margin + m.solo_w + m.gap + m.cue_clicks_w + m.gap + m.play_w + m.margin;
    return {std::max({top_w, bottom_w, sound_w}),
            m.picture_top() + m.min_picture_h + m.preview_head() + m.min_preview_h + m.bottom_h()};
}

Size started_size(int dpi, Size work_area) {
    return {std::min(scaled(WINDOW_WIDTH, dpi), work_area.width),
            std::min(scaled(WINDOW_HEIGHT, dpi), work_area.height)};
}

ControlRect anchored(const ControlRect& initial, Size initial_client, Size client, Anchor anchor) {
    const int dx = client.width - initial_client.width;
    const int dy = client.height - initial_client.height;
    return {initial.id, initial.x + (anchor.move_x ? dx : 0), initial.y + (anchor.move_y ? dy : 0),
            initial.width + (anchor.stretch_x ? dx : 0),
            initial.height + (anchor.stretch_y ? dy : 0)};
}

std::vector<int> column_stops(const std::vector<int>& widest, int gap) {
    std::vector<int> stops;
    int x = 0;
    for (std::size_t i = 0; i + 1 < widest.size(); ++i) {
        x += widest[i] + gap;
        stops.push_back(x);
    }
    return stops;
}

Point centred_on(const Bounds& owner, int width, int height, const Bounds& work_area) {
    int x = owner.left + (owner.right - owner.left - width) / 2;
    int y = owner.top + (owner.bottom - owner.top - height) / 2;
    x = std::max(std::min(x, work_area.right - width), work_area.left);
    y = std::max(std::min(y, work_area.bottom - height), work_area.top);
    return {x, y};
}

}  // namespace quorvel
