// The commands of quorvel-cli once the command line is understood: what each
// one reads, prints and writes, and the per-file loop that turns a file's
// failure into its error line and the exit code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/patch.h"

namespace quorvel::cli {

enum class Verb { SEQUENCES, TRACKS, PREVIEW, CHECK, APPLY, NOTES, PICTURE, RENDER, HELP, VERSION };

struct Request {
    Verb verb = Verb::HELP;
    std::vector<std::string> files;     // as given, UTF-8
    std::optional<std::int32_t> track;  // a track number, not a list position
    std::vector<std::string> seqs;      // --seq values: names, numbers or patterns, UTF-8
    std::optional<std::string> sdat;    // --sdat: an archive's path inside a ROM, UTF-8
    std::optional<std::string> output;  // -o, UTF-8
    bool force = false;
    bool loop_cues = false;  // apply, notes and picture
    bool call_cues = false;  // apply, preview, check, notes and picture
    bool json = false;       // sequences, tracks, check and notes
    // apply only: write this patch of the input instead of the modified file.
    std::optional<PatchFormat> patch;
    // render only
    std::optional<double> seconds;  // the length; none: the first pass and its tails
    bool cue_clicks = false;        // a click at each cue of the track
    bool each_track = false;        // one file per track that plays notes
};

// Where a command writes a file of its own: -o when given, else beside `file`
// as its stem, then "_" + sequence when one is named (the characters no file
// name may hold replaced by "_"), then `ending` (".svg", ".wav"). Throws
// "OUT already exists; add --force to replace it." unless --force.
std::filesystem::path output_target(const std::string& file, const Request& request,
                                    const std::string& sequence, const std::string& ending);

// Runs a command other than HELP and VERSION over request.files; a file's
// failure is written to err as "quorvel-cli: FILE: MESSAGE" (or
// "quorvel-cli: FILE: SEQUENCE: MESSAGE" when it belongs to one sequence of
// an archive, with the archive's path in front of SEQUENCE in a ROM) and the
// next file still runs; a warning about a written ROM is a line
// "quorvel-cli: warning: FILE: MESSAGE" that fails nothing. Returns EXIT_OK or
// EXIT_FAILED.
int run_command(const Request& request, std::ostream& out, std::ostream& err);

}  // namespace quorvel::cli
