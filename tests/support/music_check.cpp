// The music checker. Its walk follows the player's rules for a first pass:
// note-wait on at the start, calls below depth 3, Return ignored at depth 0,
// loop blocks on the same stack, a backward Jump or an End ends the pass.
#include "tests/support/music_check.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "model/command.h"
#include "tests/support/findings.h"

namespace quorvel::testing {

namespace {

constexpr std::uint8_t OP_IF = 0xA2;
constexpr std::uint8_t OP_LOOP_START = 0xD4;
constexpr std::uint8_t OP_LOOP_END = 0xFC;

// A pass longer than this is cut: enough for any song a test builds.
constexpr std::uint64_t MOST_EVENTS = std::uint64_t{1} << 18;

std::string hex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << value;
    return text.str();
}

struct Frame {
    std::uint64_t back = 0;  // Call: where Return goes; loop: the body's start
    bool loop = false;
    std::uint32_t count = 0;
};

std::uint8_t byte_at(const SseqFile& f, std::uint64_t offset, std::uint64_t k) {
    const std::uint64_t pos = f.seq_offset + offset + k;
    return pos < f.data.size() ? f.data[pos] : 0;
}

bool is_cue(const SseqFile& f, const Played& p) {
    return p.opcode == 0xB0 && p.next - p.offset == 4 && byte_at(f, p.offset, 1) == 0x02 &&
           byte_at(f, p.offset, 2) == 0x01 && byte_at(f, p.offset, 3) == 0x00;
}

enum class Kind { NOTE, WAIT, OTHER };

// A wait that moves time, a note, or neither.
Kind kind_of(const SseqFile& f, const Played& p) {
    if (p.opcode < 0x80) {
        return Kind::NOTE;
    }
    if (p.opcode == 0x80) {
        const VlResult ticks = read_vl(f.data, f.seq_offset + p.offset + 1, f.data.size());
        return ticks.value == 0 ? Kind::OTHER : Kind::WAIT;
    }
    if (p.opcode == 0xA0 && byte_at(f, p.offset, 1) == 0x80) {
        const auto max =
            static_cast<std::int16_t>(byte_at(f, p.offset, 4) | (byte_at(f, p.offset, 5) << 8));
        return max > 0 ? Kind::WAIT : Kind::OTHER;
    }
    if (p.opcode == 0xA1 && byte_at(f, p.offset, 1) == 0x80) {
        return Kind::WAIT;
    }
    return Kind::OTHER;
}

// The events of a note's window: back from the note to the last note or
// time-advancing event. Returns that event's index, or -1 at the pass start.
std::int64_t window_start(const SseqFile& f, const FirstPass& pass, std::size_t note) {
    for (std::size_t k = note; k-- > 0;) {
        const Played& p = pass.played[k];
        if (kind_of(f, p) != Kind::OTHER || (p.opcode < 0x80 && p.note_wait)) {
            return static_cast<std::int64_t>(k);
        }
    }
    return -1;
}

bool wants_cue(const SseqFile& f, const FirstPass& pass, std::size_t k) {
    if (kind_of(f, pass.played[k]) != Kind::NOTE) {
        return false;
    }
    const std::int64_t w = window_start(f, pass, k);
    return w >= 0 && kind_of(f, pass.played[static_cast<std::size_t>(w)]) == Kind::WAIT;
}

bool window_has_cue(const SseqFile& f, const FirstPass& pass, std::size_t note) {
    const std::int64_t w = window_start(f, pass, note);
    for (std::size_t k = static_cast<std::size_t>(w + 1); k < note; ++k) {
        if (is_cue(f, pass.played[k]) && (k == 0 || pass.played[k - 1].opcode != OP_IF)) {
            return true;
        }
    }
    return false;
}

// Two commands alike, a pointer's operand aside (what it leads to is judged apart).
bool same_command(const SseqFile& a, std::uint64_t at, std::uint64_t an, const SseqFile& b,
                  std::uint64_t bt, std::uint64_t bn) {
    if (an - at != bn - bt) {
        return false;
    }
    const std::uint8_t op = byte_at(a, at, 0);
    const std::uint64_t operand = op == 0x93 ? 2 : (op == 0x94 || op == 0x95) ? 1 : an - at;
    for (std::uint64_t k = 0; k < operand; ++k) {
        if (byte_at(a, at, k) != byte_at(b, bt, k)) {
            return false;
        }
    }
    return true;
}

// What a pointer no pass follows leads to: the commands decoded straight on
// from both targets, the output's extra cues skipped.
bool same_straight_on(const SseqFile& in, std::uint64_t a, const SseqFile& out, std::uint64_t b) {
    Command ca;
    Command cb;
    for (int steps = 0; steps < 64; ++steps) {
        const bool a_ok = a < in.seq_size;
        const bool b_ok = b < out.seq_size;
        if (!a_ok || !b_ok) {
            return a_ok == b_ok;
        }
        std::uint64_t an = 0;
        std::uint64_t bn = 0;
        try {
            an = parse_command(in.data, in.seq_offset + a, in.seq_offset + in.seq_size, ca) -
                 in.seq_offset;
        } catch (const ParseError&) {
            an = 0;
        }
        try {
            bn = parse_command(out.data, out.seq_offset + b, out.seq_offset + out.seq_size, cb) -
                 out.seq_offset;
        } catch (const ParseError&) {
            bn = 0;
        }
        if (an == 0 || bn == 0) {
            return an == bn;
        }
        if (same_command(in, a, an, out, b, bn)) {
            if (ca.is_end || ca.opcode == OP_JUMP || ca.opcode == OP_RETURN) {
                return true;
            }
            a = an;
            b = bn;
        } else if (cb.is_fixed_setvar) {
            b = bn;
        } else {
            return false;
        }
    }
    return true;
}

struct Walked {
    std::vector<FirstPass> passes;  // the load's tracks in its order, then tracks passes open
    std::vector<std::int32_t> numbers;
    // Whether the pass is judged: every listed track, and the places that
    // passes open for a track the 0xFE mask at the start names (track 0
    // always); the player ignores an open of any other.
    std::vector<bool> plays;
    // Whether the player starts the pass's track at all: for the cue rules,
    // a cue that only a track the mask leaves out would hear sounds nowhere.
    std::vector<bool> allocated;
};

// The tracks the 0xFE mask allocates, as the player reads it at the start.
bool allocated(const SseqFile& f, std::int32_t track) {
    if (track == 0) {
        return true;
    }
    if (track < 0 || track > 15 || f.seq_size < 3 || byte_at(f, 0, 0) != 0xFE) {
        return false;
    }
    const auto mask = static_cast<unsigned>(byte_at(f, 0, 1) | (byte_at(f, 0, 2) << 8));
    return (mask >> track & 1) != 0;
}

Walked walk_all(const SseqFile& f) {
    Walked w;
    std::map<std::pair<std::int32_t, std::uint64_t>, std::size_t> starts;  // track, offset -> pass
    std::vector<std::uint64_t> todo;
    for (const TrackInfo& t : f.tracks) {
        todo.push_back(t.offset);
        w.numbers.push_back(t.track);
        w.plays.push_back(true);  // judged whether the player starts it or not
        w.allocated.push_back(allocated(f, t.track));
        starts.emplace(std::make_pair(t.track, std::uint64_t{t.offset}), todo.size() - 1);
    }
    // Track 0 plays from the start of the data even where the load lists it
    // elsewhere (a song that reopens track 0).
    if (const auto [it, fresh] = starts.emplace(std::make_pair(0, std::uint64_t{0}), todo.size());
        fresh) {
        todo.push_back(0);
        w.numbers.push_back(0);
        w.plays.push_back(true);
        w.allocated.push_back(true);
    } else {
        w.allocated[it->second] = true;
    }
    for (std::size_t k = 0; k < todo.size() && k < 64; ++k) {
        w.passes.push_back(first_pass(f, todo[k]));
        const FirstPass& pass = w.passes.back();
        for (std::size_t n = 0; n < pass.opened.size() && w.allocated[k]; ++n) {
            // Opened again by the same pass in the same tick, the track never
            // ran from here: it runs later in the tick than its opener, or
            // only in the next one.
            bool overridden = false;
            for (std::size_t m = n + 1; m < pass.opened.size(); ++m) {
                overridden = overridden || (pass.opened_ticks[m] == pass.opened_ticks[n] &&
                                            pass.opened_tracks[m] == pass.opened_tracks[n]);
            }
            // The player ignores an open of a track the mask leaves out, and a
            // track's open of itself.
            if (overridden || !allocated(f, pass.opened_tracks[n]) ||
                pass.opened_tracks[n] == w.numbers[k]) {
                continue;
            }
            const auto [it, fresh] =
                starts.emplace(std::make_pair(pass.opened_tracks[n], pass.opened[n]), todo.size());
            if (fresh) {
                todo.push_back(pass.opened[n]);
                w.numbers.push_back(pass.opened_tracks[n]);
                w.plays.push_back(true);
                w.allocated.push_back(true);
            } else {
                w.allocated[it->second] = true;  // a listed place the player does start
            }
        }
    }
    return w;
}

// Whether a cue in front of input event k of track t could only sound in the
// chosen track's windows of notes that follow a wait.
struct Hearers {
    // Per command offset: the playings that arrive by falling through.
    std::map<std::uint64_t, std::vector<std::pair<std::size_t, std::size_t>>> falling;
    // Per Jump or Call offset: the playings it leads to.
    std::map<std::uint64_t, std::vector<std::pair<std::size_t, std::size_t>>> through;
};

}  // namespace

