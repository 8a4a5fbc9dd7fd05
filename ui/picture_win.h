// The picture pane of the main window: the song's tracks as lanes of notes,
// drawn from the portable picture layout with GDI. It owns its view (zoom and
// scroll), its scroll bar and its tooltip; a click on a lane selects that
// track through the track list's own notification.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "timeline/layout.h"
#include "timeline/timeline.h"

namespace quorvel {

// Registers PICTURE_CLASS for g_instance, and the common controls its tooltip
// needs. Returns false when the system refuses.
bool register_picture_class();

// Shows timeline in the pane g_picture, the lane of track number `selected`
// lit and taller. With `fit` the whole song is shown; otherwise the zoom and
// the scroll stay as they were (as far as the song allows).
void show_picture(Timeline timeline, std::optional<std::int32_t> selected, bool fit);

// How the lanes place notes by key, for every picture from now on (the
// pane's context menu offers both); each lane's own scale at start.
void set_pitch_scale(PitchScale scale);
PitchScale pitch_scale();

// Empties the pane: it shows TEXT_PICTURE_EMPTY.
void clear_picture();

// What the pane shows now, in its own pixels at 96 DPI (the pane's client
// pixels are these times its DPI over 96); empty while nothing is shown.
const PictureLayout& picture_layout();

// The pane's scale: client pixels per layout pixel.
double picture_scale();

// The tooltip's text for the note under the pointer; empty when there is none.
const std::wstring& picture_tooltip();

// The song the pane shows, or null while it shows none.
const Timeline* picture_timeline();

// Where Play starts: the tick last clicked on the time axis, else the tick at
// which the view begins. A scroll, a zoom or a new song forgets the click.
double picture_start_tick();

// The play line at `tick`, the view turned to keep it in sight; none hides it.
void show_play_line(std::optional<double> tick);
std::optional<double> picture_play_line();

// The second line of each lane's label: what the track plays, by index into
// the timeline's tracks; a missing or empty one shows nothing.
void set_lane_sounds(std::vector<std::string> sounds);

}  // namespace quorvel
