// An Edit built from pieces: neighbouring pieces that join merge into one (so
// writers see few, large pieces), empty ones vanish, the sizes add up, and a
// copy from outside the input is refused before anything changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "model/edit.h"

namespace quorvel::testing {
namespace {

using Kind = EditPiece::Kind;

// Each value is 0x10 plus its offset, so an expected output shows where its bytes came from: 0x14,
// 0x15, 0x10, 0x11 means offsets 4, 5, 0, 1.
const Bytes INPUT{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};

struct BuildCase {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture; they work only on the Edit
    // passed in.
    void (*build)(Edit&);
    std::size_t pieces;  // after merging
    Bytes output;
};

TEST(Edit, MergesJoiningPiecesAndAppliesThem) {
    const BuildCase cases[] = {
        {"WholeInput", [](Edit& e) { e.copy(0, 8); }, 1, INPUT},
        {"CopiesThatJoinMerge", [](Edit& e) { e.copy(0, 3), e.copy(3, 5); }, 1, INPUT},
        {"MovedCopyStaysApart",
         [](Edit& e) { e.copy(4, 2), e.copy(0, 2); },
         2,
         {0x14, 0x15, 0x10, 0x11}},
        {"BytesAfterBytesMerge",
         [](Edit& e) {
             // The comma operator runs the calls left to right. The two byte pieces join into one
             // of four bytes, but the copy before them is another kind and stays apart, hence two
             // pieces.
             e.copy(0, 1), e.bytes(Bytes{0xB0, 0x02}), e.bytes(Bytes{0x01, 0x00});
         },
         2,
         {0x10, 0xB0, 0x02, 0x01, 0x00}},
        {"RunsOfOneByteMerge",
         [](Edit& e) { e.fill(0xFF, 2), e.fill(0xFF, 1), e.fill(0x00, 2); },
         2,
         {0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {"EmptyPiecesVanish",
         [](Edit& e) { e.copy(2, 0), e.bytes(Bytes{}), e.fill(0xFF, 0), e.copy(7, 1); },
         1,
         {0x17}},
        {"CopyUpToTheLastByte", [](Edit& e) { e.copy(8, 0), e.copy(6, 2); }, 1, {0x16, 0x17}},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        Edit edit(INPUT.size());
        c.build(edit);
        EXPECT_EQ(edit.pieces().size(), c.pieces);
        EXPECT_EQ(edit.output_size(), c.output.size());
        // Recounted from the pieces to check the reported total independently; the moved copy
        // gives 2 + 2 = 4.
        std::uint64_t sum = 0;
        for (const EditPiece& piece : edit.pieces()) {
            EXPECT_NE(piece.size, 0u);
            if (piece.kind == Kind::BYTES) {
                EXPECT_EQ(piece.bytes.size(), piece.size);
            }
            sum += piece.size;
        }
        EXPECT_EQ(sum, edit.output_size());
        EXPECT_EQ(apply_edit(edit, INPUT), c.output);
    }
}

TEST(Edit, RefusesCopiesFromOutsideTheInput) {
    // With this offset or size the end wraps around: FAR + 2 is 1 in 64 bits, which a plain offset
    // + size <= 8 check would accept.
    constexpr std::uint64_t FAR = std::numeric_limits<std::uint64_t>::max();
    // {9, 0} is refused although it is empty, because it starts past the end; an empty copy at 8
    // is accepted above.
    const std::uint64_t bad[][2] = {{0, 9}, {8, 1}, {9, 0}, {FAR, 2}, {2, FAR}};
    for (const auto& range : bad) {
        SCOPED_TRACE(::testing::Message() << range[0] << "+" << range[1]);
        Edit edit(INPUT.size());
        // One valid copy first, so a refused call that altered the edit would show in the counts
        // below.
        edit.copy(0, 1);
        EXPECT_THROW(edit.copy(range[0], range[1]), std::out_of_range);
        EXPECT_EQ(edit.pieces().size(), 1u);
        EXPECT_EQ(edit.output_size(), 1u);
    }
}

TEST(Edit, TellsAnUnchangedOutput) {
    Edit whole(INPUT.size());
    whole.copy(0, 4);
    whole.copy(4, 4);
    EXPECT_TRUE(whole.is_identity());

    Edit shorter(INPUT.size());
    shorter.copy(0, 7);
    EXPECT_FALSE(shorter.is_identity());

    Edit same_bytes(INPUT.size());
    same_bytes.bytes(INPUT);
    EXPECT_FALSE(same_bytes.is_identity());  // judged by pieces, not by content

    // No input and no pieces: nothing is changed.
    EXPECT_TRUE(Edit(0).is_identity());
}

TEST(Edit, AppliesOnlyToItsOwnInput) {
    Edit edit(INPUT.size());
    edit.copy(0, 8);
    // The edit was given only the input's size, 8, so seven bytes are a mismatch whatever they
    // hold.
    const Bytes other(7, 0x00);
    EXPECT_THROW(apply_edit(edit, other), std::invalid_argument);
}

}  // namespace
}  // namespace quorvel::testing
