// quorvel-cli check: the report of one track of one sequence, or of the
// chosen sequences of an archive, each file of it checked once.
#include "cli/checking.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/check.h"
#include "cli/selection.h"
#include "insertion/coverage.h"
#include "insertion/insertion.h"

namespace quorvel::cli {

namespace {

struct CheckedFile {
    TrackInfo track;
    std::optional<Coverage> coverage;
    std::optional<CuePlacement> placement;
    std::string fault;  // why there is no coverage: the loader's or the track's text
};

CheckedFile checked(const SdatArchive& archive, std::uint32_t file_id, std::int32_t number,
                    const CueOptions& options) {
    CheckedFile result;
    try {
        SseqFile sseq;
        sseq.load_bytes(archive.file_bytes(file_id));
        const std::uint64_t index = track_index(sseq, number);
        result.coverage = coverage(sseq, index);
        result.placement = cue_placement(sseq, index, options);
        result.track = sseq.tracks[index];
    } catch (const std::runtime_error& error) {
        result.fault = error.what();
    }
    return result;
}

// The game-wide report: a named sequence that cannot be checked fails the
// command; one chosen by a pattern only is listed as skipped.
void check_game(const std::string& file, const Request& request, Scope& scope, std::ostream& out) {
    const SdatArchive archive = open_archive(opened(file, request), request, scope).sdat;
    Selection selection = choose_sequences(archive, request.seqs);
    std::vector<std::size_t> file_of;
    const std::vector<SharedFile> files = by_file(archive, selection.chosen, file_of);
    std::vector<CheckedFile> results;
    for (const SharedFile& f : files) {
        results.push_back(checked(archive, f.file_id, *request.track,
                                  CueOptions{request.loop_cues, request.call_cues}));
    }
    require_no_failures(std::move(selection.failures), selection.chosen, file_of, results,
                        [](const CheckedFile&) { return false; });
    std::vector<SequenceCheck> checks;
    for (std::size_t i = 0; i < selection.chosen.size(); ++i) {
        const CheckedFile& result = results[file_of[i]];
        const SequenceEntry* first = files[file_of[i]].records.front().entry;
        const Chosen& c = selection.chosen[i];
        checks.push_back({c.entry, result.track, result.coverage, result.fault,
                          first == c.entry ? nullptr : first, result.placement});
    }
    print_game_check(checks, request.json, out);
}

}  // namespace

void print_coverage(const std::string& file, const Request& request, Scope& scope,
                    std::ostream& out) {
    if (game_wide(request)) {
        check_game(file, request, scope, out);
        return;
    }
    const SseqFile sseq = one_sequence(file, request, scope);
    print_check(sseq, track_index(sseq, *request.track), request.json, out,
                CueOptions{request.loop_cues, request.call_cues});
}

}  // namespace quorvel::cli
