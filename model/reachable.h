// The code that any track can reach on any pass, read with jumps and calls
// followed, and the test that a write into the sequence data leaves every
// reachable command as it was. The writer relocates the pointers found here,
// not only those the loader's byte-order scan lists: a phrase behind an End,
// called or jumped to, holds pointers that scan never meets.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "model/command.h"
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
    // two tests below only. Requires: file outlives the object, its bytes
    // unchanged, as the tests read them again.
    explicit ReachableCode(const SseqFile& file);

    // Every pointer operand of reachable code that file.pointers (the
    // loader's list, in any order) does not hold, ascending by
    // operand_offset, each once. Requires: file is the one walked.
    std::vector<PointerRef> unlisted_pointers(const SseqFile& file) const;

    // Whether sequence-relative offset starts a reachable command.
    bool starts_command(std::uint64_t offset) const { return offset < size_ && seen_any(offset); }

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
    static constexpr std::uint32_t DEPTHS = 4;

    // A bit per offset. A command's length and whether it is an "if" prefix
    // follow from its bytes, so only where commands start is kept: a bit
    // per offset for each call depth the walk reached it at (a depth's bits
    // are made when the walk first goes there, and most songs never call),
    // and one for code read straight on, made when any is. At most a
    // quarter of the data's size for a song without calls. A map is handed
    // out zeroed by the system, so the parts of a long song a map never
    // marks (most of it, for code read straight on or called) take no
    // memory and need no clearing.
    class Bits {
      public:
        Bits() = default;
        Bits(const Bits& other) { *this = other; }
        Bits(Bits&&) noexcept = default;
        Bits& operator=(const Bits& other) {
            if (this != &other) {
                make(other.words_ * 64);
                std::copy(other.words(), other.words() + other.words_, words_ptr_.get());
            }
            return *this;
        }
        Bits& operator=(Bits&&) noexcept = default;

        bool empty() const { return words_ == 0; }
        std::uint64_t size() const { return words_; }  // in words
        const std::uint64_t* words() const { return words_ptr_.get(); }
        std::uint64_t* words() { return words_ptr_.get(); }
        // Room for `offsets` bits, all clear. Throws std::bad_alloc.
        void make(std::uint64_t offsets) {
            const std::uint64_t count = (offsets + 63) / 64;
            words_ptr_.reset();
            words_ = 0;
            if (count == 0) {
                return;
            }
            void* const p = std::calloc(static_cast<std::size_t>(count), sizeof(std::uint64_t));
            if (p == nullptr) {
                throw std::bad_alloc();
            }
            words_ptr_.reset(static_cast<std::uint64_t*>(p));
            words_ = count;
        }

      private:
        struct Free {
            void operator()(std::uint64_t* p) const { std::free(p); }
        };
        std::unique_ptr<std::uint64_t[], Free> words_ptr_;
        std::uint64_t words_ = 0;
    };

    static bool test(const Bits& bits, std::uint64_t offset) {
        return !bits.empty() && (bits.words()[offset / 64] >> (offset % 64) & 1) != 0;
    }
    void set(Bits& bits, std::uint64_t offset) {
        if (bits.empty()) {
            bits.make(size_);
            deeper_ = deeper_ || (&bits != &seen_[0] && &bits != &straight_);
        }
        bits.words()[offset / 64] |= std::uint64_t{1} << (offset % 64);
    }

    bool seen_any(std::uint64_t offset) const {
        return test(seen_[0], offset) ||
               (deeper_ &&
                (test(seen_[1], offset) || test(seen_[2], offset) || test(seen_[3], offset)));
    }
    // Where commands were read, 64 offsets from word * 64 on: walked at
    // depth 0, or (once the walks are done, with the deeper depths' bits
    // folded in) read any other way.
    std::uint64_t read_word(std::uint64_t word) const {
        return seen_[0].words()[word] | (straight_.empty() ? 0 : straight_.words()[word]);
    }
    bool decoded(std::uint64_t offset) const {
        return (read_word(offset / 64) >> (offset % 64) & 1) != 0;
    }
    // The length of the command read at offset (offset < size_, and a
    // command was read there); bytes that do not decode are read as far as
    // the longest command goes.
    std::uint64_t read_length(std::uint64_t offset) const;
    // The offsets from `from` on, n of them (at most 16), where a command was
    // read: bit k for from + k.
    std::uint64_t decoded_in(std::uint64_t from, std::uint64_t n) const;

    // Hands visit each pointer operand of code the walks reached, ascending,
    // until it returns false; false then, else true.
    template <class Visit>
    bool each_walked_pointer(Visit visit) const;

    // Reads the code each pointer no walk takes leads to (the Calls the walk
    // skipped, and the loader's pointers no walk met), marking it as read
    // straight on, as no walk reached it.
    void read_straight_on(const SseqFile& file, std::uint32_t mask,
                          const std::vector<std::pair<std::uint64_t, std::uint32_t>>& skipped);

    const Bytes& data_;
    std::uint64_t seq_offset_;
    std::uint64_t size_;
    // Below it, a command of the data has the room of the longest.
    std::uint64_t roomy_ = 0;
    std::array<Bits, DEPTHS> seen_;
    // Code read straight on; once the walks are done, with the deeper depths'
    // bits folded in, so that a test reads depth 0's map and this one.
    Bits straight_;
    bool deeper_ = false;  // bits of a depth beyond 0 were made
};

// Inline: the writer asks for every pointer it changes, and a dense song
// changes one every few bytes.
inline std::uint64_t ReachableCode::read_length(std::uint64_t offset) const {
    if (offset < roomy_) {
        const std::uint64_t length = length_with_room(data_.data() + seq_offset_ + offset);
        return length != 0 ? length : LONGEST;
    }
    const std::uint64_t length = command_length(data_, seq_offset_ + offset, seq_offset_ + size_);
    return length != 0 ? length : std::min(LONGEST, size_ - offset);
}

inline std::uint64_t ReachableCode::decoded_in(std::uint64_t from, std::uint64_t n) const {
    if (from >= size_) {
        return 0;
    }
    const std::uint64_t word = from / 64;
    const std::uint64_t shift = from % 64;
    std::uint64_t all = read_word(word) >> shift;
    if (shift != 0 && word + 1 < seen_[0].size()) {
        all |= read_word(word + 1) << (64 - shift);
    }
    return all & ((std::uint64_t{1} << n) - 1);
}

inline bool ReachableCode::operand_fits(std::uint64_t operand_offset,
                                        std::uint64_t opcode_offset) const {
    const std::uint64_t from = operand_offset >= LONGEST ? operand_offset - (LONGEST - 1) : 0;
    std::uint64_t read = decoded_in(from, operand_offset + 3 - from);
    if (opcode_offset >= from && opcode_offset < operand_offset + 3) {
        read &= ~(std::uint64_t{1} << (opcode_offset - from));
    }
    for (; read != 0; read &= read - 1) {
        const std::uint64_t s = from + static_cast<std::uint64_t>(std::countr_zero(read));
        if (s + read_length(s) > operand_offset) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvel
