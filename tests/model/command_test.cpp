// The single-command decoder: the length, flags and failure text of every one of
// the 256 opcodes, checked against a table written out here on its own, and the
// cases around limits, the cue pattern, pointer operands and record reuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/command.h"
#include "tests/support/expect.h"

namespace quorvel::testing {
namespace {

constexpr const char* INCOMPLETE_VL = "Incomplete VL.";

// Flags a recognised opcode sets.
enum Flag : unsigned {
    NONE = 0,
    NOTE = 1,
    WAIT = 2,
    END = 4,
    POINTER = 8,
    OPEN_TRACK = 16,
};

// What the opcodes of one range decode to with the operands of with_operands.
struct OpcodeRange {
    int first;
    int last;
    std::uint64_t length;  // the VL commands counted with a one-byte VL
    unsigned flags;
    const char* cut_short;  // text with the limit one byte before the command's end
    const char* at_one;     // text with the limit right behind the opcode; nullptr: decodes
};

// Every opcode outside these ranges is unrecognised. A one-byte command cut short
// has no byte left at all.
const OpcodeRange OPCODE_RANGES[] = {
    {0x00, 0x7F, 3, NOTE, INCOMPLETE_VL, "Incomplete Note."},
    {0x80, 0x80, 2, WAIT, INCOMPLETE_VL, INCOMPLETE_VL},
    {0x81, 0x81, 2, NONE, INCOMPLETE_VL, INCOMPLETE_VL},
    {0x93, 0x93, 5, POINTER | OPEN_TRACK, "Incomplete OpenTrack.", "Incomplete OpenTrack."},
    {0x94, 0x95, 4, POINTER, "Incomplete Jump/Call.", "Incomplete Jump/Call."},
    {0xA0, 0xA0, 6, NONE, "Incomplete Random.", "Incomplete Random."},
    {0xA1, 0xA1, 3, NONE, "Incomplete From Variable.", "Incomplete From Variable."},
    {0xA2, 0xA2, 1, NONE, "Command out of range.", nullptr},
    {0xB0, 0xB6, 4, NONE, "Incomplete variable Command.", "Incomplete variable Command."},
    {0xB8, 0xBD, 4, NONE, "Incomplete variable Command.", "Incomplete variable Command."},
    {0xC0, 0xD6, 2, NONE, "Incomplete Cx/Dx Command.", "Incomplete Cx/Dx Command."},
    {0xE0, 0xE3, 3, NONE, "Incomplete Ex Command.", "Incomplete Ex Command."},
    {0xFC, 0xFD, 1, NONE, "Command out of range.", nullptr},
    {0xFE, 0xFE, 3, NONE, "Incomplete AllocTrack.", "Incomplete AllocTrack."},
    {0xFF, 0xFF, 1, END, "Command out of range.", nullptr},
};

const OpcodeRange* range_of(int opcode) {
    for (const OpcodeRange& r : OPCODE_RANGES) {
        if (opcode >= r.first && opcode <= r.last) {
            return &r;
        }
    }
    return nullptr;
}

std::string upper_hex(std::uint64_t value) {
    const char* digits = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return out;
}

std::string unrecognized_text(int opcode, std::uint64_t pos) {
    return "Unrecognized SSEQ opcode: 0x" + upper_hex(static_cast<std::uint64_t>(opcode)) +
           " en offset 0x" + upper_hex(pos) + ".";
}

// `bytes` placed at absolute pos, behind filler.
Bytes placed(std::uint64_t pos, const Bytes& bytes) {
    Bytes data(pos + bytes.size(), 0xEE);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        data[pos + i] = bytes[i];
    }
    return data;
}

// Absolute position of the opcode; a value with letters shows the hex is upper case.
constexpr std::uint64_t POS = 0x2A;

// Filler in front of POS, the opcode, and operands that give: note velocity 05 and
// length 0x10; VL 05; OpenTrack of track 5 to 0x10; Jump/Call to 0x1005; a
// variable command that is not the cue; then room to spare.
Bytes with_operands(int opcode) {
    return placed(POS, {static_cast<std::uint8_t>(opcode), 0x05, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x00, 0x00});
}

TEST(ParseCommand, EveryOpcodeHasItsLengthFlagsAndFailures) {
    for (int opcode = 0; opcode < 256; ++opcode) {
        SCOPED_TRACE("opcode 0x" + upper_hex(static_cast<std::uint64_t>(opcode)));
        const OpcodeRange* e = range_of(opcode);
        const Bytes data = with_operands(opcode);

        if (e == nullptr) {
            const std::string text = unrecognized_text(opcode, POS);
            Command cmd;
            expect_parse_error([&] { parse_command(data, POS, data.size(), cmd); }, text);
            expect_parse_error([&] { parse_command(data, POS, POS + 1, cmd); }, text);
            continue;
        }

        Command cmd;
        const std::uint64_t next = parse_command(data, POS, data.size(), cmd);
        EXPECT_EQ(next, POS + e->length);
        EXPECT_EQ(cmd.next, next);
        EXPECT_EQ(cmd.offset, POS);
        EXPECT_EQ(cmd.opcode, opcode);
        EXPECT_EQ(cmd.is_note, (e->flags & NOTE) != 0);
        EXPECT_EQ(cmd.is_wait, (e->flags & WAIT) != 0);
        EXPECT_EQ(cmd.is_end, (e->flags & END) != 0);
        EXPECT_EQ(cmd.has_pointer, (e->flags & POINTER) != 0);
        EXPECT_EQ(cmd.is_open_track, (e->flags & OPEN_TRACK) != 0);
        EXPECT_FALSE(cmd.is_fixed_setvar);
        if (e->flags & OPEN_TRACK) {
            EXPECT_EQ(cmd.open_track, 5);
            EXPECT_EQ(cmd.pointer_offset, POS + 2);
            EXPECT_EQ(cmd.target, 0x10u);
        } else if (e->flags & POINTER) {
            EXPECT_EQ(cmd.open_track, -1);
            EXPECT_EQ(cmd.pointer_offset, POS + 1);
            EXPECT_EQ(cmd.target, 0x1005u);
        } else {
            EXPECT_EQ(cmd.open_track, -1);
            EXPECT_EQ(cmd.pointer_offset, 0u);
            EXPECT_EQ(cmd.target, 0u);
        }

        // Ending exactly at the limit is allowed.
        Command exact;
        EXPECT_EQ(parse_command(data, POS, POS + e->length, exact), POS + e->length);

        Command cut;
        expect_parse_error([&] { parse_command(data, POS, POS + e->length - 1, cut); },
                           e->cut_short);
        Command one;
        if (e->at_one == nullptr) {
            EXPECT_EQ(parse_command(data, POS, POS + 1, one), POS + 1);
        } else {
            expect_parse_error([&] { parse_command(data, POS, POS + 1, one); }, e->at_one);
        }
    }
}

TEST(ParseCommand, OutOfRangeLeavesTheRecordUntouched) {
    const Bytes data = {0xFF, 0xFF, 0xFF, 0xFF};
    struct Case {
        const char* name;
        std::uint64_t pos;
        std::uint64_t limit;
    };
    const Case cases[] = {
        {"PosAtLimitBufferGoesOn", 1, 1},
        {"PosBeyondLimit", 3, 2},
        {"PosAtBufferEnd", 4, 4},
        {"PosBeyondBufferEnd", 9, 4},
        {"PosAtBufferEndBelowLimit", 4, 10},
        {"PosBeyondBufferEndBelowLimit", 6, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Command cmd;
        cmd.offset = 7;
        cmd.next = 8;
        cmd.opcode = 0x95;
        cmd.is_end = true;
        cmd.has_pointer = true;
        cmd.pointer_offset = 9;
        cmd.target = 0x123456;
        cmd.open_track = 3;
        expect_parse_error([&] { parse_command(data, c.pos, c.limit, cmd); },
                           "Command out of range.");
        EXPECT_EQ(cmd.offset, 7u);
        EXPECT_EQ(cmd.next, 8u);
        EXPECT_EQ(cmd.opcode, 0x95);
        EXPECT_TRUE(cmd.is_end);
        EXPECT_TRUE(cmd.has_pointer);
        EXPECT_EQ(cmd.pointer_offset, 9u);
        EXPECT_EQ(cmd.target, 0x123456u);
        EXPECT_EQ(cmd.open_track, 3);
    }
}

// A limit past the buffer must not let a command read past the buffer's end.
TEST(ParseCommand, LimitBeyondTheBufferStopsAtItsEnd) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    const Case cases[] = {
        {"Jump", {0x94, 0x01, 0x02}, "Incomplete Jump/Call."},
        {"OpenTrack", {0x93, 0x01, 0x02, 0x03}, "Incomplete OpenTrack."},
        {"NoteOperand", {0x3C}, "Incomplete Note."},
        {"NoteLength", {0x3C, 0x7F, 0x81}, INCOMPLETE_VL},
        {"Wait", {0x80}, INCOMPLETE_VL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Command cmd;
        expect_parse_error([&] { parse_command(c.bytes, 0, c.bytes.size() + 8, cmd); }, c.error);
    }
}

TEST(ParseCommand, OnlyTheExactCueIsTheFixedSetvar) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool is_fixed_setvar;
    };
    const Case cases[] = {
        {"Cue", {0xB0, 0x02, 0x01, 0x00}, true},
        {"OtherValueHighByte", {0xB0, 0x02, 0x01, 0x01}, false},
        {"OtherValueLowByte", {0xB0, 0x02, 0x02, 0x00}, false},
        {"OtherVariable", {0xB0, 0x03, 0x01, 0x00}, false},
        {"OtherOpcode", {0xB1, 0x02, 0x01, 0x00}, false},
        {"LastVariableOpcode", {0xBD, 0x02, 0x01, 0x00}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = placed(2, c.bytes);
        Command cmd;
        // The limit is the end of the command itself.
        EXPECT_EQ(parse_command(data, 2, 6, cmd), 6u);
        EXPECT_EQ(cmd.is_fixed_setvar, c.is_fixed_setvar);
        EXPECT_FALSE(cmd.is_note || cmd.is_wait || cmd.is_end || cmd.has_pointer);
    }
    const Bytes cue = {0xB0, 0x02, 0x01, 0x00};
    Command cmd;
    expect_parse_error([&] { parse_command(cue, 0, 3, cmd); }, "Incomplete variable Command.");
}

TEST(ParseCommand, PointerCommandsReportOperandAndTarget) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint64_t length;
        bool is_open_track;
        std::int32_t open_track;
        std::uint64_t operand;  // relative to the opcode
        std::uint32_t target;
    };
    const Case cases[] = {
        {"OpenTrack", {0x93, 0x05, 0x10, 0x00, 0x00}, 5, true, 5, 2, 0x10},
        {"OpenTrackHighTrackByte", {0x93, 0xFF, 0x56, 0x34, 0x12}, 5, true, 255, 2, 0x123456},
        {"OpenTrackZero", {0x93, 0x00, 0x00, 0x00, 0x00}, 5, true, 0, 2, 0},
        {"Jump", {0x94, 0xFF, 0xFF, 0xFF}, 4, false, -1, 1, 0xFFFFFF},
        {"Call", {0x95, 0x34, 0x12, 0x00}, 4, false, -1, 1, 0x1234},
    };
    constexpr std::uint64_t pos = 0x1C;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = placed(pos, c.bytes);
        data.push_back(0xFF);
        Command cmd;
        EXPECT_EQ(parse_command(data, pos, data.size(), cmd), pos + c.length);
        EXPECT_TRUE(cmd.has_pointer);
        EXPECT_EQ(cmd.is_open_track, c.is_open_track);
        EXPECT_EQ(cmd.open_track, c.open_track);
        EXPECT_EQ(cmd.pointer_offset, pos + c.operand);
        EXPECT_EQ(cmd.target, c.target);
    }
}

