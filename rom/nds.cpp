// Reading a DS ROM image's header and tables through positioned reads, listing
// its SDAT files, and planning the ranges of a copy in which one file changed.
// Writing the copy is the file writer's job; what the files hold is the
// archive's and the model's.
#include "rom/nds.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <stdexcept>
#include <utility>

#include "archive/sdat.h"

namespace quorvel {

namespace {

// NdsRom::header keeps just these bytes, even where header_size_of gives 0x1000, so a header
// position used in this code must lie below 0x200.
constexpr std::uint64_t HEADER_SIZE = 0x200;
constexpr std::uint64_t DSI_HEADER_SIZE = 0x1000;
constexpr std::uint64_t CAPACITY_POS = 0x014;
constexpr std::uint64_t USED_SIZE_POS = 0x080;
constexpr std::uint64_t BANNER_POS = 0x068;
constexpr std::uint64_t CRC_POS = 0x15E;  // also the number of bytes the CRC covers
constexpr std::uint64_t ARM9_FOOTER_SIZE = 12;
constexpr std::array<std::uint8_t, 4> ARM9_FOOTER_MAGIC = {0x21, 0x06, 0xC0, 0xDE};
constexpr std::uint64_t SIGNATURE_SIZE = 0x88;
constexpr std::array<std::uint8_t, 4> SIGNATURE_MAGIC = {0x61, 0x63, 0x01, 0x00};
constexpr std::uint64_t FAT_ENTRY_SIZE = 8;
constexpr std::uint64_t OVERLAY_ENTRY_SIZE = 32;
constexpr std::uint64_t OVERLAY_FILE_ID = 0x18;
constexpr std::uint64_t FNT_DIRECTORY_SIZE = 8;
constexpr std::uint32_t ROOT_DIRECTORY = 0xF000;
constexpr std::uint64_t MAX_DIRECTORIES = 4096;
// Where a moved file starts: the boundary the cartridge tools lay files on.
constexpr std::uint64_t FILE_ALIGNMENT = 0x200;
constexpr std::uint64_t CAPACITY_UNIT = 0x20000;  // 128 KiB << header 0x014
constexpr std::uint64_t MAX_IMAGE_SIZE = 0xFFFFFFFF;
// Bytes past the used end are checked in pieces of this size, so memory does
// not grow with the image.
constexpr std::uint64_t CHECK_CHUNK = 0x10000;
constexpr std::uint8_t PADDING = 0xFF;
constexpr std::uint8_t DSI_ONLY = 3;

// Where the header keeps a part's offset and size, and the text when it does
// not lie inside the image.
struct PartSpec {
    std::uint64_t offset_pos;
    std::uint64_t size_pos;
    const char* outside;
};

constexpr PartSpec ARM9{0x020, 0x02C, "The ARM9 program lies outside the image."};
constexpr PartSpec ARM7{0x030, 0x03C, "The ARM7 program lies outside the image."};
constexpr PartSpec FNT{0x040, 0x044, "The FNT lies outside the image."};
constexpr PartSpec FAT{0x048, 0x04C, "The FAT lies outside the image."};
constexpr PartSpec ARM9_OVERLAYS{0x050, 0x054, "The ARM9 overlay table lies outside the image."};
constexpr PartSpec ARM7_OVERLAYS{0x058, 0x05C, "The ARM7 overlay table lies outside the image."};
constexpr const char* BANNER_OUTSIDE = "The banner lies outside the image.";
constexpr const char* FNT_PAST_END = "The FNT runs past its end.";
constexpr const char* DIRECTORY_OUT_OF_RANGE = "A directory id of the FNT is out of range.";
constexpr const char* TOO_LARGE = "The modified ROM would be larger than 4 GiB.";
constexpr const char* DSI_REFUSAL =
    "The file does not fit in its place, and a DSi ROM cannot move it: its DSi area lies past the "
    "used end.";

// Ranges are half-open, so one that ends at 0x120 does not overlap one that starts there. An empty
// range strictly inside another would count as overlapping, which is why callers leave empty
// ranges out.
bool overlaps(std::uint64_t a_pos, std::uint64_t a_size, std::uint64_t b_pos,
              std::uint64_t b_size) {
    return a_pos < b_pos + b_size && b_pos < a_pos + a_size;
}

// Little-endian. A position past the end throws std::out_of_range instead of ParseError, so code
// that reads untrusted offsets checks them first to give its own text.
std::uint16_t rd16(const Bytes& data, std::uint64_t pos) {
    if (!fits(pos, 2, data.size())) {
        throw std::out_of_range("rd16");
    }
    return static_cast<std::uint16_t>(data[pos] | data[pos + 1] << 8);
}

Bytes le16(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

Bytes le32(std::uint32_t value) {
    Bytes bytes(4);
    wr32(bytes, 0, value);
    return bytes;
}

template <std::size_t N>
bool starts_with(const Bytes& bytes, const std::array<std::uint8_t, N>& magic) {
    return bytes.size() >= N && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// An unlisted version is no error: it gets 0x840, the smallest of the sizes.
std::uint64_t banner_size(std::uint16_t version) {
    switch (version) {
        case 0x0002:
            return 0x940;
        case 0x0003:
            return 0xA40;
        case 0x0103:
            return 0x23C0;
        default:
            return 0x840;
    }
}

// The result is also the lowest position at which a non-empty part, a banner or a non-empty file
// may start.
std::uint64_t header_size_of(const Bytes& header) {
    return header[0x012] != 0 ? DSI_HEADER_SIZE : HEADER_SIZE;
}

// A part as the header places it; an empty part is none and is not checked.
// A part lies outside when it starts inside the header or runs past the end.
RomPart part_of(const Bytes& header, const PartSpec& spec, std::uint64_t size) {
    const RomPart part{rd32(header, spec.offset_pos), rd32(header, spec.size_pos)};
    if (part.size != 0 && (part.pos < header_size_of(header) || !fits(part.pos, part.size, size))) {
        throw ParseError(spec.outside);
    }
    return part;
}

// The ARM9 counts its 12-byte footer when the footer's word follows it.
RomPart arm9_with_footer(const RomSource& source, const Bytes& header) {
    RomPart arm9 = part_of(header, ARM9, source.size);
    // The size in the header leaves the footer out. Adding it marks those 12 bytes as taken when a
    // file is placed: a program at 0x4000 of size 0x1000 with the footer's word at 0x5000 becomes
    // 0x100C long.
    const std::uint64_t end = arm9.pos + arm9.size;
    if (arm9.size != 0 && fits(end, ARM9_FOOTER_SIZE, source.size) &&
        starts_with(source.read(end, ARM9_FOOTER_MAGIC.size()), ARM9_FOOTER_MAGIC)) {
        arm9.size += ARM9_FOOTER_SIZE;
    }
    return arm9;
}

// Size by the version at its start; offset 0 means no banner.
RomPart banner_of(const RomSource& source, const Bytes& header) {
    const std::uint64_t pos = rd32(header, BANNER_POS);
    if (pos == 0) {
        return {};
    }
    // The size depends on the version, so the check goes in two steps: first that the two version
    // bytes can be read, then that the whole banner fits.
    if (pos < header_size_of(header) || !fits(pos, 2, source.size)) {
        throw ParseError(BANNER_OUTSIDE);
    }
    const RomPart banner{pos, banner_size(rd16(source.read(pos, 2), 0))};
    if (!fits(banner.pos, banner.size, source.size)) {
        throw ParseError(BANNER_OUTSIDE);
    }
    return banner;
}

// An entry's index in the returned list is its file id, so none may be skipped. Bytes after the
// last whole entry are ignored: a table of 20 bytes gives two entries.
std::vector<RomFatEntry> read_fat(const RomSource& source, const RomPart& fat,
                                  std::uint64_t header_size) {
    const std::uint64_t count = fat.size / FAT_ENTRY_SIZE;
    const Bytes table = source.read(fat.pos, count * FAT_ENTRY_SIZE);
    std::vector<RomFatEntry> entries;
    entries.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const RomFatEntry entry{rd32(table, FAT_ENTRY_SIZE * i),
                                rd32(table, FAT_ENTRY_SIZE * i + 4)};
        // Later code computes end - start in unsigned numbers without a test; this check keeps
        // that from wrapping.
        if (entry.end < entry.start) {
            throw ParseError("A FAT entry ends before it starts.");
        }
        // An empty entry may point into the header, 0 to 0 for instance, since it claims no bytes;
        // its end must still lie within the image.
        if (entry.end > source.size || (entry.end != entry.start && entry.start < header_size)) {
            throw ParseError("A FAT entry lies outside the image.");
        }
        entries.push_back(entry);
    }
    return entries;
}

// Appends to overlays, so the ARM9 and ARM7 tables can share one list. The FAT must have been read
// before, because its count bounds the file ids.
void read_overlays(const RomSource& source, const RomPart& table, std::uint64_t fat_count,
                   std::vector<std::uint32_t>& overlays) {
    const std::uint64_t count = table.size / OVERLAY_ENTRY_SIZE;
    if (count == 0) {
        return;
    }
    const Bytes bytes = source.read(table.pos, count * OVERLAY_ENTRY_SIZE);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t file_id = rd32(bytes, OVERLAY_ENTRY_SIZE * i + OVERLAY_FILE_ID);
        if (file_id >= fat_count) {
            throw ParseError("An overlay names a file id that is not in the FAT.");
        }
        overlays.push_back(file_id);
    }
}

// Names are bytes; read as Latin-1, so every name is valid UTF-8 for display.
std::string latin1_to_utf8(const Bytes& bytes, std::uint64_t pos, std::uint64_t n) {
    std::string text;
    for (std::uint64_t i = pos; i < pos + n; ++i) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            text.push_back(static_cast<char>(b));
        } else {
            // Two UTF-8 bytes carry the upper two and the lower six bits: 0xE9 becomes 0xC3 0xA9.
            text.push_back(static_cast<char>(0xC0 | b >> 6));
            text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return text;
}

struct Directory {
    std::uint32_t id = 0;
    std::string path;  // "" for the root
};

// The directory id of a subdirectory entry, at pos; each may be named once.
std::uint32_t subdirectory_at(const Bytes& fnt, std::uint64_t pos, std::uint64_t count,
                              std::vector<bool>& visited) {
    if (!fits(pos, 2, fnt.size())) {
        throw ParseError(FNT_PAST_END);
    }
    const std::uint32_t id = rd16(fnt, pos);
    // The first comparison must come before the subtraction, which would wrap for an id below
    // 0xF000.
    if (id < ROOT_DIRECTORY || id - ROOT_DIRECTORY >= count) {
        throw ParseError(DIRECTORY_OUT_OF_RANGE);
    }
    // walk_fnt marks the root before the walk starts, so an entry that names 0xF000 is refused
    // here as well.
    if (visited[id - ROOT_DIRECTORY]) {
        throw ParseError("The FNT loops: a directory is named twice.");
    }
    visited[id - ROOT_DIRECTORY] = true;
    return id;
}

// One directory's sub-table: its files get consecutive ids from the
// directory's first id (file entries only advance it); its subdirectories are
// returned in table order.
std::vector<Directory> walk_directory(const Bytes& fnt, const Directory& dir, std::uint64_t count,
                                      std::uint64_t fat_count, std::vector<bool>& visited,
                                      std::vector<RomFile>& files) {
    // Directory 0xF002 has its entry at byte 16: four bytes for the sub-table's offset, then two
    // for its first file id. walk_fnt has checked that the whole directory table fits, so these
    // reads cannot fail.
    const std::uint64_t entry = FNT_DIRECTORY_SIZE * (dir.id - ROOT_DIRECTORY);
    std::uint64_t pos = rd32(fnt, entry);
    // Held in 64 bits so that counting past 0xFFFF does not wrap to a low id; the comparison with
    // fat_count below catches it instead.
    std::uint64_t file_id = rd16(fnt, entry + 4);
    // Files and subdirectories go into the same set, so a file and a subdirectory of one directory
    // cannot share a name either.
    std::set<std::string> names;
    std::vector<Directory> subdirectories;
    for (;;) {
        if (pos >= fnt.size()) {
            throw ParseError(FNT_PAST_END);
        }
        const std::uint8_t type = fnt[pos++];
        if (type == 0x00) {
            return subdirectories;
        }
        if (type == 0x80) {
            throw ParseError("The FNT holds the reserved entry type 0x80.");
        }
        // The low seven bits are the name's length and the high bit marks a subdirectory: 0x05 is
        // a file with a five-byte name, 0x83 a subdirectory with a three-byte name and a two-byte
        // id behind it.
        const std::uint64_t length = type & 0x7Fu;
        if (!fits(pos, length, fnt.size())) {
            throw ParseError(FNT_PAST_END);
        }
        const std::string name = latin1_to_utf8(fnt, pos, length);
        pos += length;
        if (!names.insert(name).second) {
            throw ParseError("A name is given twice in one directory of the FNT.");
        }
        const std::string path = dir.path.empty() ? name : dir.path + "/" + name;
        if (type < 0x80) {
            if (file_id >= fat_count) {
                throw ParseError("A file id of the FNT is not in the FAT.");
            }
            files.push_back({path, static_cast<std::uint32_t>(file_id++)});
            continue;
        }
        subdirectories.push_back({subdirectory_at(fnt, pos, count, visited), path});
        // Steps over the id, which subdirectory_at has found to fit.
        pos += 2;
    }
}

// Every file's path, from the root down, depth first. Each directory is
// visited once, so a broken table cannot loop.
std::vector<RomFile> walk_fnt(const Bytes& fnt, std::uint64_t fat_count) {
    if (fnt.size() < FNT_DIRECTORY_SIZE) {
        throw ParseError(FNT_PAST_END);
    }
    // In the root's entry, bytes 6 and 7 hold the number of directories. It bounds both the table
    // and the ids, so it is checked before any entry is followed.
    const std::uint64_t count = rd16(fnt, 6);
    if (count == 0 || count > MAX_DIRECTORIES) {
        throw ParseError(DIRECTORY_OUT_OF_RANGE);
    }
    if (!fits(0, FNT_DIRECTORY_SIZE * count, fnt.size())) {
        throw ParseError(FNT_PAST_END);
    }
    std::vector<bool> visited(count, false);
    visited[0] = true;
    std::vector<RomFile> files;
    // A list of pending directories stands in for recursion, so deep nesting does not use up the
    // call stack.
    std::vector<Directory> pending{{ROOT_DIRECTORY, ""}};
    while (!pending.empty()) {
        const Directory dir = std::move(pending.back());
        pending.pop_back();
        std::vector<Directory> subdirectories =
            walk_directory(fnt, dir, count, fat_count, visited, files);
        // Pushed in reverse because the last one is taken first: for subdirectories A and B, A is
        // walked with all that lies below it before B.
        std::move(subdirectories.rbegin(), subdirectories.rend(), std::back_inserter(pending));
    }
    // Two directories may give the same file id to different paths; the stable sort keeps such
    // files in the order of the walk.
    std::stable_sort(files.begin(), files.end(),
                     [](const RomFile& a, const RomFile& b) { return a.file_id < b.file_id; });
    return files;
}

// ---- replacing a file ----

// Every non-empty range other than file file_id's: the parts and the other files.
std::vector<RomPart> other_ranges(const NdsRom& rom, std::uint32_t file_id) {
    // The parts include the header and, when one was found, the signature, so a file that lies
    // right before the signature has its slot end there.
    std::vector<RomPart> ranges = rom.parts;
    for (std::uint32_t id = 0; id < rom.fat.size(); ++id) {
        const RomFatEntry& entry = rom.fat[id];
        if (id != file_id && entry.end > entry.start) {
            ranges.push_back({entry.start, entry.end - entry.start});
        }
    }
    return ranges;
}

// Where the file's slot ends: the nearest start of another range at or after
// its end; without one, header 0x080 (or the file's own end) within the image.
// Header 0x080 matters only then: a slot that another range ends is the same
// whatever 0x080 says. An empty file that lies inside another range has no
// slot at all.
std::uint64_t slot_end(const NdsRom& rom, const RomFatEntry& file,
                       const std::vector<RomPart>& others) {
    std::uint64_t end = std::max<std::uint64_t>(
        file.end, std::min<std::uint64_t>(rom.used_size(), rom.source.size));
    bool found = false;
    for (const RomPart& range : others) {
        if (range.pos < file.start && file.start < range.pos + range.size) {
            return file.start;
        }
        if (range.pos >= file.end && (!found || range.pos < end)) {
            end = range.pos;
            found = true;
        }
    }
    return end;
}

bool is_signature(const NdsRom& rom, const RomPart& range) {
    return rom.has_signature && range.pos == rom.used_size() && range.size == SIGNATURE_SIZE;
}

// True when the file is the last thing in the used area: every other range but
// the signature ends at or before its start.
bool is_last(const NdsRom& rom, const RomFatEntry& file, const std::vector<RomPart>& others) {
    return std::all_of(others.begin(), others.end(), [&](const RomPart& range) {
        return is_signature(rom, range) || range.pos + range.size <= file.start;
    });
}

// The header's used size can be lower than the end of a part or a file, so the largest end of all
// counts. With a used size of 0x8000 and a file that ends at 0x9000, the result is 0x9000.
std::uint64_t used_end(const NdsRom& rom, const RomFatEntry& file,
                       const std::vector<RomPart>& others) {
    std::uint64_t end = std::max<std::uint64_t>(rom.used_size(), file.end);
    for (const RomPart& range : others) {
        end = std::max(end, range.pos + range.size);
    }
    return end;
}

// The value 7 stands for 16 MiB. From 40 on the result is the largest number, which keeps a large
// header byte from overflowing the shift and ends the loop in moved_header at once.
std::uint64_t capacity(std::uint8_t n) {
    return n >= 40 ? UINT64_MAX : CAPACITY_UNIT << n;
}

// Readers of the plan tell the two kinds of range apart by whether bytes is empty, so bytes must
// hold something here; an empty one would be taken for a fill of count 0.
OutputRange bytes_at(std::uint64_t pos, Bytes bytes) {
    return {pos, std::move(bytes), 0, 0};
}

OutputRange padding_at(std::uint64_t pos, std::uint64_t count) {
    return {pos, {}, count, PADDING};
}

// Whether each of the eight bytes of w is 0x00 or 0xFF: the only bytes that a
// turn of their bits by one place leaves as they are.
bool padding_word(std::uint64_t w) {
    constexpr std::uint64_t LOW_BITS = 0x0101010101010101;
    const std::uint64_t turned = ((w << 1) & ~LOW_BITS) | ((w >> 7) & LOW_BITS);
    return w == turned;
}

// The index of the first byte of bytes that is neither 0x00 nor 0xFF, or its
// size. Padding is passed 64 bytes at a time, as a ROM's can be hundreds of
// megabytes; the block that holds data is then searched byte by byte.
std::size_t first_data_in(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t BLOCK = 64;
    std::size_t at = 0;
    for (; bytes.size() - at >= BLOCK; at += BLOCK) {
        bool padding = true;
        for (std::size_t k = 0; k < BLOCK; k += 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, bytes.data() + at + k, 8);
            padding = padding_word(w) && padding;
        }
        if (!padding) {
            break;
        }
    }
    const auto data = std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(),
                                   [](std::uint8_t b) { return b != 0x00 && b != 0xFF; });
    return static_cast<std::size_t>(data - bytes.begin());
}

