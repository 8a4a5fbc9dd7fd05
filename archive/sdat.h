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
#include "model/file_io.h"

namespace quorvel {

// One non-empty record of INFO's sequence table.
struct SequenceEntry {
    std::uint32_t number = 0;   // the record's position in the table
    std::string name;           // from SYMB, or "SSEQ_<number>" without one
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

    // Takes bytes as the archive and checks its container in this order, each
    // fault with its own text: "The archive is too small." (under 0x40 bytes),
    // "The file does not start with SDAT.", then for INFO, FAT and FILE in turn
    // "The X block lies outside the file." (it starts inside the header or
    // runs past the end) and "X block not found." (under 12 bytes, or another
    // magic); "The FAT runs past the end of its block.", "A FAT entry lies
    // outside the FILE block." (an entry of offset 0 and size 0 is an unused
    // slot and passes); when the header places a SYMB block, the same two block
    // texts for SYMB, "The sequence name table lies outside the SYMB block.",
    // "A sequence name lies outside the SYMB block." (also when it has no
    // closing zero); "The sequence table lies outside the INFO block.", "A
    // sequence record lies outside the INFO block.", "A sequence record names a
    // file that is not in the FAT.". A table offset of 0 means no table. The
    // header's archive size and the blocks' own size fields are not checked.
    // On a failure the object is unchanged.
    void load_bytes(Bytes bytes);

    // A copy of file `file_id`'s bytes. Requires: file_id < files.size()
    // (std::out_of_range otherwise).
    Bytes file_bytes(std::uint32_t file_id) const;

    // The sequence named `key` (the first of that name), or numbered `key` when
    // it is all digits and no sequence has that name. Throws "Sequence KEY not
    // found." with KEY as given.
    const SequenceEntry& find_sequence(const std::string& key) const;
};

// New bytes for one file of an archive, for replace_files. The bytes are
// borrowed: the caller keeps them alive for the call.
struct FileReplacement {
    std::uint32_t file_id = 0;
    std::span<const std::uint8_t> bytes;
};

// The archive image with several files replaced at once, each placed once: the
// image that replace_file gives when it is applied to the replacements one
// after another in ascending file order, byte for byte, without the copies in
// between. Each file's growth is rounded up to a multiple of 32 on its own, and
// whatever lies behind it moves by the sum of the rounded growths in front;
// replace_file's patches and its every-other-byte promise hold for all of them
// together. An empty list gives the archive's bytes unchanged. Requires:
// archive was loaded by load_bytes. Throws replace_file's texts (the first of
// them in this order: per replacement in the given order the file id, the
// unused slot, the smaller replacement; then the block layout, the size, the
// overlap), and "Two replacements name the same file." when two of them name
// the same FAT entry or two entries with the same offset and size (one file's
// bytes can be changed only once). Time and memory grow with the archive's
// size plus n log n in the number of files.
Bytes replace_files(const SdatArchive& archive, std::span<const FileReplacement> replacements);

// The image of replace_files as the ranges it is made of, for writing it
// without a whole copy in memory: a patched copy of the archive's head (the
// header, SYMB, INFO and FAT, up to the FILE block's file count), then ranges
// borrowed from the archive's bytes and from the replacements, which must
// outlive it, with the zeros between them.
struct ReplacedArchive {
    Bytes head;
    std::vector<std::span<const std::uint8_t>> rest;  // in order, behind head

    // Bytes of the whole image.
    std::uint64_t size() const;

    // Hands the image to put in order, head first. Throws what put throws.
    void write(const PutBytes& put) const;
};

// The pieces of replace_files(archive, replacements), byte for byte, checked
// and refused in the same order with the same texts.
ReplacedArchive replaced_archive(const SdatArchive& archive,
                                 std::span<const FileReplacement> replacements);

// The archive image with file `file_id` replaced by `replacement`, which must
// be at least as large. Everything behind the old file's end (later files, the
// padding between them, padding after FILE) moves by the growth rounded up to a
// multiple of 32, the gap behind the new bytes being zeros. Patched: the FAT
// size of every entry with the old file's offset and size, the FAT offset of
// every entry at or behind the old end, the FILE block size in the header and
// in the block, and the header's archive size, each by the same shift. Every
// other byte stays as it was. Requires: archive was loaded by load_bytes.
// Throws "The file id is not in the FAT.", "The FAT slot of the file is
// unused.", "The replacement is smaller than the file.", "The FILE block is
// not the last block of the archive." (SYMB, INFO or FAT ends behind FILE's
// start), "The modified archive is too large." (the image or a patched field
// would reach 2^32), and "Two files of the archive overlap." (an entry shares
// bytes with the old file without naming the same bytes; overlaps between
// other files move or stay together and are kept).
Bytes replace_file(const SdatArchive& archive, std::uint32_t file_id,
                   std::span<const std::uint8_t> replacement);

}  // namespace quorvel
