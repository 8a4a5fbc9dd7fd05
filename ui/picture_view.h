// The window's picture pane as plain numbers: its scroll bar, the wheel's
// zoom, the view kept across a new timeline, and which track of the list a
// lane stands for. Portable, so it is tested on Linux; the Win32 pane only
// passes messages in and draws the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "model/sseq_file.h"
#include "timeline/layout.h"
#include "timeline/timeline.h"

namespace quorvel {

// A horizontal scroll bar over the whole song, in the picture's pixels: the
// song is max + 1 pixels wide at the view's zoom, page of them are shown, the
// first at pos. A view that shows the whole song has page > max.
struct ScrollBar {
    int max = 0;
    int page = 1;
    int pos = 0;
};

ScrollBar scroll_bar(const PictureView& view, const Timeline& timeline);

// The view scrolled so that the scroll bar's position is pos, kept inside the song.
PictureView view_at(const PictureView& view, const Timeline& timeline, int pos);

// The zoom of a wheel turn: 1.25 for each notch of 120 units forward (closer),
// its inverse backward; a part of a notch zooms by its part.
double wheel_zoom(int delta);

// The view of a picture that got a new size or a new timeline: the same zoom
// and left edge where the song still allows them, scaled so that a wider pane
// shows more and never more than the whole song; a view that showed the whole
// song still shows it.
PictureView kept_view(const PictureView& view, const Timeline& timeline, double width,
                      double height);

// The vertical scroll bar over the lanes, in layout pixels: all lanes are
// max + 1 high, page of them show under the axis, the first at pos.
ScrollBar lane_scroll_bar(const PictureLayout& layout);

// The view with the lanes scrolled to pos (the layout keeps it inside them).
PictureView lanes_at(const PictureView& view, int pos);

// The view scrolled up or down just enough to show the chosen lane whole
// (its top when it is taller than the picture); unchanged when it shows, or
// nothing is chosen.
PictureView with_selected_in_view(const PictureView& view, const Timeline& timeline);

// The entry of file.tracks (a position in the track list) that timeline track
// `lane` (an index into timeline.tracks) stands for: the entry of the same
// number and offset, else the first of the same number; none for a track the
// list does not hold.
std::optional<std::size_t> list_entry_of(const SseqFile& file, const Timeline& timeline,
                                         std::size_t lane);

}  // namespace quorvel
