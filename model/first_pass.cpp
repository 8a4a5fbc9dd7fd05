// The player's first pass over a track, one command per step, and the track
// starts that the first passes open.
#include "model/first_pass.h"

#include <algorithm>
#include <tuple>

#include "model/command.h"

namespace quorvel {

namespace {

// Tracks 0..15 exist; the 0xFE mask has a bit for each.
constexpr std::int32_t TRACKS = 16;

// The low byte comes first and the cast to int16_t restores the sign: bytes FE FF give 0xFFFE,
// which is -2. There is no bounds check, so the caller must know that pos + 1 lies in data.
std::int32_t s16_at(const Bytes& data, std::uint64_t pos) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(data[pos] | data[pos + 1] << 8));
}

// Sub-commands whose operands the player lays out otherwise behind 0xA0 or
// 0xA1 than the decoder's fixed lengths assume.
bool prefix_read_otherwise(std::uint8_t sub) {
    // 0xA0-0xAF: a prefix on another prefix, or on no command at all.
    return sub < 0x80 || (sub >= 0x90 && sub <= 0xBF) || sub >= 0xF0;
}

bool is_comparison(std::uint8_t op) {
    return op >= 0xB8 && op <= 0xBD;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new flag lacks a name; the empty string
// is left for values outside the enum.
const char* flag_name(PassFlag flag) {
    switch (flag) {
        case PassFlag::RANDOM:
            return "random";
        case PassFlag::VARIABLE:
            return "variable";
        case PassFlag::CONDITIONAL:
            return "conditional";
        case PassFlag::TIE:
            return "tie";
        case PassFlag::NOTE_WAIT_ZERO:
            return "note-wait-0";
        case PassFlag::NOT_OPENED:
            return "not-opened";
        case PassFlag::NOT_ALLOCATED:
            return "not-allocated";
        case PassFlag::DECODER_LIMIT:
            return "decoder-limit";
        case PassFlag::UNDECODABLE:
            return "undecodable";
        case PassFlag::TOO_LONG:
            return "too-long";
    }
    return "";
}

const char* end_name(PassEnd end) {
    switch (end) {
        case PassEnd::END:
            return "end";
        case PassEnd::LOOP:
            return "loop";
        case PassEnd::DATA_END:
            return "data-end";
        case PassEnd::STOPPED:
            return "stopped";
    }
    return "";
}

// The floor is 262144 commands; twice the sequence size takes over once that size passes 131072
// bytes.
std::uint64_t FirstPass::default_limit(const SseqFile& file) {
    return std::max(std::uint64_t{1} << 18, std::uint64_t{2} * file.seq_size);
}

// A limit of 0 selects default_limit. A start that is not opened or not allocated is flagged but
// still walked.
FirstPass::FirstPass(const SseqFile& file, const TrackStart& start, std::uint64_t limit)
    : file_(file),
      limit_(limit == 0 ? default_limit(file) : limit),
      pos_(start.offset),
      tick_(start.tick) {
    if (!start.opened) {
        flag(PassFlag::NOT_OPENED, start.offset, start.tick);
    }
    if (!start.allocated) {
        flag(PassFlag::NOT_ALLOCATED, start.offset, start.tick);
    }
}

// One entry is kept for each pair of flag and offset, with the tick of its first occurrence, so a
// loop body played many times adds its flag once.
void FirstPass::flag(PassFlag flag, std::uint64_t offset, std::uint64_t tick) {
    if (flagged_.insert({flag, offset}).second) {
        summary_.flags.push_back({flag, offset, tick});
    }
}

void FirstPass::stop(PassEnd end, std::uint64_t offset) {
    summary_.end = end;
    summary_.end_tick = tick_;
    summary_.end_offset = offset;
    done_ = true;
}

void FirstPass::stop_flagged(PassFlag flag, std::uint64_t offset, std::string text) {
    this->flag(flag, offset, tick_);
    summary_.stop_text = std::move(text);
    stop(PassEnd::STOPPED, offset);
}

// Returns true for each command played, including the one that ends the pass; the call after that
// returns false. On false, played may be half filled and must not be used.
bool FirstPass::step(PlayedCommand& played) {
    if (done_) {
        return false;
    }
    // Checked before decoding, so exactly limit_ commands can be played: with a limit of 3, the
    // fourth step stops the pass. This also bounds walks that nested loops make very long.
    if (summary_.commands >= limit_) {
        stop_flagged(PassFlag::TOO_LONG, pos_,
                     "The first pass plays more commands than the walk follows.");
        return false;
    }
    if (!decode(played)) {
        return false;
    }
    run(played);
    ++summary_.commands;
    // Cleared after decode has looked at it, because decode accepts the allocation command on the
    // first step alone.
    first_ = false;
    return true;
}

// Decodes the command at pos_ and reads the operands the walk needs. Every
// operand read lies inside the command, which parse_command has fitted into
// the sequence data.
bool FirstPass::decode(PlayedCommand& p) {
    // pos_ counts from the start of the sequence data, while parse_command and the operand reads
    // use positions in the whole file.
    const std::uint64_t seq = file_.seq_offset;
    if (pos_ >= file_.seq_size) {
        // Running off the end after an ordinary command, a return or a loop round is a plain end
        // of data. A jump or call that lands there is flagged as undecodable instead.
        if (arrival_ == Arrival::FALL_THROUGH || arrival_ == Arrival::RETURN ||
            arrival_ == Arrival::LOOP_BACK) {
            stop(PassEnd::DATA_END, pos_);
        } else {
            stop_flagged(PassFlag::UNDECODABLE, pos_, "Play is sent out of the sequence data.");
        }
        return false;
    }
    try {
        parse_command(file_.data, seq + pos_, seq + file_.seq_size, p.command);
    } catch (const ParseError& error) {
        // A parse error becomes a stop with its text, so callers of step see a finished pass and
        // not this exception.
        stop_flagged(PassFlag::UNDECODABLE, pos_, error.what());
        return false;
    }
    const Command& cmd = p.command;
    const Bytes& data = file_.data;
    const std::uint64_t at = cmd.offset;
    // The fields filled here describe the state before the command takes effect; run changes the
    // members afterwards.
    p.offset = pos_;
    p.tick = tick_;
    p.advance = 0;
    p.arrival = arrival_;
    // This is a view of stack_, not a copy. Its length is the depth before the command, but run
    // and later steps write to the same frames, so copy them to keep them.
    p.stack = std::span<const StackFrame>(stack_.data(), depth_);
    p.note_wait = note_wait_;
    p.transpose = transpose_;
    p.conditional = conditional_;
    p.op = cmd.opcode;
    p.random = false;
    p.variable = false;
    p.value = 0;
    p.key = 0;
    p.velocity = 0;
    p.skipped = false;

    if (cmd.is_note) {
        // The note's opcode is its key number, moved by the transposition and held to 0..127: 120
        // with +12 gives 127, and 5 with -12 gives 0.
        p.key = static_cast<std::uint8_t>(std::clamp(cmd.opcode + transpose_, 0, 127));
        p.velocity = data[at + 1];
        p.value = static_cast<std::int32_t>(read_vl(data, at + 2, cmd.next).value);
    } else if (cmd.opcode == OP_WAIT || cmd.opcode == 0x81) {
        p.value = static_cast<std::int32_t>(read_vl(data, at + 1, cmd.next).value);
    } else if (cmd.opcode == OP_RANDOM || cmd.opcode == OP_VARIABLE) {
        // op becomes the inner command while cmd.opcode stays the prefix, so the switch in run
        // acts on what is prefixed.
        p.op = data[at + 1];
        if (prefix_read_otherwise(p.op)) {
            stop_flagged(PassFlag::DECODER_LIMIT, pos_,
                         "The player reads this prefixed command otherwise than the decoder.");
            return false;
        }
        p.random = cmd.opcode == OP_RANDOM;
        p.variable = !p.random;
        // A random prefix carries two signed 16-bit values after the inner opcode, and the walk
        // goes on with the first. A variable prefix carries one byte, which run does not use as
        // the operand itself.
        p.value = p.random ? s16_at(data, at + 2) : data[at + 2];
        p.value_max = p.random ? s16_at(data, at + 4) : p.value;
        // Returns here because the shared ending below would overwrite value_max with value.
        return true;
    } else if (cmd.opcode >= 0xC0 && cmd.opcode <= 0xD6) {
        p.value = data[at + 1];
    } else if (cmd.opcode >= 0xE0 && cmd.opcode <= 0xE3) {
        p.value = data[at + 1] | data[at + 2] << 8;
    } else if (cmd.opcode == OP_ALLOC_TRACKS && !(first_ && pos_ == 0)) {
        // Only the sequence's very first command, played first, is read as the
        // allocation mask (by whichever track starts there); anywhere else the
        // player takes it as one byte, not three.
        stop_flagged(PassFlag::DECODER_LIMIT, pos_,
                     "The player reads 0xFE after the start otherwise than the decoder.");
        return false;
    }
    p.value_max = p.value;
    return true;
}

// Applies the decoded command to the walk's state: time, mode, transposition, stack and next
// position. It relies on decode having filled p from the current state.
void FirstPass::run(PlayedCommand& p) {
    const Command& cmd = p.command;
    const std::uint64_t offset = pos_;
    // Moved to the following command first, so that a call or loop start saves the right place to
    // come back to; the cases below override it when play goes elsewhere.
    pos_ = cmd.next - file_.seq_offset;
    arrival_ = Arrival::FALL_THROUGH;
    // The walk plays a conditional command as if its condition held. The flag is raised once some
    // comparison has been played, and compared_ stays set for the rest of the pass.
    if (p.conditional && compared_) {
        flag(PassFlag::CONDITIONAL, offset, tick_);
    }
    // Holds for just the next command, since each command sets it anew; the test above uses the
    // copy that decode took.
    conditional_ = cmd.opcode == OP_IF;
    // Only what moves time, pitch, the mode or the stack matters to the walk;
    // a random or variable value of anything else changes none of them.
    const bool matters = p.op == OP_WAIT || p.op == OP_TRANSPOSE || p.op == OP_NOTE_WAIT ||
                         p.op == OP_TIE || p.op == OP_LOOP_START || p.op == OP_TEMPO;
    if (matters && p.random) {
        flag(PassFlag::RANDOM, offset, tick_);
    } else if (matters && p.variable) {
        flag(PassFlag::VARIABLE, offset, tick_);
    }

    if (cmd.is_note) {
        // A note moves time in note-wait mode alone, by its length. Otherwise the next command
        // runs at the same tick, which is how chords come about.
        if (note_wait_) {
            if (p.value == 0) {
                flag(PassFlag::NOTE_WAIT_ZERO, offset, tick_);
            }
            p.advance = static_cast<std::uint64_t>(p.value);
        }
    } else if (is_comparison(cmd.opcode)) {
        compared_ = true;
    }
    switch (p.op) {
        case OP_WAIT:
            // A variable wait adds no time, as its length is unknown here. A random wait of 24 to
            // 48 adds 24, and a negative first value adds nothing.
            if (!p.variable && p.value > 0) {
                p.advance = static_cast<std::uint64_t>(p.value);
            }
            break;
        case OP_NOTE_WAIT:
            if (!p.variable) {
                note_wait_ = (p.value & 1) != 0;
            }
            break;
        case OP_TRANSPOSE:
            if (!p.variable) {
                // The operand byte is signed: 0xF4 (244) becomes -12.
                transpose_ = static_cast<std::int8_t>(p.value);
            }
            break;
        case OP_TIE:
            if (!p.variable && (p.value & 1) != 0) {
                flag(PassFlag::TIE, offset, tick_);
            }
            break;
        case OP_LOOP_START:
            // A count of 0 marks an endless block. A variable count is played as one round, and
            // random values are held to 0..255, so 300 becomes 255. On a full stack nothing is
            // pushed.
            if (depth_ < MAX_CALL_DEPTH) {
                const auto count =
                    static_cast<std::uint8_t>(p.variable ? 1 : std::clamp(p.value, 0, 255));
                stack_[depth_++] = {static_cast<std::uint32_t>(pos_), true, count};
            } else {
                p.skipped = true;
            }
            break;
        case OP_LOOP_END:
            if (depth_ > 0) {
                StackFrame& frame = stack_[depth_ - 1];
                // Works on the top frame; with an empty stack the command does nothing. A count of
                // 3 goes 3 to 2 and back, 2 to 1 and back, then 1 to 0 and on, which makes three
                // rounds.
                if (frame.count == 0) {
                    // An endless loop block: the first pass is its one round.
                    summary_.loop_target = frame.position;
                    stop(PassEnd::LOOP, offset);
                } else if (--frame.count == 0) {
                    --depth_;
                } else {
                    pos_ = frame.position;
                    arrival_ = Arrival::LOOP_BACK;
                }
            }
            break;
        case OP_CALL:
            if (depth_ < MAX_CALL_DEPTH) {
                // The slot's count is not written here; position and loop are all that a call
                // sets.
                stack_[depth_].position = static_cast<std::uint32_t>(pos_);
                stack_[depth_].loop = false;
                ++depth_;
                pos_ = cmd.target;
                arrival_ = Arrival::CALL;
            } else {
                p.skipped = true;
                // The index offered is that of the entry about to be pushed. If the offset is
                // known already, insert keeps the old index, so the entry holds the first tick and
                // times counts each skip.
                const auto [it, fresh] =
                    skipped_at_.insert({offset, summary_.skipped_calls.size()});
                if (fresh) {
                    summary_.skipped_calls.push_back({offset, tick_, 0});
                }
                ++summary_.skipped_calls[it->second].times;
            }
            break;
        case OP_RETURN:
            // The top frame is popped whatever its kind; with an empty stack play goes on with the
            // next command.
            if (depth_ > 0) {
                pos_ = stack_[--depth_].position;
                arrival_ = Arrival::RETURN;
            }
            break;
        case OP_JUMP:
            // A jump to itself or backwards ends the pass, even when the target was not played
            // before: from offset 40, targets 40 and 12 end it, while 60 is followed.
            if (cmd.target <= offset) {
                summary_.loop_target = cmd.target;
                stop(PassEnd::LOOP, offset);
            } else {
                pos_ = cmd.target;
                arrival_ = Arrival::JUMP;
            }
            break;
        case OP_END:
            stop(PassEnd::END, offset);
            break;
        default:
            break;
    }
    // Added last, so the flags and stops above carry the tick at which the command begins.
    tick_ += p.advance;
}

// Bit 0 is set from the start, so track 0 counts as allocated whatever the data says. Mask bytes
// 06 00 give 7, tracks 0 to 2.
std::uint32_t allocation_mask(const SseqFile& file) {
    std::uint32_t mask = 1;
    if (file.seq_size >= 3 && file.data[file.seq_offset] == OP_ALLOC_TRACKS) {
        mask |= static_cast<std::uint32_t>(file.data[file.seq_offset + 1] |
                                           file.data[file.seq_offset + 2] << 8);
    }
    return mask;
}

bool is_allocated(std::uint32_t mask, std::int32_t track) {
    return track >= 0 && track < TRACKS && (mask >> track & 1) != 0;
}

namespace {

// Where an open met while walking `from` makes a track start.
TrackStart opened_start(const TrackStart& from, const PlayedCommand& played, std::uint32_t mask) {
    TrackStart opened{played.command.open_track, played.command.target, played.tick, true,
                      is_allocated(mask, played.command.open_track)};
    if (!opened.allocated) {
        opened.tick = 0;  // the player ignores the open
    } else if (opened.track < from.track) {
        // Within a tick, lower track numbers are stepped first: if track 5 opens track 2 at tick
        // 48, track 2 starts at 49, but track 7 would start at 48.
        ++opened.tick;  // it was stepped this tick already
    }
    return opened;
}

// The opens the first pass of `from` makes, in order, but for those the
// player ignores (any open by a track the mask leaves out, and a track's open
// of itself) and one that the same pass overrides at the same tick with an
// open of the same track elsewhere: the track starts only at the last of them (a track opened by a
// lower-numbered one runs later in the tick, and one opened by a
// higher-numbered one only in the next tick, so it never ran in between).
std::vector<TrackStart> opens_of(const SseqFile& file, const TrackStart& from, std::uint32_t mask) {
    std::vector<TrackStart> opens;
    if (!from.allocated) {
        return opens;  // never played, so its opens never run
    }
    std::vector<std::uint64_t> open_ticks;
    FirstPass pass(file, from);
    PlayedCommand played;
    while (pass.step(played)) {
        if (!played.command.is_open_track) {
            continue;
        }
        const TrackStart opened = opened_start(from, played, mask);
        if (opened.track == from.track) {
            continue;  // the player ignores a track's open of itself
        }
        for (std::size_t k = opens.size(); k-- > 0 && open_ticks[k] == played.tick;) {
            if (opens[k].track == opened.track) {
                opens.erase(opens.begin() + static_cast<std::ptrdiff_t>(k));
                open_ticks.erase(open_ticks.begin() + static_cast<std::ptrdiff_t>(k));
                break;
            }
        }
        opens.push_back(opened);
        open_ticks.push_back(played.tick);
    }
    return opens;
}

}  // namespace

std::vector<TrackStart> every_opened_start(const SseqFile& file) {
    std::vector<TrackStart> starts = track_starts(file);
    const std::uint32_t mask = allocation_mask(file);
    for (std::size_t k = 0; k < starts.size() && starts.size() < MAX_OPENED_STARTS; ++k) {
        const TrackStart from = starts[k];
        for (const TrackStart& opened : opens_of(file, from, mask)) {
            if (starts.size() >= MAX_OPENED_STARTS) {
                break;
            }
            const bool known = std::any_of(starts.begin(), starts.end(), [&](const TrackStart& s) {
                return s.track == opened.track && s.offset == opened.offset;
            });
            if (!known) {
                starts.push_back(opened);
            }
        }
    }
    return starts;
}

std::vector<TrackStart> track_starts(const SseqFile& file) {
    const std::uint32_t mask = allocation_mask(file);
    const auto allocated = [mask](std::int32_t track) { return is_allocated(mask, track); };
    const auto same_place = [](const TrackStart& a, const TrackStart& b) {
        return a.track == b.track && a.offset == b.offset;
    };

    // Breadth first from track 0: each track number is walked once, from the
    // first open that names it; a later open elsewhere would restart it, which
    // a first pass does not follow. So at most 256 walks, whatever the song.
    std::vector<TrackStart> starts{{0, 0, 0, true, true}};
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const TrackStart from = starts[k];
        for (const TrackStart& opened : opens_of(file, from, mask)) {
            const bool known = std::any_of(starts.begin(), starts.end(), [&](const TrackStart& s) {
                return s.track == opened.track;
            });
            if (!known) {
                starts.push_back(opened);
            }
        }
    }
    for (const TrackInfo& info : file.tracks) {
        const TrackStart listed{info.track, info.offset, 0, false, allocated(info.track)};
        const bool known = std::any_of(starts.begin(), starts.end(),
                                       [&](const TrackStart& s) { return same_place(s, listed); });
        if (!known) {
            starts.push_back(listed);
        }
    }
    std::sort(starts.begin(), starts.end(), [](const TrackStart& a, const TrackStart& b) {
        return std::tie(a.track, a.offset) < std::tie(b.track, b.offset);
    });
    return starts;
}

}  // namespace quorvel
