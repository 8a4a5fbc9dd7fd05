// One SSEQ file held in memory: its bytes, where its sequence data lies, and the
// tracks and pointer operands found in that data. The model only reads and
// checks; what is done with a loaded file is left to its users.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "model/byte_fields.h"

namespace quorvel {

// Absolute position of the file-size field in the file header.
constexpr std::uint64_t FILE_SIZE_POS = 8;
// The DATA block header: magic, block size, sequence-data offset.
constexpr std::uint64_t DATA_HEADER_SIZE = 12;

struct TrackInfo {
    std::int32_t track = 0;    // 0 for the entry track, else an OpenTrack's number
    std::uint32_t offset = 0;  // sequence-relative start of the track
};

// Eight bytes: a dense song lists a pointer every few bytes, so the list is
// as large as the song when each takes more. Sequence data is at most 2^32
// bytes (its sizes are 32-bit fields) and a stored target is 24 bits.
struct PointerRef {
    std::uint32_t operand_offset = 0;  // sequence-relative first byte of the operand
    std::uint32_t target : 24 = 0;     // the stored 24-bit value, sequence-relative
    std::uint32_t opcode : 8 = 0;      // OpenTrack, Jump or Call (0x93, 0x94, 0x95)
};
static_assert(sizeof(PointerRef) == 8);

class SseqFile {
  public:
    Bytes data;                           // the whole file, byte for byte
    std::uint64_t data_block_offset = 0;  // absolute: the header-size field at 12
    std::uint32_t seq_offset = 0;         // absolute: first byte of sequence data
    std::uint32_t seq_size = 0;           // bytes of sequence data, possibly 0
    std::vector<TrackInfo> tracks;        // ascending by track number, never empty after a load
    std::vector<PointerRef> pointers;     // in order of discovery

    // Reads the whole file, then validates and scans it as load_bytes does; the
    // file is closed on every way out. Throws "Could not open the file." when the
    // path cannot be opened for reading (a folder included), and everything that
    // load_bytes throws. Call once, on a fresh object; after a failure the object
    // is partly overwritten and must be discarded.
    void load(const std::filesystem::path& path);

    // Takes bytes as the file's content and checks the container in this order,
    // each with its own text: "The file is too small.", "The file does not start
    // with SSEQ.", "Invalid SSEQ header.", "DATA block not found.", "Invalid DATA
    // block size.", "Invalid sequence-data offset."; then scan_tracks_and_pointers.
    void load_bytes(Bytes bytes);

    // Rebuilds tracks and pointers from data, seq_offset and seq_size. Throws
    // "OpenTrack points out of the sequence-data." and every decoder error.
    void scan_tracks_and_pointers();

    // Sequence-relative end (exclusive) of the region of a track that starts at
    // sequence-relative `start`: the smallest track offset greater than start,
    // or seq_size. Tracks that share a start share a region.
    std::uint32_t region_end(std::uint32_t start) const;
};

}  // namespace quorvel