// The position of the first byte of [pos, end) that is neither 0x00 nor 0xFF
// (data someone put there), or end.
std::uint64_t first_data_byte(const RomSource& source, std::uint64_t pos, std::uint64_t end) {
    while (pos < end) {
        const std::uint64_t n = std::min(CHECK_CHUNK, end - pos);
        const Bytes chunk = source.read(pos, n);
        const std::size_t data = first_data_in(chunk);
        if (data != chunk.size()) {
            return pos + data;
        }
        pos += n;
    }
    return end;
}

// Throws the appended-data refusal when a byte of [pos, end) is neither 0x00
// nor 0xFF.
void require_padding(const RomSource& source, std::uint64_t pos, std::uint64_t end) {
    if (first_data_byte(source, pos, end) != end) {
        throw ParseError(
            "The file must move to the ROM's used end, where other data lies "
            "past it.");
    }
}

// The header's changed fields and its CRC, with the signature warning when
// they touch bytes the signature covers.
void finish_header(const NdsRom& rom, Bytes header, RomEdit& edit) {
    // The CRC covers the bytes before its own field, so the caller must have put the new capacity
    // and used size into its copy of the header already.
    const std::uint16_t crc = crc16(std::span(header).first(CRC_POS));
    header[CRC_POS] = static_cast<std::uint8_t>(crc);
    header[CRC_POS + 1] = static_cast<std::uint8_t>(crc >> 8);
    const auto changed = [&](std::uint64_t pos, std::uint64_t n) {
        return !std::equal(header.begin() + static_cast<std::ptrdiff_t>(pos),
                           header.begin() + static_cast<std::ptrdiff_t>(pos + n),
                           rom.header.begin() + static_cast<std::ptrdiff_t>(pos));
    };
    if (changed(CAPACITY_POS, 1)) {
        edit.ranges.push_back(bytes_at(CAPACITY_POS, {header[CAPACITY_POS]}));
    }
    if (changed(USED_SIZE_POS, 4)) {
        edit.ranges.push_back(bytes_at(USED_SIZE_POS, le32(rd32(header, USED_SIZE_POS))));
    }
    // Written without a test, unlike the two fields above. For a write in place the header comes
    // in unchanged, so the CRC differs from the stored one only when the stored one did not match
    // its header.
    edit.ranges.push_back(bytes_at(CRC_POS, le16(crc)));
    if (rom.has_signature &&
        (changed(CAPACITY_POS, 1) || changed(USED_SIZE_POS, 4) || changed(CRC_POS, 2))) {
        edit.warnings.emplace_back(SIGNATURE_WARNING);
    }
    if (rom.unit_code() != 0) {
        edit.warnings.emplace_back(rom.unit_code() == DSI_ONLY ? DSI_ONLY_WARNING
                                                               : DSI_ENHANCED_WARNING);
    }
}

// With the FAT at 0x1000, file 5 has its entry at 0x1028: the start in the first four bytes, the
// end in the next four.
std::uint64_t fat_entry_pos(const NdsRom& rom, std::uint32_t file_id) {
    return std::uint64_t{rd32(rom.header, FAT.offset_pos)} + FAT_ENTRY_SIZE * file_id;
}

// The plans leave out the file's own new bytes, which go at edit.start.
RomEdit in_place(const NdsRom& rom, std::uint32_t file_id, std::uint64_t n) {
    const RomFatEntry& old = rom.fat[file_id];
    const std::uint64_t old_size = old.end - old.start;
    RomEdit edit;
    edit.size = rom.source.size;
    edit.start = old.start;
    // What the shorter file no longer covers is padded, so no old bytes stay behind it. A file at
    // 0x5000 that shrinks from 0x300 to 0x280 bytes gets 0x80 bytes of padding at 0x5280.
    if (n < old_size) {
        edit.ranges.push_back(padding_at(old.start + n, old_size - n));
    }
    // The start stays, so only the entry's second word, the end, is written. The sum fits 32 bits
    // because the slot it was checked against ends at a 32-bit position.
    edit.ranges.push_back(
        bytes_at(fat_entry_pos(rom, file_id) + 4, le32(static_cast<std::uint32_t>(old.start + n))));
    finish_header(rom, rom.header, edit);
    return edit;
}

