// An Edit built from pieces: neighbouring pieces that join merge into one (so
// writers see few, large pieces), empty ones vanish, the sizes add up, and a
// copy from outside the input is refused before anything changes; an edit of
// a part spliced into the whole, and a range given as its changed bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "output/edit.h"

namespace quorvel::testing {
namespace {

using Kind = EditPiece::Kind;

const Bytes INPUT{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};

struct BuildCase {
    const char* name;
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
    constexpr std::uint64_t FAR = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t bad[][2] = {{0, 9}, {8, 1}, {9, 0}, {FAR, 2}, {2, FAR}};
    for (const auto& range : bad) {
        SCOPED_TRACE(::testing::Message() << range[0] << "+" << range[1]);
        Edit edit(INPUT.size());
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

    EXPECT_TRUE(Edit(0).is_identity());
}

TEST(Edit, AppliesOnlyToItsOwnInput) {
    Edit edit(INPUT.size());
    edit.copy(0, 8);
    const Bytes other(7, 0x00);
    EXPECT_THROW(apply_edit(edit, other), std::invalid_argument);
}

// Bytes given up to the edit: a piece of their own keeps their very buffer
// (a whole changed file is never copied); behind other new bytes they join
// that piece; either way the edit is the one the borrowed form builds.
TEST(Edit, TakesGivenUpBytesAsTheyAre) {
    struct Case {
        const char* name;
        void (*before)(Edit&);  // what the edit holds first
        Bytes given;
        bool own_piece;  // the given buffer becomes the last piece's
    };
    const Case cases[] = {
        {"first piece", [](Edit&) {}, {0xB0, 0x02, 0x01, 0x00}, true},
        {"behind a copy", [](Edit& e) { e.copy(0, 3); }, {0xB0, 0x02}, true},
        {"behind a run", [](Edit& e) { e.fill(0x00, 2); }, {0xB0}, true},
        {"behind new bytes",
         [](Edit& e) {
             e.bytes(Bytes{0xA0, 0xA1});
         },
         {0xB0, 0x02},
         false},
        {"nothing given", [](Edit& e) { e.copy(1, 2); }, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Edit borrowed(INPUT.size());
        c.before(borrowed);
        borrowed.bytes(std::span<const std::uint8_t>(c.given));
        borrowed.copy(5, 3);

        Edit taken(INPUT.size());
        c.before(taken);
        Bytes given = c.given;
        const std::uint8_t* buffer = given.data();
        taken.bytes(std::move(given));
        if (c.own_piece) {
            ASSERT_FALSE(taken.pieces().empty());
            EXPECT_EQ(taken.pieces().back().bytes.data(), buffer);
        }
        taken.copy(5, 3);
        EXPECT_EQ(taken.output_size(), borrowed.output_size());
        EXPECT_EQ(taken.pieces().size(), borrowed.pieces().size());
        for (std::size_t k = 0; k < taken.pieces().size() && k < borrowed.pieces().size(); ++k) {
            const EditPiece& a = taken.pieces()[k];
            const EditPiece& b = borrowed.pieces()[k];
            EXPECT_EQ(a.kind, b.kind);
            EXPECT_EQ(a.size, b.size);
            EXPECT_EQ(a.from, b.from);
            EXPECT_EQ(a.bytes, b.bytes);
            EXPECT_EQ(a.fill, b.fill);
        }
        EXPECT_EQ(apply_edit(taken, INPUT), apply_edit(borrowed, INPUT));
    }
}

// A piece as (kind, size, from) for comparing the shape of an edit.
struct Shape {
    Kind kind;
    std::uint64_t size;
    std::uint64_t from;
    bool operator==(const Shape&) const = default;
};

std::vector<Shape> shape_of(const Edit& edit) {
    std::vector<Shape> shape;
    for (const EditPiece& piece : edit.pieces()) {
        shape.push_back({piece.kind, piece.size, piece.kind == Kind::COPY ? piece.from : 0});
    }
    return shape;
}

// The part's copies read from the part's place in the whole, and join the
// whole's own copies where they meet.
TEST(EditSplice, CopiesReadFromThePartsPlace) {
    Edit part(4);  // the part is input[2, 6)
    part.copy(0, 2);
    part.bytes(Bytes{0xA0});
    part.copy(2, 2);
    part.fill(0xFF, 3);
    Edit whole(8);
    whole.copy(0, 2);
    whole.splice(part, 2);
    whole.copy(6, 2);
    EXPECT_EQ(apply_edit(whole, INPUT),
              (Bytes{0x10, 0x11, 0x12, 0x13, 0xA0, 0x14, 0x15, 0xFF, 0xFF, 0xFF, 0x16, 0x17}));
    EXPECT_EQ(shape_of(whole), (std::vector<Shape>{{Kind::COPY, 4, 0},
                                                   {Kind::BYTES, 1, 0},
                                                   {Kind::COPY, 2, 4},
                                                   {Kind::FILL, 3, 0},
                                                   {Kind::COPY, 2, 6}}));
    EXPECT_THROW(whole.splice(part, 5), std::out_of_range);
}

// Equal runs become copies when they are worth a piece of their own; short
// ones stay inside the new bytes around them.
TEST(EditCopyChanged, CopiesWhatIsEqual) {
    struct Case {
        std::string name;
        std::vector<std::uint64_t> changed;  // positions in a 64-byte range
        std::vector<Shape> shape;
    };
    const std::vector<Case> cases = {
        {"Unchanged", {}, {{Kind::COPY, 64, 100}}},
        {"FirstByte", {0}, {{Kind::BYTES, 1, 0}, {Kind::COPY, 63, 101}}},
        {"LastByte", {63}, {{Kind::COPY, 63, 100}, {Kind::BYTES, 1, 0}}},
        // Three bytes apart: one run of new bytes.
        {"CloseTogether",
         {10, 13},
         {{Kind::COPY, 10, 100}, {Kind::BYTES, 4, 0}, {Kind::COPY, 50, 114}}},
        // Sixteen equal bytes between: two runs and a copy.
        {"FarApart",
         {10, 27},
         {{Kind::COPY, 10, 100},
          {Kind::BYTES, 1, 0},
          {Kind::COPY, 16, 111},
          {Kind::BYTES, 1, 0},
          {Kind::COPY, 36, 128}}},
    };
    Bytes input(200);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<std::uint8_t>(i);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<const std::uint8_t> original = std::span(input).subspan(100, 64);
        Bytes changed(original.begin(), original.end());
        for (const std::uint64_t pos : c.changed) {
            changed[pos] ^= 0xFF;
        }
        Edit edit(input.size());
        copy_changed(edit, 100, original, changed);
        EXPECT_EQ(apply_edit(edit, input), changed);
        EXPECT_EQ(shape_of(edit), c.shape);
    }
    Edit edit(200);
    EXPECT_THROW(copy_changed(edit, 0, std::span(input).first(3), Bytes(2)), std::invalid_argument);
}

}  // namespace
}  // namespace quorvel::testing
