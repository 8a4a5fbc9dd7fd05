// The picture's layout: lanes, note bars, cue marks, loop marks and the axis,
// for the notes in view only, so a repaint costs what is shown.
#include "timeline/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace quorvel {

namespace {

// The closest zoom: enough to tell single ticks apart.
constexpr double MIN_TICKS_PER_PX = 1.0 / 16;
// Labels on the axis keep at least this far apart.
constexpr double SECONDS_LABEL_GAP = 70;
constexpr double BEATS_LABEL_GAP = 36;
constexpr double LANE_PADDING = 2;
// How far inside the notes' right edge an end line stands that would fall on it.
constexpr double END_LINE_INSET = 1;

// Counting at least one beat keeps the length above zero, so an empty timeline still gives a
// usable fit zoom.
double song_ticks(const Timeline& timeline) {
    return static_cast<double>(std::max<std::uint64_t>(timeline.end_tick, TICKS_PER_BEAT));
}

// Keeps the view inside the song. The last allowed start puts the song's end at the plot's right
// edge: 1000 ticks in a 200 px plot at 2 ticks per px gives 600. A song shorter than the plot
// gives 0, which pins the view to the start.
double clamp_begin(double begin, double ticks_per_px, double plot_width, double song) {
    const double last = std::max(0.0, song - plot_width * ticks_per_px);
    return std::clamp(begin, 0.0, last);
}

// The step picks the format, not just the time: steps under a second need the decimal even past a
// minute. With a step of 15, 75 seconds reads "1:15"; with 0.5 it reads "75.0 s".
std::string seconds_label(double seconds, double step) {
    char text[32];
    if (step < 1) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    } else if (seconds >= 60) {
        const auto whole = static_cast<long>(std::lround(seconds));
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%.0f s", seconds);
    }
    return text;
}

// A label that would run past the right edge is drawn left of its tick.
void add_axis_mark(PictureLayout& out, double x, std::string label, bool seconds) {
    const double width = AXIS_CHAR_WIDTH * static_cast<double>(label.size());
    const double right = out.plot.x + out.plot.w;
    const double label_x = x + 2 + width > right ? x - 2 - width : x + 2;
    out.axis.push_back({x, std::move(label), seconds, label_x});
}

void lay_axis(const Timeline& timeline, PictureLayout& out) {
    const double first_tick = out.view.tick_begin;
    const double last_tick = out.tick_of(out.plot.x + out.plot.w);
    // Seconds: the smallest step whose labels keep their distance.
    static constexpr double SECOND_STEPS[] = {0.1, 0.2, 0.5, 1,   2,   5,   10,
                                              15,  30,  60,  120, 300, 600, 1800};
    const double px_per_second =
        out.plot.w / std::max(1e-9, timeline.seconds(last_tick) - timeline.seconds(first_tick));
    double step = SECOND_STEPS[std::size(SECOND_STEPS) - 1];
    for (const double s : SECOND_STEPS) {
        if (s * px_per_second >= SECONDS_LABEL_GAP) {
            step = s;
            break;
        }
    }
    const double end_seconds = timeline.seconds(last_tick);
    for (double k = std::ceil(timeline.seconds(first_tick) / step); k * step <= end_seconds + 1e-9;
         ++k) {
        add_axis_mark(out, out.x_of(timeline.tick_at(k * step)), seconds_label(k * step, step),
                      true);
    }
    // Beats: a power of two of them.
    double beats = 1;
    while (beats * TICKS_PER_BEAT / out.view.ticks_per_px < BEATS_LABEL_GAP && beats < 1 << 20) {
        beats *= 2;
    }
    const double beat_ticks = beats * TICKS_PER_BEAT;
    for (double k = std::ceil(first_tick / beat_ticks); k * beat_ticks <= last_tick; ++k) {
        add_axis_mark(out, out.x_of(k * beat_ticks),
                      std::to_string(static_cast<long long>(k * beats)), false);
    }
}

