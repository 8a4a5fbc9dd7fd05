// What the cue rule reaches in one track and what it leaves out: the notes the
// walk of the track's region passes and how many get a cue, the jumps and calls
// that land on a cued note, and the notes of code the region only calls. It
// reads the model and changes nothing; wording the facts is left to the programs.
#pragma once

#include <cstdint>
#include <vector>

#include "model/sseq_file.h"

namespace quorvel {

// A Jump or Call whose target is an insertion point of the track.
struct PointerToCue {
    std::uint64_t command_offset = 0;  // sequence-relative: the Jump or Call itself
    std::uint8_t opcode = 0;           // OP_JUMP or OP_CALL
    std::uint32_t target = 0;          // sequence-relative: the cued note
    // A save relocates it (it is in file.pointers, or in code a track can
    // reach): to the note, or with loop cues to its cue. Otherwise a save
    // keeps its stored value, with or without them.
    bool relocated = false;
};

// Where the walk of called code stopped.
enum class CallStop {
    RETURN,       // at a Return
    END,          // at an End
    DATA_END,     // at the end of the sequence data
    WALKED,       // at code already walked from an earlier call target
    OUTSIDE,      // the target is not inside the sequence data
    UNDECODABLE,  // at bytes that do not decode as a command
};

// Code that a Call reaches, from the region or from code called from it.
struct CalledCode {
    std::uint32_t entry = 0;  // sequence-relative: the call target
    CallStop stop = CallStop::RETURN;
    // Sequence-relative, ascending: notes the region walk does not pass, so no
    // cue goes in front of them. Each note is listed under the first entry
    // whose walk meets it.
    std::vector<std::uint64_t> notes;
};

struct Coverage {
    std::uint64_t insertion_points = 0;  // notes that get a cue
    // Notes after a wait that already have the cue, so get none: a song saved with cues.
    std::uint64_t already_cued = 0;
    std::uint64_t region_notes = 0;  // notes the walk of the region passes, up to its End
    std::vector<PointerToCue> pointers_to_cues;  // ascending by command_offset
    std::vector<CalledCode> called;              // in order of discovery, breadth first
};

// The facts for track entry `index` (a position in file.tracks). The region is
// walked as insertion_points walks it; each Call met there, and in called code,
// is followed once per distinct target: code is read straight on from the
// target up to a Return or an End, without following jumps. A target outside
// the sequence data, or bytes that do not decode, end that one walk only.
// Throws what insertion_points throws.
Coverage coverage(const SseqFile& file, std::uint64_t index);

// The number of notes over every entry of coverage.called.
std::uint64_t call_only_notes(const Coverage& coverage);

}  // namespace quorvel
