// What the commands of quorvel-cli share: the per-file loop and its error
// lines, a FILE held to the --seq and --sdat rules, the archive or the one
// sequence it names, the chosen sequences of an archive by the file that plays
// them, and where a command's own output goes. Each verb's own work is in a
// file of its own (listing, checking, applying, timeline_output, render).
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "archive/sdat.h"
#include "cli/commands.h"
#include "cli/container.h"
#include "cli/selection.h"
#include "model/sseq_file.h"
#include "rom/nds.h"

namespace quorvel::cli {

inline constexpr char PROGRAM[] = "quorvel-cli";

// The failures of one file, one error line each: "SEQUENCE: MESSAGE" for a
// sequence of an archive, or the message alone; the scope's archive goes in
// front of each.
class FileFailures : public std::exception {
  public:
    explicit FileFailures(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    const std::vector<std::string>& lines() const { return lines_; }
    const char* what() const noexcept override { return "The file failed."; }

  private:
    std::vector<std::string> lines_;
};

// What an error line names between the file and the message, each once it
// is known: the archive's path inside a ROM, then the sequence.
struct Scope {
    std::string archive;
    std::string sequence;
};

// The per-file loop: a failure of one file becomes its error lines and the
// exit code, and the next file still runs. An action names the archive and
// the sequence it works on in `scope`, so an error line names them too.
// Returns EXIT_OK or EXIT_FAILED.
int for_each_file(const std::vector<std::string>& files, std::ostream& err,
                  const std::function<void(const std::string&, Scope&)>& action);

// Several sequences or patterns: the game-wide forms of apply and check.
bool game_wide(const Request& request);

// The --sdat rule: only a ROM holds archives to choose from. Throws "--sdat
// is only for DS ROM images."
void require_no_sdat(const Container& container, const Request& request);

// The file, held to the --seq rule (needed for an archive or a ROM, refused
// otherwise) and to the --sdat rule. Throws "--seq is only for SDAT
// archives.", "This is an SDAT archive; pick a sequence with --seq.", "This is
// a DS ROM image; pick a sequence with --seq." and what opening throws.
Container opened(const std::string& file, const Request& request);

// The archive a command works on: an SDAT file, or the one of a ROM that
// --sdat chooses, read alone from the ROM.
struct Archive {
    SdatArchive sdat;
    std::optional<NdsRom> rom;
    RomFile file;       // in a ROM: the archive's file
    std::string label;  // at the start of report lines: "game.sdat", "game.nds: data/x.sdat"
};

// The archive of an opened SDAT file, or the one of a ROM that --sdat
// chooses, read alone from the ROM; in a ROM it names the archive in scope.
Archive open_archive(Container&& container, const Request& request, Scope& scope);

// The one sequence of tracks, preview, notes, picture and a single check: the
// loose file, or the archive's sequence that the one --seq names (in scope).
SseqFile one_sequence(const std::string& file, const Request& request, Scope& scope);

// The position in sseq.tracks of track number `number`, if it is there.
std::optional<std::uint64_t> find_track(const SseqFile& sseq, std::int32_t number);

// "Track N not found."
std::string track_not_found(std::int32_t number);

// The position in sseq.tracks of track number `number`. Throws "Track N not
// found."
std::uint64_t track_index(const SseqFile& sseq, std::int32_t number);

// The --force rule: an existing file is replaced only when asked. Throws "OUT
// already exists; add --force to replace it."
std::filesystem::path unless_existing(std::filesystem::path target, const Request& request);

// Where a command writes a file of its own: -o when given, else beside `file`
// as its stem, then "_" + sequence when one is named (the characters no file
// name may hold replaced by "_"), then `ending` (".svg", ".wav"). Throws
// "OUT already exists; add --force to replace it." unless --force.
std::filesystem::path output_target(const std::string& file, const Request& request,
                                    const std::string& sequence, const std::string& ending);

// The chosen sequences that play one file of the archive (one FAT entry, or
// several that name the same bytes), ascending by number; the file is read
// and changed once for all of them.
struct SharedFile {
    std::uint32_t file_id = 0;  // of the first of them
    std::vector<Chosen> records;
};

using Place = std::pair<std::uint32_t, std::uint32_t>;  // FAT offset and size

// Where the file of a sequence lies in the archive's FILE block.
Place place_of(const SdatArchive& archive, const SequenceEntry& entry);

// The chosen sequences grouped by file, in the order of each file's first
// sequence; file_of[i] is the group of chosen[i].
std::vector<SharedFile> by_file(const SdatArchive& archive, const std::vector<Chosen>& chosen,
                                std::vector<std::size_t>& file_of);

// The failures of a game-wide command: those of the keys, then a line per
// named sequence whose file has a fault (and per chosen one when
// `always(file)`), ascending by number. Throws them when there are any.
template <typename File, typename Always>
void require_no_failures(std::vector<std::string> failures, const std::vector<Chosen>& chosen,
                         const std::vector<std::size_t>& file_of, const std::vector<File>& files,
                         Always always) {
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const File& f = files[file_of[i]];
        if (!f.fault.empty() && (chosen[i].named || always(f))) {
            failures.push_back(chosen[i].entry->name + ": " + f.fault);
        }
    }
    if (!failures.empty()) {
        throw FileFailures(std::move(failures));
    }
}

}  // namespace quorvel::cli
