// SDAT sound archives: the container checks, the list of sequences, the bytes
// of one file, and a new archive image in which one file was replaced by larger
// bytes. All positions are absolute (from byte 0 of the archive). Sequence
// archives, banks and the other kinds of file are kept byte for byte but not
// listed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "model/byte_fields.h"

namespace quorvel {

// One non-empty record of INFO's sequence table.
struct SequenceEntry {
    std::uint32_t number = 0;  // the record's position in the table
    std::string name;          // from SYMB, or "SSEQ_<number>" without one
    std::uint32_t file_id = 0;  // index into the FAT
    std::uint32_t size = 0;     // the file's size as the FAT gives it
};

// One FAT entry.
struct FatEntry {
    std::uint32_t pos = 0;   // absolute
    std::uint32_t size = 0;  // bytes
};

// True when bytes start with the magic "SDAT"; this, not the file name, tells
// an archive from a sequence.
bool is_sdat(std::span<const std::uint8_t> bytes);

class SdatArchive {
  public:
    Bytes data;                            // the whole archive, byte for byte
    std::vector<FatEntry> files;           // the FAT, in file-id order
    std::vector<SequenceEntry> sequences;  // ascending by number

    // Reads the whole file, then load_bytes. Throws "Could not open the file."
    // and everything that load_bytes throws.
    void load(const std::filesystem::path& path);

    // Takes bytes as the archive and checks its container; each fault has its
    // own message (see sdat.cpp's checks, in order).
    void load_bytes(Bytes bytes);

    // A copy of file `file_id`'s bytes. Requires: file_id < files.size().
    Bytes file_bytes(std::uint32_t file_id) const;

    // The sequence named `key`, or numbered `key` when it is all digits and no
    // sequence has that name. Throws "Sequence KEY not found.".
    const SequenceEntry& find_sequence(const std::string& key) const;
};

// The archive image with file `file_id` replaced by `replacement`, which must
// be at least as large. Every file after it moves by the growth rounded up to
// a multiple of 32 (the gap is zeros); the FAT, the FILE block size and the
// archive size follow; every other byte stays as it was.
Bytes replace_file(const SdatArchive& archive, std::uint32_t file_id,
                   std::span<const std::uint8_t> replacement);

}  // namespace quorvel
