// `quorvel-cli notes` and `picture`: the timeline of one sequence with the
// cues of a chosen track (or each track's own), as a table, as JSON for
// scripts, or as the window's picture in an SVG file.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "timeline/timeline.h"

namespace quorvel::cli {

// The notes of every track, or of track number `track` only: a short table,
// or with json one object {"tracks": [...], "tempo": [...], ...} and a line end.
void print_notes(const Timeline& timeline, std::optional<std::int32_t> track, bool json,
                 std::ostream& out);

// The picture of the whole song as an SVG document, the chosen track's lane
// taller; about four ticks a pixel, so a typical song reads at full width.
std::string picture_document(const Timeline& timeline, std::optional<std::int32_t> track,
                             const std::string& title);

}  // namespace quorvel::cli
