// Nintendo DS ROM images (.nds): the header, the NitroFS name and allocation
// tables, the overlay tables, the banner and the download-play signature; the
// files that hold SDAT archives; and the plan for a copy of the image in which
// one file got new bytes. A ROM is never read whole: every read is a positioned
// range of its source. All positions are absolute (from byte 0 of the image).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/byte_fields.h"
#include "output/byte_source.h"
#include "output/edit.h"
#include "output/file_io.h"

namespace quorvel {

// An image read in ranges (file_source, memory_source): every read is a
// positioned range of it.
using RomSource = ByteSource;

// CRC-16/MODBUS (reflected 0x8005, start 0xFFFF, no final xor) of bytes, as the
// header, logo and banner CRCs are computed.
std::uint16_t crc16(std::span<const std::uint8_t> bytes);

// True when a file is a DS ROM image: its first four bytes are neither "SSEQ"
// nor "SDAT", and either the header CRC at 0x15E is the CRC of bytes
// 0x000..0x15D or the name ends in .nds, .srl or .dsi (any case). `head` is the
// file's first bytes (0x160 or more for the CRC test; fewer fail it). The logo
// and its CRC are not looked at: custom-logo images are ROMs too.
bool is_nds(const std::filesystem::path& name, std::span<const std::uint8_t> head);

// True when name ends in .nds, .srl or .dsi, in any case.
bool has_rom_extension(const std::filesystem::path& name);

// is_nds on the file's own first bytes. Throws "Could not open the file.".
bool is_nds_file(const std::filesystem::path& path);

// One FAT entry: start and end (one past the last byte), absolute. (0, 0) is
// an unused entry; start == end an empty file.
struct RomFatEntry {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// A file the FNT names: its path from the root without a leading "/" (names
// read as Latin-1 and held as UTF-8, e.g. "data/sound/sound_data.sdat"), and
// its file id (an index into the FAT).
struct RomFile {
    std::string path;
    std::uint32_t file_id = 0;
};

// A non-empty range of the image that belongs to a part other than a NitroFS
// file.
struct RomPart {
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
};

class NdsRom {
  public:
    RomSource source;
    Bytes header;                         // the image's first 0x200 bytes
    std::vector<RomFatEntry> fat;         // in file-id order
    std::vector<RomFile> files;           // every file the FNT names, ascending by file id
    std::vector<std::uint32_t> overlays;  // the overlay tables' file ids, ARM9 ones first
    // The header (0x200 bytes, 0x1000 with a DSi unit code), the ARM9 (with
    // its 12-byte footer when one follows it), the ARM7, the FNT, the FAT, the
    // two overlay tables, the banner (its size by its version) and the
    // download-play signature, each where it is not empty.
    std::vector<RomPart> parts;
    bool has_signature = false;  // the 0x88 bytes at [0x080] start 61 63 01 00

    // Header 0x012: 0 DS, 2 DSi-enhanced, 3 DSi-only. Requires: a loaded ROM.
    std::uint8_t unit_code() const { return header.at(0x012); }
    // Header 0x080, the end of the used DS area. Requires: a loaded ROM.
    std::uint32_t used_size() const;

    // file_source(path), then load_source. Throws what they throw.
    void load(const std::filesystem::path& path);

    // Reads the header, the tables, the banner's version and the signature's
    // first bytes through source, keeping it. Checks in this order, each fault
    // with its own text: "The ROM image is too short." (under 0x200 bytes, or
    // 0x1000 when the unit code is not 0); "The ARM9 program lies outside the
    // image.", "The ARM7 program lies outside the image.", "The FNT lies
    // outside the image.", "The FAT lies outside the image.", "The ARM9 overlay
    // table lies outside the image.", "The ARM7 overlay table lies outside the
    // image.", "The banner lies outside the image." (a banner offset of 0 means
    // none); for each FAT entry "A FAT entry ends before it starts." and "A FAT
    // entry lies outside the image."; "An overlay names a file id that is not
    // in the FAT."; then the FNT walk from the root, which throws "The FNT runs
    // past its end." (a directory entry, sub-table, name or directory id past
    // the FNT's size), "A directory id of the FNT is out of range." (a root
    // count of 0 or over 4096, or a subdirectory outside 0xF000 up to 0xF000 +
    // count - 1), "The FNT loops: a directory is named twice.", "The FNT holds
    // the reserved entry type 0x80.", "A file id of the FNT is not in the
    // FAT.", and "A name is given twice in one directory of the FNT.". A FAT or
    // overlay table size that is not a multiple of its entry counts whole
    // entries only. Overlaps between parts are not faults here. On a failure
    // the object is unchanged. Also throws what source.read throws.
    void load_source(RomSource rom_source);

    // The file at path; a leading "/" is ignored. Throws "File PATH not found
    // in the ROM." with PATH as given.
    const RomFile& find_file(std::string_view path) const;

    // A copy of file file_id's bytes. Requires: file_id < fat.size()
    // (std::out_of_range otherwise).
    Bytes file_bytes(std::uint32_t file_id) const;

