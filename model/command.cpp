// The SSEQ opcode table, with the text of every refusal, and the
// single-command decoder: it takes a command's length from command_length and
// turns to the table only for a command it refuses. Operands other than
// pointers are skipped: fixed ones unread, VL ones read only to find where
// they end.
#include "model/command.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <stdexcept>

namespace quorvel {

namespace {

enum class Group : std::uint8_t {
    Unrecognized,
    Note,       // opcode, one byte, VL
    VlCommand,  // opcode, VL (wait and the VL parameter)
    Fixed,      // fixed length given by the table
};

struct OpcodeInfo {
    Group group = Group::Unrecognized;
    std::uint8_t length = 0;           // Fixed only
    const char* incomplete = nullptr;  // Fixed commands longer than one byte
};

struct Range {
    std::uint8_t first;
    std::uint8_t last;
    OpcodeInfo info;
};

// Every opcode not named here is unrecognised.
constexpr Range RANGES[] = {
    {0x00, 0x7F, {Group::Note, 0, "Incomplete Note."}},
    {0x80, 0x81, {Group::VlCommand, 0, nullptr}},
    {0x93, 0x93, {Group::Fixed, 5, "Incomplete OpenTrack."}},
    {0x94, 0x95, {Group::Fixed, 4, "Incomplete Jump/Call."}},
    {0xA0, 0xA0, {Group::Fixed, 6, "Incomplete Random."}},
    {0xA1, 0xA1, {Group::Fixed, 3, "Incomplete From Variable."}},
    {0xA2, 0xA2, {Group::Fixed, 1, nullptr}},
    {0xB0, 0xB6, {Group::Fixed, 4, "Incomplete variable Command."}},
    {0xB8, 0xBD, {Group::Fixed, 4, "Incomplete variable Command."}},
    {0xC0, 0xD6, {Group::Fixed, 2, "Incomplete Cx/Dx Command."}},
    {0xE0, 0xE3, {Group::Fixed, 3, "Incomplete Ex Command."}},
    {0xFC, 0xFD, {Group::Fixed, 1, nullptr}},
    {0xFE, 0xFE, {Group::Fixed, 3, "Incomplete AllocTrack."}},
    {0xFF, 0xFF, {Group::Fixed, 1, nullptr}},
};

constexpr std::array<OpcodeInfo, 256> make_table() {
    std::array<OpcodeInfo, 256> table{};
    for (const Range& r : RANGES) {
        for (int op = r.first; op <= r.last; ++op) {
            table[static_cast<std::size_t>(op)] = r.info;
        }
    }
    return table;
}

constexpr std::array<OpcodeInfo, 256> OPCODES = make_table();

[[noreturn]] void throw_unrecognized(std::uint8_t opcode, std::uint64_t pos) {
    std::ostringstream text;
    text << "Unrecognized SSEQ opcode: 0x" << std::uppercase << std::hex << unsigned{opcode}
         << " en offset 0x" << pos << ".";
    throw ParseError(text.str());
}

// Throws what the command at pos does not decode for; it is one command_length
// gives 0 for, with pos < limit <= data.size().
[[noreturn]] void throw_refusal(const Bytes& data, std::uint64_t pos, std::uint64_t limit) {
    const std::uint8_t opcode = data[pos];
    const OpcodeInfo& info = OPCODES[opcode];
    switch (info.group) {
        case Group::Unrecognized:
            throw_unrecognized(opcode, pos);
        case Group::Note:
            // Only the operand byte is tested here; read_vl makes its own tests.
            if (limit - pos < 2) {
                throw ParseError(info.incomplete);
            }
            read_vl(data, pos + 2, limit);
            break;
        case Group::VlCommand:
            read_vl(data, pos + 1, limit);
            break;
        case Group::Fixed:
            if (info.incomplete != nullptr) {
                throw ParseError(info.incomplete);
            }
            break;
    }
    // The two tables disagree: a fault of this file, never of the input.
    throw std::logic_error("The command length tables disagree.");
}

}  // namespace

std::uint64_t parse_command(const Bytes& data, std::uint64_t pos, std::uint64_t limit,
                            Command& cmd) {
    limit = std::min<std::uint64_t>(limit, data.size());
    if (pos >= limit) {
        throw ParseError("Command out of range.");
    }
    // Copied from a constant: a fresh temporary is built on the stack with
    // narrow stores and read back wide, which stalls every call.
    static constexpr Command EMPTY{};
    cmd = EMPTY;
    cmd.offset = pos;
    cmd.opcode = data[pos];
    // The length as command_length finds it; only a command that does not
    // decode goes through the table below, for the text of its refusal.
    const std::uint64_t length = length_within(data.data() + pos, limit - pos);
    if (length == 0) {
        throw_refusal(data, pos, limit);
    }
    cmd.next = pos + length;
    const std::uint8_t opcode = cmd.opcode;
    if (opcode < 0x80) {
        cmd.is_note = true;
        return cmd.next;
    }
    switch (opcode) {
        case OP_WAIT:
            cmd.is_wait = true;
            break;
        case OP_OPEN_TRACK:
            cmd.is_open_track = true;
            cmd.open_track = data[pos + 1];
            cmd.has_pointer = true;
            cmd.pointer_offset = pos + 2;
            cmd.target = operand_at(data, pos + 2);
            break;
        case OP_JUMP:
        case OP_CALL:
            cmd.has_pointer = true;
            cmd.pointer_offset = pos + 1;
            cmd.target = operand_at(data, pos + 1);
            break;
        case OP_SETVAR:
            cmd.is_fixed_setvar =
                data[pos + 1] == 0x02 && data[pos + 2] == 0x01 && data[pos + 3] == 0x00;
            break;
        case OP_END:
            cmd.is_end = true;
            break;
        default:
            break;
    }
    return cmd.next;
}

}  // namespace quorvel
