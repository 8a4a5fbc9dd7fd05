// quorvel-cli notes and picture: the timeline of one sequence with the cues
// of the chosen track, printed as a table or JSON, or written as an SVG file.
#include "cli/timeline_output.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "cli/notes.h"
#include "cli/text_paths.h"
#include "insertion/insertion.h"
#include "output/file_io.h"
#include "timeline/timeline.h"
#include "ui/choices.h"

namespace quorvel::cli {

namespace {

// The number given with --track is not a position in the file's track list, so track_index turns
// it into one first. Without --track the index stays empty and cue_timeline gets no chosen track.
Timeline timeline_for(const SseqFile& sseq, const Request& request) {
    const std::optional<std::uint64_t> index =
        request.track ? std::optional<std::uint64_t>(track_index(sseq, *request.track))
                      : std::nullopt;
    return cue_timeline(sseq, index, CueOptions{request.loop_cues, request.call_cues});
}

}  // namespace

void print_timeline(const std::string& file, const Request& request, Scope& scope,
                    std::ostream& out) {
    const SseqFile sseq = one_sequence(file, request, scope);
    print_notes(timeline_for(sseq, request), request.track, request.json, out);
}

void write_picture(const std::string& file, const Request& request, Scope& scope,
                   std::ostream& out) {
    // This comes first because scope.sequence is read afterwards, for both the title and the
    // target name.
    const SseqFile sseq = one_sequence(file, request, scope);
    const Timeline timeline = timeline_for(sseq, request);
    // An empty sequence name or a missing track drops its part: "a.sdat", sequence "SEQ_X" and
    // track 3 give "a.sdat: SEQ_X, track 3", while "a.sseq" alone stays "a.sseq".
    const std::string title =
        file + (scope.sequence.empty() ? "" : ": " + scope.sequence) +
        (request.track ? ", track " + std::to_string(*request.track) : std::string());
    const std::string svg = picture_document(timeline, request.track, title);
    const std::filesystem::path target = output_target(file, request, scope.sequence, ".svg");
    // The span only views the bytes of svg, so svg must live until the write returns.
    write_file_atomically(target,
                          std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()));
    std::uint64_t notes = 0;
    std::uint64_t cues = 0;
    for (const TrackTimeline& t : timeline.tracks) {
        notes += t.notes.size();
        // Only CUED notes count as cues; notes in another state add to the note total alone.
        cues += static_cast<std::uint64_t>(
            std::count_if(t.notes.begin(), t.notes.end(),
                          [](const TimedNote& n) { return n.cue == CueState::CUED; }));
    }
    // Printed last, so a write that throws leaves no line claiming a picture.
    out << utf8_from_path(target) << ": " << timeline.tracks.size() << " track(s), " << notes
        << " note(s), " << cues << " cue(s)\n";
}

}  // namespace quorvel::cli