// The signature's old place becomes padding unless another range shares it.
bool signature_is_alone(const NdsRom& rom, const std::vector<RomPart>& others) {
    const std::uint64_t pos = rom.used_size();
    // The first comparison passes over the signature's own range, which load_source put among the
    // parts; without it the signature would count as sharing its bytes with itself.
    return std::none_of(others.begin(), others.end(), [&](const RomPart& range) {
        return !(range.pos == pos && range.size == SIGNATURE_SIZE) &&
               overlaps(range.pos, range.size, pos, SIGNATURE_SIZE);
    });
}

// Header 0x080 at the moved file's end; 0x014 raised until the cartridge
// holds the new length.
Bytes moved_header(const NdsRom& rom, std::uint64_t end, std::uint64_t size) {
    Bytes header = rom.header;
    // Raised but not lowered: at 7 (16 MiB), an image of 17 MiB gives 8 (32 MiB). The size
    // includes a signature behind the file, while the used size written below stops before it, at
    // the place where load_source looks for one.
    while (capacity(header[CAPACITY_POS]) < size) {
        ++header[CAPACITY_POS];
    }
    wr32(header, USED_SIZE_POS, static_cast<std::uint32_t>(end));
    return header;
}

// The refusals a file that moves or grows at the end shares, before its new
// end is computed: a DSi image, and a file so large that the sums behind
// could wrap.
void require_room_to_change(const NdsRom& rom, std::uint64_t n) {
    if (rom.unit_code() != 0) {
        throw ParseError(DSI_REFUSAL);
    }
    if (n > MAX_IMAGE_SIZE) {
        throw ParseError(TOO_LARGE);
    }
}

