// Where the cue goes: the wait/setvar/note state machine over one track's
// region, the region bounds shared by tracks, and the failures of the query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "insertion/insertion.h"
#include "tests/support/expect.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

struct Case {
    std::string name;
    SeqBuilder seq;
    std::uint64_t index;              // position in tracks
    std::vector<std::string> points;  // labels of the notes that get a cue
    Container container;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    auto add = [&all](std::string name, SeqBuilder seq, std::vector<std::string> points,
                      std::uint64_t index = 0, Container container = {}) {
        all.push_back({std::move(name), std::move(seq), index, std::move(points), container});
    };

    SeqBuilder example;
    example
        .wait()       // 80 30
        .pan()        // C0 40
        .label("n1")  // n1:
        .note()       // note 1: first note after a wait
        .note()       // note 2: follows a note
        .wait()       // 80 30
        .bah()        // B0 02 01 00 between the wait and note 3
        .note()       // note 3: already fixed
        .bah()        // before the wait of note 4: does not count
        .wait()       // 80 30
        .label("n4")  // n4:
        .note()       // note 4
        .wait()       // 80 30
        .bah()        // cancelled by the next wait
        .wait()       // 80 30
        .label("n5")  // n5:
        .note()       // note 5
        .wait()       // 80 30
        .wait()       // 80 30
        .wait()       // 80 30
        .label("n6")  // n6:
        .note()       // note 6: one point for three waits
        .wait()       // no note before the end
        .end();       // FF
    add("WorkedExample", example, {"n1", "n4", "n5", "n6"});

    // A wait outside the sequence data.
    add("EmptySequence", SeqBuilder(), {}, 0, Container{.trailing = {0x80}});
    add("NoWait",
        SeqBuilder()
            .note()  // first command, walk idle
            .pan()   // C0 40
            .note()  // 3C 7F 30
            .end(),
        {});
    add("WaitLastInRegion",
        SeqBuilder()
            .note()   // 3C 7F 30
            .wait(),  // the region ends here, no End
        {});
    add("WaitThenOnlyOtherCommands",
        SeqBuilder()
            .wait()         // 80 30
            .pan()          // C0 40
            .setvar(3, 0)   // B0 03 00 00
            .call_to(0x20)  // 95 20 00 00, not followed
            .end(),         // FF
        {});
    add("EndStopsWalk",
        SeqBuilder()
            .wait()   // 80 30
            .end()    // the note behind it is not examined
            .note(),  // 3C 7F 30
        {});
    add("EndAfterPointStopsWalk",
        SeqBuilder()
            .wait()      // 80 30
            .label("n")  // n:
            .note()      // 3C 7F 30
            .end()       // FF
            .wait()      // behind the End
            .note(),     // 3C 7F 30
        {"n"});
    add("SeveralWaits",
        SeqBuilder()
            .wait(0x10)  // 80 10
            .wait(0x20)  // 80 20
            .pan()       // C0 40
            .wait(0x30)  // 80 30
            .label("n")  // n:
            .note()      // 3C 7F 30
            .end(),      // FF
        {"n"});
    add("WaitOfZero",
        SeqBuilder()
            .wait(0)     // 80 00
            .label("n")  // n:
            .note()      // 3C 7F 30
            .end(),      // FF
        {"n"});
    add("LongWaitOperand",
        SeqBuilder()
            .wait(0x0FFFFFFF)          // 80 FF FF FF 7F, the longest VL
            .label("n")                // n:
            .note(0x7F, 0x7F, 0x4000)  // 7F 7F 81 80 00
            .end(),                    // FF
        {"n"});
    add("SetvarBetweenWaitAndNote",
        SeqBuilder()
            .wait()  // 80 30
            .bah()   // B0 02 01 00
            .note()  // already fixed
            .end(),  // FF
        {});
    add("SetvarStaysFixedOverOtherCommands",
        SeqBuilder()
            .wait()  // 80 30
            .bah()   // B0 02 01 00
            .pan()   // other commands keep the fixed state
            .bah()   // a second cue changes nothing
            .note()  // 3C 7F 30
            .end(),  // FF
        {});
    add("SetvarBeforeWait",
        SeqBuilder()
            .bah()       // in front of the wait: does not count
            .wait()      // 80 30
            .label("n")  // n:
            .note()      // 3C 7F 30
            .end(),      // FF
        {"n"});
    add("SetvarAfterNote",
        SeqBuilder()
            .wait()      // 80 30
            .label("n")  // n:
            .note()      // 3C 7F 30
            .bah()       // behind the note: no effect on it
            .note()      // follows a note, not a wait
            .end(),      // FF
        {"n"});
    add("NearMissOtherValue",
        SeqBuilder()
            .wait()             // 80 30
            .setvar(2, 0x0101)  // B0 02 01 01
            .label("n")         // n:
            .note()             // 3C 7F 30
            .end(),             // FF
        {"n"});
    add("NearMissOtherVariable",
        SeqBuilder()
            .wait()        // 80 30
            .setvar(3, 1)  // B0 03 01 00
            .label("n")    // n:
            .note()        // 3C 7F 30
            .end(),        // FF
        {"n"});
    add("NearMissOtherOpcode",
        SeqBuilder()
            .wait()              // 80 30
            .setvar(2, 1, 0xB1)  // B1 02 01 00
            .label("n")          // n:
            .note()              // 3C 7F 30
            .end(),              // FF
        {"n"});
    add("JumpNotFollowed",
        SeqBuilder()
            .wait()        // 80 30
            .jump("far")   // 94 <far>: the walk goes on in byte order
            .label("n")    // n:
            .note()        // 3C 7F 30
            .label("far")  // far:
            .note()        // 3C 7F 30
            .end(),        // FF
        {"n"});
    add("SubroutineAfterJumpWalked",
        SeqBuilder()
            .label("top")  // top:
            .call("sub")   // 95 <sub>
            .wait()        // 80 30
            .label("n1")   // n1:
            .note()        // 3C 7F 30
            .jump("top")   // 94 <top>, the loop; not an End
            .label("sub")  // sub:
            .wait()        // 80 30
            .label("n2")   // n2:
            .note()        // 3C 7F 30
            .ret(),        // FD, the region ends here
        {"n1", "n2"});

