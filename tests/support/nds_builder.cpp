// The DS ROM fixture builder: header, programs, overlays, FNT, FAT, banner and
// files laid out as the cartridge tools do, with the switches of NdsSpec.
#include "tests/support/nds_builder.h"

#include <stdexcept>

#include "tests/support/random_song.h"
#include "tests/support/sdat_builder.h"

namespace quorvel::testing {

namespace {

// The builder writes into one growing byte vector, so a part's position is the vector's size when
// it is placed. The header sizes are used for the check on arm9_pos; the signature size counts its
// four leading mark bytes.
constexpr std::uint32_t DS_HEADER_SIZE = 0x200;
constexpr std::uint32_t DSI_HEADER_SIZE = 0x1000;
constexpr std::uint32_t SIGNATURE_SIZE = 0x88;
constexpr std::uint32_t OVERLAY_ENTRY_SIZE = 32;
// Directory ids are this base plus the index into the directory list, so index 0 is the root and
// index 3 has id 0xF003.
constexpr std::uint32_t ROOT = 0xF000;

std::uint32_t here(const Bytes& out) {
    return static_cast<std::uint32_t>(out.size());
}

// Pads to the alignment with the gap byte, then appends bytes; returns their position.
std::uint32_t place(Bytes& out, const NdsSpec& spec, const Bytes& bytes) {
    // Rounds the size up to a multiple of the alignment, which must not be 0: size 0x210 with
    // alignment 0x200 gives 0x40F / 0x200 * 0x200 = 0x400. A size already on a multiple gets no
    // gap. Empty bytes still pad, so the next part placed lands on the same position.
    const std::uint64_t aligned =
        (out.size() + spec.alignment - 1) / spec.alignment * spec.alignment;
    out.resize(aligned, spec.gap_fill);
    const std::uint32_t pos = here(out);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return pos;
}

// Version 1 and unlisted versions take the default size. Version 0 means no banner, and nds_image
// leaves the part out before asking for a size.
std::uint32_t banner_size(std::uint16_t version) {
    switch (version) {
        case 2:
            return 0x940;
        case 3:
            return 0xA40;
        case 0x103:
            return 0x23C0;
        default:
            return 0x840;
    }
}

// Directories refer to one another by index into one vector, not by pointer, because the vector
// reallocates as folders are added.
struct Directory {
    std::string path;  // "" for the root
    std::string name;
    std::uint32_t parent = 0;        // an index
    std::vector<std::size_t> files;  // indexes into spec.files
    std::vector<std::uint32_t> subdirectories;
    std::uint32_t first_id = 0;
};

// Finds the folder or creates it, missing parents first, so a parent's index is below its
// children's. The recursion ends at the root, whose path "" must already be in the list. With only
// the root present, "data/sound" adds "data" as 1 and then itself as 2.
std::uint32_t directory_of(std::vector<Directory>& dirs, const std::string& path) {
    for (std::uint32_t i = 0; i < dirs.size(); ++i) {
        if (dirs[i].path == path) {
            return i;
        }
    }
    const std::size_t slash = path.rfind('/');
    const std::uint32_t parent =
        directory_of(dirs, slash == std::string::npos ? "" : path.substr(0, slash));
    const std::uint32_t index = static_cast<std::uint32_t>(dirs.size());
    dirs.push_back(
        {path, slash == std::string::npos ? path : path.substr(slash + 1), parent, {}, {}, 0});
    dirs[parent].subdirectories.push_back(index);
    return index;
}

// The folders of the files' paths, with the file ids given directory by
// directory, after the overlays'.
std::vector<Directory> tree_of(const NdsSpec& spec, NdsLayout& where) {
    // The one default entry is the root, with path "", which directory_of relies on.
    std::vector<Directory> dirs(1);
    for (std::size_t i = 0; i < spec.files.size(); ++i) {
        const std::string& path = spec.files[i].path;
        const std::size_t slash = path.rfind('/');
        dirs[directory_of(dirs, slash == std::string::npos ? "" : path.substr(0, slash))]
            .files.push_back(i);
    }
    std::uint32_t id =
        static_cast<std::uint32_t>(spec.arm9_overlays.size() + spec.arm7_overlays.size());
    where.file_ids.assign(spec.files.size(), 0);
    // A name table stores only the first file id of a directory, so the ids within one must be
    // consecutive. In small_game the overlay has id 0, so readme.txt in the root gets 1, main.nftr
    // gets 2 and the three files of data/sound get 3 to 5, whatever their order in spec.files.
    for (Directory& dir : dirs) {
        dir.first_id = id;
        for (const std::size_t file : dir.files) {
            where.file_ids[file] = id++;
        }
    }
    return dirs;
}

Bytes fnt_bytes(const NdsSpec& spec, const std::vector<Directory>& dirs,
                std::vector<std::uint32_t>& subtables) {
    // The main table, 8 bytes per directory, is reserved first; the sub-tables are appended behind
    // it and their offsets patched in.
    Bytes fnt(8 * dirs.size());
    for (std::uint32_t d = 0; d < dirs.size(); ++d) {
        const Directory& dir = dirs[d];
        // Still relative to the start of the FNT, whose position is unknown here; nds_image adds
        // it after placement.
        subtables.push_back(here(fnt));
        put32_at(fnt, 8 * d, here(fnt));                                     // sub-table
        put16_at(fnt, 8 * d + 4, static_cast<std::uint16_t>(dir.first_id));  // first file id
        // The root has no parent, so its field holds the number of directories instead; the others
        // hold their parent's directory id.
        put16_at(fnt, 8 * d + 6,                                             // count or parent
                 static_cast<std::uint16_t>(d == 0 ? dirs.size() : ROOT + dir.parent));
        for (const std::size_t file : dir.files) {
            const std::string& path = spec.files[file].path;
            // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the
            // name.
            const std::string name = path.substr(path.rfind('/') + 1);
            // Names must be 1 to 127 bytes long: a length of 0 reads as the end of the sub-table,
            // and bit 7 marks a folder.
            fnt.push_back(static_cast<std::uint8_t>(name.size()));  // a file, its name's length
            fnt.insert(fnt.end(), name.begin(), name.end());
        }
        for (const std::uint32_t sub : dir.subdirectories) {
            const std::string& name = dirs[sub].name;
            fnt.push_back(static_cast<std::uint8_t>(0x80 | name.size()));  // a folder
            fnt.insert(fnt.end(), name.begin(), name.end());
            fnt.push_back(static_cast<std::uint8_t>(ROOT + sub));  // its directory id
            fnt.push_back(static_cast<std::uint8_t>((ROOT + sub) >> 8));
        }
        fnt.push_back(0x00);  // end of the sub-table
    }
    return fnt;
}

// Overlay ids restart at 0 in each table, while file ids run on from first_id, so the ARM7 table
// starts after the ARM9 overlays' ids. Fields not set here stay zero.
Bytes overlay_table(const std::vector<Bytes>& overlays, std::uint32_t first_id) {
    Bytes table(OVERLAY_ENTRY_SIZE * overlays.size());
    for (std::uint32_t i = 0; i < overlays.size(); ++i) {
        const std::uint32_t entry = OVERLAY_ENTRY_SIZE * i;
        put32_at(table, entry, i);                                                   // overlay id
        put32_at(table, entry + 4, 0x02100000);                                      // RAM address
        put32_at(table, entry + 8, static_cast<std::uint32_t>(overlays[i].size()));  // RAM size
        put32_at(table, entry + 0x18, first_id + i);                                 // file id
    }
    return table;
}

// A program, its overlay table and its overlays; returns the table's position.
std::uint32_t place_overlays(Bytes& out, const NdsSpec& spec, const std::vector<Bytes>& overlays,
                             std::uint32_t first_id, NdsLayout& where) {
    // Without overlays nothing is placed, not even padding, and the header's table position stays
    // 0.
    if (overlays.empty()) {
        return 0;
    }
    // The table can precede its overlays because it names them by file id; their positions go to
    // file_pos, which must already be sized for all ids.
    const std::uint32_t table = place(out, spec, overlay_table(overlays, first_id));
    for (std::uint32_t i = 0; i < overlays.size(); ++i) {
        where.file_pos[first_id + i] = place(out, spec, overlays[i]);
    }
    return table;
}

void place_files(Bytes& out, const NdsSpec& spec, NdsLayout& where) {
    // An order that is given must name each file once: a file left out keeps position 0, and one
    // named twice is stored twice with the later position winning.
    std::vector<std::uint32_t> order = spec.order;
    if (order.empty()) {
        for (std::uint32_t i = 0; i < spec.files.size(); ++i) {
            order.push_back(i);
        }
    }
    for (const std::uint32_t i : order) {
        where.file_pos[where.file_ids.at(i)] = place(out, spec, spec.files[i].bytes);
    }
}

// Runs last, when all positions and the final image size are known.
void put_header(Bytes& out, const NdsSpec& spec, const NdsLayout& where, std::uint32_t fnt_size,
                std::uint32_t fat_size) {
    const std::string title = "QUORVELTEST";
    std::copy(title.begin(), title.end(), out.begin());  // game title
    put32_at(out, 0x00C, 0x45565251);                    // game code "QRVE"
    out[0x012] = spec.unit_code;
    put32_at(out, 0x020, where.arm9);
    put32_at(out, 0x024, 0x02000800);  // ARM9 entry
    put32_at(out, 0x028, 0x02000000);  // ARM9 RAM address
    // The size without the 12 footer bytes, which nds_image adds only to its own copy of the ARM9.
    put32_at(out, 0x02C, static_cast<std::uint32_t>(spec.arm9.size()));
    put32_at(out, 0x030, where.arm7);
    put32_at(out, 0x034, 0x02380000);  // ARM7 entry
    put32_at(out, 0x038, 0x02380000);  // ARM7 RAM address
    put32_at(out, 0x03C, static_cast<std::uint32_t>(spec.arm7.size()));
    put32_at(out, 0x040, where.fnt);
    put32_at(out, 0x044, fnt_size);
    put32_at(out, 0x048, where.fat);
    put32_at(out, 0x04C, fat_size);
    put32_at(out, 0x050, where.arm9_overlay_table);
    put32_at(out, 0x054,
             static_cast<std::uint32_t>(OVERLAY_ENTRY_SIZE * spec.arm9_overlays.size()));
    put32_at(out, 0x058, where.arm7_overlay_table);
    put32_at(out, 0x05C,
             static_cast<std::uint32_t>(OVERLAY_ENTRY_SIZE * spec.arm7_overlays.size()));
    put32_at(out, 0x068, where.banner);
    put32_at(out, 0x080, where.used);
    put32_at(out, 0x084, 0x4000);  // header size on retail images
    put16_at(out, 0x15C, 0xCF56);  // logo CRC of a real cartridge
    std::uint8_t capacity = 0;
    // Finds the smallest power-of-two multiple of 0x20000 that holds the image: 0x20000 bytes give
    // 0, and one byte more gives 1.
    while ((std::uint64_t{0x20000} << capacity) < out.size()) {
        ++capacity;
    }
    out[0x014] = capacity;
    // Must follow every other header write, since the CRC covers all bytes before 0x15E, the
    // capacity included.
    fix_header_crc(out);
}

}  // namespace

// Lays the parts out front to back, recording each position in where, then patches the FAT and the
// header, which depend on those positions. File ids are assigned before anything is placed,
// because overlays and files record their positions by id.
NdsImage nds_image(const NdsSpec& spec) {
    const std::uint32_t header_size = spec.unit_code != 0 ? DSI_HEADER_SIZE : DS_HEADER_SIZE;
    if (spec.arm9_pos < header_size) {
        throw std::logic_error("the ARM9 starts inside the header");
    }
    NdsImage image;
    NdsLayout& where = image.where;
    Bytes& out = image.bytes;
    // Zero bytes hold the header's place until put_header fills it. If arm9_pos is not a multiple
    // of the alignment, the ARM9 starts at the next multiple.
    out.assign(spec.arm9_pos, 0x00);
    const std::vector<Directory> dirs = tree_of(spec, where);
    const std::uint32_t overlays =
        static_cast<std::uint32_t>(spec.arm9_overlays.size() + spec.arm7_overlays.size());
    where.file_pos.assign(overlays + spec.files.size(), 0);
    Bytes arm9 = spec.arm9;
    if (spec.arm9_footer) {
        arm9.insert(arm9.end(), {0x21, 0x06, 0xC0, 0xDE, 0, 0, 0, 0, 0, 0, 0, 0});  // footer
    }
    where.arm9 = place(out, spec, arm9);
    where.arm9_overlay_table = place_overlays(out, spec, spec.arm9_overlays, 0, where);
    where.arm7 = place(out, spec, spec.arm7);
    where.arm7_overlay_table =
        place_overlays(out, spec, spec.arm7_overlays,
                       static_cast<std::uint32_t>(spec.arm9_overlays.size()), where);
    const Bytes fnt = fnt_bytes(spec, dirs, where.subtables);
    // One 8-byte start and end pair per file id, zero for now: the table needs its place in the
    // layout before the files behind it have positions.
    const Bytes fat(8 * where.file_pos.size());
    if (!spec.tables_after_files) {
        where.fnt = place(out, spec, fnt);
        where.fat = place(out, spec, fat);
    }
    if (spec.banner_version != 0) {
        Bytes banner(banner_size(spec.banner_version), 0xBA);
        put16_at(banner, 0, spec.banner_version);
        where.banner = place(out, spec, banner);
    }
    place_files(out, spec, where);
    if (spec.tables_after_files) {
        where.fnt = place(out, spec, fnt);
        where.fat = place(out, spec, fat);
    }
    // Turns the offsets within the FNT into absolute positions, possible only now because the FNT
    // may come after the files.
    for (std::uint32_t d = 0; d < where.subtables.size(); ++d) {
        where.subtables[d] += where.fnt;
    }
    where.used = here(out);
    if (spec.signature) {
        where.signature = where.used;
        out.insert(out.end(), {0x61, 0x63, 0x01, 0x00});  // "ac", then the RSA signature
        for (std::uint32_t i = 4; i < SIGNATURE_SIZE; ++i) {
            out.push_back(static_cast<std::uint8_t>(i * 7));
        }
    }
    // These bytes, like the signature, lie beyond where.used, which was taken before them.
    out.insert(out.end(), spec.appended.begin(), spec.appended.end());
    if (spec.pad_to_capacity) {
        // The same doubling from 0x20000 as in put_header, so the capacity byte there matches the
        // padded size exactly.
        std::uint64_t capacity = 0x20000;
        while (capacity < out.size()) {
            capacity <<= 1;
        }
        out.resize(capacity, 0xFF);
    }
    // Overlay ids come first and get their true end here. File ids get an end equal to their
    // start, which the next loop corrects, as it can look sizes up by spec.files index.
    for (std::uint32_t id = 0; id < where.file_pos.size(); ++id) {
        const std::uint64_t size =
            id < overlays ? (id < spec.arm9_overlays.size()
                                 ? spec.arm9_overlays[id].size()
                                 : spec.arm7_overlays[id - spec.arm9_overlays.size()].size())
                          : 0;
        put32_at(out, where.fat_entry(id), where.file_pos[id]);
        put32_at(out, where.fat_entry(id) + 4,
                 static_cast<std::uint32_t>(where.file_pos[id] + size));
    }
    // An empty file keeps an end equal to its start.
    for (std::size_t i = 0; i < spec.files.size(); ++i) {
        const std::uint32_t id = where.file_ids[i];
        put32_at(out, where.fat_entry(id) + 4,
                 static_cast<std::uint32_t>(where.file_pos[id] + spec.files[i].bytes.size()));
    }
    put_header(out, spec, where, static_cast<std::uint32_t>(fnt.size()),
               static_cast<std::uint32_t>(fat.size()));
    return image;
}

// With the default order, empty.bin is placed just before stream.bin and shares its start, so a
// lookup by position alone finds two files.
NdsSpec small_game(Bytes sdat) {
    NdsSpec spec;
    spec.arm9_overlays = {Bytes(0x80, 0x0A)};
    spec.files = {
        {"data/font/main.nftr", Bytes(0x300, 0xF0)},
        {"data/sound/sound_data.sdat", std::move(sdat)},
        {"data/sound/empty.bin", {}},
        {"data/sound/stream.bin", Bytes(0x240, 0x5A)},
        {"readme.txt", Bytes(0x20, 0x2E)},
    };
    return spec;
}

// All choices draw from one generator in sequence, so adding, removing or moving a draw changes
// what existing seeds produce from there on.
NdsSpec random_nds(std::uint64_t seed) {
    Random random(seed);
    NdsSpec spec;
    spec.arm9_pos = 0x200;  // the homebrew layout keeps seeds small
    spec.arm9 = Bytes(0x40 + random.below(0x100), 0x99);
    spec.arm9_footer = random.chance(70);
    spec.arm7 = Bytes(random.below(0x100), 0x77);
    for (std::uint32_t i = random.below(3); i > 0; --i) {
        // At least one byte, so a random overlay is never empty, unlike the ARM7 program and the
        // .bin files.
        spec.arm9_overlays.emplace_back(1 + random.below(0x80), 0x0A);
    }
    const char* folders[] = {"", "data", "data/sound", "snd"};
    const std::uint32_t count = 1 + random.below(5);
    // Picks one file to be an SDAT for certain; others may become one by chance and still be named
    // .bin.
    const std::uint32_t sdat = random.below(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string folder = folders[random.below(4)];
        // Appended, not added up: GCC 12 at -O3 flags "f" + std::to_string(i).
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'f');
        name += i == sdat ? ".sdat" : ".bin";
        // With at most five files, seed * 8 + i differs for each file and does not overlap the
        // next seed's range: seed 2 uses 16 to 20, seed 3 starts at 24.
        Bytes bytes = i == sdat || random.chance(15) ? sdat_image(random_sdat(seed * 8 + i)).bytes
                                                     : Bytes(random.below(0x300), random.byte());
        spec.files.push_back({folder.empty() ? name : folder + "/" + name, std::move(bytes)});
        // Inserting each index at a random place among the earlier ones keeps the order a
        // permutation: places 0, 0, 1 give 0, then 1 0, then 1 2 0.
        spec.order.insert(spec.order.begin() + random.below(i + 1), i);
    }
    const std::uint16_t versions[] = {0, 1, 2, 3, 0x103};
    spec.banner_version = versions[random.below(4)];  // the DSi banner rarely: it is large
    spec.tables_after_files = random.chance(20);
    spec.alignment = random.chance(80) ? 0x200 : 4;
    spec.gap_fill = random.chance(70) ? 0xFF : 0x00;
    spec.signature = random.chance(30);
    // Padding, but not up to a capacity: seeds stay under the fuzzer's length.
    if (random.chance(30)) {
        spec.appended = Bytes(random.below(0x1000), random.chance(70) ? 0xFF : 0x00);
    }
    return spec;
}

// Stores the low byte first. The checked access throws std::out_of_range instead of writing past
// the image.
void put16_at(Bytes& bytes, std::uint64_t pos, std::uint16_t value) {
    bytes.at(pos) = static_cast<std::uint8_t>(value);
    bytes.at(pos + 1) = static_cast<std::uint8_t>(value >> 8);
}

// Call it again after changing any header byte before 0x15E. The image must have at least 0x160
// bytes, or the checked accesses throw.
void fix_header_crc(Bytes& bytes) {
    // Written here again, so a fault in the module's CRC cannot hide in the fixtures.
    std::uint32_t crc = 0xFFFF;
    // Stops short of the CRC field itself, so running it twice gives the same value.
    for (std::size_t i = 0; i < 0x15E; ++i) {
        crc ^= bytes.at(i);
        for (int bit = 0; bit < 8; ++bit) {
            // Shifts right, lowest bit first, and applies the polynomial only when a 1 falls out:
            // 2 becomes 1, and 1 becomes 0xA001.
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
        }
    }
    put16_at(bytes, 0x15E, static_cast<std::uint16_t>(crc));
}

}  // namespace quorvel::testing