// The image's size once a file ends at `end` with the signature, if any,
// behind it; refused beyond 4 GiB.
std::uint64_t size_with_end(const NdsRom& rom, std::uint64_t end) {
    const std::uint64_t signature = rom.has_signature ? SIGNATURE_SIZE : 0;
    const std::uint64_t size = std::max(rom.source.size, end + signature);
    if (size > MAX_IMAGE_SIZE) {
        throw ParseError(TOO_LARGE);
    }
    return size;
}

RomEdit moved(const NdsRom& rom, std::uint32_t file_id, std::uint64_t n,
              const std::vector<RomPart>& others) {
    require_room_to_change(rom, n);
    const RomFatEntry& old = rom.fat[file_id];
    const std::uint64_t used = used_end(rom, old, others);
    const std::uint64_t start = (used + FILE_ALIGNMENT - 1) / FILE_ALIGNMENT * FILE_ALIGNMENT;
    const std::uint64_t end = start + n;
    const std::uint64_t signature = rom.has_signature ? SIGNATURE_SIZE : 0;
    const std::uint64_t size = size_with_end(rom, end);
    const std::uint64_t gap = std::min(used, rom.source.size);
    require_padding(rom.source, gap, std::min(rom.source.size, end + signature));
    RomEdit edit;
    edit.size = size;
    edit.moved = true;
    edit.start = static_cast<std::uint32_t>(start);
    if (old.end > old.start) {
        edit.ranges.push_back(padding_at(old.start, old.end - old.start));
    }
    if (rom.has_signature && signature_is_alone(rom, others)) {
        edit.ranges.push_back(padding_at(rom.used_size(), SIGNATURE_SIZE));
    }
    if (start > gap) {
        edit.ranges.push_back(padding_at(gap, start - gap));
    }
    if (rom.has_signature) {
        edit.ranges.push_back(bytes_at(end, rom.source.read(rom.used_size(), SIGNATURE_SIZE)));
    }
    Bytes entry = le32(static_cast<std::uint32_t>(start));
    const Bytes entry_end = le32(static_cast<std::uint32_t>(end));
    entry.insert(entry.end(), entry_end.begin(), entry_end.end());
    edit.ranges.push_back(bytes_at(fat_entry_pos(rom, file_id), std::move(entry)));
    finish_header(rom, moved_header(rom, end, size), edit);
    return edit;
}

