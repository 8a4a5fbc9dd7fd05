// SDAT sound archives, held whole or read in ranges: the container checks, the
// list of sequences, the bytes of one file, and a new archive in which files
// were replaced by larger bytes, as an image or as an edit of the old archive.
// All positions are absolute (from byte 0 of the archive). Sequence
// archives, banks and the other kinds of file are kept byte for byte but not
// listed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "model/byte_fields.h"
#include "output/byte_source.h"
#include "output/edit.h"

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
    // The archive's first bytes: all of them from load_bytes; from load_source
    // the header and the blocks up to the FILE block's file count, the files
    // being read through source when they are asked for.
    Bytes data;
    ByteSource source;                     // the whole archive; unset after load_bytes
    std::vector<FatEntry> files;           // the FAT, in file-id order
    std::vector<SequenceEntry> sequences;  // ascending by number

    // Bytes of the whole archive.
    std::uint64_t size() const { return source.read ? source.size : data.size(); }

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

    // The same checks, with the same texts, on an archive read in ranges: the
    // header, then the blocks it places (SYMB, INFO and FAT whole, FILE's
    // head), never the files, which file_bytes then reads one by one. When
    // the FILE block lies in front of another block, the bytes in between are
    // read too. Also throws what source.read throws.
    void load_source(ByteSource archive_source);

    // A copy of file `file_id`'s bytes, read through source when it lies past
    // data. Requires: file_id < files.size() (std::out_of_range otherwise).
    Bytes file_bytes(std::uint32_t file_id) const;

    // The bytes of each file of file_ids, in that order, each as file_bytes
    // gives it, for commands that read many files: files that lie close
    // together past data are read through source as one range (of 1 MiB at
    // most, with gaps of up to 64 KiB between them read and dropped), not
    // one read each. Requires: every id < files.size() (std::out_of_range
    // otherwise, before any read). Throws what source.read throws.
    std::vector<Bytes> files_bytes(std::span<const std::uint32_t> file_ids) const;

    // The same bytes, read the same way, into buffers the caller holds
    // (into[k] for file_ids[k]): a buffer keeps its memory when it has room,
    // so one allocated ahead is the one that holds the file. Requires:
    // into.size() == file_ids.size() (std::invalid_argument otherwise, before
    // any read), and what the other form requires; throws what it throws.
    void files_bytes(std::span<const std::uint32_t> file_ids, std::span<Bytes> into) const;

    // The sequence named `key` (the first of that name), or numbered `key` when
    // it is all digits and no sequence has that name. Throws "Sequence KEY not
    // found." with KEY as given.
    const SequenceEntry& find_sequence(const std::string& key) const;
};

// What the INFO records say about playing a sequence. Each is read only when
// its table and record lie inside the INFO block; a missing or outside one
// gives none, as a player that cannot find a part plays without it.
struct SequenceRecord {
    std::uint32_t file_id = 0;
    std::uint16_t bank = 0;     // a BANK record's number
    std::uint8_t volume = 127;  // 0..127
    std::uint8_t channel_priority = 64;
    std::uint8_t player_priority = 64;
    std::uint8_t player = 0;  // a PLAYER record's number
};

struct BankRecord {
    std::uint32_t file_id = 0;
    // WAVEARC record numbers for the bank's four slots; 0xFFFF: none.
    std::array<std::uint16_t, 4> wave_archives{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
};

std::optional<SequenceRecord> sequence_record(const SdatArchive& archive, std::uint32_t number);
std::optional<BankRecord> bank_record(const SdatArchive& archive, std::uint32_t number);
// The wave archive's file id: the low 24 bits of its record (the top byte holds
// loading flags).
std::optional<std::uint32_t> wave_archive_file(const SdatArchive& archive, std::uint32_t number);
// The player's channel mask (0 allows every channel).
std::optional<std::uint16_t> player_channel_mask(const SdatArchive& archive, std::uint32_t number);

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

// New content for one file of an archive, as an edit of that file's bytes
// (its input is the old file, its output the new one).
struct FileEdit {
    std::uint32_t file_id = 0;
    Edit edit;
};

// New content for one file of an archive, made only when the edit comes to
// it, for callers that hold it in another form until then: `make` gives
// exactly `size` bytes, and is called once.
struct FileContent {
    std::uint32_t file_id = 0;
    std::uint64_t size = 0;
    std::function<Bytes()> make;
};

// replace_files as an edit of the whole archive, for writing it or a patch
// without the archive in memory: the header, FAT and FILE fields that change
// as new bytes, the files in front of the first change copied in place, every
// other file copied from its old position, each changed file as its own edit,
// and the zeros behind it as a run. Checked and refused as replace_files, with
// the same texts in the same order. Reads only the archive's first bytes
// (data), never a file. Requires: archive was loaded, and each edit's input is
// as long as its file (std::invalid_argument otherwise).
Edit replace_files_edit(const SdatArchive& archive, std::span<const FileEdit> edits);

// The same edit with each file's new content given as its bytes: they go into
// the edit as new bytes, whatever they share with the old file. Checked and
// refused as replace_files, with the same texts in the same order; the bytes
// are copied, so they need live only for the call.
Edit replace_files_edit(const SdatArchive& archive, std::span<const FileReplacement> replacements);

// The same edit with each file's new content made as the edit reaches it, in
// file order, after every check: so a caller can let go of each file's other
// form as soon as its bytes are in. The bytes make gives become the edit's
// own, never copied. Checked and refused as the other forms;
// throws std::logic_error when a content's make gives other than size bytes.
Edit replace_files_edit(const SdatArchive& archive, std::span<const FileContent> contents);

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