    // Track 0 ends with a wait; track 1 begins with a note.
    SeqBuilder two;
    two.open_track(1, "t1")  // 93 01 <t1>
        .wait()              // last command of track 0's region
        .label("t1")         // t1:
        .note()              // first command of track 1: never recorded
        .wait()              // 80 30
        .label("n")          // n:
        .note()              // 3C 7F 30
        .end();              // FF
    add("WaitNotCarriedIntoNextRegion", two, {}, 0);
    add("FirstCommandNeverRecorded", two, {"n"}, 1);

    // Tracks 1 and 2 open at one offset and share a region.
    SeqBuilder shared;
    shared
        .open_track(2, "t")  // 93 02 <t>
        .open_track(1, "t")  // 93 01 <t>
        .end()               // FF
        .label("t")          // t:
        .wait()              // 80 30
        .label("n")          // n:
        .note()              // 3C 7F 30
        .end();              // FF
    add("SharedRegionFirst", shared, {"n"}, 1);
    add("SharedRegionSecond", shared, {"n"}, 2);
    add("SharedRegionNotInTrackZero", shared, {}, 0);
    return all;
}

TEST(InsertionPoints, Table) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const SseqFile file = loaded(sseq_image(c.seq, c.container));
        std::vector<std::uint64_t> expected;
        for (const std::string& label : c.points) {
            expected.push_back(c.seq.at(label));
        }
        EXPECT_EQ(insertion_points(file, c.index), expected);
    }
}

TEST(InsertionPoints, InvalidTrack) {
    SeqBuilder seq;
    seq.open_track(1, "t1")  // two tracks: entries 0 and 1
        .end()               // FF
        .label("t1")         // t1:
        .wait()              // 80 30
        .note()              // 3C 7F 30
        .end();              // FF
    const SseqFile file = loaded(sseq_image(seq));
    ASSERT_EQ(file.tracks.size(), 2u);
    for (const std::uint64_t index : {std::uint64_t{2}, ~std::uint64_t{0}}) {
        SCOPED_TRACE(index);
        expect_parse_error([&] { insertion_points(file, index); }, "Invalid track.");
    }
    // Index 1 is the second entry, not track number 1 looked up by value.
    EXPECT_EQ(insertion_points(file, 1), std::vector<std::uint64_t>{seq.at("t1") + 2});
}

TEST(InsertionPoints, DecoderErrorPassesThrough) {
    SeqBuilder seq;
    seq.wait()   // 80 30
        .note()  // 3C 7F 30
        .pan()   // becomes B7 40 below
        .end();  // FF
    SseqFile file = loaded(sseq_image(seq));
    const std::uint64_t pan = SEQ_START + 5;
    file.data[pan] = 0xB7;
    expect_parse_error([&] { insertion_points(file, 0); },
                       "Unrecognized SSEQ opcode: 0xB7 en offset 0x21.");
}

TEST(InsertionPoints, WalkStopsAtRegionEnd) {
    // A command cut by the start of the next track is an error of the walk, even
    // though it fits the sequence data.
    SeqBuilder seq;
    seq.open_track(1, "t1")  // 93 01 <t1>
        .wait()              // 80 30
        .raw({0xC0})         // a pan whose operand is the first byte of track 1
        .label("t1")         // t1:
        .raw({0x40})         // C0 40 read as one command would cross the region end
        .end();              // FF
    SseqFile file;
    file.data = sseq_image(seq);
    file.data_block_offset = 16;
    file.seq_offset = SEQ_START;
    file.seq_size = static_cast<std::uint32_t>(seq.bytes().size());
    file.tracks = {{0, 0}, {1, seq.at("t1")}};
    expect_parse_error([&] { insertion_points(file, 0); }, "Incomplete Cx/Dx Command.");
}

}  // namespace
}  // namespace quorvel::testing
