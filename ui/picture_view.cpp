// The picture pane's numbers: the scroll bar as pixels of the song at the
// view's zoom, and the view carried over to a new size or a new timeline.
#include "ui/picture_view.h"

#include <algorithm>
#include <cmath>

namespace quorvel {
namespace {

// The notes' width of a view, as the layout takes it.
double plot_width(const PictureView& view) {
    // The floor of 1 keeps the width positive when the pane is narrower than the labels.
    return std::max(1.0, view.width - LABEL_WIDTH);
}

// The song's length in ticks, as the layout counts it (at least one beat).
double song_ticks(const Timeline& timeline, const PictureView& view) {
    // The fitting zoom times the notes' width gives the song's whole length, whatever zoom the
    // view itself has.
    return fit_ticks_per_px(timeline, view.width) * plot_width(view);
}

}  // namespace

ScrollBar scroll_bar(const PictureView& view, const Timeline& timeline) {
    const double ticks_per_px = std::max(view.ticks_per_px, 1e-9);
    const double song = std::ceil(song_ticks(timeline, view) / ticks_per_px);
    ScrollBar bar;
    // The bar's max is the last pixel, not the count: a song 1000.2 pixels wide rounds up to 1001
    // and gives 1000. Clamping comes before the cast because a double outside int's range has no
    // defined conversion.
    bar.max = static_cast<int>(std::clamp(song, 1.0, 1e9)) - 1;
    bar.page = static_cast<int>(std::clamp(std::floor(plot_width(view)), 1.0, 1e9));
    bar.pos = static_cast<int>(std::clamp(std::round(view.tick_begin / ticks_per_px), 0.0, 1e9));
    return bar;
}

PictureView view_at(const PictureView& view, const Timeline& timeline, int pos) {
    // Left unrounded, so the shift lands on pos exactly: tick 960 at 4 ticks per pixel is pixel
    // 240, and pos 300 scrolls by 60.
    const double now = view.tick_begin / std::max(view.ticks_per_px, 1e-9);
    return scrolled(view, timeline, static_cast<double>(pos) - now);
}

double wheel_zoom(int delta) {
    // As a power, part turns multiply up to a whole one: 120 gives 1.25, -120 gives 0.8, and two
    // turns of 60 give 1.25 together.
    return std::pow(1.25, static_cast<double>(delta) / 120.0);
}

PictureView kept_view(const PictureView& view, const Timeline& timeline, double width,
                      double height) {
    // Measures the old width against the timeline passed in; the small tolerance lets a fitted
    // zoom that is off by rounding still count as whole.
    const bool whole = view.ticks_per_px >= fit_ticks_per_px(timeline, view.width) * (1 - 1e-9);
    if (whole) {
        PictureView fitted = fit_view(timeline, width, height);
        // fit_view is given only the song and the size, so the choices held in the old view are
        // copied across.
        fitted.selected = view.selected;
        fitted.lane_scroll = view.lane_scroll;
        fitted.pitch_scale = view.pitch_scale;
        return fitted;
    }
    PictureView out = view;
    out.width = width;
    out.height = height;
    out.ticks_per_px = std::min(view.ticks_per_px, fit_ticks_per_px(timeline, width));
    return scrolled(out, timeline, 0);
}

ScrollBar lane_scroll_bar(const PictureLayout& layout) {
    ScrollBar bar;
    bar.max = static_cast<int>(std::clamp(std::ceil(layout.lanes_height), 1.0, 1e9)) - 1;
    bar.page = static_cast<int>(std::clamp(std::floor(layout.plot.h), 1.0, 1e9));
    bar.pos = static_cast<int>(std::clamp(std::round(layout.view.lane_scroll), 0.0, 1e9));
    return bar;
}

PictureView lanes_at(const PictureView& view, int pos) {
    PictureView out = view;
    out.lane_scroll = std::max(0, pos);
    return out;
}

PictureView with_selected_in_view(const PictureView& view, const Timeline& timeline) {
    const PictureLayout layout = layout_picture(timeline, view);
    // Starts from the layout's own view, since the lane boxes were placed with its scroll.
    PictureView out = layout.view;
    for (const LaneBox& lane : layout.lanes) {
        if (!lane.selected) {
            continue;
        }
        const double top = layout.plot.y;
        const double bottom = layout.plot.y + layout.plot.h;
        if (lane.box.y + lane.box.h > bottom) {
            out.lane_scroll += lane.box.y + lane.box.h - bottom;
        }
        // The top wins over the bottom when the lane is taller than the picture.
        const double moved_top = lane.box.y - (out.lane_scroll - layout.view.lane_scroll);
        // The boxes still stand at the old scroll, so moved_top allows for the step just added.
        // With the plot from 32 to 232, a lane at 100 of height 300 first adds 168, then takes
        // back 100, leaving its top at 32.
        if (moved_top < top) {
            out.lane_scroll -= top - moved_top;
        }
        out.lane_scroll = std::max(0.0, out.lane_scroll);
    }
    return out;
}

std::optional<std::size_t> list_entry_of(const SseqFile& file, const Timeline& timeline,
                                         std::size_t lane) {
    if (lane >= timeline.tracks.size()) {
        return std::nullopt;
    }
    const TrackStart& start = timeline.tracks[lane].start;
    std::optional<std::size_t> same_number;
    for (std::size_t i = 0; i < file.tracks.size(); ++i) {
        if (file.tracks[i].track != start.track) {
            continue;
        }
        if (file.tracks[i].offset == start.offset) {
            return i;
        }
        if (!same_number) {
            // Remembered only as a fallback; the search goes on, as a later entry may match the
            // offset too.
            same_number = i;
        }
    }
    return same_number;
}

}  // namespace quorvel
