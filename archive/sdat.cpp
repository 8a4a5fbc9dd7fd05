// Reading an SDAT archive's container (header, SYMB names, INFO's sequence
// records, the FAT), whole or in ranges, and the edit that gives an archive in
// which files grew. The files themselves are only handed out as bytes; what
// they hold is the model's job.
#include "archive/sdat.h"

#include <algorithm>
#include <stdexcept>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "output/file_io.h"

namespace quorvel {

namespace {

constexpr std::uint64_t HEADER_SIZE = 0x40;
constexpr std::uint64_t ARCHIVE_SIZE_POS = 0x08;
// Every block starts with its magic and its own size; FAT and FILE then hold a
// file count, SYMB and INFO the offset of their sequence table.
constexpr std::uint64_t BLOCK_HEAD_SIZE = 12;
constexpr std::uint64_t FAT_ENTRY_SIZE = 16;
constexpr std::uint64_t RECORD_SIZE = 12;
// Moving the files after a grown file by a multiple of this keeps any
// alignment up to 32 bytes.
constexpr std::uint64_t FILE_ALIGNMENT = 32;
// files_bytes reads neighbouring files as one range: one open and read for
// many small sequences, and never much that nobody asked for.
constexpr std::uint64_t RANGE_READ = std::uint64_t{1} << 20;
constexpr std::uint64_t RANGE_GAP = std::uint64_t{64} << 10;

// A block as the header places it: absolute position and size.
struct Block {
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
};

// Where the header keeps a block's offset (its size follows), its magic, and
// the text of each fault.
struct BlockSpec {
    std::uint64_t header_pos;
    const char* magic;
    const char* outside;
    const char* missing;
};

constexpr BlockSpec SYMB_BLOCK{0x10, "SYMB", "The SYMB block lies outside the file.",
                               "SYMB block not found."};
constexpr BlockSpec INFO_BLOCK{0x18, "INFO", "The INFO block lies outside the file.",
                               "INFO block not found."};
constexpr BlockSpec FAT_BLOCK{0x20, "FAT ", "The FAT block lies outside the file.",
                              "FAT block not found."};
constexpr BlockSpec FILE_BLOCK{0x28, "FILE", "The FILE block lies outside the file.",
                               "FILE block not found."};

// A block lies after the archive header, inside the file, and is large enough
// for its head, whose magic must match.
// `size` is the whole archive's, of which data holds at least the block's head.
Block block_of(const Bytes& data, std::uint64_t size, const BlockSpec& spec) {
    const Block block{rd32(data, spec.header_pos), rd32(data, spec.header_pos + 4)};
    if (block.pos < HEADER_SIZE || !fits(block.pos, block.size, size)) {
        throw ParseError(spec.outside);
    }
    if (block.size < BLOCK_HEAD_SIZE || !has_magic(data, block.pos, spec.magic)) {
        throw ParseError(spec.missing);
    }
    return block;
}

// The u32 at block-relative `offset`, which the caller has bounds-tested.
std::uint32_t rd32_in(const Bytes& data, const Block& block, std::uint64_t offset) {
    return rd32(data, block.pos + offset);
}

// The block-relative offset of the table at block-relative `offset_field`, and
// its count; throws `outside` when the table's entries run past the block.
std::pair<std::uint64_t, std::uint64_t> table_of(const Bytes& data, const Block& block,
                                                 std::uint64_t offset_field, const char* outside) {
    const std::uint64_t table = rd32_in(data, block, offset_field);
    if (table == 0) {
        return {0, 0};
    }
    if (!fits(table, 4, block.size)) {
        throw ParseError(outside);
    }
    const std::uint64_t count = rd32_in(data, block, table);
    if (!fits(table + 4, 4 * count, block.size)) {
        throw ParseError(outside);
    }
    return {table + 4, count};
}

std::vector<FatEntry> read_fat(const Bytes& data, const Block& fat, const Block& file) {
    const std::uint64_t count = rd32_in(data, fat, 8);
    if (!fits(BLOCK_HEAD_SIZE, FAT_ENTRY_SIZE * count, fat.size)) {
        throw ParseError("The FAT runs past the end of its block.");
    }
    std::vector<FatEntry> files;
    files.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = BLOCK_HEAD_SIZE + FAT_ENTRY_SIZE * i;
        const FatEntry f{rd32_in(data, fat, entry), rd32_in(data, fat, entry + 4)};
        // Offset 0 and size 0 mark an unused slot; it names no bytes.
        const bool unused = f.pos == 0 && f.size == 0;
        const std::uint64_t first = file.pos + BLOCK_HEAD_SIZE;
        if (!unused && (f.pos < first || !fits(f.pos, f.size, file.pos + file.size))) {
            throw ParseError("A FAT entry lies outside the FILE block.");
        }
        files.push_back(f);
    }
    return files;
}

// The name at block-relative `offset` of SYMB; empty when offset is 0.
std::string name_at(const Bytes& data, const Block& symb, std::uint64_t offset) {
    if (offset == 0) {
        return {};
    }
    const auto begin = data.begin() + static_cast<std::ptrdiff_t>(symb.pos);
    const auto end = begin + static_cast<std::ptrdiff_t>(symb.size);
    const auto first = begin + static_cast<std::ptrdiff_t>(std::min(offset, symb.size));
    const auto nul = std::find(first, end, std::uint8_t{0});
    if (offset >= symb.size || nul == end) {
        throw ParseError("A sequence name lies outside the SYMB block.");
    }
    return std::string(first, nul);
}

// SYMB's sequence names by record number; a missing SYMB gives none.
std::vector<std::string> read_names(const Bytes& data, std::uint64_t size) {
    if (rd32(data, SYMB_BLOCK.header_pos) == 0 && rd32(data, SYMB_BLOCK.header_pos + 4) == 0) {
        return {};
    }
    const Block symb = block_of(data, size, SYMB_BLOCK);
    const auto [table, count] =
        table_of(data, symb, 8, "The sequence name table lies outside the SYMB block.");
    std::vector<std::string> names;
    names.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        names.push_back(name_at(data, symb, rd32_in(data, symb, table + 4 * i)));
    }
    return names;
}

