// The shared after-save checks; written independently of the writer (a plain
// byte-by-byte merge and linear counts) so the two cannot share a fault.
#include "tests/support/invariants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "insertion/insertion.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {

namespace {

std::uint64_t moved(const std::vector<std::uint64_t>& points, std::uint64_t offset) {
    std::uint64_t shift = 0;
    for (const std::uint64_t p : points) {
        if (p <= offset) {
            shift += 4;
        }
    }
    return offset + shift;
}

Bytes merged(const SseqFile& in, const std::vector<std::uint64_t>& points) {
    Bytes out(in.data.begin(), in.data.begin() + in.seq_offset);
    std::size_t i = 0;
    for (std::uint64_t j = 0; j < in.seq_size; ++j) {
        while (i < points.size() && points[i] == j) {
            out.insert(out.end(), BAH_BYTES.begin(), BAH_BYTES.end());
            ++i;
        }
        out.push_back(in.data[in.seq_offset + j]);
    }
    out.insert(out.end(), in.data.begin() + in.seq_offset + in.seq_size, in.data.end());
    return out;
}

// A target inside a listed operand names a byte that relocation rewrites.
bool inside_operand(const SseqFile& in, std::uint64_t offset) {
    for (const PointerRef& ref : in.pointers) {
        if (offset >= ref.operand_offset && offset - ref.operand_offset < 3) {
            return true;
        }
    }
    return false;
}

// Whether the opcode in front of a listed operand is the one the model names:
// OpenTrack has its track number between opcode and operand.
bool opcode_matches(const SseqFile& in, const PointerRef& ref) {
    const std::uint64_t back = ref.opcode == 0x93 ? 2 : 1;
    return (ref.opcode == 0x93 || ref.opcode == 0x94 || ref.opcode == 0x95) &&
           ref.operand_offset >= back &&
           in.data[in.seq_offset + ref.operand_offset - back] == ref.opcode;
}

// With loop cues, a Jump or Call whose target is a point goes to the cue.
bool goes_to_cue(const PointerRef& ref, const std::vector<std::uint64_t>& points,
                 const CueOptions& options) {
    return options.loop_cues && (ref.opcode == 0x94 || ref.opcode == 0x95) &&
           std::find(points.begin(), points.end(), ref.target) != points.end();
}

}  // namespace

void check_modified_image(const SseqFile& in, std::uint64_t index, const Bytes& out,
                          const CueOptions& options) {
    const std::vector<std::uint64_t> points = insertion_points(in, index);
    const std::uint64_t n = points.size();
    ASSERT_EQ(out.size(), in.data.size() + 4 * n);
    EXPECT_EQ(rd32(out, 8), out.size()) << "file size field";
    EXPECT_EQ(rd32(out, in.data_block_offset + 4), rd32(in.data, in.data_block_offset + 4) + 4 * n)
        << "DATA block size";
    EXPECT_EQ(rd32(out, in.data_block_offset + 8), in.seq_offset) << "sequence-data offset";
    // The merge below ignores the patched fields, so they must not hide song bytes.
    const std::uint64_t seq_end = in.seq_offset + std::uint64_t{in.seq_size} + 4 * n;
    const std::pair<std::uint64_t, std::uint64_t> fields[] = {{8, 4},
                                                              {in.data_block_offset + 4, 8}};
    for (const auto& [field, size] : fields) {
        EXPECT_TRUE(field + size <= in.seq_offset || field >= seq_end)
            << "patched field at 0x" << std::hex << field << " inside the sequence data";
    }

    // Outside the pointer operands and the patched fields, the image is the merge.
    Bytes expected = merged(in, points);
    Bytes actual = out;
    for (const std::uint64_t field : {std::uint64_t{8}, in.data_block_offset + 4}) {
        for (std::uint64_t k = 0; k < 4; ++k) {
            expected[field + k] = actual[field + k] = 0;
        }
    }
    for (const PointerRef& ref : in.pointers) {
        const std::uint64_t pos = in.seq_offset + moved(points, ref.operand_offset);
        ASSERT_LE(pos + 3, out.size());
        EXPECT_TRUE(opcode_matches(in, ref)) << "opcode 0x" << std::hex << int{ref.opcode}
                                             << " of the operand at 0x" << ref.operand_offset;
        const bool to_cue = goes_to_cue(ref, points, options);
        EXPECT_EQ(rd24(out, pos), moved(points, ref.target) - (to_cue ? 4 : 0))
            << "pointer operand at sequence offset 0x" << std::hex << ref.operand_offset;
        if (to_cue) {
            const std::uint64_t cue = in.seq_offset + moved(points, ref.target) - 4;
            EXPECT_TRUE(std::equal(BAH_BYTES.begin(), BAH_BYTES.end(),
                                   out.begin() + static_cast<std::ptrdiff_t>(cue)))
                << "no cue in front of the loop target 0x" << std::hex << ref.target;
        }
        if (ref.target < in.seq_size && !inside_operand(in, ref.target)) {
            EXPECT_EQ(out[in.seq_offset + moved(points, ref.target)],
                      in.data[in.seq_offset + ref.target])
                << "pointer target at sequence offset 0x" << std::hex << ref.target;
        }
        for (std::uint64_t k = 0; k < 3; ++k) {
            expected[pos + k] = actual[pos + k] = 0;
        }
    }
    EXPECT_TRUE(expected == actual) << "bytes differ from the input with cues merged in";

    // The output reads from its start as the input did, with a cue in front of
    // every point that walk reaches.
    std::vector<std::uint64_t> expected_walk;
    for (const std::uint64_t start : start_walk(in.data, in.seq_offset, in.seq_size)) {
        if (std::binary_search(points.begin(), points.end(), start)) {
            expected_walk.push_back(moved(points, start) - 4);
        }
        expected_walk.push_back(moved(points, start));
    }
    EXPECT_EQ(start_walk(out, in.seq_offset, in.seq_size + 4 * n), expected_walk)
        << "the commands read from the start of the sequence data changed";

    SseqFile reloaded;
    ASSERT_NO_THROW(reloaded.load_bytes(out));
    ASSERT_EQ(reloaded.tracks.size(), in.tracks.size());
    for (std::size_t t = 0; t < in.tracks.size(); ++t) {
        EXPECT_EQ(reloaded.tracks[t].track, in.tracks[t].track);
        EXPECT_EQ(reloaded.tracks[t].offset, moved(points, in.tracks[t].offset));
    }
    EXPECT_TRUE(insertion_points(reloaded, index).empty()) << "points left after the save";
}

}  // namespace quorvel::testing
