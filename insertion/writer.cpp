// The modified file image: cues inserted, listed pointer operands relocated, the
// three size fields patched. Every refusal comes before the image is built, so
// a refused file costs no output; writing the image is left to the caller.
#include <algorithm>

#include "insertion/insertion.h"
#include "model/command.h"

namespace quorvel {

namespace {

constexpr std::uint64_t MAX_32 = 0xFFFFFFFF;
constexpr std::uint64_t MAX_24 = 0xFFFFFF;
constexpr std::uint64_t CUE_SIZE = BAH_BYTES.size();

// Number of points <= x; the cue count in front of the byte at offset x.
std::uint64_t points_up_to(const std::vector<std::uint64_t>& points, std::uint64_t x) {
    return static_cast<std::uint64_t>(std::upper_bound(points.begin(), points.end(), x) -
                                      points.begin());
}

void append(Bytes& out, const Bytes& in, std::uint64_t begin, std::uint64_t end) {
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(begin),
               in.begin() + static_cast<std::ptrdiff_t>(end));
}

// Loading first decodes straight on from the start of the sequence data. When
// no track starts there, that walk can run across a track's start inside a
// command and read the track's bytes as other commands; a cue or a relocated
// operand there would change what it reads. In step, both read alike.
bool start_walk_out_of_step(const SseqFile& file) {
    std::vector<std::uint32_t> starts;
    for (const TrackInfo& t : file.tracks) {
        starts.push_back(t.offset);
    }
    std::sort(starts.begin(), starts.end());
    const std::uint64_t limit = std::uint64_t{file.seq_offset} + file.seq_size;
    std::size_t k = 0;
    for (std::uint64_t offset = 0; offset < file.seq_size && k < starts.size();) {
        Command cmd;
        const std::uint64_t next =
            parse_command(file.data, file.seq_offset + offset, limit, cmd) - file.seq_offset;
        while (k < starts.size() && starts[k] <= offset) {
            ++k;
        }
        if (k < starts.size() && starts[k] < next) {
            return true;
        }
        if (cmd.is_end) {
            break;
        }
        offset = next;
    }
    return false;
}

}  // namespace

Bytes modified_image(const SseqFile& file, std::uint64_t index, const CueOptions& options) {
    const std::vector<std::uint64_t> points = insertion_points(file, index);
    if (points.empty()) {
        throw ParseError("There is nothing new to add.");
    }
    const Bytes& data = file.data;
    const std::uint64_t seq_offset = file.seq_offset;
    const std::uint64_t block_pos = file.data_block_offset;
    // A DATA block header that starts inside the file header shares bytes with
    // the file-size field, so patching one field would destroy another.
    if (block_pos < FILE_SIZE_POS + 4) {
        throw ParseError("The DATA block overlaps the file header.");
    }
    // Sequence data that starts inside the headers holds the size fields, so
    // patching them would rewrite the song itself.
    if (seq_offset < block_pos + DATA_HEADER_SIZE) {
        throw ParseError("The sequence data overlaps the header.");
    }
    if (start_walk_out_of_step(file)) {
        throw ParseError("The commands at the start of the sequence data overlap a track.");
    }
    const std::uint64_t grow = CUE_SIZE * points.size();
    const std::uint64_t block_size = rd32(data, block_pos + 4);
    if (data.size() + grow > MAX_32 || block_size + grow > MAX_32) {
        throw ParseError("The modified file is too large.");
    }

    Bytes out;
    out.reserve(data.size() + grow);
    append(out, data, 0, seq_offset);
    std::uint64_t copied = seq_offset;
    for (const std::uint64_t point : points) {
        append(out, data, copied, seq_offset + point);
        out.insert(out.end(), BAH_BYTES.begin(), BAH_BYTES.end());
        copied = seq_offset + point;
    }
    append(out, data, copied, data.size());

    // One mapping moves both the operand and its target: x -> x + 4 * points <= x.
    // A loop cue is the 4 bytes in front of where its note lands.
    for (const PointerRef& ref : file.pointers) {
        const std::uint64_t pos =
            seq_offset + ref.operand_offset + CUE_SIZE * points_up_to(points, ref.operand_offset);
        std::uint64_t value = ref.target + CUE_SIZE * points_up_to(points, ref.target);
        if (options.loop_cues && (ref.opcode == OP_JUMP || ref.opcode == OP_CALL) &&
            std::binary_search(points.begin(), points.end(), std::uint64_t{ref.target})) {
            value -= CUE_SIZE;
        }
        if (value > MAX_24) {
            throw ParseError("A relocated pointer does not fit in 24 bits.");
        }
        wr24(out, pos, static_cast<std::uint32_t>(value));
    }

    wr32(out, FILE_SIZE_POS, static_cast<std::uint32_t>(out.size()));
    wr32(out, block_pos + 4, static_cast<std::uint32_t>(block_size + grow));
    // Written with the value it already has, so that all three fields the
    // output promises come from the writer, whatever the input held there.
    wr32(out, block_pos + 8, file.seq_offset);
    return out;
}

std::uint64_t cue_count(const SseqFile& file, const Bytes& image) {
    return (image.size() - file.data.size()) / CUE_SIZE;
}

}  // namespace quorvel
