// quorvel-cli check.
#pragma once

#include <ostream>
#include <string>

#include "cli/inputs.h"

namespace quorvel::cli {

// The check report of --track, for the one sequence or, game-wide, for each
// chosen sequence: a named sequence that cannot be checked fails the file
// (FileFailures); one chosen by a pattern only is listed as skipped. Throws
// "Track N not found." for the one sequence.
void print_coverage(const std::string& file, const Request& request, Scope& scope,
                    std::ostream& out);

}  // namespace quorvel::cli
