// The code that any track can reach on any pass, read with jumps and calls
// followed, and the test that a write into the sequence data leaves every
// reachable command as it was. The writer relocates the pointers found here,
// not only those the loader's byte-order scan lists: a phrase behind an End,
// called or jumped to, holds pointers that scan never meets.
#pragma once

#include <cstdint>
#include <vector>

#include "model/sseq_file.h"

namespace quorvel {

class ReachableCode {
  public:
    // Walks from the start of the data, where track 0 plays from, from every
    // listed track start, and from every place a reachable OpenTrack of a
    // track the 0xFE mask allocates opens, following jumps, calls below
    // depth 3, Returns at depth 0 and loop blocks on the call stack. A path ends at a target
    // outside the sequence data and at bytes that do not decode. Where a
    // pointer no walk takes leads (a Call met only at depth 3, or a listed
    // pointer no track reaches), the code is also read straight on, for the
    // two tests below only.
    explicit ReachableCode(const SseqFile& file);

    // Every pointer operand of reachable code that file.pointers (the
    // loader's list, in any order) does not hold, ascending by
    // operand_offset, each once. Requires: file is the one walked.
    std::vector<PointerRef> unlisted_pointers(const SseqFile& file) const;

    // Whether sequence-relative offset starts a reachable command.
    bool starts_command(std::uint64_t offset) const {
        return offset < state_.size() && (state_[offset] & SEEN_AT_ANY_DEPTH) != 0;
    }

    // Whether a cue in front of `offset` splits no reachable command and
    // stands behind no reachable "if" prefix, nor one read straight on.
    bool cue_fits(std::uint64_t offset) const;

    // Whether the three operand bytes at `operand_offset` belong to no
    // reachable command, nor one read straight on, other than the one whose
    // opcode is at `opcode_offset`.
    bool operand_fits(std::uint64_t operand_offset, std::uint64_t opcode_offset) const;

  private:
    // The longest command the decoder reads: a note with a 4-byte length.
    static constexpr std::uint64_t LONGEST = 6;

    // One byte per offset, so the walk's memory is one byte per byte of data:
    // the length of the reachable command there, or of one read straight on,
    // or 0 (no command is longer than 6 bytes, so 3 bits), whether it is an
    // "if" prefix, and which call depths the walk reached it at (none for
    // code read straight on).
    static constexpr std::uint8_t LENGTH = 0x07;
    static constexpr std::uint8_t IF_PREFIX = 0x08;
    static constexpr std::uint8_t SEEN_AT_DEPTH_0 = 0x10;  // depth d: this << d
    static_assert(LONGEST <= LENGTH);

    static constexpr std::uint8_t SEEN_AT_ANY_DEPTH = 0xF0;
    static_assert((SEEN_AT_DEPTH_0 << 3) == 0x80);

    std::uint64_t length_at(std::uint64_t offset) const { return state_[offset] & LENGTH; }

    // Reads the code a pointer no walk takes leads to: its lengths and "if"
    // bits, with no depth bit, as no walk reached it.
    void read_straight_on(const SseqFile& file, std::uint64_t offset);

    std::vector<std::uint8_t> state_;
};

}  // namespace quorvel
