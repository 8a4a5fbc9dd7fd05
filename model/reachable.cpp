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
#include <cstring>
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

}  // namespace

ReachableCode::ReachableCode(const SseqFile& file) : state_(file.seq_size, 0) {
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
        if (target < file.seq_size) {
            todo.push_back({target, depth});
        }
    };
    std::vector<std::pair<std::uint64_t, std::uint32_t>> skipped;  // Calls at depth 3, targets
    // Per depth: the bodies of the loop blocks opened there, and whether a
    // Return was met one deeper, where it may pop such a block.
    std::array<std::vector<std::uint64_t>, MAX_DEPTH> bodies;
    std::array<bool, MAX_DEPTH + 1> returned{};
    Command cmd;
    while (!todo.empty()) {
        State s = todo.back();
        todo.pop_back();
        while (s.offset < file.seq_size) {
            std::uint8_t& state = state_[s.offset];
            const auto bit = static_cast<std::uint8_t>(SEEN_AT_DEPTH_0 << s.depth);
            if ((state & bit) != 0) {
                break;
            }
            state |= bit;
            std::uint64_t next = 0;
            try {
                next = parse_command(file.data, file.seq_offset + s.offset,
                                     std::uint64_t{file.seq_offset} + file.seq_size, cmd) -
                       file.seq_offset;
            } catch (const ParseError&) {
                // The player still reads these bytes as far as the longest
                // command goes, so no write may change them or split them.
                if ((state & LENGTH) == 0) {
                    state |= static_cast<std::uint8_t>(std::min(LONGEST, file.seq_size - s.offset));
                }
                break;
            }
            if (cmd.opcode == OP_IF) {
                state |= IF_PREFIX;
            }
            if ((state & LENGTH) == 0) {
                state |= static_cast<std::uint8_t>(next - s.offset);
            }
            if (cmd.is_end) {
                break;
            }
            if (cmd.opcode == OP_JUMP) {
                enter(cmd.target, s.depth);
                break;
            }
            if (cmd.opcode == OP_CALL && s.depth < MAX_DEPTH) {
                enter(cmd.target, s.depth + 1);
            } else if (cmd.opcode == OP_CALL) {
                skipped.push_back({s.offset, cmd.target});
            } else if (cmd.is_open_track && is_allocated(mask, cmd.open_track)) {
                enter(cmd.target, 0);
            } else if (cmd.opcode == OP_RETURN && s.depth > 0) {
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
            } else if (cmd.opcode == OP_LOOP_START && s.depth < MAX_DEPTH) {
                bodies[s.depth].push_back(next);
                if (returned[s.depth + 1]) {
                    todo.push_back({next, s.depth});
                }
                ++s.depth;
            } else if (cmd.opcode == OP_LOOP_END && s.depth > 0) {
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
    constexpr auto BELOW_DEPTH_3 =
        static_cast<std::uint8_t>(SEEN_AT_ANY_DEPTH & ~(SEEN_AT_DEPTH_0 << 3));
    for (const auto& [call, target] : skipped) {
        if ((state_[call] & BELOW_DEPTH_3) == 0) {
            read_straight_on(file, target);
        }
    }
    for (const PointerRef& ref : file.pointers) {
        const std::uint64_t track =
            std::uint64_t{ref.operand_offset} - 1;  // OpenTrack's track byte
        const std::uint64_t opcode = ref.opcode == OP_OPEN_TRACK ? track - 1 : track;
        const bool ignored =
            ref.opcode == OP_OPEN_TRACK &&
            !(track < file.seq_size && is_allocated(mask, file.data[file.seq_offset + track]));
        if (!ignored && opcode < file.seq_size && (state_[opcode] & SEEN_AT_ANY_DEPTH) == 0) {
            read_straight_on(file, ref.target);
        }
    }
}

void ReachableCode::read_straight_on(const SseqFile& file, std::uint64_t offset) {
    Command cmd;
    // Code walked from there goes on as this reading would, and code read
    // before was read on from there.
    while (offset < file.seq_size && length_at(offset) == 0) {
        std::uint8_t& state = state_[offset];
        std::uint64_t next = 0;
        try {
            next = parse_command(file.data, file.seq_offset + offset,
                                 std::uint64_t{file.seq_offset} + file.seq_size, cmd) -
                   file.seq_offset;
        } catch (const ParseError&) {
            state = static_cast<std::uint8_t>(std::min(LONGEST, file.seq_size - offset));
            return;
        }
        state = static_cast<std::uint8_t>((next - offset) | (cmd.opcode == OP_IF ? IF_PREFIX : 0));
        if (cmd.is_end || cmd.opcode == OP_JUMP || cmd.opcode == OP_RETURN) {
            return;
        }
        offset = next;
    }
}

std::vector<PointerRef> ReachableCode::unlisted_pointers(const SseqFile& file) const {
    const auto by_offset = [](const PointerRef& a, const PointerRef& b) {
        return a.operand_offset < b.operand_offset;
    };
    // The loader's list is searched as it is when it is in order (a song's
    // usually is), so only an unordered one costs a sorted copy.
    std::vector<PointerRef> sorted;
    const std::vector<PointerRef>* listed = &file.pointers;
    if (!std::is_sorted(file.pointers.begin(), file.pointers.end(), by_offset)) {
        sorted = file.pointers;
        std::sort(sorted.begin(), sorted.end(), by_offset);
        listed = &sorted;
    }
    // One sweep, ascending without a sort: a command that carries a pointer
    // starts with its opcode (a prefix is a command of its own) and decodes
    // again as it did in the walk.
    std::vector<PointerRef> unlisted;
    auto next_listed = listed->begin();
    const std::uint64_t end = std::uint64_t{file.seq_offset} + file.seq_size;
    Command cmd;
    const std::uint8_t* ops = file.data.data() + file.seq_offset;
    const std::uint8_t* state = state_.data();
    const std::uint64_t size = state_.size();
    for (std::uint64_t offset = 0; offset < size; ++offset) {
        // Eight offsets at a time where the walk reached none of them.
        if (offset % 8 == 0 && size - offset >= 8) {
            std::uint64_t reached = 0;
            std::memcpy(&reached, state + offset, 8);
            if (reached == 0) {
                offset += 7;
                continue;
            }
        }
        // OpenTrack, Jump and Call are 0x93, 0x94 and 0x95.
        if (static_cast<std::uint8_t>(ops[offset] - OP_OPEN_TRACK) > 2 ||
            (state[offset] & SEEN_AT_ANY_DEPTH) == 0) {
            continue;
        }
        try {
            parse_command(file.data, file.seq_offset + offset, end, cmd);
        } catch (const ParseError&) {
            continue;  // bytes that end a path: no pointer
        }
        const PointerRef ref = pointer_of(cmd, file.seq_offset);
        while (next_listed != listed->end() && next_listed->operand_offset < ref.operand_offset) {
            ++next_listed;
        }
        if (next_listed == listed->end() || next_listed->operand_offset != ref.operand_offset) {
            unlisted.push_back(ref);
        }
    }
    return unlisted;
}

bool ReachableCode::cue_fits(std::uint64_t offset) const {
    // Behind an "if" prefix the cue would take the condition from the command.
    if (offset > 0 && offset - 1 < state_.size() && (state_[offset - 1] & IF_PREFIX) != 0) {
        return false;
    }
    const std::uint64_t from = offset > LONGEST ? offset - LONGEST : 0;
    for (std::uint64_t s = from; s < offset && s < state_.size(); ++s) {
        if (length_at(s) != 0 && s + length_at(s) > offset) {
            return false;
        }
    }
    return true;
}

bool ReachableCode::operand_fits(std::uint64_t operand_offset, std::uint64_t opcode_offset) const {
    const std::uint64_t from = operand_offset > LONGEST ? operand_offset - LONGEST : 0;
    // Code no track reaches, as a pointer only the loader's scan met has
    // around it, holds no command: eight offsets tested at once.
    if (from < state_.size() && state_.size() - from >= 9) {
        std::uint64_t reached = 0;
        std::memcpy(&reached, state_.data() + from, 8);
        if (reached == 0 && state_[from + 8] == 0) {
            return true;
        }
    }
    for (std::uint64_t s = from; s < operand_offset + 3 && s < state_.size(); ++s) {
        if (s != opcode_offset && length_at(s) != 0 && s + length_at(s) > operand_offset) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvel
