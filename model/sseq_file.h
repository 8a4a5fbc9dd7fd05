// One SSEQ file held in memory: its bytes, where its sequence data lies, and the
// tracks and pointer operands found in that data. Loading and the track scan
// live in model/; the three const queries live in insertion/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "model/byte_fields.h"

namespace quorvel {

struct TrackInfo {
    std::int32_t track = 0;    // 0 for the entry track, else an OpenTrack's number
    std::uint32_t offset = 0;  // sequence-relative start of the track
};

struct PointerRef {
    std::uint64_t operand_offset = 0;  // sequence-relative first byte of the operand
    std::uint32_t target = 0;          // the stored 24-bit value, sequence-relative
};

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

    // Sequence-relative offsets of the notes of track entry `index` (a position
    // in tracks, not a track number) that need a cue, strictly ascending.
    // Throws "Invalid track." when index >= tracks.size(), and decoder errors.
    std::vector<std::uint64_t> insertion_points(std::uint64_t index) const;

    // The preview report of track entry `index`, CR LF after every line.
    // Throws what insertion_points throws, before any text is built.
    std::wstring preview(std::uint64_t index) const;

    // The complete modified file for track entry `index`: the cue in front of
    // every insertion point, every listed pointer relocated, the file size, DATA
    // block size and sequence-data offset patched. Touches no file.
    // Throws what insertion_points throws, "There is nothing new to add.",
    // "The DATA block overlaps the file header." when the DATA block starts
    // before offset 12 (its fields would share bytes with the file-size field),
    // "The sequence data overlaps the header." when it starts before the end of
    // the DATA block header (the patched fields would change the song),
    // "The commands at the start of the sequence data overlap a track." (no
    // track starts at 0, and the loader's straight walk from there runs across a
    // track's start inside a command),
    // "The modified file is too large." when the image or the DATA block size
    // would not fit 32 bits, and "A relocated pointer does not fit in 24 bits.".
    Bytes modified_image(std::uint64_t index) const;

    // Builds modified_image(index), then writes it to path through a temporary
    // file in the same folder that is renamed over path, so path is either the
    // complete new file or exactly what it was. path may be the loaded file.
    // Throws what modified_image throws, "Could not create the output file."
    // and "Failed to write the output file.".
    void save_modified(std::uint64_t index, const std::filesystem::path& path) const;

    // Sequence-relative end (exclusive) of the region of a track that starts at
    // sequence-relative `start`: the smallest track offset greater than start,
    // or seq_size. Tracks that share a start share a region.
    std::uint32_t region_end(std::uint32_t start) const;
};

}  // namespace quorvel
