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
};

// One entry per archive.sequences, in order. Each sequence is loaded on its
// own to count its tracks; a sequence that does not load keeps the loader's
// message as its fault and throws nothing.
std::vector<PickerEntry> picker_entries(const SdatArchive& archive);

// True when filter is empty, or found in the sequence's name (letters compared
// case aside) or in its number written in decimal.
bool picker_matches(const SequenceEntry& sequence, const std::wstring& filter);

// Position in file.tracks of the first track that has an insertion point, or
// 0 when none has one; a track whose points cannot be found counts as none.
std::size_t first_track_with_points(const SseqFile& file);

}  // namespace quorvel
