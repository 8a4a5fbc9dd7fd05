// quorvel-cli's commands and the per-file loop. A file's failure is reported on
// its own lines and never stops the other files; output files are written only
// through write_file_atomically, and an archive's output is made whole, with
// every chosen sequence changed, before its target is looked at.
#include "cli/commands.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "archive/sdat.h"
#include "cli/check.h"
#include "cli/cli.h"
#include "cli/container.h"
#include "cli/selection.h"
#include "cli/text_paths.h"
#include "insertion/coverage.h"
#include "insertion/insertion.h"
#include "model/file_io.h"
#include "model/sseq_file.h"
#include "ui/texts.h"

namespace quorvel::cli {

namespace {

constexpr char PROGRAM[] = "quorvel-cli";

// The failures of one file, one error line each: "SEQUENCE: MESSAGE" for a
// sequence of an archive, or the message alone.
class FileFailures : public std::exception {
  public:
    explicit FileFailures(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    const std::vector<std::string>& lines() const { return lines_; }
    const char* what() const noexcept override { return "The file failed."; }

  private:
    std::vector<std::string> lines_;
};

// The per-file loop: a failure of one file becomes its error lines and the
// exit code, and the next file still runs. An action names the sequence it
// works on in `sequence`, so an error line names it too.
int for_each_file(const std::vector<std::string>& files, std::ostream& err,
                  const std::function<void(const std::string&, std::string&)>& action) {
    int code = EXIT_OK;
    for (const std::string& file : files) {
        std::string sequence;
        try {
            action(file, sequence);
        } catch (const FileFailures& failures) {
            for (const std::string& line : failures.lines()) {
                err << PROGRAM << ": " << file << ": " << line << '\n';
            }
            code = EXIT_FAILED;
        } catch (const std::exception& error) {
            err << PROGRAM << ": " << file << ": " << (sequence.empty() ? "" : sequence + ": ")
                << error.what() << '\n';
            code = EXIT_FAILED;
        }
    }
    return code;
}

// Several sequences or patterns: the game-wide forms of apply and check.
bool game_wide(const Request& request) {
    return request.seqs.size() > 1 ||
           (request.seqs.size() == 1 && is_pattern(request.seqs.front()));
}

// The file, held to the --seq rule: needed for an archive, refused otherwise.
Container opened(const std::string& file, const Request& request) {
    Container container = open_container(file);
    if (container.kind == ContainerKind::SSEQ && !request.seqs.empty()) {
        throw std::runtime_error("--seq is only for SDAT archives.");
    }
    if (container.kind == ContainerKind::SDAT && request.seqs.empty()) {
        throw std::runtime_error("This is an SDAT archive; pick a sequence with --seq.");
    }
    return container;
}

// The one sequence of tracks, preview and a single check: the loose file, or
// the archive's sequence that the one --seq names.
SseqFile one_sequence(const std::string& file, const Request& request, std::string& sequence) {
    Container container = opened(file, request);
    SseqFile sseq;
    if (container.kind == ContainerKind::SSEQ) {
        sseq.load_bytes(std::move(container.bytes));
        return sseq;
    }
    const SdatArchive archive = load_archive(std::move(container));
    const SequenceEntry& entry = archive.find_sequence(request.seqs.front());
    sequence = entry.name;
    sseq.load_bytes(archive.file_bytes(entry.file_id));
    return sseq;
}

std::uint64_t track_index(const SseqFile& sseq, std::int32_t number) {
    for (std::size_t i = 0; i < sseq.tracks.size(); ++i) {
        if (sseq.tracks[i].track == number) {
            return i;
        }
    }
    throw std::runtime_error("Track " + std::to_string(number) + " not found.");
}

// ---- sequences, tracks, preview ----

// The track count, or the loader's message for a sequence that does not load;
// such a sequence is listed like the others, so it is no failure of the file.
std::optional<std::size_t> track_count(const SdatArchive& archive, const SequenceEntry& entry,
                                       std::string& fault) {
    SseqFile sseq;
    try {
        sseq.load_bytes(archive.file_bytes(entry.file_id));
    } catch (const ParseError& error) {
        fault = error.what();
        return std::nullopt;
    }
    return sseq.tracks.size();
}

// "3   SEQ_BGM_TITLE   1024 bytes   8 track(s)", or one JSON array.
void print_sequences(const std::string& file, bool json, std::ostream& out) {
    const SdatArchive archive = load_archive(open_container(file));
    std::string lines;
    nlohmann::json list = nlohmann::json::array();
    for (const SequenceEntry& entry : archive.sequences) {
        std::string fault;
        const std::optional<std::size_t> tracks = track_count(archive, entry, fault);
        lines += std::to_string(entry.number) + "   " + entry.name + "   " +
                 std::to_string(entry.size) + " bytes   " +
                 (tracks ? std::to_string(*tracks) + " track(s)" : fault) + '\n';
        list.push_back({{"number", entry.number},
                        {"name", entry.name},
                        {"file_id", entry.file_id},
                        {"size", entry.size},
                        {"tracks", tracks ? nlohmann::json(*tracks) : nlohmann::json()},
                        {"error", tracks ? nlohmann::json() : nlohmann::json(fault)}});
    }
    out << (json ? list.dump(2) + '\n' : lines);
}

void print_tracks(const std::string& file, const Request& request, std::string& sequence,
                  std::ostream& out) {
    const SseqFile sseq = one_sequence(file, request, sequence);
    std::string lines;
    nlohmann::json list = nlohmann::json::array();
    for (const TrackInfo& track : sseq.tracks) {
        lines += utf8_from_wide(track_item(track)) + '\n';
        list.push_back({{"track", track.track}, {"offset", track.offset}});
    }
    out << (request.json ? list.dump(2) + '\n' : lines);
}

void print_preview(const std::string& file, const Request& request, std::string& sequence,
                   std::ostream& out) {
    const SseqFile sseq = one_sequence(file, request, sequence);
    out << utf8_lines(preview(sseq, track_index(sseq, *request.track)));
}

// ---- the chosen sequences of an archive, by file ----

// The chosen sequences that play one file of the archive (one FAT entry, or
// several that name the same bytes), ascending by number; the file is read
// and changed once for all of them.
struct SharedFile {
    std::uint32_t file_id = 0;  // of the first of them
    std::vector<Chosen> records;
};

using Place = std::pair<std::uint32_t, std::uint32_t>;  // FAT offset and size

Place place_of(const SdatArchive& archive, const SequenceEntry& entry) {
    const FatEntry& f = archive.files[entry.file_id];
    return {f.pos, f.size};
}

// The chosen sequences grouped by file, in the order of each file's first
// sequence; file_of[i] is the group of chosen[i].
std::vector<SharedFile> by_file(const SdatArchive& archive, const std::vector<Chosen>& chosen,
                                std::vector<std::size_t>& file_of) {
    std::vector<SharedFile> files;
    std::map<Place, std::size_t> index;
    file_of.clear();
    for (const Chosen& c : chosen) {
        const auto [at, added] = index.try_emplace(place_of(archive, *c.entry), files.size());
        if (added) {
            files.push_back({c.entry->file_id, {}});
        }
        files[at->second].records.push_back(c);
        file_of.push_back(at->second);
    }
    return files;
}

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

// ---- check ----

struct CheckedFile {
    TrackInfo track;
    std::optional<Coverage> coverage;
    std::string fault;  // why there is no coverage: the loader's or the track's text
};

CheckedFile checked(const SdatArchive& archive, std::uint32_t file_id, std::int32_t number) {
    CheckedFile result;
    try {
        SseqFile sseq;
        sseq.load_bytes(archive.file_bytes(file_id));
        const std::uint64_t index = track_index(sseq, number);
        result.coverage = coverage(sseq, index);
        result.track = sseq.tracks[index];
    } catch (const std::runtime_error& error) {
        result.fault = error.what();
    }
    return result;
}

// The game-wide report: a named sequence that cannot be checked fails the
// command; one chosen by a pattern only is listed as skipped.
void check_game(const std::string& file, const Request& request, std::ostream& out) {
    const SdatArchive archive = load_archive(opened(file, request));
    Selection selection = choose_sequences(archive, request.seqs);
    std::vector<std::size_t> file_of;
    const std::vector<SharedFile> files = by_file(archive, selection.chosen, file_of);
    std::vector<CheckedFile> results;
    for (const SharedFile& f : files) {
        results.push_back(checked(archive, f.file_id, *request.track));
    }
    require_no_failures(std::move(selection.failures), selection.chosen, file_of, results,
                        [](const CheckedFile&) { return false; });
    std::vector<SequenceCheck> checks;
    for (std::size_t i = 0; i < selection.chosen.size(); ++i) {
        const CheckedFile& result = results[file_of[i]];
        const SequenceEntry* first = files[file_of[i]].records.front().entry;
        const Chosen& c = selection.chosen[i];
        checks.push_back({c.entry, result.track, result.coverage, result.fault,
                          first == c.entry ? nullptr : first});
    }
    print_game_check(checks, request.json, out);
}

void print_coverage(const std::string& file, const Request& request, std::string& sequence,
                    std::ostream& out) {
    if (game_wide(request)) {
        check_game(file, request, out);
        return;
    }
    const SseqFile sseq = one_sequence(file, request, sequence);
    print_check(sseq, track_index(sseq, *request.track), request.json, out);
}

// ---- apply ----

// "4 cue(s) inserted", with loop cues ", loop cues on: 1 jump(s)/call(s) sent to a cue".
std::string cue_text(std::uint64_t cues, const Request& request, std::uint64_t loops) {
    std::string text = std::to_string(cues) + " cue(s) inserted";
    if (request.loop_cues) {
        text += ", loop cues on: " + std::to_string(loops) + " jump(s)/call(s) sent to a cue";
    }
    return text;
}

// The output apply writes to: -o, or the default name beside the input. An
// existing file is replaced only with --force.
std::filesystem::path target_of(const std::string& file, const Request& request,
                                ContainerKind kind) {
    const std::filesystem::path target = request.output
                                             ? path_from_utf8(*request.output)
                                             : default_output(path_from_utf8(file), kind);
    std::error_code ec;
    if (!request.force && std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
        throw std::runtime_error(utf8_from_path(target) +
                                 " already exists; add --force to replace it.");
    }
    return target;
}

// A loose file is written straight from the ranges of its patched input. Its
// output is made first so that a file with nothing to add or a broken track
// says so before an existing output is mentioned.
void apply_to_sseq(Container&& container, const Request& request, std::ostream& out) {
    SseqFile sseq;
    sseq.load_bytes(std::move(container.bytes));
    const std::uint64_t index = track_index(sseq, *request.track);
    const std::uint64_t loops = request.loop_cues ? loop_cue_count(coverage(sseq, index)) : 0;
    // The loaded file is given up, so its pointer list is gone before the
    // output takes its room.
    const ModifiedPieces pieces =
        modified_pieces(std::move(sseq), index, CueOptions{request.loop_cues});
    const std::filesystem::path target = target_of(container.label, request, container.kind);
    write_file_atomically(target, [&pieces](const PutBytes& put) { pieces.write(put); });
    out << utf8_from_path(target) << ": " << cue_text(pieces.points.size(), request, loops) << '\n';
}

// One file of the archive as apply changes it.
struct ChangedFile {
    Bytes image;  // the modified file, empty when it is not changed
    std::uint64_t cues = 0;
    std::uint64_t loops = 0;
    // Why it is not changed. It does not load, has no such track or nothing to
    // add: a pattern skips it. Refused: the modified image cannot be made, which
    // fails the apply whichever way the sequence was chosen.
    std::string fault;
    bool refused = false;
};

ChangedFile changed(const SdatArchive& archive, std::uint32_t file_id, const Request& request) {
    ChangedFile result;
    SseqFile sseq;
    std::uint64_t index = 0;
    bool has_points = false;
    try {
        sseq.load_bytes(archive.file_bytes(file_id));
        index = track_index(sseq, *request.track);
        has_points = !insertion_points(sseq, index).empty();
        result.loops = request.loop_cues && has_points ? loop_cue_count(coverage(sseq, index)) : 0;
    } catch (const std::runtime_error& error) {
        result.fault = error.what();
        return result;
    }
    try {
        const ModifiedPieces pieces =
            modified_pieces(std::move(sseq), index, CueOptions{request.loop_cues});
        result.cues = pieces.points.size();
        result.image.reserve(pieces.size());
        pieces.write([&result](std::span<const std::uint8_t> range) {
            result.image.insert(result.image.end(), range.begin(), range.end());
        });
    } catch (const ParseError& error) {
        result.fault = error.what();  // "There is nothing new to add." without points
        result.refused = has_points;
    }
    return result;
}

// ", in a file shared with SSEQ_3": every other sequence of the archive that
// plays the same bytes, chosen or not, since it changes too.
std::string shared_text(const SdatArchive& archive, const SequenceEntry& first,
                        const std::multimap<Place, const SequenceEntry*>& players) {
    std::string names;
    const auto [begin, end] = players.equal_range(place_of(archive, first));
    for (auto it = begin; it != end; ++it) {
        if (it->second != &first) {
            names += (names.empty() ? "" : ", ") + it->second->name;
        }
    }
    return names.empty() ? "" : ", in a file shared with " + names;
}

// What a game-wide apply prints once its output is written: a line per
// changed file (named by its first chosen sequence) and per skipped sequence,
// ascending by number, then the summary line naming the output.
struct ApplyReport {
    std::string lines;
    std::uint64_t changed = 0;  // chosen sequences
    std::uint64_t skipped = 0;
    std::uint64_t cues = 0;
    const SequenceEntry* only = nullptr;  // the changed sequence, when it is the only one
};

ApplyReport apply_report(const SdatArchive& archive, const std::string& label,
                         const Request& request, const Selection& selection,
                         const std::vector<SharedFile>& files,
                         const std::vector<std::size_t>& file_of,
                         const std::vector<ChangedFile>& results) {
    std::multimap<Place, const SequenceEntry*> players;
    for (const SequenceEntry& entry : archive.sequences) {
        players.emplace(place_of(archive, entry), &entry);
    }
    ApplyReport report;
    for (std::size_t i = 0; i < selection.chosen.size(); ++i) {
        const SequenceEntry& entry = *selection.chosen[i].entry;
        const ChangedFile& result = results[file_of[i]];
        if (!result.fault.empty()) {
            report.lines += label + ": " + entry.name + ": skipped: " + result.fault + '\n';
            ++report.skipped;
            continue;
        }
        report.only = report.changed++ == 0 ? &entry : nullptr;
        if (files[file_of[i]].records.front().entry == &entry) {
            report.cues += result.cues;
            report.lines += label + ": " + entry.name + ": " +
                            cue_text(result.cues, request, result.loops) +
                            shared_text(archive, entry, players) + '\n';
        }
    }
    return report;
}

// Every chosen sequence changed in one new archive, or nothing written: a
// named sequence that fails, or any refusal, fails the whole file.
void apply_to_archive(Container&& container, const Request& request, std::string& sequence,
                      std::ostream& out) {
    const std::string label = container.label;
    const SdatArchive archive = load_archive(std::move(container));
    Selection selection = choose_sequences(archive, request.seqs);
    const bool game = game_wide(request);
    if (!game && selection.chosen.size() == 1) {
        sequence = selection.chosen.front().entry->name;
    }
    std::vector<std::size_t> file_of;
    const std::vector<SharedFile> files = by_file(archive, selection.chosen, file_of);
    std::vector<ChangedFile> results;
    results.reserve(files.size());
    for (const SharedFile& f : files) {
        results.push_back(changed(archive, f.file_id, request));
    }
    require_no_failures(std::move(selection.failures), selection.chosen, file_of, results,
                        [](const ChangedFile& f) { return f.refused; });
    const ApplyReport report =
        apply_report(archive, label, request, selection, files, file_of, results);
    std::vector<FileReplacement> replacements;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (results[k].fault.empty()) {
            replacements.push_back({files[k].file_id, results[k].image});
        }
    }
    if (replacements.empty()) {
        out << report.lines;
        throw std::runtime_error("No chosen sequence was changed; nothing was written.");
    }
    sequence = report.only != nullptr ? report.only->name : "";
    // Written from the ranges of the archive and the changed files, so the new
    // archive is never held whole beside the old one.
    const ReplacedArchive pieces = replaced_archive(archive, replacements);
    const std::filesystem::path target = target_of(label, request, ContainerKind::SDAT);
    write_file_atomically(target, [&pieces](const PutBytes& put) { pieces.write(put); });
    const std::string output = utf8_from_path(target);
    if (!game) {
        out << output << ": " << cue_text(report.cues, request, results.front().loops) << '\n';
        return;
    }
    out << report.lines << output << ": " << report.changed << " sequence(s) changed, "
        << report.cues << " cue(s) in all, " << report.skipped << " skipped\n";
}

void apply_to(const std::string& file, const Request& request, std::string& sequence,
              std::ostream& out) {
    Container container = opened(file, request);
    if (container.kind == ContainerKind::SSEQ) {
        apply_to_sseq(std::move(container), request, out);
    } else {
        apply_to_archive(std::move(container), request, sequence, out);
    }
}

}  // namespace

int run_command(const Request& request, std::ostream& out, std::ostream& err) {
    using Action = std::function<void(const std::string&, std::string&)>;
    Action action;
    switch (request.verb) {
        case Verb::SEQUENCES:
            action = [&](const std::string& file, std::string&) {
                print_sequences(file, request.json, out);
            };
            break;
        case Verb::TRACKS:
            action = [&](const std::string& file, std::string& sequence) {
                print_tracks(file, request, sequence, out);
            };
            break;
        case Verb::PREVIEW:
            action = [&](const std::string& file, std::string& sequence) {
                print_preview(file, request, sequence, out);
            };
            break;
        case Verb::CHECK:
            action = [&](const std::string& file, std::string& sequence) {
                print_coverage(file, request, sequence, out);
            };
            break;
        case Verb::APPLY:
            action = [&](const std::string& file, std::string& sequence) {
                apply_to(file, request, sequence, out);
            };
            break;
        case Verb::HELP:
        case Verb::VERSION:
            return EXIT_OK;  // run() answers these without a file
    }
    return for_each_file(request.files, err, action);
}

}  // namespace quorvel::cli
