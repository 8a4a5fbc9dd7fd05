/*
 * Builds a two-track sequence in memory, loads it, and hands each track's modified image to the
 * shared invariant check, stopping early if the track count is wrong.
 */
#include <gtest/gtest.h>

#include "tests/support/invariants.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

TEST(Smoke, LoadsAndSaves) {
    SeqBuilder seq;
    seq.open_track(1, "t1").wait().note().end().label("t1").wait().pan().note().jump("t1");
    SseqFile file = loaded(sseq_image(seq));
    ASSERT_EQ(file.tracks.size(), 2u);
    EXPECT_EQ(file.insertion_points(0).size(), 1u);
    check_modified_image(file, 0, file.modified_image(0));
    check_modified_image(file, 1, file.modified_image(1));
}

}  // namespace
}  // namespace quorvel::testing