void lay_lane(const Timeline& timeline, std::size_t t, PictureLayout& out) {
    const TrackTimeline& track = timeline.tracks[t];
    const LaneBox& lane = out.lanes.back();
    const Box& box = lane.box;
    const double rows = lane.key_high - lane.key_low + 1;
    // Room above the notes for the cue marks.
    const double top = LANE_PADDING + CUE_MARK_SIZE;
    const double inner = std::max(1.0, box.h - top - LANE_PADDING);
    const double row = inner / rows;
    const double bar = std::clamp(row, 1.0, std::max(1.0, inner / 3));
    const double first_tick = out.view.tick_begin;
    const double last_tick = out.tick_of(box.x + box.w);
    // Notes are in tick order: skip those that start after the view ends;
    // those that end before it starts are few in any view worth drawing.
    for (std::size_t n = 0; n < track.notes.size(); ++n) {
        const TimedNote& note = track.notes[n];
        const double tick = static_cast<double>(note.tick);
        if (tick > last_tick) {
            break;
        }
        const double length = static_cast<double>(note.length);
        const double w = std::max(length / out.view.ticks_per_px, MIN_NOTE_WIDTH);
        const double x = out.x_of(tick);
        if (x + w < box.x || tick + length < first_tick - MIN_NOTE_WIDTH * out.view.ticks_per_px) {
            continue;
        }
        const double centre = box.y + box.h - LANE_PADDING - (note.key - lane.key_low + 0.5) * row;
        NoteBox nb{t, n, {x, centre - bar / 2, w, bar}};
        out.notes.push_back(nb);
        if (note.cue == CueState::CUED) {
            out.cues.push_back({t, n, x, nb.box.y});
        }
    }
    if (track.loop_tick) {
        out.marks.push_back({t, out.x_of(static_cast<double>(*track.loop_tick)), true});
    }
    // A pass that ends at the right edge of the view ends on it, where its
    // line would be drawn just outside; it is drawn just inside.
    const double right = box.x + box.w;
    double end_x = out.x_of(static_cast<double>(track.pass.end_tick));
    if (end_x >= right - END_LINE_INSET && end_x <= right + 0.5) {
        end_x = right - END_LINE_INSET;
    }
    out.marks.push_back({t, end_x, false});
    for (const std::uint64_t tick : track.landings) {
        const double x = out.x_of(static_cast<double>(tick));
        if (x >= box.x - CUE_MARK_SIZE && x <= right + CUE_MARK_SIZE) {
            out.landings.push_back({t, std::min(x, right - END_LINE_INSET)});
        }
    }
}

// Natural heights, or the height given shared out in their proportions; a
// lane whose share falls below its least height keeps that, and the others
// share the rest. When even the least heights do not fit, the lanes scroll.
std::vector<double> lane_heights(const std::vector<bool>& selected, double room) {
    std::vector<double> heights(selected.size());
    std::vector<double> least(selected.size());
    for (std::size_t t = 0; t < selected.size(); ++t) {
        heights[t] = selected[t] ? SELECTED_HEIGHT : LANE_HEIGHT;
        least[t] = selected[t] ? MIN_SELECTED_HEIGHT : MIN_LANE_HEIGHT;
    }
    if (room <= 0) {
        return heights;
    }
    std::vector<bool> fixed(selected.size(), false);
    const std::vector<double> natural = heights;
    // Each round fixes at least one more lane, or is the last.
    for (std::size_t round = 0; round <= selected.size(); ++round) {
        double free_room = room;
        double free_natural = 0;
        for (std::size_t t = 0; t < heights.size(); ++t) {
            if (fixed[t]) {
                free_room -= least[t];
            } else {
                free_natural += natural[t];
            }
        }
        bool changed = false;
        for (std::size_t t = 0; t < heights.size(); ++t) {
            if (fixed[t]) {
                heights[t] = least[t];
                continue;
            }
            heights[t] =
                free_natural > 0 ? natural[t] * std::max(0.0, free_room) / free_natural : least[t];
            if (heights[t] < least[t]) {
                fixed[t] = true;
                changed = true;
            }
        }
        if (!changed) {
            break;
        }
    }
    for (std::size_t t = 0; t < heights.size(); ++t) {
        heights[t] = std::max(heights[t], least[t]);
    }
    return heights;
}

}  // namespace

// A picture no wider than the label column counts as one pixel of plot, so the divisor stays
// positive.
double fit_ticks_per_px(const Timeline& timeline, double width) {
    return song_ticks(timeline) / std::max(1.0, width - LABEL_WIDTH);
}