std::vector<SequenceEntry> read_sequences(const Bytes& data, const Block& info,
                                          const std::vector<FatEntry>& files,
                                          const std::vector<std::string>& names) {
    const auto [table, count] =
        table_of(data, info, 8, "The sequence table lies outside the INFO block.");
    std::vector<SequenceEntry> sequences;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t record = rd32_in(data, info, table + 4 * i);
        if (record == 0) {
            continue;
        }
        if (!fits(record, RECORD_SIZE, info.size)) {
            throw ParseError("A sequence record lies outside the INFO block.");
        }
        const std::uint64_t pos = info.pos + record;
        const std::uint32_t file_id = std::uint32_t{data[pos]} | std::uint32_t{data[pos + 1]} << 8;
        if (file_id >= files.size()) {
            throw ParseError("A sequence record names a file that is not in the FAT.");
        }
        SequenceEntry entry;
        entry.number = static_cast<std::uint32_t>(i);
        entry.name = i < names.size() && !names[i].empty() ? names[i] : "SSEQ_" + std::to_string(i);
        entry.file_id = file_id;
        entry.size = files[file_id].size;
        sequences.push_back(std::move(entry));
    }
    return sequences;
}

// SYMB, INFO and FAT must all end before FILE starts, so that moving what lies
// after a file moves file bytes only.
void require_file_block_last(const Bytes& data, const Block& file) {
    for (const BlockSpec* spec : {&SYMB_BLOCK, &INFO_BLOCK, &FAT_BLOCK}) {
        const std::uint64_t pos = rd32(data, spec->header_pos);
        const std::uint64_t size = rd32(data, spec->header_pos + 4);
        if (pos + size > file.pos && !(pos == 0 && size == 0)) {
            throw ParseError("The FILE block is not the last block of the archive.");
        }
    }
}

std::uint32_t add_u32(std::uint32_t value, std::uint64_t shift) {
    if (value + shift > 0xFFFFFFFF) {
        throw ParseError("The modified archive is too large.");
    }
    return static_cast<std::uint32_t>(value + shift);
}

// One replacement with its old place: the file's bytes [pos, end) become
// `bytes`, and what lies behind them moves by `shift`.
struct Change {
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
    const Edit* edit = nullptr;  // from the old bytes to the new ones
    std::uint64_t new_size = 0;
    std::uint64_t shift = 0;  // the growth rounded up to FILE_ALIGNMENT
    // The new bytes themselves, when the change is given as bytes (no edit).
    std::span<const std::uint8_t> bytes;
    const FileContent* content = nullptr;  // when they are made as the edit reaches them

    std::uint64_t end() const { return pos + size; }
};

bool before_in_file(const Change& a, const Change& b) {
    return a.pos != b.pos ? a.pos < b.pos : a.size < b.size;
}

// The replacements in file order (ascending offset, an empty file in front of
// one that starts where it does), each checked on its own.
// One replacement's own checks: the file id, the unused slot, the smaller
// replacement, in that order.
Change change_of(const SdatArchive& archive, std::uint32_t file_id, std::uint64_t input_size,
                 std::uint64_t new_size, bool as_edit) {
    if (file_id >= archive.files.size()) {
        throw ParseError("The file id is not in the FAT.");
    }
    const FatEntry old = archive.files[file_id];
    if (old.pos == 0 && old.size == 0) {
        throw ParseError("The FAT slot of the file is unused.");
    }
    if (as_edit && input_size != old.size) {
        throw std::invalid_argument("The edit is not one of the file's bytes.");
    }
    if (new_size < old.size) {
        throw ParseError("The replacement is smaller than the file.");
    }
    const std::uint64_t growth = new_size - old.size;
    const std::uint64_t shift = (growth + FILE_ALIGNMENT - 1) / FILE_ALIGNMENT * FILE_ALIGNMENT;
    return {old.pos, old.size, nullptr, new_size, shift, {}, nullptr};
}

// The changes in file order, refused when two name the same bytes.
std::vector<Change> in_file_order(std::vector<Change> changes) {
    std::sort(changes.begin(), changes.end(), before_in_file);
    for (std::size_t i = 1; i < changes.size(); ++i) {
        if (changes[i - 1].pos == changes[i].pos && changes[i - 1].size == changes[i].size) {
            throw ParseError("Two replacements name the same file.");
        }
    }
    return changes;
}

std::vector<Change> changes_of(const SdatArchive& archive, std::span<const FileEdit> replacements) {
    std::vector<Change> changes;
    changes.reserve(replacements.size());
    for (const FileEdit& r : replacements) {
        changes.push_back(
            change_of(archive, r.file_id, r.edit.input_size(), r.edit.output_size(), true));
        changes.back().edit = &r.edit;
    }
    return in_file_order(std::move(changes));
}

std::vector<Change> changes_of(const SdatArchive& archive,
                               std::span<const FileReplacement> replacements) {
    std::vector<Change> changes;
    changes.reserve(replacements.size());
    for (const FileReplacement& r : replacements) {
        changes.push_back(change_of(archive, r.file_id, 0, r.bytes.size(), false));
        changes.back().bytes = r.bytes;
    }
    return in_file_order(std::move(changes));
}

std::vector<Change> changes_of(const SdatArchive& archive, std::span<const FileContent> contents) {
    std::vector<Change> changes;
    changes.reserve(contents.size());
    for (const FileContent& c : contents) {
        changes.push_back(change_of(archive, c.file_id, 0, c.size, false));
        changes.back().content = &c;
    }
    return in_file_order(std::move(changes));
}

