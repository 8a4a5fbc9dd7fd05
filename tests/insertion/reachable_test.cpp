// The code the writer must keep as it plays: what the reachable walk finds
// behind opens, calls and loop blocks, the bytes a relocated operand may not
// change, and the refusals at their exact edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "insertion/insertion.h"
#include "model/first_pass.h"
#include "tests/support/expect.h"
#include "tests/support/invariants.h"
#include "tests/support/random_song.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

// The 24-bit operand at a sequence-relative offset of an image built with the
// default container.
std::uint32_t operand_at(const Bytes& image, std::uint64_t offset) {
    return rd24(image, SEQ_START + offset);
}

// Pointers that only the reachable walk meets, behind every End the loader's
// walks stop at, must be relocated too: each song holds one Jump behind an
// End, reached one way, that leads behind track 0's cue.
TEST(ReachableWalk, RelocatesAJumpOnlyPlayReaches) {
    struct Case {
        const char* name;
        SeqBuilder seq;
    };
    Case cases[] = {
        {"through an open of an allocated track in a called phrase",
         std::move(SeqBuilder()
                       .raw({0xFE, 0x02, 0x00})  // tracks 0 and 1
                       .open_track(1, "t1")
                       .wait()
                       .note()  // the point
                       .call("phrase")
                       .end()
                       .label("t1")
                       .wait()
                       .end()
                       .label("phrase")
                       .open_track(1, "again")  // a restart elsewhere that the loader never reads
                       .ret()
                       .label("again")
                       .label("jump")
                       .jump("dest")
                       .label("dest")
                       .note()
                       .end())},
        {"through a Call behind three loop blocks",
         // Each loop end takes its block off the stack; otherwise the Call
         // would sit at depth 3, where the player skips it.
         std::move(SeqBuilder()
                       .raw({0xD4, 0x02})
                       .wait()
                       .note()  // the point
                       .raw({0xFC, 0xD4, 0x02})
                       .wait(1)
                       .raw({0xFC, 0xD4, 0x02})
                       .wait(1)
                       .raw({0xFC})
                       .call("phrase")
                       .end()
                       .label("phrase")
                       .label("jump")
                       .jump("dest")
                       .label("dest")
                       .note()
                       .ret())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SseqFile file = loaded(sseq_image(c.seq));
        for (const auto& [operand, target] : pointers_of(file)) {
            ASSERT_NE(operand, c.seq.at("jump") + 1u) << "the loader lists the Jump";
        }
        const Bytes out = modified_image(file, 0);
        ASSERT_EQ(out.size(), file.data.size() + 4);
        EXPECT_EQ(operand_at(out, c.seq.at("jump") + 4 + 1), c.seq.at("dest") + 4u);
        check_modified_image(file, 0, out);
    }
}

// A Jump whose target the cue moves across 0x100 or 0x10000, and a Call that
// a track plays into that Jump's operand: the middle or the high byte, which
// the relocation would change, is the key of a note there.
SeqBuilder call_into_operand(std::uint32_t target, std::uint32_t byte) {
    SeqBuilder seq;
    seq.wait().note();  // the point, at 2: every later target moves by 4
    const std::uint32_t jump = seq.here() + 4;
    seq.call_to(jump + 1 + byte).jump_to(target);  // 94 lo mid hi: 00 C0 40 is a note
    // Pans up to the target, with the note's remaining bytes read the same
    // way from the operand's byte on.
    while (seq.here() + 2 <= target) {
        seq.pan();
    }
    if (seq.here() < target) {
        seq.raw({0xFD});  // a Return at depth 0 does nothing
    }
    seq.note().end();
    return seq;
}

TEST(ReachableWalk, ARelocatedOperandNeverChangesACommandATrackCallsInto) {
    struct Case {
        const char* name;
        std::uint32_t target;
        std::uint32_t byte;  // 1: middle, 2: high
    };
    const Case cases[] = {
        {"the middle byte", 0xFD, 1},
        {"the high byte", 0xFFFD, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SeqBuilder seq = call_into_operand(c.target, c.byte);
        ASSERT_EQ(seq.bytes()[9], 0x94);  // the Jump, its operand at 0xA
        ASSERT_EQ(seq.bytes()[10 + c.byte], 0x00);
        const SseqFile file = loaded(sseq_image(seq));
        ASSERT_EQ(insertion_points(file, 0), std::vector<std::uint64_t>{2});
        expect_parse_error([&] { modified_image(file, 0); },
                           "Commands overlap at 0xA: a cue there could change the music.");
    }
}

// An operand that keeps its value is never written, so a second reading of
// its bytes (a note's duration 94 94 0C that ends in the Jump's low byte)
// stays right, and the song is written.
TEST(ReachableWalk, AnOperandThatKeepsItsValueIsNotRefused) {
    SeqBuilder seq;
    seq.raw({0xFE, 0x02, 0x00})  // 0: tracks 0 and 1
        .open_track(1, "into")   // 3: track 1 plays the note
        .call("jump")            // 8: track 0 plays the Jump
        .label("w")
        .wait()  // C: 80 30
        .note()  // E: the point
        .end()   // 11: FF
        .label("into")
        .raw({0x3C, 0x7F, 0x94})  // 12: a note, its duration running on into the Jump
        .label("jump")
        .jump("w")    // 15: 94 0C 00 00, in front of the cue: it keeps its value
        .raw({0x10})  // 17: 00 00 10, a note
        .end();       // 1A: FF
    const SseqFile file = loaded(sseq_image(seq));
    ASSERT_EQ(insertion_points(file, 0), std::vector<std::uint64_t>{seq.at("w") + 2});
    const Bytes out = modified_image(file, 0);
    EXPECT_EQ(operand_at(out, seq.at("jump") + 4 + 1), seq.at("w")) << "the Jump's target stays";
    check_modified_image(file, 0, out);
}

// The sequence data may start right behind the DATA block header, and not a
// byte sooner: there its first byte is the offset field's top byte.
TEST(ModifiedImage, SequenceDataOverlapsTheHeaderAtItsExactEdge) {
    SeqBuilder seq;
    seq.raw({0x7F, 0x30}).wait().note().end();  // from 27: 00 7F 30, a note
    SeqBuilder plain;
    plain.wait().note().end();
    const SseqFile overlapping = loaded(sseq_image(seq, Container{.seq_offset = SEQ_START - 1}));
    ASSERT_EQ(overlapping.seq_offset, SEQ_START - 1);
    ASSERT_FALSE(insertion_points(overlapping, 0).empty());
    expect_parse_error([&] { modified_image(overlapping, 0); },
                       "The sequence data overlaps the header.");

    const SseqFile behind = loaded(sseq_image(plain, Container{.seq_offset = SEQ_START}));
    const Bytes out = modified_image(behind, 0);
    EXPECT_EQ(out.size(), behind.data.size() + 4);
    check_modified_image(behind, 0, out);
}

// A track of many Jumps, of which the walk takes only the first: the code the
// others lead to is read straight on, and what a Jump near the start of the
// list, far behind it or last leads to is kept whole.
TEST(ReachableWalk, CodeReadStraightOnFromAnywhereInALongListIsKept) {
    constexpr std::uint32_t JUMPS = 70'000;
    constexpr std::uint32_t TRACK = 0x0B;                // track 1's first Jump
    constexpr std::uint32_t KEPT = 10;                   // the Jump whose operand is led into
    const std::uint32_t operand = TRACK + 4 * KEPT + 1;  // 07 00 00, read as a note
    struct Case {
        const char* name;
        std::uint32_t leading;  // the Jump that leads into the operand, or 0
        bool fits;
    };
    const Case cases[] = {
        {"Early", 100, false},
        {"Late", 60'000, false},
        {"LastJump", JUMPS - 1, false},
        {"None", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeqBuilder seq;
        seq.open_track_at(1, TRACK)  // 00: 93 01 <track>
            .wait()                  // 05: 80 30
            .note()                  // 07: 3C 7F 30, the cue's place
            .end();                  // 0A: FF
        for (std::uint32_t k = 0; k < JUMPS; ++k) {
            // The first is played and goes to the End; no track plays the others.
            seq.jump_to(k == 0 ? TRACK + 4 * JUMPS : k == c.leading ? operand : 0x07);
        }
        seq.end();
        const SseqFile file = loaded(sseq_image(seq));
        ASSERT_EQ(file.pointers.size(), JUMPS + 1);
        const ReachableCode code(file);
        EXPECT_EQ(code.operand_fits(operand, operand - 1), c.fits);
        EXPECT_TRUE(code.operand_fits(operand + 4, operand + 3));  // the next Jump's
        EXPECT_TRUE(code.starts_command(TRACK));
        EXPECT_FALSE(code.starts_command(operand));  // no walk reads it
    }
}

// The tests read one map of where commands were read: walked at depth 0,
// walked inside a call, or read straight on from a listed pointer no track
// takes. Each must count, and bytes none of them read must not.
TEST(ReachableWalk, EveryWayOfReadingCountsInTheTests) {
    SeqBuilder seq;
    seq.open_track_at(1, 0x06)  // 00: 93 01 000006
        .end()                  // 05: FF
        .call_to(0x18)          // 06: 95 000018, track 1
        .jump_to(0x1C)          // 0A: 94 00001C
        .jump_to(0x12)          // 0E: 94 000012, listed; no track plays it
        .wait()                 // 12: 80 30, read straight on
        .note()                 // 14: 3C 7F 30, read straight on
        .end()                  // 17: FF, read straight on
        .note()                 // 18: 3C 7F 30, called
        .ret()                  // 1B: FD
        .end();                 // 1C: FF
    const SseqFile file = loaded(sseq_image(seq));
    const ReachableCode code(file);
    enum class Ask { OperandFits, CueFits, StartsCommand };
    struct Case {
        const char* name;
        Ask ask;
        std::uint64_t offset;
        std::uint64_t opcode;  // for OperandFits
        bool expected;
    };
    const Case cases[] = {
        {"OwnOperandOfAWalkedJump", Ask::OperandFits, 0x0B, 0x0A, true},
        {"OperandOverAWalkedJump", Ask::OperandFits, 0x0A, 0x09, false},
        {"OperandOverACalledNote", Ask::OperandFits, 0x18, 0x17, false},
        {"OperandOverACalledReturn", Ask::OperandFits, 0x19, 0x18, false},
        {"OperandOverANoteReadStraightOn", Ask::OperandFits, 0x14, 0x13, false},
        {"OperandOfTheJumpNoTrackPlays", Ask::OperandFits, 0x0F, 0x0E, true},
        {"CueInsideAWalkedJump", Ask::CueFits, 0x0B, 0, false},
        {"CueInsideACalledNote", Ask::CueFits, 0x19, 0, false},
        {"CueInsideANoteReadStraightOn", Ask::CueFits, 0x15, 0, false},
        {"CueInFrontOfANoteReadStraightOn", Ask::CueFits, 0x14, 0, true},
        {"CueInsideBytesNoneRead", Ask::CueFits, 0x10, 0, true},
        {"CalledNoteStartsACommand", Ask::StartsCommand, 0x18, 0, true},
        {"CodeReadStraightOnIsNoWalk", Ask::StartsCommand, 0x12, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool answer = c.ask == Ask::OperandFits ? code.operand_fits(c.offset, c.opcode)
                            : c.ask == Ask::CueFits   ? code.cue_fits(c.offset)
                                                      : code.starts_command(c.offset);
        EXPECT_EQ(answer, c.expected);
    }
}

// Random command soups without Calls (so no Call is ever skipped at depth 3):
// notes, waits, pans, loop blocks, "if" prefixes, Returns, Ends and Jumps to
// any byte, with tracks opened at any byte. Some are refused by the loader.
Bytes command_soup(std::uint64_t seed) {
    Random random(seed);
    const std::uint32_t commands = 20 + random.below(300);
    Bytes seq;
    std::vector<std::size_t> targets;  // where a 24-bit target is filled in
    if (random.chance(50)) {
        seq.insert(seq.end(), {0xFE, random.byte(), random.byte()});  // a mask
    }
    for (std::uint32_t k = 0; k < commands; ++k) {
        switch (random.below(12)) {
            case 0:
                seq.insert(seq.end(), {0x3C, 0x7F, 0x30});
                break;  // note
            case 1:
                seq.insert(seq.end(), {0x40, 0x7F, 0x81, 0x00});
                break;  // note, two-byte length
            case 2:
                seq.insert(seq.end(), {0x80, 0x30});
                break;  // wait
            case 3:
                seq.insert(seq.end(), {0xC0, 0x40});
                break;  // pan
            case 4:
                seq.insert(seq.end(), {0xD4, 0x02});
                break;  // loop start
            case 5:
                seq.push_back(0xFC);
                break;  // loop end
            case 6:
                seq.push_back(0xA2);
                break;  // if
            case 7:
                seq.push_back(random.chance(50) ? 0xFD : 0xFF);
                break;  // Return or End
            case 8:
            case 9:
                seq.push_back(0x94);  // Jump
                targets.push_back(seq.size());
                seq.insert(seq.end(), {0, 0, 0});
                break;
            case 10:
                seq.insert(seq.end(),
                           {0x93, static_cast<std::uint8_t>(random.below(4))});  // OpenTrack
                targets.push_back(seq.size());
                seq.insert(seq.end(), {0, 0, 0});
                break;
            default:
                seq.push_back(random.byte() & 0x7F ? 0xC1 : 0xB0);
                seq.push_back(0x00);
                break;
        }
    }
    seq.push_back(0xFF);
    for (const std::size_t at : targets) {
        const std::uint32_t target = random.below(static_cast<std::uint32_t>(seq.size()));
        seq[at] = static_cast<std::uint8_t>(target);
        seq[at + 1] = static_cast<std::uint8_t>(target >> 8);
        seq[at + 2] = static_cast<std::uint8_t>(target >> 16);
    }
    return sseq_image(seq);
}

// The tests' map of where commands were read, from its plain description:
// walked (as starts_command says), or read straight on from the target of
// each listed pointer no walk met (an OpenTrack of a track the mask leaves
// out leads nowhere), as far as an End, a Jump, a Return, bytes that do not
// decode or code read already; then whether a cue at each offset, and each
// three-byte operand, would touch a command read.
void expect_straight_reading_as_described(const SseqFile& file, const ReachableCode& code) {
    const std::uint64_t size = file.seq_size;
    const std::uint64_t seq = file.seq_offset;
    std::vector<bool> read(size);
    for (std::uint64_t offset = 0; offset < size; ++offset) {
        read[offset] = code.starts_command(offset);
    }
    const std::vector<bool> walked = read;
    const std::uint32_t mask = allocation_mask(file);
    for (const PointerRef& ref : file.pointers) {
        const std::uint64_t opcode =
            std::uint64_t{ref.operand_offset} - (ref.opcode == OP_OPEN_TRACK ? 2 : 1);
        if (opcode >= size || walked[opcode] ||
            (ref.opcode == OP_OPEN_TRACK && !is_allocated(mask, file.data[seq + opcode + 1]))) {
            continue;
        }
        for (std::uint64_t at = ref.target; at < size && !read[at];) {
            read[at] = true;
            const std::uint64_t length = command_length(file.data, seq + at, seq + size);
            const std::uint8_t op = file.data[seq + at];
            if (length == 0 || op == OP_END || op == OP_JUMP || op == OP_RETURN) {
                break;
            }
            at += length;
        }
    }
    // Bytes that do not decode are read as far as the longest command goes.
    const auto reaches = [&](std::uint64_t start, std::uint64_t offset) {
        const std::uint64_t length = command_length(file.data, seq + start, seq + size);
        return start + (length != 0 ? length : std::min<std::uint64_t>(6, size - start)) > offset;
    };
    for (std::uint64_t offset = 0; offset <= size; ++offset) {
        bool cue = !(offset > 0 && read[offset - 1] && file.data[seq + offset - 1] == OP_IF);
        bool operand = true;
        for (std::uint64_t s = offset >= 5 ? offset - 5 : 0; s < std::min(offset + 3, size); ++s) {
            cue = cue && !(read[s] && s < offset && reaches(s, offset));
            operand = operand && !(read[s] && s + 1 != offset && reaches(s, offset));
        }
        ASSERT_EQ(code.cue_fits(offset), cue) << "offset " << offset;
        if (offset >= 1 && offset + 3 <= size) {
            ASSERT_EQ(code.operand_fits(offset, offset - 1), operand) << "operand " << offset;
        }
    }
}

// The reading straight on gathers its marks a word at a time and stops where
// walked code or an earlier reading begins: over many layouts its map is the
// one the plain description gives.
TEST(ReachableWalk, CodeReadStraightOnIsWhatThePlainDescriptionReads) {
    int walked_songs = 0;
    for (std::uint64_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE("command_soup(" + std::to_string(seed) + ")");
        SseqFile file;
        try {
            file.load_bytes(command_soup(seed));
        } catch (const ParseError&) {
            continue;  // refused by the loader: nothing to walk
        }
        const ReachableCode code(file);
        expect_straight_reading_as_described(file, code);
        const ReachableCode copy = code;  // its maps are its own
        expect_straight_reading_as_described(file, copy);
        ++walked_songs;
    }
    EXPECT_GT(walked_songs, 200);
}

// Every pointer operand of walked code that the list does not hold, by brute
// force: ascending, each once.
std::vector<std::uint32_t> unlisted_by_brute_force(const SseqFile& file,
                                                   const ReachableCode& code) {
    std::vector<std::uint32_t> unlisted;
    const std::uint64_t seq = file.seq_offset;
    for (std::uint64_t offset = 0; offset < file.seq_size; ++offset) {
        const std::uint8_t opcode = file.data[seq + offset];
        if (!code.starts_command(offset) || opcode < OP_OPEN_TRACK || opcode > OP_CALL ||
            command_length(file.data, seq + offset, seq + file.seq_size) == 0) {
            continue;
        }
        const auto operand = static_cast<std::uint32_t>(offset + (opcode == OP_OPEN_TRACK ? 2 : 1));
        const bool listed =
            std::any_of(file.pointers.begin(), file.pointers.end(),
                        [&](const PointerRef& ref) { return ref.operand_offset == operand; });
        if (!listed) {
            unlisted.push_back(operand);
        }
    }
    return unlisted;
}

// The pointers only the walk finds are looked up in the loader's list as if
// it were in order, and the whole list is read only when one is missing: in
// order or not, whole or with entries left out, the answer is the brute
// force's.
TEST(ReachableWalk, UnlistedPointersWhateverTheListsOrder) {
    enum class Order { AsLoaded, Reversed, EveryThirdLeftOut, ReversedEveryThirdLeftOut };
    std::uint64_t unlisted_seen = 0;
    for (std::uint64_t seed = 1; seed <= 150; ++seed) {
        for (const bool shaped : {false, true}) {
            const Bytes image = shaped ? shaped_song(seed) : random_song(seed).image;
            for (const Order order : {Order::AsLoaded, Order::Reversed, Order::EveryThirdLeftOut,
                                      Order::ReversedEveryThirdLeftOut}) {
                SCOPED_TRACE((shaped ? "shaped_song(" : "random_song(") + std::to_string(seed) +
                             "), order " + std::to_string(static_cast<int>(order)));
                SseqFile file = loaded(image);
                if (order == Order::EveryThirdLeftOut ||
                    order == Order::ReversedEveryThirdLeftOut) {
                    std::vector<PointerRef> kept;
                    for (std::size_t k = 0; k < file.pointers.size(); ++k) {
                        if (k % 3 != 1) {
                            kept.push_back(file.pointers[k]);
                        }
                    }
                    file.pointers = kept;
                }
                if (order == Order::Reversed || order == Order::ReversedEveryThirdLeftOut) {
                    std::reverse(file.pointers.begin(), file.pointers.end());
                }
                const ReachableCode code(file);
                std::vector<std::uint32_t> operands;
                for (const PointerRef& ref : code.unlisted_pointers(file)) {
                    operands.push_back(ref.operand_offset);
                    EXPECT_EQ(ref.target, rd24(file.data, file.seq_offset + ref.operand_offset));
                }
                EXPECT_EQ(operands, unlisted_by_brute_force(file, code));
                unlisted_seen += operands.size();
            }
        }
    }
    EXPECT_GT(unlisted_seen, 100u);  // the cases reach the whole list's way too
}

}  // namespace
}  // namespace quorvel::testing
