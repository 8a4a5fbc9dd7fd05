// quorvel-cli notes and picture.
#pragma once

#include <ostream>
#include <string>

#include "cli/inputs.h"

namespace quorvel::cli {

// The notes of every track of the one sequence (with --track, the cues of
// that track), as print_notes writes them. Throws "Track N not found."
void print_timeline(const std::string& file, const Request& request, Scope& scope,
                    std::ostream& out);

// The picture of the one sequence, written to output_target(..., ".svg"),
// and a line "OUT: N track(s), N note(s), N cue(s)". Throws "Track N not
// found.", "OUT already exists; add --force to replace it." and the writer's
// texts.
void write_picture(const std::string& file, const Request& request, Scope& scope,
                   std::ostream& out);

}  // namespace quorvel::cli
