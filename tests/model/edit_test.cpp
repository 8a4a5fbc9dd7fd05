// The edit's builders beyond copy, bytes and fill: an edit of a part spliced
// into the whole, and a range given as its changed bytes.
#include "model/edit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

using Kind = EditPiece::Kind;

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
    const Bytes input = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    Edit part(4);  // the part is input[2, 6)
    part.copy(0, 2);
    part.bytes(Bytes{0xA0});
    part.copy(2, 2);
    part.fill(0xFF, 3);
    Edit whole(8);
    whole.copy(0, 2);
    whole.splice(part, 2);
    whole.copy(6, 2);
    EXPECT_EQ(apply_edit(whole, input),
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
