// Fuzzes parse_command at every position of the input under one limit, which
// lies below the end of the data, at it or beyond it. Besides crashes and
// sanitizer reports it catches a decoded command that breaks the decoder's
// promises (bounds, flags, an untouched record after a range failure).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "model/command.h"

namespace {

using quorvel::Bytes;
using quorvel::Command;
using quorvel::ParseError;

void require(bool ok, const char* what, std::uint64_t pos, std::uint64_t limit) {
    if (!ok) {
        std::fprintf(stderr, "decoder: %s (pos %llu, limit %llu)\n", what,
                     static_cast<unsigned long long>(pos), static_cast<unsigned long long>(limit));
        std::abort();
    }
}

void decode_at(const Bytes& data, std::uint64_t pos, std::uint64_t limit) {
    const std::uint64_t end = limit < data.size() ? limit : data.size();
    Command cmd;
    cmd.offset = 0xDEAD;  // a range failure must leave the record as it was
    std::uint64_t next = 0;
    try {
        next = parse_command(data, pos, limit, cmd);
    } catch (const ParseError&) {
        require(pos < end || cmd.offset == 0xDEAD, "record changed by a range failure", pos, limit);
        return;
    }
    require(pos < end, "decoded at or beyond the limit", pos, limit);
    require(next == cmd.next && cmd.offset == pos && pos < next && next <= end,
            "next out of bounds", pos, limit);
    require(cmd.opcode == data[pos], "wrong opcode", pos, limit);
    const int flags = cmd.is_note + cmd.is_wait + cmd.is_end + cmd.is_fixed_setvar;
    require(flags <= 1, "more than one of note, wait, end and cue", pos, limit);
    require(cmd.is_note == (cmd.opcode < 0x80) && cmd.is_wait == (cmd.opcode == 0x80) &&
                cmd.is_end == (cmd.opcode == 0xFF),
            "flag does not match the opcode", pos, limit);
    require(
        !cmd.is_fixed_setvar || (next - pos == 4 && data[pos] == 0xB0 && data[pos + 1] == 0x02 &&
                                 data[pos + 2] == 0x01 && data[pos + 3] == 0x00),
        "cue flag on other bytes", pos, limit);
    require(cmd.has_pointer == (cmd.opcode >= 0x93 && cmd.opcode <= 0x95), "pointer flag", pos,
            limit);
    if (cmd.has_pointer) {
        require(cmd.pointer_offset + 3 == next, "pointer operand not at the command's end", pos,
                limit);
        require(cmd.target == quorvel::rd24(data, cmd.pointer_offset), "pointer target", pos,
                limit);
    }
    require(cmd.is_open_track ? cmd.open_track == data[pos + 1] : cmd.open_track == -1,
            "open_track", pos, limit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte chooses the limit: with its high bit clear, up to 127 bytes
    // below the end of the data; with it set, up to 127 bytes beyond it.
    const std::uint64_t distance = bytes[0] & 0x7Fu;
    const Bytes data(bytes + 1, bytes + size);
    const std::uint64_t n = data.size();
    const std::uint64_t limit =
        (bytes[0] & 0x80u) != 0 ? n + distance : (distance < n ? n - distance : 0);
    for (std::uint64_t pos = 0; pos <= n + 1; ++pos) {
        decode_at(data, pos, limit);
    }
    return 0;
}
