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
#include "model/sseq_file.h"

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

// True when filter is empty, or found in the sequence's name (letters compared
// case aside) or in its number written in decimal.
bool picker_matches(const SequenceEntry& sequence, const std::wstring& filter);

// picker_matches on the entry's sequence, or the filter found in the archive
// path the line shows (case aside), so one archive of a ROM can be picked out.
bool picker_matches(const PickerEntry& entry, const std::wstring& filter);

// Position in file.tracks of the first track that has an insertion point, or
// 0 when none has one; a track whose points cannot be found counts as none.
std::size_t first_track_with_points(const SseqFile& file);

}  // namespace quorvel
