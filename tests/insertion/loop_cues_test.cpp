// Loop cues: with the option, a Jump or Call that targets a point lands on the
// cue in front of the note; without it the image is today's, byte for byte. The
// after-save checker accepts a pointer at the cue exactly when the option is on.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "insertion/coverage.h"
#include "insertion/insertion.h"
#include "tests/support/invariants.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

// One song in three forms: as loaded, saved without loop cues, saved with them.
enum class Form { INPUT, PLAIN, LOOP };

// A note that gets a cue when the saved track is its own (`cued`). A Jump or
// Call to `name` lands where a save sends it: on the note, or with loop cues on
// its cue. `name` + ".note" always names the note itself.
void point(SeqBuilder& seq, Form form, const std::string& name, bool cued = true) {
    const Form f = cued ? form : Form::INPUT;
    if (f == Form::LOOP) {
        seq.label(name).bah();  // B0 02 01 00, and the loop lands on it
    } else if (f == Form::PLAIN) {
        seq.bah().label(name);  // B0 02 01 00, and the loop lands behind it
    } else {
        seq.label(name);
    }
    seq.label(name + ".note").note();  // 3C 7F 30
}

constexpr CueOptions LOOP_CUES{true};

struct Case {
    std::string name;
    std::uint64_t index;  // the saved track entry
    std::function<SeqBuilder(Form)> song;
    bool moves;  // loop cues change at least one pointer
};

// Track 0 with a point; track 1 jumps into it. `saved` is the saved entry.
SeqBuilder two_tracks(Form form, std::uint64_t saved) {
    SeqBuilder seq;
    seq.open_track(1, "t1")  // 93 01 <t1>
        .wait();             // 80 30
    point(seq, form, "n0", saved == 0);
    seq.end()  // FF
        .label("t1")
        .wait();  // 80 30
    point(seq, form, "n1", saved == 1);
    seq.jump("n0")  // 94 <n0>: into track 0's region
        .end();     // FF
    return seq;
}

const Case CASES[] = {
    {"LoopToCuedNote", 0,
     [](Form form) {
         SeqBuilder seq;
         seq.wait();  // 80 30
         point(seq, form, "loop");
         return seq
             .jump("loop")  // 94 <loop>
             .end();        // FF
     },
     true},
    {"LoopToWaitIsNotMovedByThePoint", 0,
     [](Form form) {
         SeqBuilder seq;
         seq.label("loop").wait();  // 80 30, the loop target
         point(seq, form, "n");
         return seq
             .jump("loop")  // 94 <loop>: stays on the wait
             .end();        // FF
     },
     false},
    {"CallIntoSubroutineStartingWithCuedNote", 0,
     [](Form form) {
         SeqBuilder seq;
         seq.wait()                // 80 30
             .jump("main");        // 94 <main>: over the subroutine
         point(seq, form, "sub");  // the first note after the wait
         seq.ret()                 // FD
             .label("main")
             .call("sub")  // 95 <sub>
             .end();       // FF
         return seq;
     },
     true},
    {"NestedCalls", 0,
     [](Form form) {
         SeqBuilder seq;
         seq.wait()          // 80 30
             .jump("main");  // 94 <main>
         point(seq, form, "sub1");
         seq.call("sub2")  // 95 <sub2>: the nested call
             .wait()       // 80 30
             .ret();       // FD
         point(seq, form, "sub2");
         seq.ret()  // FD
             .label("main")
             .call("sub1")  // 95 <sub1>
             .end();        // FF
         return seq;
     },
     true},
    {"OpenTrackToAPointStaysOnTheNote", 0,
     [](Form form) {
         SeqBuilder seq;
         seq.open_track(1, "t1")  // 93 01 <t1>
             .wait();             // 80 30
         point(seq, form, "n");
         seq.end()  // FF
             .label("t1")
             .open_track(5, "n.note")  // 93 05 <n>: met only in the region sweep
             .end();                   // FF
         return seq;
     },
     false},
    {"JumpFromAnotherTrackSavingItsTarget", 0, [](Form form) { return two_tracks(form, 0); }, true},
    {"JumpIntoAnotherTracksPointSavingItsOwn", 1, [](Form form) { return two_tracks(form, 1); },
     false},
};

TEST(LoopCues, TodaysBytesWithoutTheOptionAndCueTargetsWithIt) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const SseqFile file = loaded(sseq_image(c.song(Form::INPUT)));
        const Bytes plain = modified_image(file, c.index);
        EXPECT_EQ(plain, sseq_image(c.song(Form::PLAIN)));
        EXPECT_EQ(modified_image(file, c.index, CueOptions{}), plain);
        check_modified_image(file, c.index, plain);

        const Bytes looped = modified_image(file, c.index, LOOP_CUES);
        EXPECT_EQ(looped, sseq_image(c.song(Form::LOOP)));
        check_modified_image(file, c.index, looped, LOOP_CUES);
        EXPECT_EQ(looped != plain, c.moves);
    }
}

// The checker must tell the two forms apart, or the property tests prove
// nothing about the option.
TEST(LoopCues, CheckerAcceptsACueTargetOnlyWithTheOption) {
    for (const Case& c : CASES) {
        if (!c.moves) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const SseqFile file = loaded(sseq_image(c.song(Form::INPUT)));
        const Bytes plain = modified_image(file, c.index);
        const Bytes looped = modified_image(file, c.index, LOOP_CUES);
        for (const auto& [out, options] :
             {std::pair{looped, CueOptions{}}, std::pair{plain, LOOP_CUES}}) {
            const std::vector<std::string> failures =
                modified_image_findings(file, c.index, out, options);
            EXPECT_FALSE(failures.empty());
            for (const std::string& message : failures) {
                EXPECT_NE(message.find("of the operand at"), std::string::npos) << message;
            }
        }
    }
}

// What check reports as moved by loop cues is what the option moves: the
// summary of a save with loop cues counts these, so a count off by one would
// tell the user of a change the file does not have.
TEST(LoopCues, CoverageCountsThePointersTheOptionMoves) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const SseqFile file = loaded(sseq_image(c.song(Form::INPUT)));
        const std::vector<std::uint64_t> points = insertion_points(file, c.index);
        const Bytes plain = modified_image(file, c.index);
        const Bytes looped = modified_image(file, c.index, LOOP_CUES);
        std::uint64_t moved = 0;
        for (const PointerRef& ref : file.pointers) {
            const auto cues_in_front =
                std::upper_bound(points.begin(), points.end(), ref.operand_offset);
            const std::uint64_t pos =
                file.seq_offset + ref.operand_offset +
                4 * static_cast<std::uint64_t>(cues_in_front - points.begin());
            moved += rd24(plain, pos) != rd24(looped, pos);
        }
        const Coverage coverage_of_track = coverage(file, c.index);
        std::uint64_t relocated = 0;
        for (const PointerToCue& p : coverage_of_track.pointers_to_cues) {
            relocated += p.relocated;
        }
        EXPECT_EQ(relocated, moved);
        EXPECT_EQ(moved > 0, c.moves);
    }
}

// The scan records which command each operand belongs to; the writer relies on
// it to leave OpenTrack targets on the note.
TEST(LoopCues, ScanRecordsTheOpcodeOfEveryOperand) {
    const SseqFile file = loaded(sseq_image(two_tracks(Form::INPUT, 0)));
    ASSERT_EQ(file.pointers.size(), 2u);
    EXPECT_EQ(file.pointers[0].opcode, 0x93);  // open_track(1)
    EXPECT_EQ(file.pointers[1].opcode, 0x94);  // jump in track 1
    const SseqFile call = loaded(sseq_image(CASES[2].song(Form::INPUT)));
    ASSERT_EQ(call.pointers.size(), 2u);
    EXPECT_EQ(call.pointers[0].opcode, 0x94);  // jump over the subroutine
    EXPECT_EQ(call.pointers[1].opcode, 0x95);  // call
}

// The picture's cue plan is the writer's: a Jump that only play reaches, in a
// phrase behind the End, aimed at a point, lands on the cue in the saved file
// and in the plan alike; without loop cues it lands behind the cue in both.
TEST(LoopCues, ThePlanShowsTheJumpsTheSaveAimsAtACue) {
    SeqBuilder seq;
    seq.raw({0xC7, 0x00})
        .wait()
        .label("n")
        .note()  // the point
        .wait()
        .call("p")
        .end()
        .label("p")
        .label("jump")
        .jump("n")  // only the reachable walk meets it
        .ret();
    const SseqFile file = loaded(sseq_image(seq));
    for (const auto& [operand, target] : pointers_of(file)) {
        ASSERT_NE(operand, seq.at("jump") + 1u) << "the loader lists the Jump";
    }
    for (const CueOptions& options : {CueOptions{}, LOOP_CUES}) {
        SCOPED_TRACE(options.loop_cues ? "loop cues" : "no loop cues");
        const CuePlan plan = cue_plan(file, 0, options);
        EXPECT_EQ(plan.before, std::vector<std::uint64_t>{seq.at("n")});
        const std::vector<std::uint64_t> landing = options.loop_cues
                                                       ? std::vector<std::uint64_t>{seq.at("jump")}
                                                       : std::vector<std::uint64_t>{};
        EXPECT_EQ(plan.landing, landing);
        const Bytes out = modified_image(file, 0, options);
        const std::uint32_t aimed = rd24(out, SEQ_START + seq.at("jump") + 4 + 1);
        EXPECT_EQ(aimed, seq.at("n") + (options.loop_cues ? 0u : 4u));
        check_modified_image(file, 0, out, options);
    }
}

}  // namespace
}  // namespace quorvel::testing
