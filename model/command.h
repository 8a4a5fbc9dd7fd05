// Decodes exactly one SSEQ sequence command, and walks commands one after the
// other in sequence-relative offsets. The opcode table in command.cpp (with
// the texts of every refusal) and command_length here, for the walks that
// need only lengths, are the only places that know command lengths and which
// opcodes are accepted, and they agree on every opcode; what a walk does with
// the commands it meets belongs to its callers.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "model/byte_fields.h"
#include "model/sseq_file.h"

namespace quorvel {

// Opcodes that the walks over tracks tell apart beyond the Command flags, in
// one place so that no walk keeps its own copy of the map.
constexpr std::uint8_t OP_WAIT = 0x80;
constexpr std::uint8_t OP_OPEN_TRACK = 0x93;
constexpr std::uint8_t OP_JUMP = 0x94;
constexpr std::uint8_t OP_CALL = 0x95;
constexpr std::uint8_t OP_RANDOM = 0xA0;    // prefix: the last operand is a random range
constexpr std::uint8_t OP_VARIABLE = 0xA1;  // prefix: the last operand is a variable
constexpr std::uint8_t OP_IF = 0xA2;        // prefix: the next command runs on a condition
constexpr std::uint8_t OP_SETVAR = 0xB0;
constexpr std::uint8_t OP_TRANSPOSE = 0xC3;
constexpr std::uint8_t OP_NOTE_WAIT = 0xC7;
constexpr std::uint8_t OP_TIE = 0xC8;
constexpr std::uint8_t OP_LOOP_START = 0xD4;
constexpr std::uint8_t OP_TEMPO = 0xE1;
constexpr std::uint8_t OP_LOOP_END = 0xFC;
constexpr std::uint8_t OP_RETURN = 0xFD;
constexpr std::uint8_t OP_ALLOC_TRACKS = 0xFE;
constexpr std::uint8_t OP_END = 0xFF;

// One decoded command. offset, next and pointer_offset are absolute; target is
// the operand exactly as stored, which the rest of the program reads as a
// sequence-relative offset.
struct Command {
    std::uint64_t offset = 0;
    std::uint64_t next = 0;
    std::uint8_t opcode = 0;
    bool is_note = false;          // 0x00-0x7F
    bool is_wait = false;          // 0x80
    bool is_end = false;           // 0xFF
    bool is_fixed_setvar = false;  // exactly B0 02 01 00
    bool has_pointer = false;      // 0x93, 0x94, 0x95
    std::uint64_t pointer_offset = 0;
    std::uint32_t target = 0;
    bool is_open_track = false;    // 0x93
    std::int32_t open_track = -1;  // track-number byte of 0x93, else -1
};

// The list entry of a pointer command that was decoded in the sequence data
// starting at absolute seq_offset. Requires: cmd.has_pointer; its operand lies
// inside that data, so the relative offset fits 32 bits.
inline PointerRef pointer_of(const Command& cmd, std::uint64_t seq_offset) {
    PointerRef ref;
    ref.operand_offset = static_cast<std::uint32_t>(cmd.pointer_offset - seq_offset);
    ref.target = cmd.target & 0xFFFFFF;
    ref.opcode = cmd.opcode;
    return ref;
}

// Decodes the command whose opcode is at absolute pos; no byte of it may lie at
// or beyond the absolute, exclusive limit. Resets cmd and fills it; returns the
// absolute offset just behind the command (cmd.next), so offset < next <= limit.
// Requires: limit <= data.size(); a larger limit is treated as data.size().
// Throws "Command out of range." (cmd untouched) when pos >= limit or
// pos >= data.size(); "Incomplete <group>." when a fixed-length command does not
// fit; the read_vl texts for notes, 0x80 and 0x81; and "Unrecognized SSEQ opcode:
// 0x<op> en offset 0x<pos>." (upper-case hex, absolute offset) for opcodes
// outside the table.
std::uint64_t parse_command(const Bytes& data, std::uint64_t pos, std::uint64_t limit,
                            Command& cmd);

namespace detail {

// Per opcode: 0 when unrecognised, else the length of a fixed-length command
// (1 to 6), or VL_AT + n for one whose VL starts n bytes behind the opcode.
// parse_command's table, in the form the hot walks read.
inline constexpr std::uint8_t VL_AT = 0x80;
inline constexpr std::array<std::uint8_t, 256> COMMAND_KINDS = [] {
    std::array<std::uint8_t, 256> kinds{};
    const auto set = [&kinds](int first, int last, std::uint8_t kind) {
        for (int op = first; op <= last; ++op) {
            kinds[static_cast<std::size_t>(op)] = kind;
        }
    };
    set(0x00, 0x7F, VL_AT + 2);
    set(0x80, 0x81, VL_AT + 1);
    set(0x93, 0x93, 5);
    set(0x94, 0x95, 4);
    set(0xA0, 0xA0, 6);
    set(0xA1, 0xA1, 3);
    set(0xA2, 0xA2, 1);
    set(0xB0, 0xB6, 4);
    set(0xB8, 0xBD, 4);
    set(0xC0, 0xD6, 2);
    set(0xE0, 0xE3, 3);
    set(0xFC, 0xFD, 1);
    set(0xFE, 0xFE, 3);
    set(0xFF, 0xFF, 1);
    return kinds;
}();

}  // namespace detail

// The length of the command at p, of which `room` bytes (at least one) may
// be read: as parse_command would decode it with the limit `room` bytes on,
// or 0 where it would throw. A VL is read byte by byte: a song's are mostly
// one byte long, and the branches that say so are foreseen.
inline std::uint64_t length_within(const std::uint8_t* p, std::uint64_t room) noexcept {
    const std::uint8_t opcode = p[0];
    // The commands a song is mostly made of get their lengths from the
    // branches they take, not from a table: a foreseen branch lets the next
    // step start before these bytes arrive, a table read would make it wait.
    std::uint64_t vl = 0;
    if (opcode < 0x80) {
        vl = 2;  // a note
    } else if (opcode <= 0x81) {
        vl = 1;  // a wait, the VL parameter
    } else if (opcode >= 0xC0 && opcode <= 0xD6) {
        return room >= 2 ? 2 : 0;
    } else if (opcode == OP_JUMP || opcode == OP_CALL) {
        return room >= 4 ? 4 : 0;
    } else {
        const std::uint8_t kind = detail::COMMAND_KINDS[opcode];
        return room >= kind ? kind : 0;  // an unrecognised opcode is 0 either way
    }
    for (std::uint64_t k = vl; k < vl + 4; ++k) {
        if (room <= k) {
            return 0;
        }
        if ((p[k] & 0x80) == 0) {
            return k + 1;
        }
    }
    return 0;
}

// The longest command the decoder reads: a note whose VL takes four bytes.
inline constexpr std::uint64_t LONGEST_COMMAND = 6;

// length_within for a command with at least LONGEST_COMMAND bytes of room,
// where no byte it reads can lie beyond the room: the same length, without
// the room tests a step far from the limit never fails. The loops over a
// whole song take it for all but their last few bytes.
inline std::uint64_t length_with_room(const std::uint8_t* p) noexcept {
    const std::uint8_t opcode = p[0];
    std::uint64_t vl = 0;
    if (opcode < 0x80) {
        vl = 2;
    } else if (opcode <= 0x81) {
        vl = 1;
    } else if (opcode >= 0xC0 && opcode <= 0xD6) {
        return 2;
    } else if (opcode == OP_JUMP || opcode == OP_CALL) {
        return 4;
    } else {
        return detail::COMMAND_KINDS[opcode];
    }
    for (std::uint64_t k = vl; k < vl + 4; ++k) {
        if ((p[k] & 0x80) == 0) {
            return k + 1;
        }
    }
    return 0;
}

// Where a command of `held` bytes of data stops having the room of the
// longest: before it, length_with_room gives a command's length.
constexpr std::uint64_t room_end(std::uint64_t held) noexcept {
    return held >= LONGEST_COMMAND ? held - (LONGEST_COMMAND - 1) : 0;
}

// length_within for the command at pos of the `held` bytes from seq, with
// roomy their room_end: without room tests far from their end, 0 at or
// beyond it.
inline std::uint64_t length_at(const std::uint8_t* seq, std::uint64_t pos, std::uint64_t roomy,
                               std::uint64_t held) noexcept {
    return pos < roomy  ? length_with_room(seq + pos)
           : pos < held ? length_within(seq + pos, held - pos)
                        : 0;
}

// The length of the command whose opcode is at absolute pos, as parse_command
// with the same limit would decode it (1 to 6 bytes), or 0 where it would
// throw. For walks that need only lengths and opcodes: it fills no record and
// throws nothing.
inline std::uint64_t command_length(const Bytes& data, std::uint64_t pos,
                                    std::uint64_t limit) noexcept {
    if (limit > data.size()) {
        limit = data.size();
    }
    return pos < limit ? length_within(data.data() + pos, limit - pos) : 0;
}

// The 24-bit operand at absolute pos. Requires: three bytes there.
inline std::uint32_t operand_at(const Bytes& data, std::uint64_t pos) {
    return std::uint32_t{data[pos]} | std::uint32_t{data[pos + 1]} << 8 |
           std::uint32_t{data[pos + 2]} << 16;
}

// Steps through the commands that follow one another from `start`, in byte
// order, following no jump or call: each is decoded by parse_command with
// `end` as its limit, and the walk stops when it reaches `end` or has decoded
// an End. start and end are sequence-relative, end exclusive; seq_offset is
// the absolute position of the sequence data in data. The caller holds the
// record each step fills: one inside the walk would make the compiler keep the
// walk's offsets in memory around every decode, a cost the scans would feel.
// Requires: seq_offset + end <= data.size(), as for parse_command's limit.
class CommandWalk {
  public:
    CommandWalk(const Bytes& data, std::uint64_t seq_offset, std::uint64_t start, std::uint64_t end)
        : data_(data), seq_offset_(seq_offset), end_(end), offset_(start), next_(start) {}

