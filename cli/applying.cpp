// quorvel-cli apply. Output files are written only through write_output, as
// an edit of the input or as a patch made from that edit: an archive's edit is
// made, with every chosen sequence changed, before its target is looked at.
// An archive or a ROM is read in ranges: the tables, then the chosen files only.
#include "cli/applying.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/parallel.h"
#include "cli/selection.h"
#include "cli/text_paths.h"
#include "insertion/coverage.h"
#include "insertion/insertion.h"
#include "output/file_io.h"
#include "patch/patch.h"
#include "ui/choices.h"
#include "ui/texts.h"

namespace quorvel::cli {

namespace {

// "4 cue(s) inserted", with loop cues ", loop cues on: 1 jump(s)/call(s) sent to a cue".
std::string cue_text(std::uint64_t cues, const Request& request, std::uint64_t loops) {
    std::string text = std::to_string(cues) + " cue(s) inserted";
    if (request.loop_cues) {
        text += ", loop cues on: " + std::to_string(loops) + " jump(s)/call(s) sent to a cue";
    }
    return text;
}

// The Jumps and Calls the output sends to a cue, for the summary with loop
// cues: with call cues too, also those the call cues aim.
std::uint64_t sent_to_cue(const SseqFile& sseq, std::uint64_t index, const Request& request) {
    return quorvel::sent_to_cue(sseq, index, CueOptions{request.loop_cues, request.call_cues});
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
    const CueOptions options{request.loop_cues, request.call_cues};
    if (!request.patch) {
        // The song's own bytes, patched where they lie, stream out around the
        // cues: no edit of a dense song (a piece per cue and per moved
        // pointer) and no second copy of the file is held.
        const ModifiedPieces pieces = modified_pieces(std::move(sseq), index, options);
        const std::filesystem::path target = target_of(container.label, request, container.kind);
        write_file_atomically(target, [&pieces](const PutBytes& put) { pieces.write(put); });
        out << utf8_from_path(target) << ": " << cue_text(pieces.points.size(), request, loops)
            << '\n';
        return;
    }
    const Edit edit = modified_edit(sseq, index, options);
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
    // Only when it is changed: with --patch an edit of the file's bytes, so
    // the patch copies what the song keeps; otherwise the new file whole,
    // made on the thread that changed it, which the archive's edit takes as
    // it is.
    Edit edit;
    Bytes image;
    std::uint64_t cues = 0;
    std::uint64_t loops = 0;
    // Why it is not changed. It does not load, has no such track or nothing to
    // add: a pattern skips it. Refused: the modified image cannot be made, which
    // fails the apply whichever way the sequence was chosen.
    std::string fault;
    bool refused = false;
};

// The song is loaded and planned once; a read that fails is the file's fault.
ChangedFile changed(const std::function<Bytes()>& read, const Request& request) {
    ChangedFile result;
    SseqFile sseq;
    // Made in place: the plan reads the song's bytes, so it is never assigned.
    std::optional<PlannedSave> plan;
    try {
        sseq.load_bytes(read());
        // Most sound effects have no such track: said without a throw, which
        // would cost more than the rest of their work.
        const std::optional<std::uint64_t> found = find_track(sseq, *request.track);
        if (!found) {
            result.fault = track_not_found(*request.track);
            return result;
        }
        plan.emplace(plan_save(sseq, *found, CueOptions{request.loop_cues, request.call_cues}));
        result.loops = plan->sent_to_cue;
    } catch (const std::runtime_error& error) {
        result.fault = error.what();
        return result;
    }
    const bool has_points = plan->has_points();
    try {
        if (request.patch) {
            result.edit = modified_edit(sseq, std::move(*plan));
            result.cues = cues_of(result.edit);
        } else {
            // The pieces go as soon as their image is made: the song is held
            // twice only for that moment.
            const ModifiedPieces pieces = modified_pieces(std::move(sseq), std::move(*plan));
            result.image = image_of(pieces);
            result.cues = pieces.points.size();
        }
    } catch (const ParseError& error) {
        result.fault = error.what();  // "There is nothing new to add." without points
        result.refused = has_points;
    }
    return result;
}

// Songs read and changed in one task: neighbours in the archive, so one read
// brings them all.
constexpr std::size_t FILES_PER_TASK = 16;

// Every file changed, each in its slot: the songs are independent, so they
// are changed on a few threads, in tasks of neighbouring files read at once.
// A song's input is let go on its thread once its image is made, so the
// next songs read there take the same memory again instead of fresh pages.
std::vector<ChangedFile> changed_files(const SdatArchive& archive,
                                       const std::vector<SharedFile>& files,
                                       const Request& request) {
    std::vector<ChangedFile> results(files.size());
    const std::size_t tasks = (files.size() + FILES_PER_TASK - 1) / FILES_PER_TASK;
    for_each_index(tasks, [&](std::size_t task) {
        const std::size_t first = task * FILES_PER_TASK;
        const std::size_t last = std::min(files.size(), first + FILES_PER_TASK);
        std::vector<std::uint32_t> ids;
        for (std::size_t k = first; k < last; ++k) {
            ids.push_back(files[k].file_id);
        }
        std::vector<Bytes> buffers(ids.size());
        bool read = true;
        try {
            archive.files_bytes(ids, buffers);
        } catch (const std::runtime_error&) {
            read = false;  // each file is read alone, so each says its own fault
        }
        for (std::size_t k = first; k < last; ++k) {
            const auto bytes = [&] {
                return read ? std::move(buffers[k - first]) : archive.file_bytes(files[k].file_id);
            };
            results[k] = changed(bytes, request);
        }
    });
    return results;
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

// Writes the output of the archive from its edit, the files' changes made.
using WriteArchive = std::function<Written(const Edit&)>;

// The archive with every changed file in: from their edits with --patch, else
// from their new bytes, which the edit takes without a copy.
Edit archive_edit(const SdatArchive& archive, const std::vector<SharedFile>& files,
                  std::vector<ChangedFile>& results, const Request& request) {
    std::vector<FileEdit> edits;
    std::vector<FileContent> contents;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (!results[k].fault.empty()) {
            continue;
        }
        if (request.patch) {
            edits.push_back({files[k].file_id, std::move(results[k].edit)});
            continue;
        }
        Bytes& image = results[k].image;
        contents.push_back({files[k].file_id, image.size(), [&image] { return std::move(image); }});
    }
    return request.patch ? replace_files_edit(archive, edits)
                         : replace_files_edit(archive, contents);
}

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
    std::vector<ChangedFile> results = changed_files(archive, files, request);
    require_no_failures(std::move(selection.failures), selection.chosen, file_of, results,
                        [](const ChangedFile& f) { return f.refused; });
    const ApplyReport report =
        apply_report(archive, label, request, selection, files, file_of, results);
    if (report.changed == 0) {
        out << report.lines;
        throw std::runtime_error("No chosen sequence was changed; nothing was written.");
    }
    scope.sequence = report.only != nullptr ? report.only->name : "";
    const Written written = write(archive_edit(archive, files, results, request));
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
                      const Edit& edit) {
    const std::filesystem::path target = target_of(file, request, ContainerKind::SDAT);
    return {write_output(edit, archive.source, target, request, file), ""};
}

// A ROM is written as an edit of itself, its archive's edit inside it: neither
// the ROM nor the archive is ever held whole. Its warnings go to err once the
// file is written.
Written write_rom(const Archive& archive, const std::string& file, const Request& request,
                  const Edit& archive_edit, std::ostream& err) {
    const NdsRom& rom = *archive.rom;
    const RomEdit plan = plan_replace_file(rom, archive.file.file_id, archive_edit.output_size());
    const Edit edit = replace_file_edit(rom, archive.file.file_id, archive_edit, plan);
    const std::filesystem::path target = target_of(file, request, ContainerKind::NDS);
    const Output output = write_output(edit, rom.source, target, request, file);
    for (const std::string& warning : plan.warnings) {
        err << PROGRAM << ": warning: " << file << ": " << warning << '\n';
    }
    const std::string placement = plan.moved          ? " moved to " + hex_text(plan.start)
                                  : plan.grown_at_end ? " grew where it is at the end of the ROM"
                                                      : " stayed in place";
    return {output, "; " + archive.file.path + placement};
}

}  // namespace

void apply_to(const std::string& file, const Request& request, Scope& scope, std::ostream& out,
              std::ostream& err) {
    Container container = opened(file, request);
    if (container.kind == ContainerKind::SSEQ) {
        apply_to_sseq(std::move(container), request, out);
        return;
    }
    const Archive archive = open_archive(std::move(container), request, scope);
    const WriteArchive write = [&](const Edit& edit) {
        return archive.rom ? write_rom(archive, file, request, edit, err)
                           : write_archive(archive.sdat, file, request, edit);
    };
    apply_to_archive(archive.sdat, archive.label, request, scope, write, out);
}

}  // namespace quorvel::cli