PictureView fit_view(const Timeline& timeline, double width, double height) {
    PictureView view;
    view.width = width;
    view.height = height;
    view.ticks_per_px = fit_ticks_per_px(timeline, width);
    return view;
}

// Zooms about x, keeping the tick under it in place; a factor above 1 zooms in. From tick 0 at 8
// ticks per px, a pointer 100 px into the plot is on tick 800; factor 2 gives 4 ticks per px and a
// start of 400, and 400 + 100 * 4 is 800 again.
PictureView zoomed(const PictureView& view, const Timeline& timeline, double factor, double x) {
    PictureView out = view;
    const double plot_width = std::max(1.0, view.width - LABEL_WIDTH);
    const double px = std::clamp(x - LABEL_WIDTH, 0.0, plot_width);
    const double tick = view.tick_begin + px * view.ticks_per_px;
    // The widest zoom is the whole song. A very short song can fit at less than the minimum, so
    // the upper bound is raised to keep the range valid.
    out.ticks_per_px =
        std::clamp(view.ticks_per_px / factor, MIN_TICKS_PER_PX,
                   std::max(MIN_TICKS_PER_PX, fit_ticks_per_px(timeline, view.width)));
    // Near either end of the song the clamp wins, and the tick under the pointer may then shift.
    out.tick_begin = clamp_begin(tick - px * out.ticks_per_px, out.ticks_per_px, plot_width,
                                 song_ticks(timeline));
    return out;
}

// Here dx is in pixels, and a positive one moves the view later in the song.
PictureView scrolled(const PictureView& view, const Timeline& timeline, double dx) {
    PictureView out = view;
    out.tick_begin = clamp_begin(view.tick_begin + dx * view.ticks_per_px, view.ticks_per_px,
                                 std::max(1.0, view.width - LABEL_WIDTH), song_ticks(timeline));
    return out;
}

PictureLayout layout_picture(const Timeline& timeline, const PictureView& view) {
    PictureLayout out;
    out.view = view;
    out.width = view.width;
    const std::size_t count = timeline.tracks.size();
    const auto is_selected = [&](std::size_t t) {
        return view.selected && timeline.tracks[t].start.track == *view.selected;
    };
    std::vector<bool> selected(count);
    for (std::size_t t = 0; t < count; ++t) {
        selected[t] = is_selected(t);
    }
    const std::vector<double> heights =
        lane_heights(selected, view.height > 0 ? std::max(1.0, view.height - AXIS_HEIGHT) : 0);
    for (const double h : heights) {
        out.lanes_height += h;
    }
    out.height = view.height > 0 ? view.height : AXIS_HEIGHT + out.lanes_height;
    out.plot = {LABEL_WIDTH, AXIS_HEIGHT, std::max(1.0, view.width - LABEL_WIDTH),
                std::max(0.0, out.height - AXIS_HEIGHT)};
    out.view.lane_scroll =
        std::clamp(view.lane_scroll, 0.0, std::max(0.0, out.lanes_height - out.plot.h));
    // One scale for all lanes: the song's lowest and highest key.
    std::optional<std::pair<std::uint8_t, std::uint8_t>> song_keys;
    if (view.pitch_scale == PitchScale::SHARED) {
        for (const TrackTimeline& track : timeline.tracks) {
            for (const TimedNote& note : track.notes) {
                song_keys = song_keys ? std::pair(std::min(song_keys->first, note.key),
                                                  std::max(song_keys->second, note.key))
                                      : std::pair(note.key, note.key);
            }
        }
    }

    std::size_t notes = 0;
    for (const TrackTimeline& track : timeline.tracks) {
        notes += track.notes.size();
    }
    // At most every note is in view; growing the list instead would copy it
    // several times over on every repaint of a whole song.
    out.notes.reserve(notes);
    double y = AXIS_HEIGHT - out.view.lane_scroll;
    for (std::size_t t = 0; t < count; ++t) {
        const TrackTimeline& track = timeline.tracks[t];
        LaneBox lane;
        lane.track = t;
        lane.box = {LABEL_WIDTH, y, out.plot.w, heights[t]};
        lane.selected = is_selected(t);
        if (song_keys) {
            lane.key_low = song_keys->first;
            lane.key_high = song_keys->second;
        } else if (!track.notes.empty()) {
            const auto [low, high] = std::minmax_element(
                track.notes.begin(), track.notes.end(),
                [](const TimedNote& a, const TimedNote& b) { return a.key < b.key; });
            lane.key_low = low->key;
            lane.key_high = high->key;
        }
        lane.label = "Track " + std::to_string(track.start.track);
        out.lanes.push_back(lane);
        // Lanes scrolled out of the picture have nothing to draw.
        if (y + heights[t] > AXIS_HEIGHT && y < out.height) {
            lay_lane(timeline, t, out);
        }
        y += heights[t];
    }
    lay_axis(timeline, out);
    return out;
}

