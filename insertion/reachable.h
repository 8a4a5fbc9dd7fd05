// The code that any track can reach on any pass, read with jumps and calls
// followed, and the test that a write into the sequence data leaves every
// reachable command as it was. The writer relocates the pointers found here,
// not only those the loader's byte-order scan lists: a phrase behind an End,
// called or jumped to, holds pointers that scan never meets.
#pragma once

#include <cstdint>
#include <vector>

#include "insertion/insertion.h"
#include "model/sseq_file.h"

namespace quorvel {

class ReachableCode {
  public:
    // Walks from the start of the data, where track 0 plays from, from every
    // listed track start, and from every place a reachable OpenTrack of a
    // track the 0xFE mask allocates opens, following jumps, calls below
    // depth 3, Returns at depth 0 and loop blocks on the call stack. A path ends at a target
    // outside the sequence data and at bytes that do not decode.
    explicit ReachableCode(const SseqFile& file);

    // Every pointer operand of reachable code, ascending by operand_offset.
    const std::vector<PointerRef>& pointers() const { return pointers_; }

    // Whether sequence-relative offset starts a reachable command.
    bool starts_command(std::uint64_t offset) const {
        return offset < length_.size() && length_[offset] != 0;
    }

    // Whether a cue in front of `offset` splits no reachable command and
    // stands behind no reachable "if" prefix.
    bool cue_fits(std::uint64_t offset) const;

    // Whether the three operand bytes at `operand_offset` belong to no
    // reachable command other than the one whose opcode is at `opcode_offset`.
    bool operand_fits(std::uint64_t operand_offset, std::uint64_t opcode_offset) const;

  private:
    // The longest command the decoder reads: a note with a 4-byte length.
    static constexpr std::uint64_t LONGEST = 6;

    std::vector<std::uint8_t> length_;  // per offset: the length of the command there, or 0
    std::vector<bool> if_prefix_;       // per offset: a reachable "if" prefix starts there
    std::vector<PointerRef> pointers_;
};

// Every pointer the writer relocates (the loader's list, then those of
// reachable code it does not hold) and for each whether it lands on the cue
// in front of its target: the Jumps and Calls call cues aim, and with loop
// cues the others whose target is a point. The writer and the picture's cue
// plan both take it from here, so what is shown is what is saved.
struct AimedPointers {
    std::vector<PointerRef> pointers;
    std::vector<bool> to_cue;
};
AimedPointers aim_pointers(const SseqFile& file, const ReachableCode& code,
                           const std::vector<std::uint64_t>& points, const CuePlacement& placement,
                           const CueOptions& options);

}  // namespace quorvel
