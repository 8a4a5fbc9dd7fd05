// Builds SDAT archive images in code: the files, the sequence records that
// name them, optional SYMB names, the files' alignment and order, and the
// positions of every block and table, so a test can corrupt a single field
// and show the bytes that matter.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/byte_fields.h"

namespace quorvel::testing {

// One FAT entry: its own bytes, or the same offset and size as an earlier
// entry (two entries naming the same bytes).
struct ArchiveFile {
    // Implicit, so that a spec lists its files as plain byte vectors.
    ArchiveFile(Bytes file_bytes) : bytes(std::move(file_bytes)) {}
    static ArchiveFile same_as(std::uint32_t entry) {
        ArchiveFile file(Bytes{});
        file.alias = entry;
        return file;
    }
    Bytes bytes;
    std::optional<std::uint32_t> alias;  // the earlier entry whose bytes this one names
};

// One slot of INFO's sequence table.
struct SeqRecord {
    std::optional<std::uint16_t> file_id;  // none: an empty slot (offset 0)
    std::optional<std::string> name;       // none: SYMB's offset is 0
    std::uint16_t bank = 0;                // a BANK record's number
    std::uint8_t volume = 0x7F;
    std::uint8_t channel_priority = 0x40;
    std::uint8_t player = 0;  // a PLAYER record's number
};

// One slot of INFO's bank table.
struct BankSlot {
    std::uint32_t file_id = 0;
    std::array<std::uint16_t, 4> wave_archives{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
};

struct SdatSpec {
    std::vector<ArchiveFile> files;     // the FAT, in file-id order
    std::vector<SeqRecord> sequences;   // INFO's sequence table
    std::optional<std::uint16_t> ssar;  // a file id for one sequence-archive record
    bool symb = true;                   // a SYMB block with the sequence names
    std::uint32_t alignment = 32;       // each file starts on a multiple of this
    bool reserved_after_count = true;   // 4 zero bytes after FILE's file count
    std::vector<std::uint32_t> order;   // file ids in FILE order; default: ascending
    bool fat_after_file = false;        // blocks SYMB, INFO, FILE, FAT
    Bytes trailing;                     // behind the FILE block, in the archive size
    // INFO's bank, wave-archive and player tables; none: an empty slot. Empty
    // lists give empty tables.
    std::vector<std::optional<BankSlot>> banks;
    std::vector<std::optional<std::uint32_t>> wave_archives;  // file ids
    std::vector<std::optional<std::uint16_t>> players;        // channel masks
};

// Absolute positions in the built image.
struct SdatLayout {
    std::uint32_t symb = 0;  // 0 without SYMB
    std::uint32_t info = 0;
    std::uint32_t fat = 0;
    std::uint32_t file = 0;
    std::uint32_t name_table = 0;         // SYMB's sequence name table (its count)
    std::uint32_t seq_table = 0;          // INFO's sequence table (its count)
    std::vector<std::uint32_t> records;   // per slot; 0 for an empty slot
    std::vector<std::uint32_t> file_pos;  // per FAT entry

    std::uint32_t fat_entry(std::uint32_t id) const { return fat + 12 + 16 * id; }
};

struct SdatImage {
    Bytes bytes;
    SdatLayout where;
};

SdatImage sdat_image(const SdatSpec& spec);

// A random archive for `seed`, the same for the same seed: one to three random
// songs (named SEQ_0...) and a bank; with or without SYMB, aligned to 4 or 32,
// and now and then a second, unnamed record of the first song or an empty slot.
SdatSpec random_sdat(std::uint64_t seed);

// A random game-like archive for `seed`, the same for the same seed: two to
// eight random songs (SEQ_0...) and a bank in a random FILE order, now and then
// a second FAT entry naming a song's bytes and a record playing it, unnamed
// records sharing a song's file, a file that is no sequence (SEQ_BROKEN) and
// empty slots; with or without SYMB, aligned to 4 or 32, with or without
// padding behind FILE.
SdatSpec random_game(std::uint64_t seed);

// Writes value at pos, little-endian; for corrupting one field of a built image.
void put32_at(Bytes& bytes, std::uint64_t pos, std::uint32_t value);

}  // namespace quorvel::testing