std::optional<std::size_t> PictureLayout::lane_at(double x, double y) const {
    if (x < 0 || x >= width || y < plot.y) {
        return std::nullopt;
    }
    for (std::size_t k = 0; k < lanes.size(); ++k) {
        const Box& b = lanes[k].box;
        if (y >= b.y && y < b.y + b.h) {
            return k;
        }
    }
    return std::nullopt;
}

// Searches backwards, so where bars overlap the one laid last wins. The pointer refers into this
// layout's own list and must not outlive it or a change to it.
const NoteBox* PictureLayout::note_at(double x, double y) const {
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
        if (it->box.contains(x, y)) {
            return &*it;
        }
    }
    return nullptr;
}

const NoteBox* PictureLayout::nearest_note(double x, double y, double reach) const {
    if (y < plot.y || x < plot.x) {
        return nullptr;
    }
    const NoteBox* best = nullptr;
    double best_distance = 0;
    // Backwards, so the topmost under the pointer, or among equally near ones, wins.
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
        const Box& b = it->box;
        if (b.contains(x, y)) {
            return &*it;
        }
        const double dx = std::max({b.x - x, 0.0, x - (b.x + b.w)});
        const double dy = std::max({b.y - y, 0.0, y - (b.y + b.h)});
        const double distance = std::hypot(dx, dy);
        if (distance <= reach && (best == nullptr || distance < best_distance)) {
            best = &*it;
            best_distance = distance;
        }
    }
    return best;
}

AxisTick axis_tick(const AxisMark& mark) {
    if (mark.seconds) {
        return {13, 15, 18};
    }
    return {28, 30, AXIS_HEIGHT};
}

bool note_framed(CueState state, const Box& bar) {
    constexpr double LEAST = 5;  // a frame of 1 on each side leaves 3 of orange
    return state != CueState::CUED && state != CueState::NONE && bar.w >= LEAST && bar.h >= LEAST;
}

std::uint32_t note_colour(CueState state) {
    switch (state) {
        case CueState::CUED:
            return 0x1E88E5;
        case CueState::NONE:
            return 0x90A4AE;
        case CueState::CALLED:
        case CueState::NOTE_WAIT:
        case CueState::SHARED:
        case CueState::POINTER:
        case CueState::MISSED:
            return 0xE65100;
    }
    return 0x90A4AE;
}

// Both indexes must be in range, as nothing checks them; those stored in a NoteBox fit the
// timeline it was laid out from.
std::string note_tooltip(const Timeline& timeline, std::size_t track, std::size_t note) {
    const TrackTimeline& t = timeline.tracks[track];
    const TimedNote& n = t.notes[note];
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", timeline.seconds(static_cast<double>(n.tick)));
    std::string state;
    switch (n.cue) {
        case CueState::CUED:
            state = n.existing_cue ? "cue (already in the song)" : "cue";
            break;
        case CueState::NONE:
            state = "no cue needed";
            break;
        case CueState::CALLED:
            state = "no cue: in a called phrase";
            break;
        case CueState::NOTE_WAIT:
            state = "no cue: timed by note-wait";
            break;
        case CueState::SHARED:
            state = "no cue: another track plays it too";
            break;
        case CueState::POINTER:
            state = "no cue: a jump or call lands behind it";
            break;
        case CueState::MISSED:
            state = "no cue";
            break;
    }
    return "Track " + std::to_string(t.start.track) + "  " + note_name(n.key) + "  tick " +
           std::to_string(n.tick) + "  " + seconds + "  " + state;
}

}  // namespace quorvel
