// The shared after-save checks; written independently of the writer (a plain
// byte-by-byte merge and linear counts) so the two cannot share a fault. No
// test framework here: the file fuzzer runs the same checks.
#include "tests/support/invariants.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "tests/support/findings.h"
#include "tests/support/music_check.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {

namespace {

std::string hex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << value;
    return text.str();
}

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

// Outside the pointer operands and the patched fields, the image is the merge;
// every pointer reaches the moved byte it reached before.
void check_bytes(const SseqFile& in, const std::vector<std::uint64_t>& points, const Bytes& out,
                 const CueOptions& options, Findings& found) {
    Bytes expected = merged(in, points);
    Bytes actual = out;
    for (const std::uint64_t field : {FILE_SIZE_POS, in.data_block_offset + 4}) {
        for (std::uint64_t k = 0; k < 4; ++k) {
            expected[field + k] = actual[field + k] = 0;
        }
    }
    for (const PointerRef& ref : in.pointers) {
        const std::string where = " of the operand at sequence offset " + hex(ref.operand_offset);
        const std::uint64_t pos = in.seq_offset + moved(points, ref.operand_offset);
        if (!found.require(pos + 3 <= out.size(), "no room for the operand" + where)) {
            return;
        }
        found.require(opcode_matches(in, ref), "opcode " + hex(ref.opcode) + where);
        const bool to_cue = goes_to_cue(ref, points, options);
        found.require(rd24(out, pos) == moved(points, ref.target) - (to_cue ? 4 : 0),
                      "relocated value " + hex(rd24(out, pos)) + where);
        if (to_cue) {
            const std::uint64_t cue = in.seq_offset + moved(points, ref.target) - 4;
            found.require(std::equal(BAH_BYTES.begin(), BAH_BYTES.end(),
                                     out.begin() + static_cast<std::ptrdiff_t>(cue)),
                          "no cue in front of the loop target " + hex(ref.target));
        }
        if (ref.target < in.seq_size && !inside_operand(in, ref.target)) {
            found.require(out[in.seq_offset + moved(points, ref.target)] ==
                              in.data[in.seq_offset + ref.target],
                          "the byte at the pointer target " + hex(ref.target) + " moved elsewhere");
        }
        for (std::uint64_t k = 0; k < 3; ++k) {
            expected[pos + k] = actual[pos + k] = 0;
        }
    }
    // Pointers the loader does not list (in phrases behind an End) are
    // relocated too: a differing operand behind a Jump, Call or OpenTrack
    // opcode must hold the moved value of the merged input's.
    for (std::uint64_t d = in.seq_offset; d < expected.size(); ++d) {
        if (expected[d] == actual[d]) {
            continue;
        }
        for (std::uint64_t s = d >= 2 ? d - 2 : 0; s <= d; ++s) {
            const bool jump_or_call =
                s >= 1 && (expected[s - 1] == 0x94 || expected[s - 1] == 0x95);
            const bool open = s >= 2 && expected[s - 2] == 0x93;
            if ((!jump_or_call && !open) || s + 3 > expected.size() || s < in.seq_offset + 1) {
                continue;
            }
            const std::uint32_t old_value = rd24(expected, s);
            const std::uint64_t value = moved(points, old_value);
            const bool to_cue = jump_or_call && options.loop_cues &&
                                std::find(points.begin(), points.end(), old_value) != points.end();
            if (rd24(actual, s) == value - (to_cue ? 4 : 0)) {
                for (std::uint64_t k = 0; k < 3; ++k) {
                    expected[s + k] = actual[s + k] = 0;
                }
                break;
            }
        }
    }
    found.require(expected == actual, "bytes differ from the input with cues merged in");
}

// The output reads from its start as the input did, with a cue in front of
// every point that walk reaches; it loads with every track moved.
void check_reading(const SseqFile& in, std::uint64_t index,
                   const std::vector<std::uint64_t>& points, const Bytes& out, Findings& found) {
    std::vector<std::uint64_t> expected_walk;
    for (const std::uint64_t start : start_walk(in.data, in.seq_offset, in.seq_size)) {
        if (std::binary_search(points.begin(), points.end(), start)) {
            expected_walk.push_back(moved(points, start) - 4);
        }
        expected_walk.push_back(moved(points, start));
    }
    found.require(start_walk(out, in.seq_offset, in.seq_size + 4 * points.size()) == expected_walk,
                  "the commands read from the start of the sequence data changed");

    SseqFile reloaded;
    try {
        reloaded.load_bytes(out);
    } catch (const ParseError& error) {
        found.require(false, std::string("the output does not load: ") + error.what());
        return;
    }
    if (!found.require(reloaded.tracks.size() == in.tracks.size(),
                       "the output lists other tracks")) {
        return;
    }
    for (std::size_t t = 0; t < in.tracks.size(); ++t) {
        found.require(reloaded.tracks[t].track == in.tracks[t].track &&
                          reloaded.tracks[t].offset == moved(points, in.tracks[t].offset),
                      "track entry " + std::to_string(t) + " did not move with its data");
    }
    found.require(insertion_points(reloaded, index).empty(), "points left after the save");
}

}  // namespace

std::vector<std::string> modified_image_findings(const SseqFile& in, std::uint64_t index,
                                                 const Bytes& out, const CueOptions& options) {
    Findings found;
    for (const std::string& finding : music_findings(in, index, out, options.call_cues)) {
        found.list.push_back(finding);
    }
    if (options.call_cues) {
        return found.list;
    }
    const std::vector<std::uint64_t> points = insertion_points(in, index);
    const std::uint64_t n = points.size();
    if (!found.require(out.size() == in.data.size() + 4 * n,
                       "the output is not 4 bytes per point longer")) {
        return found.list;
    }
    found.require(rd32(out, FILE_SIZE_POS) == out.size(), "file size field");
    found.require(
        rd32(out, in.data_block_offset + 4) == rd32(in.data, in.data_block_offset + 4) + 4 * n,
        "DATA block size");
    found.require(rd32(out, in.data_block_offset + 8) == in.seq_offset, "sequence-data offset");
    // The merge ignores the patched fields, so they must not hide song bytes.
    const std::uint64_t seq_end = in.seq_offset + std::uint64_t{in.seq_size} + 4 * n;
    const std::pair<std::uint64_t, std::uint64_t> fields[] = {{FILE_SIZE_POS, 4},
                                                              {in.data_block_offset + 4, 8}};
    for (const auto& [field, size] : fields) {
        found.require(field + size <= in.seq_offset || field >= seq_end,
                      "patched field at " + hex(field) + " inside the sequence data");
    }
    check_bytes(in, points, out, options, found);
    check_reading(in, index, points, out, found);
    return found.list;
}

}  // namespace quorvel::testing