    // The named files whose first four bytes are "SDAT", whatever their names,
    // ascending by file id.
    std::vector<RomFile> sdat_files() const;
};

// New content for one range of an image: `bytes` at pos, or, when bytes is
// empty, `fill` repeated `count` times (so a large run of padding costs no
// memory).
struct OutputRange {
    std::uint64_t pos = 0;
    Bytes bytes;
    std::uint64_t count = 0;
    std::uint8_t fill = 0;
};

// A new image as a copy of the old one: cut or extended to `size` (new bytes
// are zeros until a range gives them), then `ranges` written over it, in
// ascending order and not overlapping, large fills as count/fill ranges.
// `moved` tells whether the file left its place; `grown_at_end` whether it
// kept its start as the last thing in the used area and grew past it (moved
// is then false); `start` is its start in the new image. `warnings` are whole
// sentences for the user; the image is still meant to be written.
struct RomEdit {
    std::uint64_t size = 0;
    std::vector<OutputRange> ranges;
    bool moved = false;
    bool grown_at_end = false;
    std::uint32_t start = 0;
    std::vector<std::string> warnings;
};

// Warnings of plan_replace_file.
inline constexpr const char* SIGNATURE_WARNING =
    "The header changed, so the download-play signature no longer matches it: download play "
    "from this ROM works only on consoles with patched firmware.";
inline constexpr const char* DSI_ENHANCED_WARNING =
    "This DSi-enhanced ROM's DSi-mode digests no longer match its files: a DSi or 3DS refuses "
    "it in DSi mode; DS mode, flashcarts and loaders are unaffected.";
inline constexpr const char* DSI_ONLY_WARNING =
    "This DSi-only ROM's digests no longer match its files: a DSi or 3DS refuses to start it; "
    "only loaders and emulators that skip the check still run it.";

// The edit that gives file file_id the bytes `replacement` (taken, not copied).
// In place when they fit the file's slot: from its start to the nearest start
// of another part or non-empty file at or after its end, or, when none
// follows, to header 0x080 (the file's own end when that lies further) but
// never past the image's end; and the slot ends early at the first byte past
// the file's end that is neither 0x00 nor 0xFF (data that no part claims, which
// a write in place would destroy), so the file then moves. An empty file inside
// another part has no slot. In place, the rest of its old bytes become 0xFF and
// only its FAT end changes.
// Grown at the end when the file does not fit but is the last thing in the
// used area (every other part and file, the signature aside, ends at or
// before its start): it keeps its start and grows over the bytes behind it,
// which must be 0x00 or 0xFF (else it moves instead); a signature follows the
// file, header 0x080 becomes the file's end, the image grows to the larger of
// its length and the new end (with the signature), header 0x014 is raised
// until 128 KiB << it holds that length, and only the FAT end changes.
// Otherwise the file moves to the used end (the largest of header 0x080 and
// the end of every part and file) rounded up to 0x200: its old bytes, the gap
// before the new start and a signature's old place become 0xFF, the signature
// follows the file, header 0x080, the length and 0x014 as for a growth, and
// the FAT entry gets the new start and end. The header CRC at 0x15E is always
// written as the CRC of bytes 0x000..0x15D. Every other byte stays. Warnings:
// SIGNATURE_WARNING when a signature is present and header byte 0x014, 0x080
// or 0x15E changes; DSI_ONLY_WARNING (unit code 3) or DSI_ENHANCED_WARNING (any
// other non-zero unit code) on every change. Requires: rom was loaded by
// load_source and its source still reads the same bytes. Throws "The file id is
// not in the FAT.", and the refusals: "The file shares bytes with another part
// of the ROM.", "The modified ROM would be larger than 4 GiB.", "The file must
// move to the ROM's used end, where other data lies past it." (a byte a move or
// a growth writes over, past the used end, that is neither 0x00 nor 0xFF),
// "The file does not fit in its place, and a DSi ROM cannot move it: its DSi
// area lies past the used end." (a move or a growth in a DSi image). Reads the
// range a write in place, a growth or a move would cover, in bounded pieces.
RomEdit plan_replace_file(const NdsRom& rom, std::uint32_t file_id, Bytes replacement);

// The same plan for new bytes of `new_size`, without them: its ranges are
// every change but the file's own bytes, which go at `start`. It is what Save
// will do (in place, grown at the end or moved, where, the new size, the
// warnings, or the refusal as a throw), known before the new bytes are made.
RomEdit plan_replace_file(const NdsRom& rom, std::uint32_t file_id, std::uint64_t new_size);

// The plan as an edit of the whole image: `file_edit` (an edit of the file's
// old bytes, giving the new ones) at plan.start, its copies reading from the
// file's old place; the plan's ranges as new bytes and runs; every other byte
// copied from where it was, and zeros past the input's end. Requires: plan is
// plan_replace_file(rom, file_id, file_edit.output_size()), and file_edit's
// input is the file's old bytes (std::out_of_range when it reaches past them).
Edit replace_file_edit(const NdsRom& rom, std::uint32_t file_id, const Edit& file_edit,
                       const RomEdit& plan);

}  // namespace quorvel
