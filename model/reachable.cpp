// Reachable code: a walk over (offset, call depth) states, so each command is
// decoded at most once per depth and the walk stays linear in the data. The
// depth only decides what a Return does (at depth 0 the player goes on behind
// it) and whether a call is taken (below 3); the return address of a call is
// walked from the call itself, and a Return that may pop a loop block goes to
// the body of every block opened one depth up, so no stack is kept. Code
// outside the sequence data, or bytes that are no command, end a path: what
// the player reads there is not the song's, and no write of the writer lands
// there.
#include "model/reachable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "model/command.h"
#include "model/first_pass.h"

namespace quorvel {

namespace {

constexpr std::uint32_t MAX_DEPTH = 3;

static_assert(OP_JUMP == OP_OPEN_TRACK + 1 && OP_CALL == OP_OPEN_TRACK + 2);

struct State {
    std::uint64_t offset;
    std::uint32_t depth;
};

// The first entry from `from` on whose operand is not below `operand`, in a
// list taken to be in order: found in steps that double, so a search costs
// the log of how far it goes, and a walk that reached few pointers of a long
// list reads little of it.
std::size_t first_not_below(const std::vector<PointerRef>& list, std::size_t from,
                            std::uint32_t operand) {
    const std::size_t n = list.size();
    std::size_t lo = from;  // the entries in [from, lo) are below operand
    std::size_t hi = from;
    for (std::size_t step = 1; hi < n && list[hi].operand_offset < operand; step *= 2) {
        lo = hi + 1;
        hi = n - hi > step ? hi + step : n;
    }
    const auto found = std::lower_bound(
        list.begin() + static_cast<std::ptrdiff_t>(lo),
        list.begin() + static_cast<std::ptrdiff_t>(hi), operand,
        [](const PointerRef& ref, std::uint32_t offset) { return ref.operand_offset < offset; });
    return static_cast<std::size_t>(found - list.begin());
}

}  // namespace

ReachableCode::ReachableCode(const SseqFile& file)
    : data_(file.data), seq_offset_(file.seq_offset), size_(file.seq_size) {
    const std::uint64_t held =
        seq_offset_ <= data_.size() ? std::min(size_, data_.size() - seq_offset_) : 0;
    roomy_ = room_end(held);
    seen_[0].make(size_);
    // Track 0 always starts at the start of the data, whatever the loader
    // lists for it: a song may reopen track 0 elsewhere, and the player
    // ignores a track's open of itself.
    std::vector<State> todo{{0, 0}};
    for (const TrackInfo& t : file.tracks) {
        todo.push_back({t.offset, 0});
    }
    // The player ignores an open of a track the 0xFE mask leaves out, so the
    // place it names is no way the player goes. Listed tracks are walked all
    // the same: one of them is the track being cued.
    const std::uint32_t mask = allocation_mask(file);
    const auto enter = [&](std::uint32_t target, std::uint32_t depth) {
        if (target < size_) {
            todo.push_back({target, depth});
        }
    };
    std::vector<std::pair<std::uint64_t, std::uint32_t>> skipped;  // Calls at depth 3, targets
    // Per depth: the bodies of the loop blocks opened there, and whether a
    // Return was met one deeper, where it may pop such a block.
    std::array<std::vector<std::uint64_t>, MAX_DEPTH> bodies;
    std::array<bool, MAX_DEPTH + 1> returned{};
    const std::uint64_t limit = seq_offset_ + size_;
    while (!todo.empty()) {
        State s = todo.back();
        todo.pop_back();
        while (s.offset < size_) {
            Bits& seen = seen_[s.depth];
            if (test(seen, s.offset)) {
                break;
            }
            set(seen, s.offset);
            const std::uint64_t at = seq_offset_ + s.offset;
            const std::uint64_t length = command_length(data_, at, limit);
            // Bytes that do not decode end the path; the player still reads
            // them as far as the longest command goes, so no write may change
            // or split them (read_length says how far).
            if (length == 0) {
                break;
            }
            const std::uint8_t opcode = data_[at];
            const std::uint64_t next = s.offset + length;
            if (opcode == OP_END) {
                break;
            }
            if (opcode == OP_JUMP) {
                enter(operand_at(data_, at + 1), s.depth);
                break;
            }
            if (opcode == OP_CALL && s.depth < MAX_DEPTH) {
                enter(operand_at(data_, at + 1), s.depth + 1);
            } else if (opcode == OP_CALL) {
                skipped.push_back({s.offset, operand_at(data_, at + 1)});
            } else if (opcode == OP_OPEN_TRACK && is_allocated(mask, data_[at + 1])) {
                enter(operand_at(data_, at + 2), 0);
            } else if (opcode == OP_RETURN && s.depth > 0) {
                // The player's Return pops whatever frame is on top: a Call's
                // goes back behind the Call, walked from the Call itself; a
                // loop block's goes to the start of its body, one depth up.
                // Without a stack, every body opened from that depth is taken.
                if (!returned[s.depth]) {
                    returned[s.depth] = true;
                    for (const std::uint64_t body : bodies[s.depth - 1]) {
                        todo.push_back({body, s.depth - 1});
                    }
                }
                break;
            } else if (opcode == OP_LOOP_START && s.depth < MAX_DEPTH) {
                bodies[s.depth].push_back(next);
                if (returned[s.depth + 1]) {
                    todo.push_back({next, s.depth});
                }
                ++s.depth;
            } else if (opcode == OP_LOOP_END && s.depth > 0) {
                --s.depth;
            }
            s.offset = next;
        }
    }

    // A pointer relocated in the output must still lead to the same code, also
    // one no walk takes: a Call only met with the stack full, or a pointer the
    // loader lists that no track reaches (another pass may take either). The
    // code there is read straight on, as far as an End, a Jump or a Return,
    // so that no write changes or splits a command there, the pointer's own
    // operand included. Its pointers are not relocated: no track plays it.
    read_straight_on(file, mask, skipped);
    // The deeper depths' bits go in with the code read straight on, so that
    // a test reads two maps. Only words that hold bits are written: the
    // rest of a map stays as the system handed it out.
    if (deeper_) {
        if (straight_.empty()) {
            straight_.make(size_);
        }
        std::uint64_t* const read = straight_.words();
        for (std::size_t depth = 1; depth < DEPTHS; ++depth) {
            const Bits& bits = seen_[depth];
            for (std::uint64_t word = 0; word < bits.size(); ++word) {
                if (bits.words()[word] != 0) {
                    read[word] |= bits.words()[word];
                }
            }
        }
    }
}

void ReachableCode::read_straight_on(
    const SseqFile& file, std::uint32_t mask,
    const std::vector<std::pair<std::uint64_t, std::uint32_t>>& skipped) {
    // What the reading reads, held in locals: it runs for every pointer no
    // walk takes, and a dense song has one every few bytes.
    const std::uint64_t size = size_;
    const bool deeper = deeper_;
    const std::uint64_t* const walked = seen_[0].words();
    std::uint64_t* straight = straight_.words();
    const std::uint64_t held =
        seq_offset_ <= data_.size() ? std::min(size, data_.size() - seq_offset_) : 0;
    const std::uint8_t* const seq = held > 0 ? data_.data() + seq_offset_ : nullptr;
    const std::uint64_t roomy = roomy_;
    const auto read_on = [&](std::uint64_t offset) {
        // Code walked from there goes on as this reading would, and code
        // read before was read on from there.
        if (offset >= size) {
            return;
        }
        std::uint64_t word = offset / 64;
        std::uint64_t walked_bits = walked[word];
        if ((walked_bits >> (offset % 64) & 1) != 0 || (deeper && seen_any(offset))) {
            return;
        }
        if (straight == nullptr) {
            straight_.make(size);
            straight = straight_.words();
        }
        // The marks of the word being read are gathered apart, with its
        // walked bits beside them, and stored once the reading moves on, so
        // no step waits on the store of the one before.
        std::uint64_t marks = straight[word];
        if ((marks >> (offset % 64) & 1) != 0) {
            return;
        }
        while (true) {
            marks |= std::uint64_t{1} << (offset % 64);
            const std::uint64_t length = length_at(seq, offset, roomy, held);
            const std::uint8_t opcode = length != 0 ? seq[offset] : OP_END;
            if (opcode == OP_END || opcode == OP_JUMP || opcode == OP_RETURN) {
                break;
            }
            offset += length;
            if (offset >= size) {
                break;
            }
            if (offset / 64 != word) {
                straight[word] = marks;
                word = offset / 64;
                marks = straight[word];
                walked_bits = walked[word];
            }
            if (((marks | walked_bits) >> (offset % 64) & 1) != 0 || (deeper && seen_any(offset))) {
                break;
            }
        }
        straight[word] = marks;
    };
    for (const auto& [call, target] : skipped) {
        if (!test(seen_[0], call) && !test(seen_[1], call) && !test(seen_[2], call)) {
            read_on(target);
        }
    }
    for (const PointerRef& ref : file.pointers) {
        const std::uint64_t track =
            std::uint64_t{ref.operand_offset} - 1;  // OpenTrack's track byte
        const std::uint64_t opcode = ref.opcode == OP_OPEN_TRACK ? track - 1 : track;
        const bool ignored = ref.opcode == OP_OPEN_TRACK &&
                             !(track < size && is_allocated(mask, data_[seq_offset_ + track]));
        if (!ignored && opcode < size && (walked[opcode / 64] >> (opcode % 64) & 1) == 0 &&
            !(deeper && seen_any(opcode))) {
            read_on(ref.target);
        }
    }
}

template <class Visit>
bool ReachableCode::each_walked_pointer(Visit visit) const {
    // Ascending without a sort: a command that carries a pointer starts with
    // its opcode (a prefix is a command of its own) and decodes again as it
    // did in the walk. Sixty-four offsets at a time, those the walk reached
    // at any depth.
    const std::uint64_t limit = seq_offset_ + size_;
    const std::uint8_t* ops = data_.data() + seq_offset_;
    const std::uint64_t* const walked = seen_[0].words();
    for (std::uint64_t word = 0; word < seen_[0].size(); ++word) {
        std::uint64_t reached = walked[word];
        // Most songs never call, so only depth 0 has bits.
        for (std::size_t depth = 1; deeper_ && depth < DEPTHS; ++depth) {
            reached |= seen_[depth].empty() ? 0 : seen_[depth].words()[word];
        }
        while (reached != 0) {
            const std::uint64_t offset =
                word * 64 + static_cast<std::uint64_t>(std::countr_zero(reached));
            reached &= reached - 1;
            // OpenTrack, Jump and Call are 0x93, 0x94 and 0x95.
            const std::uint8_t opcode = ops[offset];
            if (static_cast<std::uint8_t>(opcode - OP_OPEN_TRACK) > 2 ||
                command_length(data_, seq_offset_ + offset, limit) == 0) {
                continue;  // no pointer, or bytes that end a path
            }
            PointerRef ref;
            ref.operand_offset =
                static_cast<std::uint32_t>(offset + (opcode == OP_OPEN_TRACK ? 2 : 1));
            ref.target = operand_at(data_, seq_offset_ + ref.operand_offset) & 0xFFFFFF;
            ref.opcode = opcode;
            if (!visit(ref)) {
                return false;
            }
        }
    }
    return true;
}

std::vector<PointerRef> ReachableCode::unlisted_pointers(const SseqFile& file) const {
    // Most often the loader lists every pointer the walk reached: each is
    // then found in the list as it is, taken to be in order (a song's
    // usually is), without a pass over all of it. An entry found is listed
    // whatever the order; only a pointer not found needs the whole list.
    const std::vector<PointerRef>& pointers = file.pointers;
    std::size_t next = 0;
    const bool all_found = each_walked_pointer([&](const PointerRef& ref) {
        next = first_not_below(pointers, next, ref.operand_offset);
        return next < pointers.size() && pointers[next].operand_offset == ref.operand_offset;
    });
    if (all_found) {
        return {};
    }
    const auto by_offset = [](const PointerRef& a, const PointerRef& b) {
        return a.operand_offset < b.operand_offset;
    };
    // The loader's list is searched as it is when it is in order, so only
    // an unordered one costs a sorted copy.
    std::vector<PointerRef> sorted;
    const std::vector<PointerRef>* listed = &pointers;
    if (!std::is_sorted(pointers.begin(), pointers.end(), by_offset)) {
        sorted = pointers;
        std::sort(sorted.begin(), sorted.end(), by_offset);
        listed = &sorted;
    }
    std::vector<PointerRef> unlisted;
    auto next_listed = listed->begin();
    each_walked_pointer([&](const PointerRef& ref) {
        while (next_listed != listed->end() && next_listed->operand_offset < ref.operand_offset) {
            ++next_listed;
        }
        if (next_listed == listed->end() || next_listed->operand_offset != ref.operand_offset) {
            unlisted.push_back(ref);
        }
        return true;
    });
    return unlisted;
}

bool ReachableCode::cue_fits(std::uint64_t offset) const {
    // Behind an "if" prefix the cue would take the condition from the command.
    if (offset > 0 && offset - 1 < size_ && decoded(offset - 1) &&
        data_[seq_offset_ + offset - 1] == OP_IF) {
        return false;
    }
    // A command that starts LONGEST bytes in front or further ends in front.
    const std::uint64_t from = offset >= LONGEST ? offset - (LONGEST - 1) : 0;
    for (std::uint64_t read = decoded_in(from, offset - from); read != 0; read &= read - 1) {
        const std::uint64_t s = from + static_cast<std::uint64_t>(std::countr_zero(read));
        if (s + read_length(s) > offset) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvel
