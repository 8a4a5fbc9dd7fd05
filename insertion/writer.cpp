// The modified file: cues inserted, listed pointer operands relocated, the three
// size fields patched; then written through a temporary file and a rename, so a
// failed save never leaves a half-written target or loses the loaded file.
#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "insertion/bah_bytes.h"
#include "model/command.h"
#include "model/sseq_file.h"

namespace quorvel {

namespace {

constexpr std::uint64_t MAX_32 = 0xFFFFFFFF;
constexpr std::uint64_t MAX_24 = 0xFFFFFF;
constexpr std::uint64_t CUE_SIZE = BAH_BYTES.size();
constexpr std::uint64_t DATA_HEADER_SIZE = 12;
constexpr std::uint64_t FILE_SIZE_FIELD = 8;

// Number of points <= x; the cue count in front of the byte at offset x.
std::uint64_t points_up_to(const std::vector<std::uint64_t>& points, std::uint64_t x) {
    return static_cast<std::uint64_t>(std::upper_bound(points.begin(), points.end(), x) -
                                      points.begin());
}

void append(Bytes& out, const Bytes& in, std::uint64_t begin, std::uint64_t end) {
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(begin),
               in.begin() + static_cast<std::ptrdiff_t>(end));
}

std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::filesystem::path name = target.filename();
    name += ".quorvel-" + std::to_string(random() & 0xFFFFFFFF) + ".tmp";
    return target.parent_path() / name;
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
    for (std::uint64_t pos = 0; pos < file.seq_size && k < starts.size();) {
        Command cmd;
        const std::uint64_t next =
            parse_command(file.data, file.seq_offset + pos, limit, cmd) - file.seq_offset;
        while (k < starts.size() && starts[k] <= pos) {
            ++k;
        }
        if (k < starts.size() && starts[k] < next) {
            return true;
        }
        if (cmd.is_end) {
            break;
        }
        pos = next;
    }
    return false;
}

}  // namespace

Bytes SseqFile::modified_image(std::uint64_t index) const {
    const std::vector<std::uint64_t> points = insertion_points(index);
    if (points.empty()) {
        throw ParseError("There is nothing new to add.");
    }
    // A DATA block header that starts inside the file header shares bytes with
    // the file-size field, so patching one field would destroy another.
    if (data_block_offset < FILE_SIZE_FIELD + 4) {
        throw ParseError("The DATA block overlaps the file header.");
    }
    // Sequence data that starts inside the headers holds the size fields, so
    // patching them would rewrite the song itself.
    if (seq_offset < data_block_offset + DATA_HEADER_SIZE) {
        throw ParseError("The sequence data overlaps the header.");
    }
    if (start_walk_out_of_step(*this)) {
        throw ParseError("The commands at the start of the sequence data overlap a track.");
    }
    const std::uint64_t grow = CUE_SIZE * points.size();
    const std::uint64_t block_size = rd32(data, data_block_offset + 4);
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
    for (const PointerRef& ref : pointers) {
        const std::uint64_t pos =
            seq_offset + ref.operand_offset + CUE_SIZE * points_up_to(points, ref.operand_offset);
        const std::uint64_t value = ref.target + CUE_SIZE * points_up_to(points, ref.target);
        if (value > MAX_24) {
            throw ParseError("A relocated pointer does not fit in 24 bits.");
        }
        wr24(out, pos, static_cast<std::uint32_t>(value));
    }

    wr32(out, 8, static_cast<std::uint32_t>(out.size()));
    wr32(out, data_block_offset + 4, static_cast<std::uint32_t>(block_size + grow));
    wr32(out, data_block_offset + 8, seq_offset);
    return out;
}

void SseqFile::save_modified(std::uint64_t index, const std::filesystem::path& path) const {
    const Bytes image = modified_image(index);
    const std::filesystem::path temporary = temporary_beside(path);
    std::error_code ec;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw ParseError("Could not create the output file.");
        }
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        out.flush();
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, ec);
            throw ParseError("Failed to write the output file.");
        }
    }
    // A replaced file keeps its permissions. They are set after the rename: a
    // read-only temporary could not be removed on Windows if the rename failed.
    const auto old = std::filesystem::status(path, ec);
    const bool replacing = !ec && std::filesystem::is_regular_file(old);
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        throw ParseError("Failed to write the output file.");
    }
    if (replacing) {
        std::filesystem::permissions(path, old.permissions(), ec);
    }
}

}  // namespace quorvel