    // Decodes the command at next() into cmd and moves past it; false, decoding
    // nothing, once next() has reached end or an End was decoded. Throws the
    // decoder's errors; a step that throws changes neither offset() nor next().
    bool step(Command& cmd) {
        if (next_ >= end_ || ended_) {
            return false;
        }
        const std::uint64_t next =
            parse_command(data_, seq_offset_ + next_, seq_offset_ + end_, cmd) - seq_offset_;
        offset_ = next_;
        next_ = next;
        ended_ = cmd.is_end;
        return true;
    }

    // Sequence-relative offset of the command the last step decoded; start
    // before the first step.
    std::uint64_t offset() const { return offset_; }
    // Sequence-relative offset the next step decodes at: just behind the last
    // command, start before the first step. When the walk ends without an End
    // it is end, since no command reaches past its limit.
    std::uint64_t next() const { return next_; }

  private:
    const Bytes& data_;
    std::uint64_t seq_offset_;
    std::uint64_t end_;
    std::uint64_t offset_;
    std::uint64_t next_;
    bool ended_ = false;
};

// Steps through the same commands as CommandWalk, with the same stops and
// the same errors, but gives only where each starts, its opcode and its
// bytes: no record is filled, for the walks over a whole song that need no
// more. Requires: seq_offset + end <= data.size(), as for CommandWalk.
class CommandSteps {
  public:
    CommandSteps(const Bytes& data, std::uint64_t seq_offset, std::uint64_t start,
                 std::uint64_t end)
        : data_(data), seq_offset_(seq_offset), end_(end), offset_(start), next_(start) {
        if (seq_offset <= data.size()) {
            seq_ = data.data() + seq_offset;
            held_ = std::min<std::uint64_t>(end, data.size() - seq_offset);
            roomy_ = room_end(held_);
        }
    }

