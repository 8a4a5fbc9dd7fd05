// Builds DS ROM images in code: ARM9 (with its footer) and ARM7, overlays with
// their tables, NitroFS files in nested folders, a banner of any version, a
// download-play signature, padding, a DSi unit code, and the order of the
// parts; returns the positions of every part and table, so a test can corrupt
// a single field and show the bytes that matter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/byte_fields.h"

namespace quorvel::testing {

// A NitroFS file: its path from the root ("data/sound/sound_data.sdat") and
// its bytes; empty bytes make a zero-length file, which starts where the next
// file does.
struct NdsFileSpec {
    std::string path;
    Bytes bytes;
};

struct NdsSpec {
    std::uint8_t unit_code = 0;  // 0 DS; not 0: a 0x1000-byte DSi header
    std::uint32_t arm9_pos = 0x4000;
    Bytes arm9 = Bytes(0x180, 0x99);
    bool arm9_footer = true;  // the 12 bytes 21 06 C0 DE ... after the ARM9
    Bytes arm7 = Bytes(0x100, 0x77);
    std::vector<Bytes> arm9_overlays;  // file ids 0.., with a table after the ARM9
    std::vector<Bytes> arm7_overlays;  // the next file ids, with a table after the ARM7
    std::vector<NdsFileSpec> files;    // ids by directory, from the root, in this order
    std::vector<std::uint32_t> order;  // indexes into files in data order; default: ascending
    std::uint16_t banner_version = 1;  // 0: no banner
    bool tables_after_files = false;   // the FNT and the FAT after the files
    std::uint32_t alignment = 0x200;   // every part and file starts on a multiple
    std::uint8_t gap_fill = 0xFF;      // the bytes between parts (ndstool: 0x00)
    bool signature = false;            // a download-play signature at [0x080]
    Bytes appended;                    // after the used end (and the signature)
    bool pad_to_capacity = false;      // 0xFF up to the cartridge size
};

// Absolute positions in the built image; 0 for a part that is absent.
struct NdsLayout {
    std::uint32_t arm9 = 0;
    std::uint32_t arm7 = 0;
    std::uint32_t fnt = 0;
    std::uint32_t fat = 0;
    std::uint32_t arm9_overlay_table = 0;
    std::uint32_t arm7_overlay_table = 0;
    std::uint32_t banner = 0;
    std::uint32_t used = 0;                // header 0x080
    std::uint32_t signature = 0;           // 0 without one
    std::vector<std::uint32_t> file_ids;   // per entry of spec.files
    std::vector<std::uint32_t> file_pos;   // per file id
    std::vector<std::uint32_t> subtables;  // per directory (id & 0xFFF)

    std::uint32_t fat_entry(std::uint32_t id) const { return fat + 8 * id; }
    std::uint32_t directory(std::uint32_t index) const { return fnt + 8 * index; }
};

struct NdsImage {
    Bytes bytes;
    NdsLayout where;
};

NdsImage nds_image(const NdsSpec& spec);

// A small game: an SDAT at data/sound/sound_data.sdat among other files in
// nested folders, one ARM9 overlay, a banner, and parts on 0x200.
NdsSpec small_game(Bytes sdat);

// A random image for `seed`, the same for the same seed: a few files (one or
// more SDAT archives among them) in nested folders, in random data order,
// with or without overlays, a signature, up to 4 KiB of 0xFF or 0x00 padding,
// tables after the files; small enough to seed a fuzzer.
NdsSpec random_nds(std::uint64_t seed);

void put16_at(Bytes& bytes, std::uint64_t pos, std::uint16_t value);

// Rewrites the header CRC at 0x15E for the bytes before it.
void fix_header_crc(Bytes& bytes);

}  // namespace quorvel::testing