// A used FAT entry that shares bytes with a replaced file without naming the
// same bytes would be torn apart by the move. One sweep over the entries in
// file order: a change is clear when nothing in front of it reaches past its
// start and the next other entry starts at or behind its end.
void require_no_overlap(const std::vector<FatEntry>& files, const std::vector<Change>& changes) {
    std::vector<Change> used;
    used.reserve(files.size());
    for (const FatEntry& f : files) {
        if (!(f.pos == 0 && f.size == 0)) {
            used.push_back({f.pos, f.size, nullptr, 0, 0, {}, nullptr});
        }
    }
    std::sort(used.begin(), used.end(), before_in_file);
    std::vector<std::uint64_t> reach(used.size() + 1, 0);  // the largest end in front of i
    for (std::size_t i = 0; i < used.size(); ++i) {
        reach[i + 1] = std::max(reach[i], used[i].end());
    }
    for (const Change& c : changes) {
        const auto first = std::lower_bound(used.begin(), used.end(), c, before_in_file);
        const auto last = std::upper_bound(first, used.end(), c, before_in_file);
        const bool front = reach[static_cast<std::size_t>(first - used.begin())] > c.pos;
        if (front || (last != used.end() && last->pos < c.end())) {
            throw ParseError("Two files of the archive overlap.");
        }
    }
}

// Every FAT entry at its new place: an entry naming a replaced file's bytes
// takes the new size, and every used entry moves by the shifts of the changes
// that end at or in front of its start (a replaced file not by its own).
void patch_fat(Bytes& out, const SdatArchive& archive, std::uint64_t fat_pos,
               const std::vector<Change>& changes) {
    std::vector<std::uint64_t> ends;  // ascending, as the changes do not overlap
    std::vector<std::uint64_t> moved(changes.size() + 1, 0);  // shifts of changes [0, i)
    ends.reserve(changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ends.push_back(changes[i].end());
        moved[i + 1] = moved[i] + changes[i].shift;
    }
    for (std::size_t i = 0; i < archive.files.size(); ++i) {
        const FatEntry& f = archive.files[i];
        if (f.pos == 0 && f.size == 0) {
            continue;  // an unused slot names no bytes
        }
        const std::uint64_t entry = fat_pos + BLOCK_HEAD_SIZE + FAT_ENTRY_SIZE * i;
        const Change key{f.pos, f.size, nullptr, 0, 0, {}, nullptr};
        const auto same = std::lower_bound(changes.begin(), changes.end(), key, before_in_file);
        if (same != changes.end() && same->pos == f.pos && same->size == f.size) {
            const auto index = static_cast<std::size_t>(same - changes.begin());
            wr32(out, entry, static_cast<std::uint32_t>(f.pos + moved[index]));
            wr32(out, entry + 4, static_cast<std::uint32_t>(same->new_size));
            continue;
        }
        const auto behind = std::upper_bound(ends.begin(), ends.end(), std::uint64_t{f.pos});
        const std::uint64_t shift = moved[static_cast<std::size_t>(behind - ends.begin())];
        if (shift != 0) {
            wr32(out, entry, static_cast<std::uint32_t>(f.pos + shift));
        }
    }
}

// The checks of load_bytes and load_source on the archive's first bytes;
// `size` is the whole archive's.
struct Parsed {
    std::vector<FatEntry> files;
    std::vector<SequenceEntry> sequences;
};

Parsed parse(const Bytes& data, std::uint64_t size) {
    const Block info = block_of(data, size, INFO_BLOCK);
    const Block fat = block_of(data, size, FAT_BLOCK);
    const Block file = block_of(data, size, FILE_BLOCK);
    Parsed parsed;
    parsed.files = read_fat(data, fat, file);
    const std::vector<std::string> names = read_names(data, size);
    parsed.sequences = read_sequences(data, info, parsed.files, names);
    return parsed;
}

