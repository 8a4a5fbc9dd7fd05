// The SVG writer: the layout's boxes as elements, in drawing order (lanes,
// loop marks, notes, cue marks, axis, labels), plus a short legend.
#include "timeline/svg.h"

#include <cstdio>

namespace quorvel {

namespace {

// One pass over the input, so the ampersands it writes are not escaped again: "A<B" becomes
// "A&lt;B". Double quotes are covered too, so the result fits element text and double-quoted
// attributes alike; all other bytes, UTF-8 sequences included, pass through unchanged.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Pixels with two decimals at most: short, and the same on every system.
std::string num(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string out = text;
    // Stripping zeros relies on the two decimals printed above: "100.00" shrinks to "100." and
    // stops at the point, which goes next, leaving "100". Without a point the zeros of a whole
    // number would be eaten as well. 2.50 gives "2.5".
    while (!out.empty() && out.back() == '0') {
        out.pop_back();
    }
    if (!out.empty() && out.back() == '.') {
        out.pop_back();
    }
    // A tiny negative such as -0.001 prints as "-0.00" and is stripped to "-0", so the sign is
    // dropped here.
    return out == "-0" ? "0" : out;
}

std::string colour(std::uint32_t rgb) {
    // Exactly "#", six digits and the terminator; the mask below keeps a larger value from needing
    // more.
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return text;
}

// Leaves the element open: attributes goes in unescaped and must bring the end itself, either "/>"
// or ">", the children and "</rect>".
std::string rect(const Box& b, const std::string& attributes) {
    return "<rect x=\"" + num(b.x) + "\" y=\"" + num(b.y) + "\" width=\"" + num(b.w) +
           "\" height=\"" + num(b.h) + "\" " + attributes;
}

}  // namespace

// The layout must come from this same timeline, because its track and note indices are used on the
// timeline's vectors unchecked.
std::string picture_svg(const Timeline& timeline, const PictureLayout& layout,
                        const std::string& title) {
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The viewBox equals the pixel size, so one SVG unit is one layout pixel and coordinates need
    // no scaling. Text inherits font size 11 unless it sets its own.
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(layout.width) +
           "\" height=\"" + num(layout.height) + "\" viewBox=\"0 0 " + num(layout.width) + " " +
           num(layout.height) + "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    out += "<title>" + escaped(title) + "</title>\n";
    // Later elements paint over earlier ones, so the white ground has to come first.
    out += rect({0, 0, layout.width, layout.height}, "fill=\"#FFFFFF\"/>\n");
    for (std::size_t k = 0; k < layout.lanes.size(); ++k) {
        const LaneBox& lane = layout.lanes[k];
        const std::uint32_t fill = lane.selected ? SELECTED_LANE_COLOUR
                                   : k % 2 == 0  ? LANE_COLOUR
                                                 : LANE_ALT_COLOUR;
        // The lane's box holds only the notes' part; the stripe is widened to run under the label
        // too.
        Box row = lane.box;
        row.x = 0;
        row.w = layout.width;
        // data-track carries the song's track number, while lane.track is an index into tracks.
        out += rect(row, "class=\"lane\" data-track=\"" +
                             std::to_string(timeline.tracks[lane.track].start.track) +
                             "\" fill=\"" + colour(fill) + "\"/>\n");
        // The baseline sits near the middle of a low lane and 16 pixels down from a height of 24
        // on: a 20 pixel lane gives 14, a 120 pixel one 16.
        out += "<text x=\"6\" y=\"" + num(lane.box.y + std::min(lane.box.h / 2 + 4, 16.0)) +
               "\" fill=\"" + colour(TEXT_COLOUR) + "\"" +
               (lane.selected ? " font-weight=\"bold\"" : "") + ">" + escaped(lane.label) +
               "</text>\n";
    }
    for (const LaneMark& mark : layout.marks) {
        // Looks the lane up by track index, so lanes must stand in the order of timeline.tracks,
        // one for each.
        const Box& lane = layout.lanes[mark.track].box;
        out += "<line class=\"" + std::string(mark.loop_point ? "loop" : "end") +
               "\" data-track=\"" + std::to_string(timeline.tracks[mark.track].start.track) +
               "\" x1=\"" + num(mark.x) + "\" y1=\"" + num(lane.y) + "\" x2=\"" + num(mark.x) +
               "\" y2=\"" + num(lane.y + lane.h) + "\" stroke=\"" +
               colour(mark.loop_point ? LOOP_COLOUR : END_COLOUR) + "\" stroke-width=\"2\"" +
               (mark.loop_point ? " stroke-dasharray=\"4 3\"" : "") + "/>\n";
    }
    // Kept in layout order, so where bars overlap the later one is on top, the same one note_at
    // picks.
    for (const NoteBox& nb : layout.notes) {
        const TrackTimeline& track = timeline.tracks[nb.track];
        const TimedNote& note = track.notes[nb.note];
        const bool stands_out = note_framed(note.cue, nb.box);
        // The rect stays open to hold a title child, which browsers show as hover text.
        out += rect(nb.box,
                    "class=\"note\" data-track=\"" + std::to_string(track.start.track) +
                        "\" data-tick=\"" + std::to_string(note.tick) + "\" data-key=\"" +
                        std::to_string(note.key) + "\" data-cue=\"" + cue_state_name(note.cue) +
                        "\" fill=\"" + colour(note_colour(note.cue)) + "\"" +
                        (stands_out ? " stroke=\"" + colour(FRAME_COLOUR) + "\" stroke-width=\"1\""
                                    : std::string()) +
                        "><title>" + escaped(note_tooltip(timeline, nb.track, nb.note)) +
                        "</title></rect>\n");
    }
    for (const CueMark& cue : layout.cues) {
        const TrackTimeline& track = timeline.tracks[cue.track];
        // With the tip at (100, 50) the path runs to (97, 44) and (103, 44), a base six pixels
        // above the note.
        const double half = CUE_MARK_SIZE / 2;
        out += "<path class=\"cue\" data-track=\"" + std::to_string(track.start.track) +
               "\" data-tick=\"" + std::to_string(track.notes[cue.note].tick) + "\" d=\"M" +
               num(cue.x) + " " + num(cue.y) + " L" + num(cue.x - half) + " " +
               num(cue.y - CUE_MARK_SIZE) + " L" + num(cue.x + half) + " " +
               num(cue.y - CUE_MARK_SIZE) + " Z\" fill=\"" + colour(CUE_COLOUR) + "\"/>\n";
    }
    for (const LandingMark& mark : layout.landings) {
        const Box& lane = layout.lanes[mark.track].box;
        out += "<path class=\"landing\" data-track=\"" +
               std::to_string(timeline.tracks[mark.track].start.track) + "\" d=\"M" + num(mark.x) +
               " " + num(lane.y + lane.h) + " L" + num(mark.x - LANDING_MARK_SIZE / 2) + " " +
               num(lane.y + lane.h - LANDING_MARK_SIZE) + " L" +
               num(mark.x + LANDING_MARK_SIZE / 2) + " " +
               num(lane.y + lane.h - LANDING_MARK_SIZE) + " Z\" fill=\"" + colour(CUE_COLOUR) +
               "\"/>\n";
    }
    // The half pixel centres the one pixel stroke on a single pixel row, 33 to 34, instead of
    // blurring it over two.
    out += "<line x1=\"0\" y1=\"" + num(AXIS_HEIGHT - 0.5) + "\" x2=\"" + num(layout.width) +
           "\" y2=\"" + num(AXIS_HEIGHT - 0.5) + "\" stroke=\"#9E9E9E\"/>\n";
    for (const AxisMark& mark : layout.axis) {
        const AxisTick tick = axis_tick(mark);
        out += "<line x1=\"" + num(mark.x) + "\" y1=\"" + num(tick.top) + "\" x2=\"" + num(mark.x) +
               "\" y2=\"" + num(tick.bottom) + "\" stroke=\"#9E9E9E\"/>\n<text class=\"" +
               std::string(mark.seconds ? "seconds" : "beat") + "\" x=\"" + num(mark.label_x) +
               "\" y=\"" + num(tick.baseline) + "\" fill=\"" + colour(TEXT_COLOUR) + "\"" +
               (mark.seconds ? "" : " font-size=\"9\"") + ">" + escaped(mark.label) + "</text>\n";
    }
    // The row names share the lane labels' left edge, and their baselines, 13 and 28, lie within
    // the 34 pixel axis strip.
    out += "<text x=\"6\" y=\"13\" fill=\"" + colour(TEXT_COLOUR) + "\">seconds</text>\n";
    out += "<text x=\"6\" y=\"28\" font-size=\"9\" fill=\"" + colour(TEXT_COLOUR) +
           "\">beats</text>\n";
    out += "</svg>\n";
    return out;
}

}  // namespace quorvel
