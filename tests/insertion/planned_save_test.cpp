// A save planned once: the edit, the pieces and the image made from the plan
// are those of their own forms, byte for byte and refusal for refusal, and the
// plan says whether there is anything to add and how many Jumps and Calls
// loop cues send to a cue.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "insertion/insertion.h"
#include "tests/support/expect.h"
#include "tests/support/random_song.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

constexpr CueOptions EVERY_OPTION[] = {{false, false}, {true, false}, {false, true}, {true, true}};

std::string options_text(const CueOptions& options) {
    return std::string(options.loop_cues ? "loop cues" : "no loop cues") +
           (options.call_cues ? ", call cues" : "");
}

// What a form of the save gives: its bytes, or the text it throws.
struct Outcome {
    Bytes bytes;
    std::string fault;
    std::size_t pieces = 0;  // of an edit

    bool operator==(const Outcome&) const = default;
};

template <class F>
Outcome outcome_of(F&& make) {
    Outcome outcome;
    try {
        outcome.bytes = make(outcome.pieces);
    } catch (const ParseError& error) {
        outcome.fault = error.what();
    }
    return outcome;
}

// Every form of the save of one track from a plan against the form that plans
// for itself.
void expect_same_saves(const SseqFile& file, std::uint64_t index, const CueOptions& options) {
    SCOPED_TRACE("track entry " + std::to_string(index) + ", " + options_text(options));
    std::optional<PlannedSave> plan;
    std::string plan_fault;
    try {
        plan.emplace(plan_save(file, index, options));
    } catch (const ParseError& error) {
        plan_fault = error.what();
    }
    const Outcome edit = outcome_of([&](std::size_t& pieces) {
        const Edit e = modified_edit(file, index, options);
        pieces = e.pieces().size();
        return apply_edit(e, file.data);
    });
    const Outcome image = outcome_of([&](std::size_t&) {
        SseqFile copy = file;
        return modified_image(std::move(copy), index, options);
    });
    if (!plan) {
        // The plan throws what the placement throws, which every form throws first.
        EXPECT_EQ(edit.fault, plan_fault);
        EXPECT_EQ(image.fault, plan_fault);
        return;
    }
    EXPECT_EQ(plan->has_points(), !cue_placement(file, index, options).points.empty());
    EXPECT_EQ(plan->code.has_value(), plan->has_points());
    if (plan->has_points()) {
        EXPECT_EQ(plan->sent_to_cue,
                  options.loop_cues ? cue_plan(file, index, options).landing.size() : 0u);
    }
    EXPECT_EQ(outcome_of([&](std::size_t& pieces) {
                  const Edit e = modified_edit(file, *plan);
                  pieces = e.pieces().size();
                  return apply_edit(e, file.data);
              }),
              edit);
    EXPECT_EQ(outcome_of([&](std::size_t&) {
                  SseqFile copy = file;
                  return modified_image(std::move(copy), plan_save(copy, index, options));
              }),
              image);
    EXPECT_EQ(outcome_of([&](std::size_t&) {
                  SseqFile copy = file;
                  const ModifiedPieces pieces =
                      modified_pieces(std::move(copy), plan_save(copy, index, options));
                  Bytes out;
                  pieces.write([&out](std::span<const std::uint8_t> range) {
                      out.insert(out.end(), range.begin(), range.end());
                  });
                  return out;
              }),
              image);
}

TEST(PlannedSave, EveryFormFromThePlanIsItsOwnFormOnRandomSongs) {
    std::size_t saved = 0;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        for (const Bytes& image : {random_song(seed).image, shaped_song(seed)}) {
            const SseqFile file = loaded(image);
            for (std::uint64_t index = 0; index < file.tracks.size(); ++index) {
                for (const CueOptions& options : EVERY_OPTION) {
                    expect_same_saves(file, index, options);
                    if (plan_save(file, index, options).has_points()) {
                        ++saved;
                    }
                }
            }
        }
    }
    EXPECT_GT(saved, 400u);  // the property saw real saves, not only refusals
}

// The counts a summary takes from the plan, and a refusal that comes only
// when the output is made, after the plan said there are points.
TEST(PlannedSave, ThePlanCountsWhatASummarySaysAndLeavesRefusalsToTheOutput) {
    struct Case {
        std::string name;
        SeqBuilder seq;
        CueOptions options;
        bool has_points;
        std::uint64_t sent_to_cue;
        std::string fault;  // of the output made from the plan
    };
    const auto loop = [] {
        return SeqBuilder()
            .label("top")
            .wait()       // 80 30
            .note()       // 3C 7F 30: a point, the loop's target
            .wait()       // 80 30
            .jump("top")  // 94 <top>
            .end();       // FF
    };
    const auto loop_to_note = [] {
        return SeqBuilder()
            .wait()  // 80 30
            .label("n")
            .note()     // 3C 7F 30: a point, the loop's target
            .wait()     // 80 30
            .jump("n")  // 94 <n>: lands on the cue with loop cues
            .call("n")  // 95 <n>: and so does the call
            .end();     // FF
    };
    const Case cases[] = {
        {"a loop to a wait", loop(), {true, false}, true, 0, ""},
        {"a jump and a call to a point, loop cues", loop_to_note(), {true, false}, true, 2, ""},
        {"the same without loop cues", loop_to_note(), {false, false}, true, 0, ""},
        {"nothing to add",
         SeqBuilder()
             .wait()  // 80 30
             .bah()   // B0 02 01 00: the cue is there already
             .note()  // 3C 7F 30
             .end(),  // FF
         {true, false},
         false,
         0,
         "There is nothing new to add."},
        {"a pointer pushed past 24 bits",
         SeqBuilder()
             .wait()             // 80 30
             .note()             // 3C 7F 30: a cue
             .jump_to(0xFFFFFC)  // 94 FC FF FF: moves past 24 bits
             .end(),             // FF
         {false, false},
         true,
         0,
         "A relocated pointer does not fit in 24 bits."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SseqFile file = loaded(sseq_image(c.seq));
        const PlannedSave plan = plan_save(file, 0, c.options);
        EXPECT_EQ(plan.has_points(), c.has_points);
        EXPECT_EQ(plan.sent_to_cue, c.sent_to_cue);
        if (c.fault.empty()) {
            EXPECT_EQ(apply_edit(modified_edit(file, plan), file.data),
                      modified_image(file, 0, c.options));
        } else {
            expect_parse_error([&] { modified_edit(file, plan); }, c.fault);
            SseqFile copy = file;
            expect_parse_error(
                [&] { modified_image(std::move(copy), plan_save(copy, 0, c.options)); }, c.fault);
        }
    }
}

TEST(PlannedSave, AnInvalidTrackIsThePlansOwnFault) {
    const SseqFile file = loaded(sseq_image(SeqBuilder()
                                                .wait()    // 80 30
                                                .note()    // 3C 7F 30
                                                .end()));  // FF
    for (const CueOptions& options : EVERY_OPTION) {
        SCOPED_TRACE(options_text(options));
        expect_parse_error([&] { plan_save(file, 1, options); }, "Invalid track.");
    }
}

}  // namespace
}  // namespace quorvel::testing
