// The window's choices that need the core: the track selected after a load,
// and the sequence picker's lines and filter. Portable, so they are tested on
// Linux; the Win32 code only shows what they decide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/sdat.h"
#include "insertion/insertion.h"
#include "model/sseq_file.h"
#include "rom/nds.h"
#include "timeline/timeline.h"

namespace quorvel {

// One line of the sequence picker.
struct PickerEntry {
    std::optional<std::uint64_t> tracks;  // none: the sequence does not load
    std::string fault;                    // the loader's message (UTF-8) when it does not
    std::wstring line;                    // picker_line
    SequenceEntry sequence;               // the sequence the line stands for
    std::string archive;                  // its archive's path in a ROM when the line shows it
    std::size_t archive_index = 0;        // which of a ROM's archives holds it; set by the caller
};

// One entry per archive.sequences, in order. Each sequence is loaded on its
// own to count its tracks; a sequence that does not load keeps the loader's
// message as its fault and throws nothing. A non-empty archive_path (the
// archive's path in a ROM that holds several) leads every line.
std::vector<PickerEntry> picker_entries(const SdatArchive& archive,
                                        const std::string& archive_path = {});

// True when each word of filter (split at spaces and tabs) is found in the
// sequence's name (letters compared case aside) or in its number written in
// decimal; an empty or blank filter matches every sequence.
bool picker_matches(const SequenceEntry& sequence, const std::wstring& filter);

// The same for a line, each word also found in the archive path the line
// shows (case aside), so "bgm title" picks out one archive's sequence.
bool picker_matches(const PickerEntry& entry, const std::wstring& filter);

// What Save will do with a track, known when the track is chosen: the plan the
// writer follows, without the bytes.
struct SavePlan {
    enum class Kind { SONG, ARCHIVE, ROM };
    Kind kind = Kind::SONG;
    std::string refusal;  // the core's reason (UTF-8) when Save cannot write it; else empty
    bool moved = false;   // a ROM's archive moves to the end of the ROM
    std::uint64_t size_before = 0;      // of the file as loaded: song, archive or ROM
    std::uint64_t size_after = 0;       // of the file Save writes
    std::vector<std::string> warnings;  // those Save's report will give, in its words
    bool grows_at_end = false;          // a ROM's archive, last in the ROM, grows where it is
};

// Where the loaded sequence came from besides its own bytes: none for a loose
// song; the archive and its entry; and for a ROM also the ROM and the
// archive's file in it. Pointers to the window's own state.
struct SaveSource {
    const SdatArchive* archive = nullptr;
    const SequenceEntry* sequence = nullptr;
    const NdsRom* rom = nullptr;
    const RomFile* rom_archive = nullptr;
};

// The plan of saving track entry `index` of file with `options`, made as Save
// makes its edit (the song's, the archive's, the ROM's), without writing or
// reading more than the ROM's plan reads. A refusal is caught into `refusal`.
SavePlan plan_save(const SseqFile& file, std::uint64_t index, const CueOptions& options,
                   const SaveSource& source);

// Where Save puts the cues of track entry `index` under `options`
// (sequence-relative, ascending): insertion_points, or with call_cues the
// points of cue_placement, which may find cues in called phrases for a track
// that has no insertion point, or none for one that has. Throws what
// cue_placement throws.
std::vector<std::uint64_t> save_points(const SseqFile& file, std::uint64_t index,
                                       const CueOptions& options);

// Position in file.tracks of the first track that has a point of save_points
// under `options`, or 0 when none has one; a track whose points cannot be
// found counts as none.
std::size_t first_track_with_points(const SseqFile& file, const CueOptions& options = {});

// Positions in file.tracks of the tracks that carry their cues already, as
// a file saved with them does: every note after a wait of the track's region
// has the cue, and there is at least one; or, for a region without such a
// note, every note that follows a wait as the track plays hears a cue (one
// saved with cues in called phrases). A track whose walk fails has none.
std::vector<std::size_t> cued_tracks(const SseqFile& file);

// The track selected after a load: the first of `cued` (cued_tracks), so a
// saved file opened again shows the track it was saved for; else
// first_track_with_points under `options`.
std::size_t track_after_load(const SseqFile& file, const std::vector<std::size_t>& cued,
                             const CueOptions& options);

// The Jumps and Calls a save of track entry `index` sends to a cue, as
// quorvel-cli apply counts them: none without loop cues; the listed ones
// aimed at an insertion point; with call cues too, every one that lands on a
// cue. Throws what cue_placement throws.
std::uint64_t sent_to_cue(const SseqFile& file, std::uint64_t index, const CueOptions& options);

// The timeline of the picture: with track entry `index`, the cues Save would
// insert in that track under `options`, sounding on every track and judged
// on its notes (what the window and `quorvel-cli picture --track` show);
// without, each track judged under its own cues. Throws what cue_plan throws.
Timeline cue_timeline(const SseqFile& file, std::optional<std::uint64_t> index,
                      const CueOptions& options);

}  // namespace quorvel
