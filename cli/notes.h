// `quorvel-cli notes` and `picture`: the timeline of one sequence with the
// cues of a chosen track (or each track's own), as a table, as JSON for
// scripts, or as the window's picture in an SVG file.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "insertion/insertion.h"
#include "model/sseq_file.h"
#include "timeline/timeline.h"

namespace quorvel::cli {

// The timeline with the cues of track entry `index` under options sounding on
// every track, or without an index each track judged under its own cues.
Timeline timeline_of(const SseqFile& sseq, std::optional<std::uint64_t> index,
                     const CueOptions& options);

// The notes of every track, or of track number `track` only: a short table,
// or with json one object {"tracks": [...], "tempo": [...], ...} and a line end.
void print_notes(const Timeline& timeline, std::optional<std::int32_t> track, bool json,
                 std::ostream& out);

// The picture of the whole song as an SVG document, the chosen track's lane
// taller; about four ticks a pixel, so a typical song reads at full width.
std::string picture_document(const Timeline& timeline, std::optional<std::int32_t> track,
                             const std::string& title);

}  // namespace quorvel::cli
