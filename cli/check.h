// The report of `quorvel-cli check`: what the cue rule reaches in one track of
// a loaded file and what it leaves out, as text lines or as one JSON object,
// and the game-wide form, one line or object per chosen sequence of an
// archive. The facts come from the core's coverage; only their wording lives here.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/sdat.h"
#include "insertion/coverage.h"
#include "insertion/insertion.h"
#include "model/sseq_file.h"

namespace quorvel::cli {

// Writes the report of track entry `index` (a position in sseq.tracks) to out:
// lines ended by "\n", or with json one JSON object and a line end. Offsets in
// the text are sequence-relative, upper-case hex after "0x"; in the JSON they
// are sequence-relative numbers. Then, from cue_placement under options, the
// notes that follow a wait as the track plays, how many hear a cue, and the
// exceptions by kind (JSON: wait_notes, cued, exceptions with kind and offset).
// Throws what coverage throws, before writing.
void print_check(const SseqFile& sseq, std::uint64_t index, bool json, std::ostream& out,
                 const CueOptions& options = {});

// One chosen sequence of a game-wide report.
struct SequenceCheck {
    const SequenceEntry* entry = nullptr;
    TrackInfo track;                   // the chosen track, with coverage
    std::optional<Coverage> coverage;  // none when it was skipped
    std::string skipped;               // why, without coverage: the loader's or the track's text
    const SequenceEntry* shares =
        nullptr;  // the first chosen sequence on the same file, if another
    std::optional<CuePlacement> placement;  // with coverage: the cues under the options
};

// Writes the game-wide report of `checks` (ascending by number) to out: a
// line per sequence ("0   SEQ_A   4 insertion point(s)   ...", or "skipped:"
// and the reason) and a total line whose numbers count each file once, so its
// insertion points are the cues apply would insert; with json one array of
// objects (the keys of the single report, plus number, name, file_id and
// shares_file_with, or skipped in place of the facts).
void print_game_check(const std::vector<SequenceCheck>& checks, bool json, std::ostream& out);

}  // namespace quorvel::cli