TEST(ParseCommand, VlCommandsAndTheirLimits) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint64_t limit;  // relative to the opcode at 0
        std::uint64_t next;   // expected on success
        const char* error;
    };
    const Case cases[] = {
        {"Note", {0x3C, 0x7F, 0x30}, 3, 3, nullptr},
        {"NoteWithTwoByteLength", {0x3C, 0x7F, 0x87, 0x68}, 4, 4, nullptr},
        {"NoteOperandByteMissing", {0x3C, 0x7F, 0x30}, 1, 0, "Incomplete Note."},
        // The note's own test only asks for the operand byte.
        {"NoteLengthMissing", {0x3C, 0x7F, 0x30}, 2, 0, INCOMPLETE_VL},
        {"NoteLengthCut", {0x3C, 0x7F, 0x87, 0x68}, 3, 0, INCOMPLETE_VL},
        {"NoteLengthTooLong", {0x3C, 0x7F, 0x80, 0x80, 0x80, 0x80, 0x00}, 7, 0, "VL is too long."},
        {"Wait", {0x80, 0x87, 0x68}, 3, 3, nullptr},
        {"WaitOpcodeLastBelowLimit", {0x80, 0x87, 0x68}, 1, 0, INCOMPLETE_VL},
        {"WaitTooLong", {0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 6, 0, "VL is too long."},
        {"VlParameter", {0x81, 0x05}, 2, 2, nullptr},
        {"VlParameterOpcodeLastBelowLimit", {0x81, 0x05}, 1, 0, INCOMPLETE_VL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Command cmd;
        if (c.error == nullptr) {
            EXPECT_EQ(parse_command(c.bytes, 0, c.limit, cmd), c.next);
        } else {
            expect_parse_error([&] { parse_command(c.bytes, 0, c.limit, cmd); }, c.error);
        }
    }
}

// The walks that need only lengths take them from command_length, so it must
// give the decoder's length wherever the decoder decodes and 0 wherever it
// throws: every opcode, behind operands that end a VL at each of its four
// bytes, or never, and with every limit from the opcode to past the buffer.
TEST(CommandLength, IsTheDecodersLengthOrZeroWhereItThrows) {
    struct Operands {
        const char* name;
        Bytes bytes;
    };
    const Operands operands[] = {
        {"Zeros", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"VlOfTwo", {0x81, 0x81, 0x00, 0x00, 0x00, 0x00}},
        {"VlOfThree", {0x81, 0x81, 0x81, 0x00, 0x00, 0x00}},
        {"VlOfFour", {0x81, 0x81, 0x81, 0x81, 0x00, 0x00}},
        {"VlTooLong", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    int decoded = 0;
    int refused = 0;
    int roomy = 0;
    for (const Operands& o : operands) {
        for (int opcode = 0; opcode < 256; ++opcode) {
            Bytes bytes = o.bytes;
            bytes.insert(bytes.begin(), static_cast<std::uint8_t>(opcode));
            // Room for every byte a command may take, so both the reading
            // near a limit and the one far from it are tried.
            bytes.insert(bytes.end(), {0xEE, 0xEE, 0xEE, 0xEE});
            const Bytes data = placed(POS, bytes);
            for (std::uint64_t limit = POS; limit <= data.size() + 2; ++limit) {
                SCOPED_TRACE(std::string(o.name) + ", opcode 0x" +
                             upper_hex(static_cast<std::uint64_t>(opcode)) + ", limit " +
                             std::to_string(limit - POS));
                Command cmd;
                std::uint64_t expected = 0;
                try {
                    expected = parse_command(data, POS, limit, cmd) - POS;
                    ++decoded;
                } catch (const ParseError&) {
                    ++refused;
                }
                EXPECT_EQ(command_length(data, POS, limit), expected);
                // With the longest command's room, the loops over a song read
                // the length without room tests; it must be the same.
                if (limit >= POS + LONGEST_COMMAND && limit <= data.size()) {
                    EXPECT_EQ(length_with_room(data.data() + POS), expected);
                    ++roomy;
                }
            }
        }
    }
    EXPECT_GT(decoded, 1000);
    EXPECT_GT(refused, 1000);
    EXPECT_GT(roomy, 1000);
}

// A position at or past the limit, or past the buffer, has no command.
TEST(CommandLength, NothingAtOrBeyondTheLimit) {
    const Bytes data = {0xFF, 0xFF};
    EXPECT_EQ(command_length(data, 0, 0), 0u);
    EXPECT_EQ(command_length(data, 1, 1), 0u);
    EXPECT_EQ(command_length(data, 2, 9), 0u);
    EXPECT_EQ(command_length(data, 7, 9), 0u);
    EXPECT_EQ(command_length(data, 1, 9), 1u);
}

TEST(ParseCommand, ReusedRecordCarriesNothingOver) {
    const Bytes data = {
        0x93, 0x07, 0x10, 0x00, 0x00,  // 0: open track 7 at 0x10
        0x3C, 0x7F, 0x30,              // 5: note
        0xB0, 0x02, 0x01, 0x00,        // 8: the cue
        0x80, 0x30,                    // 12: wait
        0xFF,                          // 14: end
    };
    Command cmd;
    EXPECT_EQ(parse_command(data, 0, data.size(), cmd), 5u);
    EXPECT_EQ(parse_command(data, 5, data.size(), cmd), 8u);
    EXPECT_TRUE(cmd.is_note);
    EXPECT_FALSE(cmd.has_pointer);
    EXPECT_FALSE(cmd.is_open_track);
    EXPECT_EQ(cmd.open_track, -1);
    EXPECT_EQ(cmd.pointer_offset, 0u);
    EXPECT_EQ(cmd.target, 0u);
    EXPECT_EQ(parse_command(data, 8, data.size(), cmd), 12u);
    EXPECT_TRUE(cmd.is_fixed_setvar);
    EXPECT_FALSE(cmd.is_note);
    EXPECT_EQ(parse_command(data, 12, data.size(), cmd), 14u);
    EXPECT_TRUE(cmd.is_wait);
    EXPECT_FALSE(cmd.is_fixed_setvar);
    EXPECT_EQ(parse_command(data, 14, data.size(), cmd), 15u);
    EXPECT_TRUE(cmd.is_end);
    EXPECT_FALSE(cmd.is_wait);
    EXPECT_EQ(cmd.offset, 14u);
    EXPECT_EQ(cmd.opcode, 0xFF);
}

TEST(ParseCommand, UnrecognizedTextShowsTheAbsoluteOffset) {
    struct Case {
        const char* name;
        std::uint8_t opcode;
        std::uint64_t pos;
        const char* text;
    };
    const Case cases[] = {
        {"Gap", 0xB7, 0x1C4, "Unrecognized SSEQ opcode: 0xB7 en offset 0x1C4."},
        {"InsideSequenceData", 0x9A, 0x20, "Unrecognized SSEQ opcode: 0x9A en offset 0x20."},
        {"AtFileStart", 0x82, 0, "Unrecognized SSEQ opcode: 0x82 en offset 0x0."},
        {"LastByteOfLimit", 0xFB, 0xF, "Unrecognized SSEQ opcode: 0xFB en offset 0xF."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = placed(c.pos, {c.opcode, 0x00, 0x00, 0x00});
        Command cmd;
        expect_parse_error([&] { parse_command(data, c.pos, c.pos + 1, cmd); }, c.text);
    }
}

// The walk that every scan shares: where it starts and stops, the offsets it
// reports (sequence-relative, while the decoder's text keeps the absolute one),
// and that a failed step leaves it where it was.
TEST(CommandWalk, StepsFromStartToItsEndOrAnEnd) {
    constexpr std::uint64_t SEQ = 4;  // four bytes in front of the sequence data
    const Bytes data = {
        0xAA, 0xAA, 0xAA, 0xAA,  // in front of the sequence data
        0x80, 0x30,              // 0: wait
        0x3C, 0x7F, 0x30,        // 2: note
        0x94, 0x00, 0x00, 0x00,  // 5: jump to 0, not followed
        0xFF,                    // 9: end
        0xB7,                    // 10: unrecognised, behind the End
    };
    struct Case {
        const char* name;
        std::uint64_t start;
        std::uint64_t end;
        std::vector<std::uint64_t> offsets;  // of the commands stepped over
        std::uint64_t next;                  // next() once stepping stops
        const char* error;                   // thrown by the step after the last offset
    };
    const Case cases[] = {
        {"UpToTheEndCommand", 0, 11, {0, 2, 5, 9}, 10, nullptr},
        {"UpToItsEnd", 0, 5, {0, 2}, 5, nullptr},
        {"FromInside", 2, 11, {2, 5, 9}, 10, nullptr},
        {"StartAtItsEnd", 5, 5, {}, 5, nullptr},
        {"EndIsTheLimit", 0, 8, {0, 2}, 5, "Incomplete Jump/Call."},
        {"IntoTheMiddleOfACommand", 6, 8, {}, 6, "Incomplete VL."},
        {"AbsoluteOffsetInTheText",
         10,
         11,
         {},
         10,
         "Unrecognized SSEQ opcode: 0xB7 en offset 0xE."},
    };
    // CommandSteps, which fills no record, steps alike: same stops, same errors.
    const auto check = [&](const Case& c, auto& walk, auto step, auto check_step) {
        EXPECT_EQ(walk.next(), c.start);
        std::vector<std::uint64_t> offsets;
        const auto step_all = [&] {
            while (step()) {
                offsets.push_back(walk.offset());
                check_step();
            }
        };
        if (c.error == nullptr) {
            step_all();
            EXPECT_FALSE(step());  // and it stays stopped
        } else {
            expect_parse_error(step_all, c.error);
        }
        EXPECT_EQ(offsets, c.offsets);
        EXPECT_EQ(walk.next(), c.next);
        if (!offsets.empty()) {
            EXPECT_EQ(walk.offset(), offsets.back());
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("CommandWalk");
            CommandWalk walk(data, SEQ, c.start, c.end);
            Command cmd;
            check(
                c, walk, [&] { return walk.step(cmd); },
                [&] {
                    EXPECT_EQ(cmd.offset, SEQ + walk.offset());
                    EXPECT_EQ(cmd.next, SEQ + walk.next());
                });
        }
        {
            SCOPED_TRACE("CommandSteps");
            CommandSteps walk(data, SEQ, c.start, c.end);
            check(
                c, walk, [&] { return walk.step(); },
                [&] {
                    EXPECT_EQ(walk.opcode(), data[SEQ + walk.offset()]);
                    EXPECT_EQ(walk.bytes(), data.data() + SEQ + walk.offset());
                });
        }
    }
}

}  // namespace
}  // namespace quorvel::testing
