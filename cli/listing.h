// quorvel-cli sequences, tracks and preview.
#pragma once

#include <ostream>
#include <string>

#include "cli/inputs.h"

namespace quorvel::cli {

// The sequences of an archive, or of every archive of a ROM (or the one
// --sdat names): "3   SEQ_BGM_TITLE   1024 bytes   8 track(s)" per sequence
// (the loader's message in place of the count for one that does not load),
// each line led by the archive's path in a ROM; with --json one array. Throws
// FileFailures for the archives of a ROM that do not load, after the others
// are listed, and "The ROM holds no SDAT archive."
void print_sequences(const std::string& file, const Request& request, std::ostream& out);

// The tracks of the one sequence: the window's track items, or with --json
// one array of {"track", "offset"} (sequence-relative).
void print_tracks(const std::string& file, const Request& request, Scope& scope, std::ostream& out);

// The preview of where the cues of --track go, as the window shows it.
// Throws "Track N not found."
void print_preview(const std::string& file, const Request& request, Scope& scope,
                   std::ostream& out);

}  // namespace quorvel::cli
