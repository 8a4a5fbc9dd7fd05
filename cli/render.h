// quorvel-cli render: a song as the DS plays it, written as a WAV file, the
// whole sequence, one track alone, or each track alone in files of their own.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "cli/commands.h"
#include "model/sseq_file.h"
#include "sound/sound.h"

namespace quorvel::cli {

// The song a FILE argument names, as render needs it.
struct SongSource {
    SongSound song;
    SseqFile sseq;         // the sequence, loaded
    std::string sequence;  // its name inside an archive or a ROM; empty for a loose song
};

// Writes the WAV file (or, with --each-track, the files) of source: beside
// `file` as its stem + ".wav", stem + "_" + sequence + ".wav" inside an
// archive, with "_trackNN" before ".wav" for each track, or -o. One line per
// file written on out, and the song's warnings in one line "quorvel-cli:
// warning: FILE: MESSAGE" (with "SEQUENCE: " before MESSAGE in an archive) on
// err. --each-track writes the tracks that play notes in their first pass and
// that the player has (allocated and opened). Throws "Track N not found.", "OUT already exists; add
// --force to replace it.", "The song plays no note; nothing was written."
// (--each-track) and the writer's texts.
void render_song(const std::string& file, const Request& request, const SongSource& source,
                 std::ostream& out, std::ostream& err);

}  // namespace quorvel::cli
