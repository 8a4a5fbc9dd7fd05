// quorvel-cli's commands and the per-file loop. A file's failure is reported on
// its own lines and never stops the other files; output files are written only
// through write_output, as an edit of the input or as a patch made from that
// edit: an archive's edit is made, with every chosen sequence changed, before
// its target is looked at. An archive or a ROM is read in ranges: the tables,
// then the chosen files only.
#include "cli/commands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "archive/sdat.h"
#include "cli/check.h"
#include "cli/cli.h"
#include "cli/container.h"
#include "cli/notes.h"
#include "cli/selection.h"
#include "cli/text_paths.h"
#include "insertion/coverage.h"
#include "insertion/insertion.h"
#include "model/file_io.h"
#include "model/patch.h"
#include "model/sseq_file.h"
#include "rom/nds.h"
#include "ui/choices.h"
#include "ui/texts.h"

namespace quorvel::cli {

namespace {

constexpr char PROGRAM[] = "quorvel-cli";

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

std::string prefix(const std::string& name) {
    return name.empty() ? "" : name + ": ";
}

// The per-file loop: a failure of one file becomes its error lines and the
// exit code, and the next file still runs. An action names the archive and
// the sequence it works on in `scope`, so an error line names them too.
int for_each_file(const std::vector<std::string>& files, std::ostream& err,
                  const std::function<void(const std::string&, Scope&)>& action) {
    int code = EXIT_OK;
    for (const std::string& file : files) {
        Scope scope;
        try {
            action(file, scope);
        } catch (const FileFailures& failures) {
            for (const std::string& line : failures.lines()) {
                err << PROGRAM << ": " << file << ": " << prefix(scope.archive) << line << '\n';
            }
            code = EXIT_FAILED;
        } catch (const std::exception& error) {
            err << PROGRAM << ": " << file << ": " << prefix(scope.archive)
                << prefix(scope.sequence) << error.what() << '\n';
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

// The --sdat rule: only a ROM holds archives to choose from.
void require_no_sdat(const Container& container, const Request& request) {
    if (container.kind != ContainerKind::NDS && request.sdat) {
        throw std::runtime_error("--sdat is only for DS ROM images.");
    }
}

// The file, held to the --seq rule: needed for an archive or a ROM, refused
// otherwise; and to the --sdat rule.
Container opened(const std::string& file, const Request& request) {
    Container container = open_container(file);
    if (container.kind == ContainerKind::SSEQ && !request.seqs.empty()) {
        throw std::runtime_error("--seq is only for SDAT archives.");
    }
    require_no_sdat(container, request);
    if (container.kind == ContainerKind::SDAT && request.seqs.empty()) {
        throw std::runtime_error("This is an SDAT archive; pick a sequence with --seq.");
    }
    if (container.kind == ContainerKind::NDS && request.seqs.empty()) {
        throw std::runtime_error("This is a DS ROM image; pick a sequence with --seq.");
    }
    return container;
}

// The archive a command works on: an SDAT file, or the one of a ROM that
// --sdat chooses, read alone from the ROM.
struct Archive {
    SdatArchive sdat;
    std::optional<NdsRom> rom;
    RomFile file;       // in a ROM: the archive's file
    std::string label;  // at the start of report lines: "game.sdat", "game.nds: data/x.sdat"
};

Archive open_archive(Container&& container, const Request& request, Scope& scope) {
    Archive archive;
    archive.label = container.label;
    if (container.kind == ContainerKind::SDAT) {
        archive.sdat = load_archive(std::move(container));
        return archive;
    }
    NdsRom rom = load_rom(container);
    archive.file = choose_sdat(rom, request.sdat);
    scope.archive = archive.file.path;
    archive.label += ": " + archive.file.path;
    archive.sdat = rom_archive(rom, archive.file);
    archive.rom = std::move(rom);
    return archive;
}

// The one sequence of tracks, preview and a single check: the loose file, or
// the archive's sequence that the one --seq names.
SseqFile one_sequence(const std::string& file, const Request& request, Scope& scope) {
    Container container = opened(file, request);
    SseqFile sseq;
    if (container.kind == ContainerKind::SSEQ) {
        sseq.load_bytes(std::move(container.bytes));
        return sseq;
    }
    const Archive archive = open_archive(std::move(container), request, scope);
    const SequenceEntry& entry = archive.sdat.find_sequence(request.seqs.front());
    scope.sequence = entry.name;
    sseq.load_bytes(archive.sdat.file_bytes(entry.file_id));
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

// "3   SEQ_BGM_TITLE   1024 bytes   8 track(s)" per sequence, and its JSON
// object; in a ROM, each line starts with the archive's path and "   ", and
// each object has its "archive".
void list_sequences(const SdatArchive& archive, const std::optional<std::string>& path,
                    std::string& lines, nlohmann::json& list) {
    for (const SequenceEntry& entry : archive.sequences) {
        std::string fault;
        const std::optional<std::size_t> tracks = track_count(archive, entry, fault);
        lines += (path ? *path + "   " : "") + std::to_string(entry.number) + "   " + entry.name +
                 "   " + std::to_string(entry.size) + " bytes   " +
                 (tracks ? std::to_string(*tracks) + " track(s)" : fault) + '\n';
        nlohmann::json item = {{"number", entry.number},
                               {"name", entry.name},
                               {"file_id", entry.file_id},
                               {"size", entry.size},
                               {"tracks", tracks ? nlohmann::json(*tracks) : nlohmann::json()},
                               {"error", tracks ? nlohmann::json() : nlohmann::json(fault)}};
        if (path) {
            item["archive"] = *path;
        }
        list.push_back(std::move(item));
    }
}

// The sequences of every archive of a ROM (or of the one --sdat names), one
// archive after another, each read alone. Returns the error lines of the
// archives that do not load, so the others are still listed.
std::vector<std::string> list_rom_sequences(const Container& container, const Request& request,
                                            std::string& lines, nlohmann::json& list) {
    const NdsRom rom = load_rom(container);
    const std::vector<RomFile> archives =
        request.sdat ? std::vector<RomFile>{choose_sdat(rom, request.sdat)} : rom.sdat_files();
    if (archives.empty()) {
        throw std::runtime_error("The ROM holds no SDAT archive.");
    }
    std::vector<std::string> failures;
    for (const RomFile& file : archives) {
        SdatArchive archive;
        try {
            archive = rom_archive(rom, file);
        } catch (const ParseError& error) {
            failures.push_back(file.path + ": " + error.what());
            continue;
        }
        list_sequences(archive, file.path, lines, list);
    }
    return failures;
}

// The listing of an archive or a ROM, as lines or one JSON array.
void print_sequences(const std::string& file, const Request& request, std::ostream& out) {
    Container container = open_container(file);
    require_no_sdat(container, request);
    std::string lines;
    nlohmann::json list = nlohmann::json::array();
    std::vector<std::string> failures;
    if (container.kind == ContainerKind::NDS) {
        failures = list_rom_sequences(container, request, lines, list);
    } else {
        list_sequences(load_archive(std::move(container)), std::nullopt, lines, list);
    }
    out << (request.json ? list.dump(2) + '\n' : lines);
    if (!failures.empty()) {
        throw FileFailures(std::move(failures));
    }
}

void print_tracks(const std::string& file, const Request& request, Scope& scope,
                  std::ostream& out) {
    const SseqFile sseq = one_sequence(file, request, scope);
    std::string lines;
    nlohmann::json list = nlohmann::json::array();
    for (const TrackInfo& track : sseq.tracks) {
        lines += utf8_from_wide(track_item(track)) + '\n';
        list.push_back({{"track", track.track}, {"offset", track.offset}});
    }
    out << (request.json ? list.dump(2) + '\n' : lines);
}

void print_preview(const std::string& file, const Request& request, Scope& scope,
                   std::ostream& out) {
    const SseqFile sseq = one_sequence(file, request, scope);
    out << utf8_lines(preview(sseq, track_index(sseq, *request.track),
                              CueOptions{request.loop_cues, request.call_cues}));
}

// ---- notes, picture ----

// The --force rule: an existing file is replaced only when asked.
std::filesystem::path unless_existing(std::filesystem::path target, const Request& request) {
    std::error_code ec;
    if (!request.force && std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
        throw std::runtime_error(utf8_from_path(target) +
                                 " already exists; add --force to replace it.");
    }
    return target;
}

Timeline timeline_for(const SseqFile& sseq, const Request& request) {
    const std::optional<std::uint64_t> index =
        request.track ? std::optional<std::uint64_t>(track_index(sseq, *request.track))
                      : std::nullopt;
    return cue_timeline(sseq, index, CueOptions{request.loop_cues, request.call_cues});
}

void print_timeline(const std::string& file, const Request& request, Scope& scope,
                    std::ostream& out) {
    const SseqFile sseq = one_sequence(file, request, scope);
    print_notes(timeline_for(sseq, request), request.track, request.json, out);
}

// Beside the input: its stem, then for a sequence of an archive "_" and the
// sequence's name with the characters no file name may hold replaced.
std::filesystem::path picture_target(const std::string& file, const Request& request,
                                     const Scope& scope) {
    if (request.output) {
        return unless_existing(path_from_utf8(*request.output), request);
    }
    const std::filesystem::path input = path_from_utf8(file);
    std::string tail;
    if (!scope.sequence.empty()) {
        tail = "_" + scope.sequence;
        for (char& c : tail) {
            if (static_cast<unsigned char>(c) < 0x20 ||
                std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
                c = '_';
            }
        }
    }
    std::filesystem::path name = input.stem();
    name += path_from_utf8(tail + ".svg");
    return unless_existing(input.parent_path() / name, request);
}

void write_picture(const std::string& file, const Request& request, Scope& scope,
                   std::ostream& out) {
    const SseqFile sseq = one_sequence(file, request, scope);
    const Timeline timeline = timeline_for(sseq, request);
    const std::string title =
        file + (scope.sequence.empty() ? "" : ": " + scope.sequence) +
        (request.track ? ", track " + std::to_string(*request.track) : std::string());
    const std::string svg = picture_document(timeline, request.track, title);
    const std::filesystem::path target = picture_target(file, request, scope);
    write_file_atomically(target,
                          std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()));
    std::uint64_t notes = 0;
    std::uint64_t cues = 0;
    for (const TrackTimeline& t : timeline.tracks) {
        notes += t.notes.size();
        cues += static_cast<std::uint64_t>(
            std::count_if(t.notes.begin(), t.notes.end(),
                          [](const TimedNote& n) { return n.cue == CueState::CUED; }));
    }
    out << utf8_from_path(target) << ": " << timeline.tracks.size() << " track(s), " << notes
        << " note(s), " << cues << " cue(s)\n";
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

// ---- apply ----

// "4 cue(s) inserted", with loop cues ", loop cues on: 1 jump(s)/call(s) sent to a cue".
std::string cue_text(std::uint64_t cues, const Request& request, std::uint64_t loops) {
    std::string text = std::to_string(cues) + " cue(s) inserted";
    if (request.loop_cues) {
        text += ", loop cues on: " + std::to_string(loops) + " jump(s)/call(s) sent to a cue";
    }
    return text;
}

// The Jumps and Calls the output sends to a cue, for the summary with loop
// cues: the writer's own plan, so with call cues also those the call cues aim.
std::uint64_t sent_to_cue(const SseqFile& sseq, std::uint64_t index, const Request& request) {
    if (!request.loop_cues) {
        return 0;
    }
    return cue_plan(sseq, index, CueOptions{true, request.call_cues}).landing.size();
}

// The output apply writes to: -o, or the default name beside the input. An
// existing file is replaced only with --force.
std::filesystem::path target_of(const std::string& file, const Request& request,
                                ContainerKind kind) {
    std::filesystem::path target = request.output ? path_from_utf8(*request.output)
                                                  : default_output(path_from_utf8(file), kind);
    if (request.patch && !request.output) {
        // A patch is named as the file it makes: game_bah.nds -> game_bah.xdelta.
        target.replace_extension(std::string(patch_extension(*request.patch)));
    }
    return unless_existing(target, request);
}

// What apply wrote: the name its summary line starts with, and with --patch
// the line that follows apply's own lines: the patch's size and the CRC-32 of
// the input it applies to.
struct Output {
    std::string name;
    std::string patch_line;
};

// Where every apply writes: the output as an edit of the input file (read
// through `input`; `file` as given), to target, or with --patch that patch of
// the input.
Output write_output(const Edit& edit, const ByteSource& input, const std::filesystem::path& target,
                    const Request& request, const std::string& file) {
    const std::string name = utf8_from_path(target);
    if (!request.patch) {
        write_file_atomically(target, input, edit);
        return {name, ""};
    }
    const PatchInfo info = write_patch_file(*request.patch, edit, input, target);
    return {name, patch_summary(name, info, file) + "\n"};
}

std::uint64_t cues_of(const Edit& edit) {
    return (edit.output_size() - edit.input_size()) / BAH_BYTES.size();
}

// A loose file is written as an edit of itself, from the bytes read. Its output is made first so
// that a file with nothing to add or a broken track says so before an
// existing output is mentioned.
void apply_to_sseq(Container&& container, const Request& request, std::ostream& out) {
    SseqFile sseq;
    sseq.load_bytes(std::move(container.bytes));
    const std::uint64_t index = track_index(sseq, *request.track);
    const std::uint64_t loops = sent_to_cue(sseq, index, request);
    const Edit edit = modified_edit(sseq, index, CueOptions{request.loop_cues, request.call_cues});
    // The song is in memory, and its edit is many small pieces: one per cue
    // and per moved pointer.
    const ByteSource input = span_source(sseq.data);
    const std::filesystem::path target = target_of(container.label, request, container.kind);
    const Output output = write_output(edit, input, target, request, container.label);
    out << output.name << ": " << cue_text(cues_of(edit), request, loops) << '\n'
        << output.patch_line;
}

// One file of the archive as apply changes it.
struct ChangedFile {
    Edit edit;  // of the file's bytes; only when it is changed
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
        has_points = request.call_cues
                         ? !cue_placement(sseq, index, CueOptions{false, true}).points.empty()
                         : !insertion_points(sseq, index).empty();
        result.loops = has_points ? sent_to_cue(sseq, index, request) : 0;
    } catch (const std::runtime_error& error) {
        result.fault = error.what();
        return result;
    }
    try {
        result.edit = modified_edit(sseq, index, CueOptions{request.loop_cues, request.call_cues});
        result.cues = cues_of(result.edit);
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

// Where an archive's output went: the file written, and what the summary line
// says behind its counts ("; data/x.sdat moved to 0x7C5200" for a ROM).
struct Written {
    Output output;
    std::string placement;
};

// Writes the output of the archive with the files' edits made.
using WriteArchive = std::function<Written(std::span<const FileEdit>)>;

// Every chosen sequence changed in one new archive, or nothing written: a
// named sequence that fails, or any refusal, fails the whole file.
void apply_to_archive(const SdatArchive& archive, const std::string& label, const Request& request,
                      Scope& scope, const WriteArchive& write, std::ostream& out) {
    Selection selection = choose_sequences(archive, request.seqs);
    const bool game = game_wide(request);
    if (!game && selection.chosen.size() == 1) {
        scope.sequence = selection.chosen.front().entry->name;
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
    std::vector<FileEdit> replacements;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (results[k].fault.empty()) {
            replacements.push_back({files[k].file_id, std::move(results[k].edit)});
        }
    }
    if (replacements.empty()) {
        out << report.lines;
        throw std::runtime_error("No chosen sequence was changed; nothing was written.");
    }
    scope.sequence = report.only != nullptr ? report.only->name : "";
    const Written written = write(replacements);
    if (!game) {
        out << written.output.name << ": " << cue_text(report.cues, request, results.front().loops)
            << written.placement << '\n'
            << written.output.patch_line;
        return;
    }
    out << report.lines << written.output.name << ": " << report.changed << " sequence(s) changed, "
        << report.cues << " cue(s) in all, " << report.skipped << " skipped" << written.placement
        << '\n'
        << written.output.patch_line;
}

// An archive is written as an edit of itself: the files that only move are
// copied from their old places, never read.
Written write_archive(const SdatArchive& archive, const std::string& file, const Request& request,
                      std::span<const FileEdit> replacements) {
    const Edit edit = replace_files_edit(archive, replacements);
    const std::filesystem::path target = target_of(file, request, ContainerKind::SDAT);
    return {write_output(edit, archive.source, target, request, file), ""};
}

// A ROM is written as an edit of itself, its archive's edit inside it: neither
// the ROM nor the archive is ever held whole. Its warnings go to err once the
// file is written.
Written write_rom(const Archive& archive, const std::string& file, const Request& request,
                  std::span<const FileEdit> replacements, std::ostream& err) {
    const NdsRom& rom = *archive.rom;
    const Edit archive_edit = replace_files_edit(archive.sdat, replacements);
    const RomEdit plan = plan_replace_file(rom, archive.file.file_id, archive_edit.output_size());
    const Edit edit = replace_file_edit(rom, archive.file.file_id, archive_edit, plan);
    const std::filesystem::path target = target_of(file, request, ContainerKind::NDS);
    const Output output = write_output(edit, rom.source, target, request, file);
    for (const std::string& warning : plan.warnings) {
        err << PROGRAM << ": warning: " << file << ": " << warning << '\n';
    }
    return {output, "; " + archive.file.path +
                        (plan.moved ? " moved to " + hex_text(plan.start) : " stayed in place")};
}

void apply_to(const std::string& file, const Request& request, Scope& scope, std::ostream& out,
              std::ostream& err) {
    Container container = opened(file, request);
    if (container.kind == ContainerKind::SSEQ) {
        apply_to_sseq(std::move(container), request, out);
        return;
    }
    const Archive archive = open_archive(std::move(container), request, scope);
    const WriteArchive write = [&](std::span<const FileEdit> replacements) {
        return archive.rom ? write_rom(archive, file, request, replacements, err)
                           : write_archive(archive.sdat, file, request, replacements);
    };
    apply_to_archive(archive.sdat, archive.label, request, scope, write, out);
}

}  // namespace

int run_command(const Request& request, std::ostream& out, std::ostream& err) {
    using Action = std::function<void(const std::string&, Scope&)>;
    Action action;
    switch (request.verb) {
        case Verb::SEQUENCES:
            action = [&](const std::string& file, Scope&) { print_sequences(file, request, out); };
            break;
        case Verb::TRACKS:
            action = [&](const std::string& file, Scope& scope) {
                print_tracks(file, request, scope, out);
            };
            break;
        case Verb::PREVIEW:
            action = [&](const std::string& file, Scope& scope) {
                print_preview(file, request, scope, out);
            };
            break;
        case Verb::CHECK:
            action = [&](const std::string& file, Scope& scope) {
                print_coverage(file, request, scope, out);
            };
            break;
        case Verb::APPLY:
            action = [&](const std::string& file, Scope& scope) {
                apply_to(file, request, scope, out, err);
            };
            break;
        case Verb::NOTES:
            action = [&](const std::string& file, Scope& scope) {
                print_timeline(file, request, scope, out);
            };
            break;
        case Verb::PICTURE:
            action = [&](const std::string& file, Scope& scope) {
                write_picture(file, request, scope, out);
            };
            break;
        case Verb::HELP:
        case Verb::VERSION:
            return EXIT_OK;  // run() answers these without a file
    }
    return for_each_file(request.files, err, action);
}

}  // namespace quorvel::cli