// The file is the last thing in the used area and keeps its start: it grows
// over the bytes behind it, the signature follows it, and the header is that
// of a move. The bytes it covers that were no signature must be padding; data
// there is kept by a move instead (or the move's refusal, when the data lies
// past the used end, where the move would cover it too).
RomEdit grown_at_end(const NdsRom& rom, std::uint32_t file_id, std::uint64_t n,
                     const std::vector<RomPart>& others) {
    require_room_to_change(rom, n);
    const RomFatEntry& old = rom.fat[file_id];
    const std::uint64_t end = old.start + n;
    const std::uint64_t signature = rom.has_signature ? SIGNATURE_SIZE : 0;
    const std::uint64_t size = size_with_end(rom, end);
    const std::uint64_t covered = std::min(rom.source.size, end + signature);
    const std::uint64_t old_signature = rom.used_size();
    const std::uint64_t old_signature_end = old_signature + signature;
    const bool padding =
        rom.has_signature
            ? first_data_byte(rom.source, old.end, std::min(covered, old_signature)) >=
                      std::min(covered, old_signature) &&
                  first_data_byte(rom.source, std::max<std::uint64_t>(old.end, old_signature_end),
                                  covered) >= covered
            : first_data_byte(rom.source, old.end, covered) >= covered;
    if (!padding) {
        return moved(rom, file_id, n, others);
    }
    RomEdit edit;
    edit.size = size;
    edit.grown_at_end = true;
    edit.start = old.start;
    if (rom.has_signature && signature_is_alone(rom, others)) {
        // What the file and the signature behind it do not cover of its old place.
        if (old_signature < old.start) {
            edit.ranges.push_back(
                padding_at(old_signature,
                           std::min(old_signature_end, std::uint64_t{old.start}) - old_signature));
        }
        if (end + signature < old_signature_end) {
            const std::uint64_t from = std::max(old_signature, end + signature);
            edit.ranges.push_back(padding_at(from, old_signature_end - from));
        }
    }
    if (rom.has_signature) {
        edit.ranges.push_back(bytes_at(end, rom.source.read(old_signature, SIGNATURE_SIZE)));
    }
    edit.ranges.push_back(
        bytes_at(fat_entry_pos(rom, file_id) + 4, le32(static_cast<std::uint32_t>(end))));
    finish_header(rom, moved_header(rom, end, size), edit);
    return edit;
}

}  // namespace

// Works bit by bit, lowest bit first: when the bit shifted out is 1, the polynomial is mixed in.
// Empty input gives 0xFFFF, and the ASCII digits 1 to 9 give 0x4B37.
std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc >> 1) ^ ((crc & 1) != 0 ? 0xA001 : 0));
        }
    }
    return crc;
}

