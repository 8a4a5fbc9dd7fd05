// The notes table and JSON, and the SVG picture, of one timeline.
#include "cli/notes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

#include "timeline/layout.h"
#include "timeline/svg.h"

namespace quorvel::cli {

namespace {

// A picture is about four ticks a pixel wide (a 55-second song about 1300
// pixels), within these bounds.
constexpr double TICKS_PER_PIXEL = 4;
// At four ticks a pixel the lower bound is met at 2400 ticks and the upper at 32000: a shorter
// song is stretched to 600 pixels, a longer one squeezed into 8000.
constexpr double MIN_PLOT_WIDTH = 600;
constexpr double MAX_PLOT_WIDTH = 8000;

// A 64-bit value has at most 16 hex digits, so with the prefix and the terminating zero 19 of the
// 24 characters are used.
std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Rounded to hundredths for the table only; the JSON takes the unrounded value from
// timeline.seconds.
std::string seconds_text(const Timeline& timeline, std::uint64_t tick) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", timeline.seconds(static_cast<double>(tick)));
    return text;
}

// Compares the track's own number, not its place in timeline.tracks; with no track chosen every
// one passes.
bool shown(const TrackTimeline& t, std::optional<std::int32_t> track) {
    return !track || t.start.track == *track;
}

// Builds the three lists first, then moves them into the object. ordered_json keeps the keys in
// the order written here, so moving a line changes the output that scripts and people see.
nlohmann::ordered_json track_json(const Timeline& timeline, const TrackTimeline& t) {
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    for (const TimedNote& n : t.notes) {
        // Each inner pair that begins with a string becomes a member, which makes the whole list
        // an object; an entry that is not such a pair would turn the note into an array. "cue" is
        // true for CUED alone, while "cue_state" tells the other states apart.
        notes.push_back({{"tick", n.tick},
                         {"seconds", timeline.seconds(static_cast<double>(n.tick))},
                         {"key", n.key},
                         {"name", note_name(n.key)},
                         {"velocity", n.velocity},
                         {"duration", n.duration},
                         {"length", n.length},
                         {"offset", n.offset},
                         {"cue", n.cue == CueState::CUED},
                         {"cue_state", cue_state_name(n.cue)},
                         {"existing_cue", n.existing_cue},
                         {"in_call", n.in_call}});
    }
    nlohmann::ordered_json flags = nlohmann::ordered_json::array();
    for (const FlagAt& f : t.pass.flags) {
        flags.push_back({{"flag", flag_name(f.flag)}, {"offset", f.offset}, {"tick", f.tick}});
    }
    nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
    for (const SkippedCall& c : t.pass.skipped_calls) {
        skipped.push_back({{"offset", c.offset}, {"tick", c.first_tick}, {"times", c.times}});
    }
    // "loop_tick" is present for every track: a default-constructed json value is null, which
    // stands for a track without a loop tick.
    nlohmann::ordered_json item = {
        {"track", t.start.track},
        {"offset", t.start.offset},
        {"start_tick", t.start.tick},
        {"end", end_name(t.pass.end)},
        {"end_tick", t.pass.end_tick},
        {"end_seconds", timeline.seconds(static_cast<double>(t.pass.end_tick))},
        {"loop_tick",
         t.loop_tick ? nlohmann::ordered_json(*t.loop_tick) : nlohmann::ordered_json()},
        {"judged", t.judged},
        {"notes", std::move(notes)},
        {"flags", std::move(flags)},
        {"skipped_calls", std::move(skipped)},
        {"stray_cues", t.stray_cues},
    };
    // The "stop" key exists only for a stopped pass, so a reader has to test for it, unlike
    // "loop_tick".
    if (t.pass.end == PassEnd::STOPPED) {
        item["stop"] = t.pass.stop_text;
    }
    return item;
}

// Right-aligns by adding blanks in front: "96" at width 8 gets six. Text already as wide is
// returned whole, which also keeps the unsigned subtraction from wrapping round.
std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The headline comes first, then the stop text, the flags and the skipped calls, each indented by
// two blanks, and last the table of notes.
std::string track_lines(const Timeline& timeline, const TrackTimeline& t) {
    std::string lines = "Track " + std::to_string(t.start.track) + "   (offset " +
                        hex(t.start.offset) + ")   " + std::to_string(t.notes.size()) +
                        " note(s), ";
    switch (t.pass.end) {
        case PassEnd::END:
            lines += "ends";
            break;
        case PassEnd::LOOP:
            lines += "loops";
            break;
        case PassEnd::DATA_END:
            lines += "runs off the data";
            break;
        case PassEnd::STOPPED:
            lines += "stops";
            break;
    }
    lines += " at tick " + std::to_string(t.pass.end_tick) + " (" +
             seconds_text(timeline, t.pass.end_tick) + ")";
    if (t.loop_tick) {
        lines += ", back to tick " + std::to_string(*t.loop_tick);
    }
    lines += '\n';
    if (t.pass.end == PassEnd::STOPPED) {
        lines += "  " + t.pass.stop_text + '\n';
    }
    for (const FlagAt& f : t.pass.flags) {
        lines += "  flag: " + std::string(flag_name(f.flag)) + " at " + hex(f.offset) + ", tick " +
                 std::to_string(f.tick) + '\n';
    }
    for (const SkippedCall& c : t.pass.skipped_calls) {
        lines += "  call at " + hex(c.offset) + " skipped at depth 3, " + std::to_string(c.times) +
                 " time(s)\n";
    }
    // Without notes the heading would stand over nothing, so the track's text ends before it.
    if (t.notes.empty()) {
        return lines;
    }
    // The heading is spaced by hand to the widths used in the loop below: 8, 9, 4, 3, 5 and 6
    // characters, each column after two blanks. A width changed there must be changed here too.
    lines += "      tick    seconds  note  vel    dur  offset  cue\n";
    for (const TimedNote& n : t.notes) {
        std::string name = note_name(n.key);
        // Names are left-aligned, so the blanks go behind; the max keeps resize from cutting a
        // name longer than four characters.
        name.resize(std::max<std::size_t>(name.size(), 4), ' ');
        const std::string state = n.cue == CueState::NONE ? "" : cue_state_name(n.cue);
        lines += "  " + padded(std::to_string(n.tick), 8) + "  " +
                 padded(seconds_text(timeline, n.tick), 9) + "  " + name + "  " +
                 padded(std::to_string(n.velocity), 3) + "  " +
                 padded(std::to_string(n.duration), 5) + "  " + padded(hex(n.offset), 6) + "  " +
                 state + '\n';
    }
    return lines;
}

}  // namespace

