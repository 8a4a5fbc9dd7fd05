// The track selected after a load and the picker's lines and filter. A
// sequence that does not load is a line like the others, so one broken song
// never hides an archive's other sequences.
#include "ui/choices.h"

#include <algorithm>
#include <exception>
#include <span>

#include "insertion/coverage.h"
#include "insertion/insertion.h"
#include "ui/texts.h"

namespace quorvel {
namespace {

// SYMB names are ASCII, so folding ASCII letters is the whole of "case aside".
wchar_t folded(wchar_t unit) {
    return unit >= L'A' && unit <= L'Z' ? static_cast<wchar_t>(unit - L'A' + L'a') : unit;
}

bool contains_folded(const std::wstring& text, const std::wstring& part) {
    const auto same = [](wchar_t a, wchar_t b) { return folded(a) == folded(b); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

// A filter of several words, split at spaces and tabs, matches when each of
// them does; an empty or blank one matches everything.
template <class Matches>
bool every_word(const std::wstring& filter, Matches matches) {
    std::size_t start = 0;
    while (start < filter.size()) {
        const std::size_t begin = filter.find_first_not_of(L" \t", start);
        if (begin == std::wstring::npos) {
            break;
        }
        const std::size_t end = std::min(filter.find_first_of(L" \t", begin), filter.size());
        if (!matches(filter.substr(begin, end - begin))) {
            return false;
        }
        start = end;
    }
    return true;
}

bool name_or_number_has(const SequenceEntry& sequence, const std::wstring& word) {
    std::wstring name;
    name.reserve(sequence.name.size());
    for (const char byte : sequence.name) {
        name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    }
    return contains_folded(name, word) ||
           std::to_wstring(sequence.number).find(word) != std::wstring::npos;
}

}  // namespace

SavePlan plan_save(const SseqFile& file, std::uint64_t index, const CueOptions& options,
                   const SaveSource& source) {
    SavePlan plan;
    const bool archive_source = source.archive != nullptr && source.sequence != nullptr;
    const bool rom_source =
        archive_source && source.rom != nullptr && source.rom_archive != nullptr;
    plan.kind = rom_source       ? SavePlan::Kind::ROM
                : archive_source ? SavePlan::Kind::ARCHIVE
                                 : SavePlan::Kind::SONG;
    try {
        const Edit song = modified_edit(file, index, options);
        plan.size_before = song.input_size();
        plan.size_after = song.output_size();
        if (!archive_source) {
            return plan;
        }
        const FileEdit change{source.sequence->file_id, song};
        const Edit archive = replace_files_edit(*source.archive, std::span(&change, 1));
        plan.size_before = archive.input_size();
        plan.size_after = archive.output_size();
        if (!rom_source) {
            return plan;
        }
        plan.size_before = source.rom->source.size;
        const RomEdit rom =
            plan_replace_file(*source.rom, source.rom_archive->file_id, archive.output_size());
        plan.moved = rom.moved;
        plan.grows_at_end = rom.grown_at_end;
        plan.size_after = rom.size;
        plan.warnings = rom.warnings;
    } catch (const std::exception& error) {
        plan.refusal = error.what();
    }
    return plan;
}

std::vector<PickerEntry> picker_entries(const SdatArchive& archive,
                                        const std::string& archive_path) {
    std::vector<PickerEntry> entries;
    entries.reserve(archive.sequences.size());
    for (const SequenceEntry& sequence : archive.sequences) {
        PickerEntry entry;
        try {
            SseqFile file;
            file.load_bytes(archive.file_bytes(sequence.file_id));
            entry.tracks = file.tracks.size();
        } catch (const std::exception& error) {
            entry.fault = error.what();
        }
        entry.line = picker_line(sequence, entry.tracks, archive_path);
        entry.sequence = sequence;
        entry.archive = archive_path;
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool picker_matches(const SequenceEntry& sequence, const std::wstring& filter) {
    return every_word(filter, [&sequence](const std::wstring& word) {
        return name_or_number_has(sequence, word);
    });
}

bool picker_matches(const PickerEntry& entry, const std::wstring& filter) {
    // Paths in a ROM are Latin-1 held as UTF-8; a byte for a unit is enough
    // to find the ASCII parts a person types.
    std::wstring path;
    for (const char byte : entry.archive) {
        path.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    }
    return every_word(filter, [&](const std::wstring& word) {
        return name_or_number_has(entry.sequence, word) || contains_folded(path, word);
    });
}

std::vector<std::uint64_t> save_points(const SseqFile& file, std::uint64_t index,
                                       const CueOptions& options) {
    return options.call_cues ? cue_placement(file, index, options).points
                             : insertion_points(file, index);
}

std::size_t first_track_with_points(const SseqFile& file, const CueOptions& options) {
    for (std::size_t i = 0; i < file.tracks.size(); ++i) {
        try {
            if (!save_points(file, i, options).empty()) {
                return i;
            }
        } catch (const std::exception&) {
            // A track whose walk fails has no points to offer; its preview says why.
        }
    }
    return 0;
}

std::vector<std::size_t> cued_tracks(const SseqFile& file) {
    std::vector<std::size_t> cued;
    for (std::size_t i = 0; i < file.tracks.size(); ++i) {
        try {
            const NotesAfterWaits notes = notes_after_waits(file, i);
            if (notes.points.empty() && !notes.cued.empty()) {
                cued.push_back(i);
                continue;
            }
            // Saved with cues in called phrases: the region alone shows none,
            // but every note that follows a wait as the track plays hears one.
            if (notes.points.empty() && notes.cued.empty()) {
                const CuePlacement played = cue_placement(file, i, CueOptions{false, true});
                if (played.wait_notes > 0 && played.cued == played.wait_notes &&
                    played.points.empty()) {
                    cued.push_back(i);
                }
            }
        } catch (const std::exception&) {
            // A track whose walk fails carries nothing; its preview says why.
        }
    }
    return cued;
}

std::size_t track_after_load(const SseqFile& file, const std::vector<std::size_t>& cued,
                             const CueOptions& options) {
    return cued.empty() ? first_track_with_points(file, options) : cued.front();
}

std::uint64_t sent_to_cue(const SseqFile& file, std::uint64_t index, const CueOptions& options) {
    // The writer's own plan, so with call cues also those the call cues aim.
    return options.loop_cues ? cue_plan(file, index, options).landing.size() : 0;
}

Timeline cue_timeline(const SseqFile& file, std::optional<std::uint64_t> index,
                      const CueOptions& options) {
    return build_timeline(
        file,
        {[&file, &options](std::uint64_t entry) { return cue_plan(file, entry, options); }, index});
}

}  // namespace quorvel