// The end of the bytes that parse reads: the header and the blocks it places
// inside the archive, FILE only up to its file count.
std::uint64_t head_end(const Bytes& header, std::uint64_t size) {
    std::uint64_t end = HEADER_SIZE;
    for (const BlockSpec* spec : {&SYMB_BLOCK, &INFO_BLOCK, &FAT_BLOCK, &FILE_BLOCK}) {
        const std::uint64_t pos = rd32(header, spec->header_pos);
        std::uint64_t n = rd32(header, spec->header_pos + 4);
        if (spec == &FILE_BLOCK) {
            n = std::min(n, BLOCK_HEAD_SIZE);
        }
        if (pos >= HEADER_SIZE && fits(pos, n, size)) {
            end = std::max(end, pos + n);
        }
    }
    return end;
}

// replace_files_edit for every kind of replacement: a file's edit is spliced
// in, its bytes (given, or made now) go in as new bytes.
template <class Replacement>
Edit edit_of(const SdatArchive& archive, std::span<const Replacement> replacements) {
    const Bytes& data = archive.data;
    Edit edit(archive.size());
    if (replacements.empty()) {
        edit.copy(0, archive.size());
        return edit;
    }
    const std::vector<Change> changes = changes_of(archive, replacements);
    const Block file{rd32(data, FILE_BLOCK.header_pos), rd32(data, FILE_BLOCK.header_pos + 4)};
    require_file_block_last(data, file);
    std::uint64_t total = 0;
    for (const Change& c : changes) {
        total += c.shift;
        if (c.new_size > 0xFFFFFFFF || archive.size() + total > 0xFFFFFFFF) {
            throw ParseError("The modified archive is too large.");
        }
    }
    require_no_overlap(archive.files, changes);
    // Every patched field lies in front of FILE's file count, and every file
    // behind it; data holds that much of any loaded archive.
    const std::uint64_t head = file.pos + 8;
    const std::span<const std::uint8_t> old_head = std::span(data).first(head);
    Bytes new_head(old_head.begin(), old_head.end());
    patch_fat(new_head, archive, rd32(data, FAT_BLOCK.header_pos), changes);
    wr32(new_head, ARCHIVE_SIZE_POS, add_u32(rd32(data, ARCHIVE_SIZE_POS), total));
    wr32(new_head, FILE_BLOCK.header_pos + 4,
         add_u32(static_cast<std::uint32_t>(file.size), total));
    wr32(new_head, file.pos + 4, add_u32(rd32(data, file.pos + 4), total));
    copy_changed(edit, 0, old_head, new_head);
    std::uint64_t copied = head;
    for (const Change& c : changes) {
        edit.copy(copied, c.pos - copied);
        if (c.edit != nullptr) {
            edit.splice(*c.edit, c.pos);
        } else if (c.content != nullptr) {
            Bytes made = c.content->make();
            if (made.size() != c.new_size) {
                throw std::logic_error("A file's content is not the size it promised.");
            }
            edit.bytes(std::move(made));
        } else {
            edit.bytes(c.bytes);
        }
        edit.fill(0x00, c.size + c.shift - c.new_size);
        copied = c.end();
    }
    edit.copy(copied, archive.size() - copied);
    return edit;
}

}  // namespace

bool is_sdat(std::span<const std::uint8_t> bytes) {
    return has_magic(bytes, 0, "SDAT");
}

void SdatArchive::load(const std::filesystem::path& path) {
    load_bytes(read_file(path));
}

void SdatArchive::load_bytes(Bytes bytes) {
    if (bytes.size() < HEADER_SIZE) {
        throw ParseError("The archive is too small.");
    }
    if (!is_sdat(bytes)) {
        throw ParseError("The file does not start with SDAT.");
    }
    Parsed parsed = parse(bytes, bytes.size());
    data = std::move(bytes);
    source = ByteSource();
    files = std::move(parsed.files);
    sequences = std::move(parsed.sequences);
}