// The track filter applies to the track entries only: tempo, end tick and length describe the
// whole timeline. A number that no track has gives an empty "tracks" list, or the tempo line
// alone, and no error.
void print_notes(const Timeline& timeline, std::optional<std::int32_t> track, bool json,
                 std::ostream& out) {
    if (json) {
        nlohmann::ordered_json tracks = nlohmann::ordered_json::array();
        for (const TrackTimeline& t : timeline.tracks) {
            if (shown(t, track)) {
                tracks.push_back(track_json(timeline, t));
            }
        }
        nlohmann::ordered_json tempo = nlohmann::ordered_json::array();
        for (const TempoChange& c : timeline.tempo) {
            tempo.push_back({{"tick", c.tick}, {"bpm", c.bpm}});
        }
        const nlohmann::ordered_json doc = {
            {"tracks", std::move(tracks)},
            {"tempo", std::move(tempo)},
            {"end_tick", timeline.end_tick},
            {"seconds", timeline.seconds(static_cast<double>(timeline.end_tick))},
            {"ticks_per_beat", TICKS_PER_BEAT},
        };
        out << doc.dump(2) << '\n';
        return;
    }
    std::string lines;
    for (const TrackTimeline& t : timeline.tracks) {
        if (shown(t, track)) {
            lines += track_lines(timeline, t);
        }
    }
    lines += "Tempo:";
    // The first entry follows the colon after a blank, later ones after a comma; with no entries
    // the line is just "Tempo:".
    for (std::size_t k = 0; k < timeline.tempo.size(); ++k) {
        lines += (k == 0 ? " " : ", ") + std::to_string(timeline.tempo[k].bpm) + " bpm at tick " +
                 std::to_string(timeline.tempo[k].tick);
    }
    lines += '\n';
    out << lines;
}

// The width follows from the song's end tick: 5200 ticks give a plot of 1300 pixels, while 1000
// ticks give 250, which is raised to 600.
std::string picture_document(const Timeline& timeline, std::optional<std::int32_t> track,
                             const std::string& title) {
    const double plot = std::clamp(static_cast<double>(timeline.end_tick) / TICKS_PER_PIXEL,
                                   MIN_PLOT_WIDTH, MAX_PLOT_WIDTH);
    // The label column is added after the clamp, so the bounds hold for the plot alone and the
    // document is wider by LABEL_WIDTH.
    PictureView view = fit_view(timeline, LABEL_WIDTH + plot, 0);
    // Must be set before layout_picture, which takes the view and so learns of the chosen track
    // from it.
    view.selected = track;
    return picture_svg(timeline, layout_picture(timeline, view), title);
}

}  // namespace quorvel::cli