bool is_nds(const std::filesystem::path& name, std::span<const std::uint8_t> head) {
    // The order decides: an SDAT or SSEQ file is refused even when it is named .nds, then a
    // matching header CRC is enough under any name, and the extension counts last, also for a head
    // too short to hold the CRC.
    if (has_magic(head, 0, "SDAT") || has_magic(head, 0, "SSEQ")) {
        return false;
    }
    if (head.size() >= CRC_POS + 2 &&
        crc16(head.first(CRC_POS)) == (head[CRC_POS] | head[CRC_POS + 1] << 8)) {
        return true;
    }
    return has_rom_extension(name);
}

bool has_rom_extension(const std::filesystem::path& name) {
    // As UTF-8, since the system's narrow code page may not hold every name.
    const std::u8string text = name.extension().u8string();
    std::string extension(text.begin(), text.end());
    // Folds ASCII letters alone, so the result does not depend on the locale and the other bytes
    // of a UTF-8 name stay as they are.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return extension == ".nds" || extension == ".srl" || extension == ".dsi";
}

bool is_nds_file(const std::filesystem::path& path) {
    const RomSource source = file_source(path);
    // Reads at most 0x160 bytes, just enough for the CRC field and what it covers; a shorter file
    // gives what it has.
    return is_nds(path, source.read(0, std::min<std::uint64_t>(source.size, CRC_POS + 2)));
}

std::uint32_t NdsRom::used_size() const {
    return rd32(header, USED_SIZE_POS);
}

void NdsRom::load(const std::filesystem::path& path) {
    load_source(file_source(path));
}

void NdsRom::load_source(RomSource rom_source) {
    // A reference to the parameter, which is moved from near the end; every read through src must
    // come before that.
    const RomSource& src = rom_source;
    if (src.size < HEADER_SIZE) {
        throw ParseError("The ROM image is too short.");
    }
    // Filled apart from this object and moved into it as the last step, so a load that throws
    // leaves the earlier contents as they were.
    NdsRom rom;
    rom.header = src.read(0, HEADER_SIZE);
    const std::uint64_t header_size = header_size_of(rom.header);
    // Checked a second time because the full header size is known only after the first 0x200 bytes
    // have been read.
    if (src.size < header_size) {
        throw ParseError("The ROM image is too short.");
    }
    // The header counts as a part, so plan_replace_file refuses a file that overlaps it.
    rom.parts.push_back({0, header_size});
    const RomPart arm9 = arm9_with_footer(src, rom.header);
    const RomPart arm7 = part_of(rom.header, ARM7, src.size);
    const RomPart fnt_part = part_of(rom.header, FNT, src.size);
    const RomPart fat_part = part_of(rom.header, FAT, src.size);
    const RomPart arm9_overlays = part_of(rom.header, ARM9_OVERLAYS, src.size);
    const RomPart arm7_overlays = part_of(rom.header, ARM7_OVERLAYS, src.size);
    const RomPart banner = banner_of(src, rom.header);
    for (const RomPart& part :
         {arm9, arm7, fnt_part, fat_part, arm9_overlays, arm7_overlays, banner}) {
        if (part.size != 0) {
            rom.parts.push_back(part);
        }
    }
    // The FAT comes before the overlay tables and the FNT, whose file ids are checked against its
    // count.
    rom.fat = read_fat(src, fat_part, header_size);
    read_overlays(src, arm9_overlays, rom.fat.size(), rom.overlays);
    read_overlays(src, arm7_overlays, rom.fat.size(), rom.overlays);
    // Its magic inside the header, a table or a file is that part's bytes, no signature.
    const std::uint64_t used = rom.used_size();
    const bool inside_a_part =
        std::any_of(
            rom.parts.begin(), rom.parts.end(),
            [&](const RomPart& p) { return overlaps(p.pos, p.size, used, SIGNATURE_SIZE); }) ||
        std::any_of(rom.fat.begin(), rom.fat.end(), [&](const RomFatEntry& e) {
            return e.end > e.start && overlaps(e.start, e.end - e.start, used, SIGNATURE_SIZE);
        });
    // The signature joins the parts only after the overlap test, where it would otherwise meet
    // itself.
    if (!inside_a_part && fits(used, SIGNATURE_SIZE, src.size) &&
        starts_with(src.read(used, SIGNATURE_MAGIC.size()), SIGNATURE_MAGIC)) {
        rom.has_signature = true;
        rom.parts.push_back({used, SIGNATURE_SIZE});
    }
    rom.files = walk_fnt(src.read(fnt_part.pos, fnt_part.size), rom.fat.size());
    rom.source = std::move(rom_source);
    *this = std::move(rom);
}

// One leading slash is optional and letter case counts. Paths were converted from Latin-1, so the
// argument must be UTF-8. The reference points into files and does not outlive that list.
const RomFile& NdsRom::find_file(std::string_view path) const {
    const std::string_view key = path.starts_with('/') ? path.substr(1) : path;
    for (const RomFile& file : files) {
        if (file.path == key) {
            return file;
        }
    }
    throw ParseError("File " + std::string(path) + " not found in the ROM.");
}

Bytes NdsRom::file_bytes(std::uint32_t file_id) const {
    // An id beyond the FAT throws std::out_of_range here. An entry's end is not below its start,
    // as read_fat checked, so the length cannot wrap.
    const RomFatEntry& entry = fat.at(file_id);
    return source.read(entry.start, entry.end - entry.start);
}