void SdatArchive::load_source(ByteSource archive_source) {
    if (archive_source.size < HEADER_SIZE) {
        throw ParseError("The archive is too small.");
    }
    const Bytes header = archive_source.read(0, HEADER_SIZE);
    if (!is_sdat(header)) {
        throw ParseError("The file does not start with SDAT.");
    }
    Bytes head = archive_source.read(0, head_end(header, archive_source.size));
    Parsed parsed = parse(head, archive_source.size);
    data = std::move(head);
    source = std::move(archive_source);
    files = std::move(parsed.files);
    sequences = std::move(parsed.sequences);
}

Bytes SdatArchive::file_bytes(std::uint32_t file_id) const {
    const FatEntry& f = files.at(file_id);
    if (!fits(f.pos, f.size, data.size())) {
        return source.read(f.pos, f.size);
    }
    const auto first = data.begin() + static_cast<std::ptrdiff_t>(f.pos);
    return Bytes(first, first + static_cast<std::ptrdiff_t>(f.size));
}

std::vector<Bytes> SdatArchive::files_bytes(std::span<const std::uint32_t> file_ids) const {
    std::vector<Bytes> out(file_ids.size());
    files_bytes(file_ids, out);
    return out;
}

void SdatArchive::files_bytes(std::span<const std::uint32_t> file_ids,
                              std::span<Bytes> into) const {
    if (into.size() != file_ids.size()) {
        throw std::invalid_argument("Each file needs a buffer of its own.");
    }
    std::vector<std::size_t> order(file_ids.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        static_cast<void>(files.at(file_ids[k]));
        order[k] = k;
    }
    const auto entry = [&](std::size_t k) -> const FatEntry& { return files[file_ids[k]]; };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return entry(a).pos < entry(b).pos; });
    // assign keeps a buffer's memory when it has room.
    const auto put = [&](std::size_t k, std::span<const std::uint8_t> bytes) {
        into[k].assign(bytes.begin(), bytes.end());
    };
    for (std::size_t first = 0; first < order.size();) {
        const FatEntry& head = entry(order[first]);
        std::size_t last = first + 1;
        if (fits(head.pos, head.size, data.size())) {
            put(order[first], std::span(data).subspan(head.pos, head.size));
            first = last;
            continue;
        }
        // Positions ascend, so one range from head.pos holds the files that follow closely.
        std::uint64_t end = std::uint64_t{head.pos} + head.size;
        for (; last < order.size(); ++last) {
            const FatEntry& f = entry(order[last]);
            const std::uint64_t f_end = std::max(end, std::uint64_t{f.pos} + f.size);
            if (f.pos > end + RANGE_GAP || f_end - head.pos > RANGE_READ) {
                break;
            }
            end = f_end;
        }
        const Bytes range = source.read(head.pos, end - head.pos);
        for (std::size_t k = first; k < last; ++k) {
            put(order[k],
                std::span(range).subspan(entry(order[k]).pos - head.pos, entry(order[k]).size));
        }
        first = last;
    }
}

const SequenceEntry& SdatArchive::find_sequence(const std::string& key) const {
    for (const SequenceEntry& entry : sequences) {
        if (entry.name == key) {
            return entry;
        }
    }
    const bool digits =
        !key.empty() && key.size() <= 9 &&
        std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
        const auto number = static_cast<std::uint32_t>(std::stoul(key));
        for (const SequenceEntry& entry : sequences) {
            if (entry.number == number) {
                return entry;
            }
        }
    }
    throw ParseError("Sequence " + key + " not found.");
}

Edit replace_files_edit(const SdatArchive& archive, std::span<const FileEdit> edits) {
    return edit_of(archive, edits);
}

Edit replace_files_edit(const SdatArchive& archive, std::span<const FileReplacement> replacements) {
    return edit_of(archive, replacements);
}