    // Moves to the command at next(); false, moving nowhere, once next() has
    // reached end or an End was stepped over. Throws the decoder's errors; a
    // step that throws changes neither offset() nor next().
    bool step() {
        if (next_ >= end_ || ended_) {
            return false;
        }
        const std::uint64_t length = length_at(seq_, next_, roomy_, held_);
        if (length == 0) {
            Command cmd;
            parse_command(data_, seq_offset_ + next_, seq_offset_ + end_, cmd);  // throws
        }
        offset_ = next_;
        next_ += length;
        ended_ = seq_[offset_] == OP_END;
        return true;
    }

    std::uint64_t offset() const { return offset_; }
    std::uint64_t next() const { return next_; }
    std::uint8_t opcode() const { return seq_[offset_]; }
    // The command's bytes: next() - offset() of them. Valid after a step.
    const std::uint8_t* bytes() const { return seq_ + offset_; }

  private:
    const Bytes& data_;
    std::uint64_t seq_offset_;
    std::uint64_t end_;
    std::uint64_t offset_;
    std::uint64_t next_;
    const std::uint8_t* seq_ = nullptr;
    std::uint64_t held_ = 0;   // bytes of [0, end) the buffer holds
    std::uint64_t roomy_ = 0;  // below it, a command has the room of the longest
    bool ended_ = false;
};

}  // namespace quorvel