std::vector<RomFile> NdsRom::sdat_files() const {
    std::vector<RomFile> list;
    for (const RomFile& file : files) {
        // The index needs no check, since walk_directory refused file ids outside the FAT. Four
        // bytes of each file are enough to decide, so large files are not read whole.
        const RomFatEntry& entry = fat[file.file_id];
        if (entry.end - entry.start >= 4 && is_sdat(source.read(entry.start, 4))) {
            list.push_back(file);
        }
    }
    return list;
}

RomEdit plan_replace_file(const NdsRom& rom, std::uint32_t file_id, std::uint64_t new_size) {
    if (file_id >= rom.fat.size()) {
        throw ParseError("The file id is not in the FAT.");
    }
    const RomFatEntry& old = rom.fat[file_id];
    const std::vector<RomPart> others = other_ranges(rom, file_id);
    for (const RomPart& range : others) {
        if (old.end > old.start &&
            overlaps(old.start, old.end - old.start, range.pos, range.size)) {
            throw ParseError("The file shares bytes with another part of the ROM.");
        }
    }
    // The slot also ends at data that no part claims, which a write in place
    // would destroy; only the bytes the new file would cover are looked at.
    const std::uint64_t slot = slot_end(rom, old, others);
    const bool fits = new_size <= slot - old.start &&
                      first_data_byte(rom.source, old.end, std::min(slot, old.start + new_size)) >=
                          std::min(slot, old.start + new_size);
    RomEdit edit = fits                        ? in_place(rom, file_id, new_size)
                   : is_last(rom, old, others) ? grown_at_end(rom, file_id, new_size, others)
                                               : moved(rom, file_id, new_size, others);
    std::sort(edit.ranges.begin(), edit.ranges.end(),
              [](const OutputRange& a, const OutputRange& b) { return a.pos < b.pos; });
    return edit;
}

RomEdit plan_replace_file(const NdsRom& rom, std::uint32_t file_id, Bytes replacement) {
    // The size is passed as std::uint64_t to choose the overload that only plans, and it is taken
    // before the bytes are moved away.
    RomEdit edit = plan_replace_file(rom, file_id, std::uint64_t{replacement.size()});
    // An empty replacement adds no range, since a range with empty bytes would read as a fill.
    // Otherwise the file's bytes go in at their sorted place.
    if (!replacement.empty()) {
        const auto behind = std::upper_bound(
            edit.ranges.begin(), edit.ranges.end(), std::uint64_t{edit.start},
            [](std::uint64_t pos, const OutputRange& range) { return pos < range.pos; });
        edit.ranges.insert(behind, bytes_at(edit.start, std::move(replacement)));
    }
    return edit;
}

// Builds the new image from front to back in one pass, with pos as the output position reached so
// far. The plan must come from the overload that takes a size, since it must not hold the file's
// own bytes, and its ranges must be ascending and must not overlap.
Edit replace_file_edit(const NdsRom& rom, std::uint32_t file_id, const Edit& file_edit,
                       const RomEdit& plan) {
    const RomFatEntry& old = rom.fat.at(file_id);
    if (file_edit.input_size() != old.end - old.start) {
        throw std::out_of_range("The edit is not one of the file's bytes.");
    }
    Edit edit(rom.source.size);
    std::uint64_t pos = 0;
    // What no range names: the input's byte at the same place, or the zeros
    // of a longer image.
    const auto keep_up_to = [&](std::uint64_t end) {
        // With a source of 0x1000 bytes, going from 0x0F00 to 0x1200 copies 0x100 bytes and adds
        // 0x200 zeros. The inner max matters when pos is already past the source: nothing is
        // copied then, and zeros fill the whole distance.
        const std::uint64_t copied = std::min(end, std::max(pos, rom.source.size));
        if (copied > pos) {
            edit.copy(pos, copied - pos);
        }
        edit.fill(0x00, end - copied);
        pos = end;
    };
    // A file that becomes empty has no bytes to place and counts as placed from the start.
    bool file_placed = file_edit.output_size() == 0;
    const auto place_file = [&] {
        keep_up_to(plan.start);
        // file_edit counts from the file's first byte, while this edit's input is the whole image;
        // old.start links the two, also when the file moves.
        edit.splice(file_edit, old.start);
        pos += file_edit.output_size();
        file_placed = true;
    };
    for (const OutputRange& range : plan.ranges) {
        // The file goes in ahead of the first range at or behind its start. For a file that
        // shrinks in place at 0x5000, a FAT range at 0x1028 comes before it and the padding at
        // 0x5280 after it.
        if (!file_placed && plan.start <= range.pos) {
            place_file();
        }
        keep_up_to(range.pos);
        if (range.bytes.empty()) {
            edit.fill(range.fill, range.count);
            pos += range.count;
        } else {
            edit.bytes(range.bytes);
            pos += range.bytes.size();
        }
    }
    // No range lies behind the file, as when it moves to the end of an image without a signature.
    if (!file_placed) {
        place_file();
    }
    // Carries over the rest of the image behind the last range, up to the planned size.
    keep_up_to(plan.size);
    return edit;
}

}  // namespace quorvel
