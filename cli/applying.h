// quorvel-cli apply: each FILE written with the cues of --track, or as a
// patch of it.
#pragma once

#include <ostream>
#include <string>

#include "cli/inputs.h"

namespace quorvel::cli {

// Writes the output of one FILE: a loose song, or an archive (alone or in a
// ROM) with every chosen sequence changed in one pass, or nothing when a
// named sequence fails or any is refused (FileFailures). A line per written
// file, per changed and per skipped sequence on out; a written ROM's warnings
// on err. Throws "No chosen sequence was changed; nothing was written.", "OUT
// already exists; add --force to replace it.", the insertion's and the
// writer's texts.
void apply_to(const std::string& file, const Request& request, Scope& scope, std::ostream& out,
              std::ostream& err);

}  // namespace quorvel::cli