Edit replace_files_edit(const SdatArchive& archive, std::span<const FileContent> contents) {
    return edit_of(archive, contents);
}

Bytes replace_files(const SdatArchive& archive, std::span<const FileReplacement> replacements) {
    const Edit edit = replace_files_edit(archive, replacements);
    return archive.source.read ? apply_edit(edit, archive.source.read(0, archive.size()))
                               : apply_edit(edit, archive.data);
}

Bytes replace_file(const SdatArchive& archive, std::uint32_t file_id,
                   std::span<const std::uint8_t> replacement) {
    const FileReplacement one{file_id, replacement};
    return replace_files(archive, std::span(&one, 1));
}

// ---- the records a player reads ----

namespace {

// The absolute position of record `number` of INFO list `list` (0 SEQ, 2 BANK,
// 3 WAVEARC, 4 PLAYER) when `size` bytes of it lie inside the INFO block.
std::optional<std::uint64_t> info_record(const SdatArchive& archive, std::uint64_t list,
                                         std::uint32_t number, std::uint64_t size) {
    const Bytes& data = archive.data;
    if (!fits(INFO_BLOCK.header_pos, 8, data.size())) {
        return std::nullopt;
    }
    const Block info{rd32(data, INFO_BLOCK.header_pos), rd32(data, INFO_BLOCK.header_pos + 4)};
    if (!fits(info.pos, info.size, data.size()) || !fits(8 + 4 * list, 4, info.size)) {
        return std::nullopt;
    }
    const std::uint64_t table = rd32_in(data, info, 8 + 4 * list);
    if (table == 0 || !fits(table, 4, info.size)) {
        return std::nullopt;
    }
    const std::uint64_t count = rd32_in(data, info, table);
    if (number >= count || !fits(table + 4, 4 * (std::uint64_t{number} + 1), info.size)) {
        return std::nullopt;
    }
    const std::uint64_t record = rd32_in(data, info, table + 4 + 4 * std::uint64_t{number});
    if (record == 0 || !fits(record, size, info.size)) {
        return std::nullopt;
    }
    return info.pos + record;
}

std::uint16_t rd16_at(const Bytes& data, std::uint64_t pos) {
    return static_cast<std::uint16_t>(data[pos] | data[pos + 1] << 8);
}

}  // namespace

std::optional<SequenceRecord> sequence_record(const SdatArchive& archive, std::uint32_t number) {
    const auto pos = info_record(archive, 0, number, RECORD_SIZE);
    if (!pos) {
        return std::nullopt;
    }
    const Bytes& d = archive.data;
    SequenceRecord r;
    r.file_id = rd16_at(d, *pos);
    r.bank = rd16_at(d, *pos + 4);
    r.volume = d[*pos + 6];
    r.channel_priority = d[*pos + 7];
    r.player_priority = d[*pos + 8];
    r.player = d[*pos + 9];
    return r;
}

std::optional<BankRecord> bank_record(const SdatArchive& archive, std::uint32_t number) {
    const auto pos = info_record(archive, 2, number, 12);
    if (!pos) {
        return std::nullopt;
    }
    BankRecord r;
    r.file_id = rd32(archive.data, *pos);
    for (std::size_t i = 0; i < 4; ++i) {
        r.wave_archives[i] = rd16_at(archive.data, *pos + 4 + 2 * i);
    }
    return r;
}

std::optional<std::uint32_t> wave_archive_file(const SdatArchive& archive, std::uint32_t number) {
    const auto pos = info_record(archive, 3, number, 4);
    if (!pos) {
        return std::nullopt;
    }
    return rd32(archive.data, *pos) & 0xFFFFFF;
}

std::optional<std::uint16_t> player_channel_mask(const SdatArchive& archive, std::uint32_t number) {
    const auto pos = info_record(archive, 4, number, 4);
    if (!pos) {
        return std::nullopt;
    }
    return rd16_at(archive.data, *pos + 2);
}

}  // namespace quorvel
