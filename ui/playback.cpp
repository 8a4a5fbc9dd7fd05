// The play line and the start of playing in ticks and samples, turned into
// each other through the timeline's tempo map at the mixer's rate.
#include "ui/playback.h"

#include <algorithm>
#include <cmath>

#include "sound/sound.h"

namespace quorvel {
namespace {

// The page turns when the line passes this part of the notes' width, and the
// line then stands this part in from the left.
constexpr double PAGE_MARGIN = 1.0 / 20;

double plot_width(const PictureView& view) {
    return std::max(1.0, view.width - LABEL_WIDTH);
}

}  // namespace

std::vector<std::uint64_t> cued_note_offsets(const Timeline& timeline, std::int32_t track) {
    std::vector<std::uint64_t> offsets;
    for (const TrackTimeline& lane : timeline.tracks) {
        if (lane.start.track != track) {
            continue;
        }
        for (const TimedNote& note : lane.notes) {
            if (note.cue == CueState::CUED) {
                offsets.push_back(note.offset);
            }
        }
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

std::uint64_t start_sample_at(const Timeline& timeline, double tick) {
    if (!(tick > 0) || tick >= static_cast<double>(timeline.end_tick)) {
        return 0;
    }
    return static_cast<std::uint64_t>(std::llround(timeline.seconds(tick) * SOUND_RATE));
}

double tick_at_sample(const Timeline& timeline, std::uint64_t sample) {
    return timeline.tick_at(static_cast<double>(sample) / SOUND_RATE);
}

PictureView followed_view(const PictureView& view, const Timeline& timeline, double tick) {
    const double shown = plot_width(view) * view.ticks_per_px;
    const double last = view.tick_begin + shown * (1 - PAGE_MARGIN);
    if (tick >= view.tick_begin && tick < last) {
        return view;
    }
    const double begin = tick - shown * PAGE_MARGIN;
    return scrolled(view, timeline, (begin - view.tick_begin) / view.ticks_per_px);
}

double start_tick_at(const PictureLayout& layout, const Timeline& timeline, double x) {
    const double tick = layout.tick_of(std::max(x, layout.plot.x));
    return std::clamp(tick, 0.0, static_cast<double>(timeline.end_tick));
}

}  // namespace quorvel
