// The SDAT fixture builder: header, SYMB, INFO, FAT and FILE laid out as the
// original tools do, with the switches of SdatSpec.
#include "tests/support/sdat_builder.h"

#include <stdexcept>

#include "tests/support/random_song.h"

namespace quorvel::testing {

namespace {

// Builds an archive image by appending to one byte buffer and patching earlier fields once their
// values are known. Each block writer brackets its work with begin_block and end_block, the latter
// storing the block's position and size in the zero-filled header. Positions noted in SdatLayout
// carry state between the steps: put_fat only reserves entries, and fill_fat needs the positions
// recorded by put_file. The random spec makers at the end only fill in an SdatSpec, which
// sdat_image then turns into bytes.
constexpr std::uint32_t HEADER_SIZE = 0x40;
constexpr std::uint32_t TABLES = 8;  // sequences, sequence archives, banks, ...

// The sum is formed in 64 bits, so adding unit - 1 cannot wrap for 32-bit sizes. With unit 32, 33
// becomes 64 / 32 * 32 = 64, while 64 gives 95 / 32 * 32 = 64 and stays put. The unit must not be
// 0.
std::uint32_t round_up(std::uint64_t value, std::uint32_t unit) {
    return static_cast<std::uint32_t>((value + unit - 1) / unit * unit);
}

std::uint32_t here(const Bytes& out) {
    return static_cast<std::uint32_t>(out.size());
}

void put16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Low half first, and put16 writes the low byte first, so 0x11223344 is stored as 44 33 22 11.
void put32(Bytes& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

// Pads with zero bytes, and adds none when the size is already a multiple. The unit applies to the
// position in the whole archive, not within a block.
void pad_to(Bytes& out, std::uint32_t unit) {
    out.resize(round_up(out.size(), unit));
}

// Starts a block: magic, a size patched by end_block, the eight table offsets
// when `tables`; returns the block's position.
std::uint32_t begin_block(Bytes& out, const char* magic, bool tables) {
    const std::uint32_t pos = here(out);
    out.insert(out.end(), magic, magic + 4);
    put32(out, 0);
    if (tables) {
        // The offsets start as 0 and are patched as the tables are placed; the one for a kind sits
        // at block + 8 + 4 * kind.
        out.resize(out.size() + 4 * TABLES);
    }
    return pos;
}

// Pads the block to 4 and writes its size in the block and in the header.
void end_block(Bytes& out, std::uint32_t pos, std::uint32_t header_field) {
    pad_to(out, 4);
    // Taken after the padding, so the stored size includes it and the next block starts right at
    // pos + size.
    const std::uint32_t size = here(out) - pos;
    put32_at(out, pos + 4, size);
    put32_at(out, header_field, pos);
    put32_at(out, header_field + 4, size);
}

// An empty table for each of the eight kinds the block's offsets do not name yet.
void empty_tables(Bytes& out, std::uint32_t block, std::uint32_t first_kind) {
    for (std::uint32_t kind = first_kind; kind < TABLES; ++kind) {
        // Offsets count from the block's start, not from the archive's. Each kind gets a 4-byte
        // count of its own, so no two offsets coincide.
        put32_at(out, block + 8 + 4 * kind, here(out) - block);
        put32(out, 0);
    }
}

void put_symb(Bytes& out, const SdatSpec& spec, SdatLayout& where) {
    where.symb = begin_block(out, "SYMB", true);
    put32_at(out, where.symb + 8, here(out) - where.symb);
    where.name_table = here(out);
    put32(out, static_cast<std::uint32_t>(spec.sequences.size()));
    // All name slots are reserved before any string is written, because the strings follow the
    // tables. A sequence without a name keeps the 0 from this resize.
    out.resize(out.size() + 4 * spec.sequences.size());
    empty_tables(out, where.symb, 1);
    for (std::size_t i = 0; i < spec.sequences.size(); ++i) {
        if (spec.sequences[i].name) {
            put32_at(out, where.name_table + 4 + 4 * i, here(out) - where.symb);
            out.insert(out.end(), spec.sequences[i].name->begin(), spec.sequences[i].name->end());
            out.push_back(0);
        }
    }
    end_block(out, where.symb, 0x10);
}

// Writes 12 bytes: three 16-bit fields and six single bytes. The sequence-archive record uses the
// same form with the defaults of SeqRecord.
void put_record(Bytes& out, std::uint16_t file_id, const SeqRecord& r = {}) {
    put16(out, file_id);  // file id
    put16(out, 0);        // unknown
    put16(out, r.bank);   // bank
    out.insert(out.end(), {r.volume, r.channel_priority, 0x40, r.player, 0x00,
                           0x00});  // volume, priorities, player, reserved
}

// A table of `count` slots at the block's offset for `kind`, each slot's
// record written by `put` (false: an empty slot).
template <class Put>
void put_table(Bytes& out, std::uint32_t block, std::uint32_t kind, std::size_t count, Put put) {
    put32_at(out, block + 8 + 4 * kind, here(out) - block);
    const std::uint32_t table = here(out);
    put32(out, static_cast<std::uint32_t>(count));
    out.resize(out.size() + 4 * count);
    for (std::size_t i = 0; i < count; ++i) {
        // Noted before `put` runs, since `put` appends the record here. A `put` that returns false
        // must therefore append nothing, and its slot stays 0.
        const std::uint32_t record = here(out);
        if (put(i)) {
            put32_at(out, table + 4 + 4 * static_cast<std::uint32_t>(i), record - block);
        }
    }
}

// The bank, wave-archive and player tables, then empty ones for the rest.
void put_sound_tables(Bytes& out, const SdatSpec& spec, std::uint32_t block) {
    put_table(out, block, 2, spec.banks.size(), [&](std::size_t i) {
        if (!spec.banks[i]) {
            return false;
        }
        // A bank record is 12 bytes: the file id widened to 32 bits, then four 16-bit wave-archive
        // numbers.
        put32(out, spec.banks[i]->file_id);
        for (std::uint16_t w : spec.banks[i]->wave_archives) {
            put16(out, w);
        }
        return true;
    });
    put_table(out, block, 3, spec.wave_archives.size(), [&](std::size_t i) {
        if (!spec.wave_archives[i]) {
            return false;
        }
        put32(out, *spec.wave_archives[i]);
        return true;
    });
    put_table(out, block, 4, spec.players.size(), [&](std::size_t i) {
        if (!spec.players[i]) {
            return false;
        }
        out.insert(out.end(), {0x01, 0x00});  // max sequences, pad
        put16(out, *spec.players[i]);
        put32(out, 0);  // heap size
        return true;
    });
    empty_tables(out, block, 5);
}

void put_info(Bytes& out, const SdatSpec& spec, SdatLayout& where) {
    where.info = begin_block(out, "INFO", true);
    put32_at(out, where.info + 8, here(out) - where.info);
    where.seq_table = here(out);
    put32(out, static_cast<std::uint32_t>(spec.sequences.size()));
    out.resize(out.size() + 4 * spec.sequences.size());
    // The offset at info + 12 belongs to kind 1, the sequence archives. That table is written even
    // without a record, with count 0 and no slot.
    put32_at(out, where.info + 12, here(out) - where.info);
    const std::uint32_t ssar_table = here(out);
    put32(out, spec.ssar ? 1 : 0);
    out.resize(out.size() + (spec.ssar ? 4 : 0));
    // Both branches give offsets to kinds 2 to 7, so none of the eight is left at 0.
    if (spec.banks.empty() && spec.wave_archives.empty() && spec.players.empty()) {
        empty_tables(out, where.info, 2);
    } else {
        put_sound_tables(out, spec, where.info);
    }
    where.records.assign(spec.sequences.size(), 0);
    // The records come after the tables, so each slot is patched with the position reached here. A
    // sequence without a file id gets no record: its slot and its entry in where.records both stay
    // 0.
    for (std::size_t i = 0; i < spec.sequences.size(); ++i) {
        if (spec.sequences[i].file_id) {
            where.records[i] = here(out);
            put32_at(out, where.seq_table + 4 + 4 * i, here(out) - where.info);
            put_record(out, *spec.sequences[i].file_id, spec.sequences[i]);
        }
    }
    if (spec.ssar) {
        put32_at(out, ssar_table + 4, here(out) - where.info);
        put_record(out, *spec.ssar);
    }
    end_block(out, where.info, 0x18);
}

void put_fat(Bytes& out, const SdatSpec& spec, SdatLayout& where) {
    where.fat = begin_block(out, "FAT ", false);
    put32(out, static_cast<std::uint32_t>(spec.files.size()));
    // 16 zero bytes per entry, starting 12 bytes into the block, as SdatLayout::fat_entry expects.
    // fill_fat sets the first eight, offset and size; the other eight stay 0.
    out.resize(out.size() + 16 * spec.files.size());
    end_block(out, where.fat, 0x20);
}

void put_file(Bytes& out, const SdatSpec& spec, SdatLayout& where) {
    where.file = begin_block(out, "FILE", false);
    std::size_t count = 0;
    for (const ArchiveFile& f : spec.files) {
        // Aliases add no bytes of their own, so FILE's count can be lower than the FAT's.
        count += f.alias ? 0u : 1u;
    }
    put32(out, static_cast<std::uint32_t>(count));
    if (spec.reserved_after_count) {
        put32(out, 0);
    }
    // A given order has to name each file that is not an alias exactly once: an id left out would
    // keep position 0, and a repeated one would be stored twice.
    std::vector<std::uint32_t> order = spec.order;
    if (order.empty()) {
        for (std::uint32_t id = 0; id < spec.files.size(); ++id) {
            order.push_back(id);
        }
    }
    where.file_pos.assign(spec.files.size(), 0);
    for (const std::uint32_t id : order) {
        // The checked access throws std::out_of_range for an id beyond the FAT, which keeps the
        // unchecked uses below in range.
        if (spec.files.at(id).alias) {
            continue;
        }
        // Padding goes in front of each file, so it lies inside FILE but is not counted in the
        // size of the file before it.
        pad_to(out, spec.alignment);
        where.file_pos[id] = here(out);
        out.insert(out.end(), spec.files[id].bytes.begin(), spec.files[id].bytes.end());
    }
    end_block(out, where.file, 0x28);
}

// The FAT's entries, once FILE has placed the files.
void fill_fat(Bytes& out, const SdatSpec& spec, SdatLayout& where) {
    for (std::uint32_t id = 0; id < spec.files.size(); ++id) {
        std::uint32_t source = id;
        if (spec.files[id].alias) {
            source = *spec.files[id].alias;
            // Entries are filled in ascending id order, so the position of an earlier entry is
            // already settled when the alias copies it. The size comes from the source's own
            // bytes, as same_as leaves the alias's empty.
            if (source >= id) {
                throw std::logic_error("an alias names an earlier FAT entry");
            }
            where.file_pos[id] = where.file_pos[source];
        }
        put32_at(out, where.fat_entry(id), where.file_pos[id]);
        put32_at(out, where.fat_entry(id) + 4,
                 static_cast<std::uint32_t>(spec.files[source].bytes.size()));
    }
}

}  // namespace

SdatImage sdat_image(const SdatSpec& spec) {
    SdatImage image;
    // Assigned, not inserted: GCC 12 at -O3 flags an insert into the empty vector.
    image.bytes = {'S', 'D', 'A', 'T', 0xFF, 0xFE, 0x00, 0x01};  // magic, BOM, version
    Bytes& out = image.bytes;
    put32(out, 0);  // archive size
    put16(out, HEADER_SIZE);
    // Without SYMB the count drops to 3 and the header's fields at 0x10 keep their zeros.
    put16(out, spec.symb ? 4 : 3);  // blocks
    // Zero-fills the rest of the header, so end_block has the offset and size fields to patch and
    // the first block starts at 0x40.
    out.resize(HEADER_SIZE);
    if (spec.symb) {
        put_symb(out, spec, image.where);
    }
    put_info(out, spec, image.where);
    if (!spec.fat_after_file) {
        put_fat(out, spec, image.where);
    }
    put_file(out, spec, image.where);
    if (spec.fat_after_file) {
        put_fat(out, spec, image.where);
    }
    // Has to wait until both FAT and FILE exist, whichever came first, since it writes into the
    // one the positions found in the other.
    fill_fat(out, spec, image.where);
    // Added after end_block has fixed FILE's size but before the archive size is written, so only
    // the latter counts these bytes.
    out.insert(out.end(), spec.trailing.begin(), spec.trailing.end());
    put32_at(out, 8, here(out));
    return image;
}

SdatSpec random_sdat(std::uint64_t seed) {
    Random random(seed);
    SdatSpec spec;
    const std::uint32_t songs = 1 + random.below(3);
    for (std::uint32_t i = 0; i < songs; ++i) {
        // There are at most three songs, so a stride of 4 gives neighbouring archive seeds
        // separate song seeds: seed 1 uses 4 to 6, seed 2 starts at 8. The order of the random
        // draws matters too, as moving one changes the archive for a given seed.
        spec.files.emplace_back(random_song(seed * 4 + i).image);
        spec.sequences.push_back({static_cast<std::uint16_t>(i), "SEQ_" + std::to_string(i)});
    }
    spec.files.emplace_back(Bytes(8 + random.below(40), 0xBB));
    if (random.chance(30)) {
        spec.sequences.push_back({0, std::nullopt});
    }
    if (random.chance(20)) {
        spec.sequences.push_back({std::nullopt, std::nullopt});
    }
    spec.symb = random.chance(70);
    spec.alignment = random.chance(50) ? 32 : 4;
    spec.reserved_after_count = random.chance(50);
    return spec;
}

SdatSpec random_game(std::uint64_t seed) {
    Random random(seed);
    SdatSpec spec;
    const std::uint32_t songs = 2 + random.below(7);
    for (std::uint32_t i = 0; i < songs; ++i) {
        // With up to eight songs, i stays below 16 and neighbouring seeds do not share songs.
        spec.files.emplace_back(random_song(seed * 16 + i).image);
        spec.sequences.push_back({static_cast<std::uint16_t>(i), "SEQ_" + std::to_string(i)});
    }
    const auto song = [&] { return static_cast<std::uint16_t>(random.below(songs)); };
    spec.files.emplace_back(Bytes(8 + random.below(40), 0xBB));  // a bank
    spec.files.emplace_back(Bytes(32, 'x'));                     // no sequence
    // Songs hold ids 0 to songs - 1 and the bank holds id songs, so songs + 1 is the file of 'x'
    // bytes.
    spec.sequences.push_back({static_cast<std::uint16_t>(songs + 1), "SEQ_BROKEN"});
    for (std::uint32_t k = random.below(3); k > 0; --k) {
        // Read before the push, so it is the new entry's id. With two songs the first alias gets
        // id 4, after the bank and the 'x' file; its source is a song, hence an earlier entry as
        // fill_fat demands.
        const auto id = static_cast<std::uint16_t>(spec.files.size());
        spec.files.push_back(ArchiveFile::same_as(song()));
        spec.sequences.push_back({id, "SEQ_ALIAS_" + std::to_string(id)});
    }
    for (std::uint32_t k = random.below(4); k > 0; --k) {
        spec.sequences.push_back({song(), std::nullopt});
    }
    for (std::uint32_t k = random.below(3); k > 0; --k) {
        // The slot is an existing index and the insert goes in front of it, so the last record is
        // never an empty slot. Records behind it move up, so a sequence's number need not match
        // its file id.
        const auto slot = static_cast<std::ptrdiff_t>(
            random.below(static_cast<std::uint32_t>(spec.sequences.size())));
        spec.sequences.insert(spec.sequences.begin() + slot, SeqRecord{});
    }
    for (std::uint32_t id = 0; id < spec.files.size(); ++id) {
        spec.order.push_back(id);
    }
    // A Fisher-Yates shuffle: each step swaps the last open place with one at or before it. Alias
    // ids are shuffled too, but put_file skips them.
    for (std::size_t k = spec.order.size(); k > 1; --k) {
        std::swap(spec.order[k - 1], spec.order[random.below(static_cast<std::uint32_t>(k))]);
    }
    spec.symb = random.chance(70);
    spec.alignment = random.chance(50) ? 32 : 4;
    spec.reserved_after_count = random.chance(50);
    spec.trailing = Bytes(random.chance(30) ? 32 : 0, 0);
    return spec;
}

// Overwrites four existing bytes and never grows the image; a position too near the end throws
// std::out_of_range.
void put32_at(Bytes& bytes, std::uint64_t pos, std::uint32_t value) {
    for (std::uint64_t i = 0; i < 4; ++i) {
        bytes.at(pos + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace quorvel::testing
