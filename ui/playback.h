// Playing the song in the window, as plain numbers: which notes click, where
// Play starts, where the play line stands after so many samples, and how the
// picture's view follows it. Portable, so it is tested on Linux; the Win32
// side only feeds the sound device and draws the line.
#pragma once

#include <cstdint>
#include <vector>

#include "timeline/layout.h"
#include "timeline/timeline.h"

namespace quorvel {

// Sequence-relative offsets of the notes of track number `track` that the
// picture marks as cued (their cue is planned, or stands in the song
// already), ascending and each once: the notes at which a cue click sounds.
std::vector<std::uint64_t> cued_note_offsets(const Timeline& timeline, std::int32_t track);

// The sample (at SOUND_RATE) at which playing from `tick` starts; a tick at or
// past the end of the song, or before its start, starts from the beginning,
// so Play never plays only silence.
std::uint64_t start_sample_at(const Timeline& timeline, double tick);

// The tick the song has reached after `sample` samples from its beginning.
double tick_at_sample(const Timeline& timeline, std::uint64_t sample);

// The view that keeps the play line at `tick` in sight: unchanged while the
// line is inside the notes' area short of its last twentieth; else turned
// like a page, the line a twentieth in from the left (as far as the song
// allows). The zoom never changes.
PictureView followed_view(const PictureView& view, const Timeline& timeline, double tick);

// The tick a click at picture pixel x on the time axis chooses for Play's
// start: the tick under it, kept inside the song.
double start_tick_at(const PictureLayout& layout, const Timeline& timeline, double x);

}  // namespace quorvel
