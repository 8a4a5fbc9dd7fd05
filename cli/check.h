// The report of `quorvel-cli check`: what the cue rule reaches in one track of
// a loaded file and what it leaves out, as text lines or as one JSON object.
// The facts come from the core's coverage; only their wording lives here.
#pragma once

#include <cstdint>
#include <ostream>

#include "insertion/coverage.h"
#include "model/sseq_file.h"

namespace quorvel::cli {

// Writes the report of track entry `index` (a position in sseq.tracks) to out:
// lines ended by "\n", or with json one JSON object and a line end. Offsets in
// the text are sequence-relative, upper-case hex after "0x"; in the JSON they
// are sequence-relative numbers. Throws what coverage throws, before writing.
void print_check(const SseqFile& sseq, std::uint64_t index, bool json, std::ostream& out);

// The number of jumps and calls that loop cues send to a cue.
std::uint64_t loop_cue_count(const Coverage& coverage);

}  // namespace quorvel::cli