FirstPass first_pass(const SseqFile& f, std::uint64_t start) {
    FirstPass pass;
    std::vector<Frame> stack;
    bool note_wait = true;
    std::uint64_t tick = 0;
    std::uint64_t pc = start;
    bool through = false;
    std::uint64_t from = 0;
    Command c;
    while (true) {
        if (pass.played.size() >= MOST_EVENTS) {
            pass.ending = FirstPass::Ending::TOO_LONG;
            break;
        }
        if (pc >= f.seq_size) {
            pass.ending = FirstPass::Ending::DATA_END;
            break;
        }
        std::uint64_t next = 0;
        try {
            next = parse_command(f.data, f.seq_offset + pc, f.seq_offset + f.seq_size, c) -
                   f.seq_offset;
        } catch (const ParseError&) {
            pass.ending = FirstPass::Ending::UNREADABLE;
            break;
        }
        // The player cuts these otherwise than the decoder: the walk knows no
        // more from here.
        const std::uint8_t sub = byte_at(f, pc, 1);
        const bool prefix_cut = (c.opcode == 0xA0 || c.opcode == 0xA1) &&
                                !((sub >= 0x80 && sub <= 0x8F) || (sub >= 0xC0 && sub <= 0xEF));
        if (prefix_cut || (c.opcode == 0xFE && !(pc == 0 && start == 0 && pass.played.empty()))) {
            pass.ending = FirstPass::Ending::UNREADABLE;
            break;
        }
        Played p;
        p.offset = pc;
        p.next = next;
        p.opcode = c.opcode;
        p.tick = tick;
        p.through_pointer = through;
        p.from = from;
        p.note_wait = note_wait;
        p.depth = static_cast<std::uint32_t>(stack.size());
        pass.played.push_back(p);
        through = false;
        pc = next;
        if (c.is_note && note_wait) {
            tick += read_vl(f.data, f.seq_offset + p.offset + 2, f.seq_offset + f.seq_size).value;
        } else if (c.is_wait) {
            tick += read_vl(f.data, f.seq_offset + p.offset + 1, f.seq_offset + f.seq_size).value;
        } else if (c.opcode == 0xA0 && byte_at(f, p.offset, 1) == 0x80) {
            const auto min =
                static_cast<std::int16_t>(byte_at(f, p.offset, 2) | (byte_at(f, p.offset, 3) << 8));
            tick += min > 0 ? static_cast<std::uint64_t>(min) : 0;
        } else if (c.opcode == 0xA0 && byte_at(f, p.offset, 1) == 0xC7) {
            note_wait = (byte_at(f, p.offset, 2) & 1) != 0;  // the lower bound, as the walk takes
        } else if ((c.opcode == 0xA0 || c.opcode == 0xA1) &&
                   byte_at(f, p.offset, 1) == OP_LOOP_START) {
            // A loop start with a random count (its lower bound, at least 0) or
            // one from a variable (one round): both still push their frame.
            if (stack.size() < 3) {
                const auto min = static_cast<std::int16_t>(byte_at(f, p.offset, 2) |
                                                           (byte_at(f, p.offset, 3) << 8));
                const std::uint32_t count =
                    c.opcode == 0xA1 ? 1 : static_cast<std::uint32_t>(std::clamp<int>(min, 0, 255));
                stack.push_back({next, true, count});
            }
        } else if (c.opcode == 0xC7) {
            note_wait = (byte_at(f, p.offset, 1) & 1) != 0;
        } else if (c.is_end) {
            pass.ending = FirstPass::Ending::END;
            break;
        } else if (c.opcode == OP_JUMP) {
            if (c.target <= p.offset) {
                pass.ending = FirstPass::Ending::LOOP;
                break;
            }
            pc = c.target;
            through = true;
            from = p.offset;
        } else if (c.opcode == OP_CALL) {
            if (stack.size() < 3) {
                stack.push_back({next, false, 0});
                pc = c.target;
                through = true;
                from = p.offset;
            } else {
                pass.skipped_calls.push_back(p.offset);
            }
        } else if (c.opcode == OP_RETURN) {
            if (!stack.empty()) {
                pc = stack.back().back;
                stack.pop_back();
            }
        } else if (c.opcode == OP_LOOP_START) {
            if (stack.size() < 3) {
                stack.push_back({next, true, byte_at(f, p.offset, 1)});
            }
        } else if (c.opcode == OP_LOOP_END) {
            if (!stack.empty()) {
                Frame& top = stack.back();
                if (top.count == 0) {
                    // An endless loop block: the pass ends after one round.
                    pass.ending = FirstPass::Ending::LOOP;
                    break;
                }
                if (--top.count == 0) {
                    stack.pop_back();
                } else {
                    pc = top.back;
                }
            }
        } else if (c.is_open_track) {
            pass.opened.push_back(c.target);
            pass.opened_tracks.push_back(c.open_track);
            pass.opened_ticks.push_back(tick);
        }
    }
    pass.end_tick = tick;
    return pass;
}

