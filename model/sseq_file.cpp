// Loading an SSEQ file: reading it from disk, then the container checks on the
// in-memory image. The track scan is in track_scan.cpp.
#include "model/sseq_file.h"

#include <algorithm>

#include "model/read_file.h"

namespace quorvel {

namespace {

// Keeps the fixed reads of bytes 12 and 13 in load_bytes inside the data.
constexpr std::uint64_t MIN_FILE_SIZE = 28;

}  // namespace

void SseqFile::load(const std::filesystem::path& path) {
    load_bytes(read_file(path));
}

void SseqFile::load_bytes(Bytes bytes) {
    data = std::move(bytes);
    const std::uint64_t size = data.size();
    if (size < MIN_FILE_SIZE) {
        throw ParseError("The file is too small.");
    }
    if (!has_magic(data, 0, "SSEQ")) {
        throw ParseError("The file does not start with SSEQ.");
    }
    const std::uint64_t header = std::uint64_t{data[12]} | std::uint64_t{data[13]} << 8;
    // Past this test the magic and both 32-bit fields read from the DATA header lie inside the
    // data.
    if (size < header + DATA_HEADER_SIZE) {
        throw ParseError("Invalid SSEQ header.");
    }
    data_block_offset = header;
    if (!has_magic(data, header, "DATA")) {
        throw ParseError("DATA block not found.");
    }
    const std::uint32_t block_size = rd32(data, header + 4);
    seq_offset = rd32(data, header + 8);
    if (block_size < DATA_HEADER_SIZE) {
        throw ParseError("Invalid DATA block size.");
    }
    // A block that claims more than the file holds is cut at the file's end: header 16, block size
    // 100 and 80 bytes of file give 80. The sum is 64-bit, so it cannot wrap.
    const std::uint64_t end = std::min<std::uint64_t>(header + block_size, size);
    // An offset equal to end passes and leaves seq_size 0; a larger one would wrap the subtraction
    // below.
    if (seq_offset >= size || end < seq_offset) {
        throw ParseError("Invalid sequence-data offset.");
    }
    seq_size = static_cast<std::uint32_t>(end - seq_offset);
    scan_tracks_and_pointers();
}

std::uint32_t SseqFile::region_end(std::uint32_t start) const {
    std::uint32_t end = seq_size;
    // Looks at every track, so their order does not matter: with offsets 0, 40, 40, 90 and
    // seq_size 200, start 40 gives 90 and start 90 gives 200.
    for (const TrackInfo& t : tracks) {
        if (t.offset > start && t.offset < end) {
            end = t.offset;
        }
    }
    return end;
}

}  // namespace quorvel