std::vector<std::string> music_findings(const SseqFile& in, std::uint64_t index, const Bytes& out,
                                        bool call_cues) {
    Findings found;
    SseqFile o;
    try {
        o.load_bytes(out);
    } catch (const ParseError& error) {
        found.require(false, std::string("the output does not load: ") + error.what());
        return found.list;
    }
    const std::uint64_t grow = out.size() - in.data.size();
    found.require(out.size() >= in.data.size() && grow % 4 == 0, "the output grew by no cues");
    found.require(rd32(out, FILE_SIZE_POS) == out.size(), "file size field");
    found.require(
        rd32(out, o.data_block_offset + 4) == rd32(in.data, in.data_block_offset + 4) + grow,
        "DATA block size");
    if (!found.require(o.tracks.size() == in.tracks.size(), "the output lists other tracks")) {
        return found.list;
    }
    const Walked wi = walk_all(in);
    const Walked wo = walk_all(o);
    if (!found.require(wi.passes.size() == wo.passes.size(), "the output opens other tracks")) {
        return found.list;
    }
    std::map<std::uint64_t, std::uint64_t> plays_as;  // output offset -> input offset
    // Per pass: for each output event, the input event it plays as, or -1 for an inserted cue.
    std::vector<std::vector<std::int64_t>> match(wi.passes.size());
    for (std::size_t t = 0; t < wi.passes.size(); ++t) {
        const FirstPass& a = wi.passes[t];
        const FirstPass& b = wo.passes[t];
        const std::string where = "track pass " + std::to_string(t) + ": ";
        std::size_t j = 0;
        bool same = true;
        for (std::size_t k = 0; k < b.played.size() && same; ++k) {
            const Played& q = b.played[k];
            if (j < a.played.size() &&
                same_command(in, a.played[j].offset, a.played[j].next, o, q.offset, q.next)) {
                const Played& p = a.played[j];
                same = found.require(p.tick == q.tick, where + "tick of " + hex(p.offset));
                const auto [it, fresh] = plays_as.emplace(q.offset, p.offset);
                found.require(fresh || it->second == p.offset,
                              where + "output " + hex(q.offset) + " plays as two input commands");
                const bool followed = j + 1 < a.played.size() && a.played[j + 1].through_pointer &&
                                      a.played[j + 1].from == p.offset;
                // An open of a track the mask leaves out leads nowhere the
                // player goes.
                const bool pointer =
                    (p.opcode == 0x93 && allocated(in, byte_at(in, p.offset, 1))) ||
                    p.opcode == 0x94 || p.opcode == 0x95;
                if (pointer && !followed) {
                    Command ca;
                    Command cb;
                    parse_command(in.data, in.seq_offset + p.offset, in.seq_offset + in.seq_size,
                                  ca);
                    parse_command(o.data, o.seq_offset + q.offset, o.seq_offset + o.seq_size, cb);
                    found.require(same_straight_on(in, ca.target, o, cb.target),
                                  where + "the pointer at " + hex(p.offset) + " leads elsewhere");
                }
                match[t].push_back(static_cast<std::int64_t>(j));
                ++j;
            } else if (is_cue(o, q) && (k == 0 || b.played[k - 1].opcode != OP_IF)) {
                match[t].push_back(-1);
            } else {
                same = found.require(
                    false,
                    where + "output " + hex(q.offset) + " plays other than input " +
                        (j < a.played.size() ? hex(a.played[j].offset) : std::string("(nothing)")));
            }
        }
        if (!same) {
            continue;
        }
        // A pass cut at the limit is compared as far as both were walked: the
        // output's inserted cues bring its cut sooner.
        const bool cut =
            a.ending == FirstPass::Ending::TOO_LONG || b.ending == FirstPass::Ending::TOO_LONG;
        found.require(cut || j == a.played.size(), where + "the output stops early");
        found.require(cut || (a.ending == b.ending && a.end_tick == b.end_tick),
                      where + "the pass ends otherwise");
        const bool chosen = t == index;
        for (std::size_t k = 0; k < b.played.size(); ++k) {
            if (match[t][k] >= 0 || (chosen && call_cues) || !wi.allocated[t]) {
                continue;
            }
            // Without call cues an inserted cue may sound anywhere; with them only
            // the chosen track hears one.
            found.require(!call_cues,
                          where + "an inserted cue sounds at " + hex(b.played[k].offset));
        }
    }
    if (!call_cues || !found.list.empty()) {
        return found.list;
    }

    // Call cues: the chosen track's notes that follow a wait, and its inserted cues.
    const FirstPass& a = wi.passes[index];
    const FirstPass& b = wo.passes[index];
    std::vector<std::size_t> out_of(a.played.size());  // input event -> output event
    for (std::size_t k = 0; k < b.played.size(); ++k) {
        if (match[index][k] >= 0) {
            out_of[static_cast<std::size_t>(match[index][k])] = k;
        }
    }
    std::vector<bool> wanting(a.played.size());
    std::vector<bool> in_window(a.played.size());  // in the window of a wanting note, or that note
    for (std::size_t k = 0; k < a.played.size(); ++k) {
        wanting[k] = wants_cue(in, a, k);
        if (wanting[k]) {
            for (std::size_t w = static_cast<std::size_t>(window_start(in, a, k) + 1); w <= k;
                 ++w) {
                in_window[w] = true;
            }
        }
    }
    // Who would hear a cue in front of a command: the playings, on every track,
    // that fall through to it, and those a Jump or Call aimed at it leads to.
    Hearers hearers;
    for (std::size_t t = 0; t < wi.passes.size(); ++t) {
        if (!wi.allocated[t] && t != index) {
            continue;
        }
        for (std::size_t k = 0; k < wi.passes[t].played.size(); ++k) {
            const Played& p = wi.passes[t].played[k];
            if (p.through_pointer) {
                hearers.through[p.from].push_back({t, k});
            } else if (k > 0 || p.offset == 0) {
                // A pass's first command hears a cue in front of it only at the
                // start of the data, where track 0 begins without a pointer;
                // an OpenTrack is never aimed at a cue.
                hearers.falling[p.offset].push_back({t, k});
            }
        }
    }
    const auto all_want = [&](const std::vector<std::pair<std::size_t, std::size_t>>& list) {
        return std::all_of(list.begin(), list.end(),
                           [&](const auto& h) { return h.first == index && in_window[h.second]; });
    };
    const auto servable = [&](std::size_t note) {
        for (std::size_t w = static_cast<std::size_t>(window_start(in, a, note) + 1); w <= note;
             ++w) {
            const Played& p = a.played[w];
            if (w > 0 && a.played[w - 1].opcode == OP_IF && !p.through_pointer) {
                continue;  // between a prefix and its command
            }
            if (w == 0 && !p.through_pointer) {
                continue;  // a track start: no pointer to aim
            }
            if (!all_want(hearers.falling[p.offset])) {
                continue;
            }
            if (p.through_pointer && !all_want(hearers.through[p.from])) {
                continue;
            }
            return true;
        }
        return false;
    };
    for (std::size_t k = 0; k < a.played.size(); ++k) {
        if (!wanting[k] || window_has_cue(o, b, out_of[k])) {
            continue;
        }
        found.require(!servable(k), "the note at " + hex(a.played[k].offset) + " (tick " +
                                        std::to_string(a.played[k].tick) +
                                        ") follows a wait, could get a cue and has none");
    }
    for (std::size_t k = 0; k < b.played.size(); ++k) {
        if (match[index][k] >= 0) {
            continue;
        }
        std::size_t n = k + 1;
        while (n < b.played.size() && kind_of(o, b.played[n]) == Kind::OTHER) {
            ++n;
        }
        const bool serves = n < b.played.size() && match[index][n] >= 0 &&
                            wanting[static_cast<std::size_t>(match[index][n])];
        found.require(serves, "the inserted cue at output " + hex(b.played[k].offset) +
                                  " serves no note that follows a wait");
    }
    return found.list;
}

}  // namespace quorvel::testing
