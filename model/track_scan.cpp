// Track and pointer discovery: a straight pass from the start of the sequence
// data to its first End finds the tracks, then each track's region is swept for
// further pointer operands.
#include <algorithm>
#include <array>

#include "model/command.h"
#include "model/large_pages.h"
#include "model/sseq_file.h"

namespace quorvel {

namespace {

// Each operand belongs to one opcode byte of the sequence data (0x93 to 0x95),
// and one byte starts at most one command, so counting those bytes bounds the
// list. Reserving that much lets the list grow without ever being moved; the
// room it does not use is never touched. Commands with a pointer are at least
// four bytes long, so a song whose walks agree has no more than a quarter of
// its bytes' worth; beyond that the list grows as usual.
std::size_t most_pointers(const Bytes& data, std::uint64_t seq_offset, std::uint64_t seq_size) {
    const std::uint64_t held =
        seq_offset <= data.size() ? std::min<std::uint64_t>(seq_size, data.size() - seq_offset) : 0;
    const std::uint8_t* bytes = held > 0 ? data.data() + seq_offset : nullptr;
    std::uint64_t opcodes = 0;
    // Counted in blocks of 255 bytes, so that a block's count fits a byte
    // and the compiler counts many bytes at once: this reads every byte.
    for (std::uint64_t at = 0; at < held; at += 255) {
        const std::uint64_t stop = std::min<std::uint64_t>(held, at + 255);
        std::uint8_t block = 0;
        for (std::uint64_t i = at; i < stop; ++i) {
            block = static_cast<std::uint8_t>(
                block + (static_cast<std::uint8_t>(bytes[i] - OP_OPEN_TRACK) < 3 ? 1 : 0));
        }
        opcodes += block;
    }
    return static_cast<std::size_t>(std::min(opcodes, seq_size / 4 + 1));
}

constexpr std::size_t NO_ENTRY = static_cast<std::size_t>(-1);

// What the straight walk from the start of the sequence data decoded, so that
// the region sweep decodes no byte twice. Offsets are sequence-relative.
struct StraightWalk {
    // A bit per offset: a command began here, or the walk ended here at
    // seq_size. The walk gathers the bits of the word being marked apart and
    // stores them once the marks move on, so no mark waits on the one before.
    // It grows with the marks, which ascend, so a walk that stops early (at
    // the first track's End, in most songs) never holds a map of the whole
    // data: a large one, once let go, would have the allocator keep the
    // next maps of that size (the reachable walk's) cleared by hand in its
    // own heap instead of handing them out fresh and untouched.
    std::vector<std::uint64_t> starts;
    std::uint64_t reach = 0;        // one past the last offset marked: marks ascend
    std::uint64_t end_command = 0;  // offset of the End that stopped it, if one did
    bool stopped_at_end = false;
    std::size_t pointers = 0;  // its operands: the first ones listed, ascending

    // Stores the marks `bits` of map word `word`, no word before the last
    // one stored.
    void store(std::uint64_t word, std::uint64_t bits) {
        if (starts.size() == word) {
            starts.push_back(bits);  // a walk's marks move on a word at a time
            return;
        }
        if (starts.size() < word) {
            starts.resize(static_cast<std::size_t>(word) + 1, 0);
        }
        starts[word] |= bits;
    }

    bool started_at(std::uint64_t offset) const {
        return offset < reach && (starts[offset / 64] >> (offset % 64) & 1) != 0;
    }

    // The sweep of region [start, end) would decode what this walk decoded: the
    // same commands from the region's start to its End or its end, where this
    // walk had a command boundary, so nothing fails and no operand is new.
    bool covers(std::uint64_t start, std::uint64_t end) const {
        if (!started_at(start)) {
            return false;
        }
        const bool end_inside = stopped_at_end && end_command >= start && end_command < end;
        return end_inside || started_at(end);
    }
};

// An operand met by the sweep is new unless the straight walk listed it; those
// are the first entries, ascending, and every region is swept once.
void add_swept(std::vector<PointerRef>& pointers, const StraightWalk& walk,
               const PointerRef& swept) {
    const std::uint64_t operand_offset = swept.operand_offset;
    if (operand_offset >= walk.reach) {
        pointers.push_back(swept);
        return;
    }
    const auto listed = pointers.begin() + static_cast<std::ptrdiff_t>(walk.pointers);
    const auto found = std::lower_bound(
        pointers.begin(), listed, operand_offset,
        [](const PointerRef& ref, std::uint64_t offset) { return ref.operand_offset < offset; });
    if (found == listed || found->operand_offset != operand_offset) {
        pointers.push_back(swept);
    }
}

// The sequence data as the walks read it: where it starts, and how many of
// its bytes the buffer holds (all of them, for a loaded file).
struct SeqBytes {
    const std::uint8_t* seq = nullptr;
    std::uint64_t held = 0;

    explicit SeqBytes(const SseqFile& file) {
        if (file.seq_offset <= file.data.size()) {
            seq = file.data.data() + file.seq_offset;
            held = file.data.size() - file.seq_offset;
        }
    }
};

// The command at sequence-relative pos, which ends no further than the
// sequence-relative end: its length, from the table; where it does not
// decode, the decoder throws its text.
std::uint64_t length_or_throw(const SseqFile& file, const SeqBytes& bytes, std::uint64_t pos,
                              std::uint64_t end) {
    const std::uint64_t limit = std::min(end, bytes.held);
    const std::uint64_t length = pos < limit ? length_within(bytes.seq + pos, limit - pos) : 0;
    if (length == 0) {
        Command cmd;
        const std::uint64_t at = std::uint64_t{file.seq_offset} + pos;
        parse_command(file.data, at, std::uint64_t{file.seq_offset} + end, cmd);  // throws
    }
    return length;
}

// The list entry of the pointer command at sequence-relative pos, whose
// opcode (0x93 to 0x95) and operands lie inside the data.
PointerRef pointer_at(const std::uint8_t* seq, std::uint64_t pos, std::uint8_t opcode) {
    const std::uint64_t operand = pos + (opcode == OP_OPEN_TRACK ? 2 : 1);
    PointerRef ref;
    ref.operand_offset = static_cast<std::uint32_t>(operand);
    ref.target = (std::uint32_t{seq[operand]} | std::uint32_t{seq[operand + 1]} << 8 |
                  std::uint32_t{seq[operand + 2]} << 16) &
                 0xFFFFFF;
    ref.opcode = opcode;
    return ref;
}

bool is_pointer_opcode(std::uint8_t opcode) {
    return static_cast<std::uint8_t>(opcode - OP_OPEN_TRACK) < 3;
}

// The straight pass: from the start of the sequence data to its first End,
// finding the tracks through their OpenTrack commands. It moves forward, so its
// operands come ascending and unique. Commands are stepped through by their
// lengths alone, with no record filled: the pass reads every byte of a song.
// Lists the operand of the straight pass's pointer command at pos, and for an
// OpenTrack the track it opens, through entry_of (an entry per track number).
void list_straight(SseqFile& file, const std::uint8_t* seq, std::uint64_t pos, std::uint8_t opcode,
                   std::array<std::size_t, 256>& entry_of) {
    const PointerRef ref = pointer_at(seq, pos, opcode);
    file.pointers.push_back(ref);
    if (opcode != OP_OPEN_TRACK) {
        return;
    }
    if (ref.target >= file.seq_size) {
        throw ParseError("OpenTrack points out of the sequence-data.");
    }
    const std::uint8_t track = seq[pos + 1];
    std::size_t& entry = entry_of[track];
    if (entry == NO_ENTRY) {
        entry = file.tracks.size();
        file.tracks.push_back({std::int32_t{track}, ref.target});
    } else {
        file.tracks[entry].offset = ref.target;
    }
}

StraightWalk walk_straight(SseqFile& file) {
    const std::uint64_t size = file.seq_size;
    // Track numbers come from one byte, so a table finds an entry at once.
    std::array<std::size_t, 256> entry_of{};
    entry_of.fill(NO_ENTRY);
    entry_of[0] = 0;
    StraightWalk walk;
    const SeqBytes bytes(file);
    const std::uint8_t* seq = bytes.seq;
    std::uint64_t pos = 0;
    // Up to the last few bytes every command has the room of the longest.
    const std::uint64_t limit = std::min(size, bytes.held);
    const std::uint64_t roomy = room_end(limit);
    // The marks of the word being marked are held in locals, not in the
    // walk's fields, which would be stored at every command.
    std::uint64_t word = 0;
    std::uint64_t word_bits = 0;
    const auto mark = [&](std::uint64_t offset) {
        if (offset / 64 != word) {
            walk.store(word, word_bits);
            word = offset / 64;
            word_bits = 0;
        }
        word_bits |= std::uint64_t{1} << (offset % 64);
    };
    while (pos < size) {
        const std::uint64_t fast = pos < roomy ? length_with_room(seq + pos) : 0;
        const std::uint64_t length = fast != 0 ? fast : length_or_throw(file, bytes, pos, size);
        mark(pos);
        const std::uint8_t opcode = seq[pos];
        if (is_pointer_opcode(opcode)) {
            list_straight(file, seq, pos, opcode, entry_of);
        } else if (opcode == OP_END) {
            walk.stopped_at_end = true;
            walk.end_command = pos;
            break;
        }
        pos += length;
    }
    if (!walk.stopped_at_end) {
        mark(pos);
    }
    walk.store(word, word_bits);
    walk.reach = pos + 1;
    walk.pointers = file.pointers.size();
    return walk;
}

// One region's sweep, from start to its End or to end. What the loop reads is
// held in locals, as the list it fills could otherwise be taken to change
// them at every entry.
void sweep_region(SseqFile& file, const SeqBytes& bytes, const StraightWalk& walk,
                  std::uint64_t start, std::uint64_t end) {
    std::vector<PointerRef>& pointers = file.pointers;
    const std::uint8_t* const seq = bytes.seq;
    const std::uint64_t limit = std::min(end, bytes.held);
    const std::uint64_t reach = walk.reach;
    // Whether the sweep goes on behind the command at pos, of that length.
    const auto take = [&](std::uint64_t pos, std::uint64_t length) {
        if (length == 0) {
            length_or_throw(file, bytes, pos, end);  // throws the decoder's text
        }
        const std::uint8_t opcode = seq[pos];
        if (is_pointer_opcode(opcode)) {
            const PointerRef ref = pointer_at(seq, pos, opcode);
            if (ref.operand_offset >= reach) {
                pointers.push_back(ref);  // behind all the straight walk listed
            } else {
                add_swept(pointers, walk, ref);
            }
        }
        return opcode != OP_END;
    };
    std::uint64_t pos = start;
    // Up to the last few bytes every command has the room of the longest, so
    // its length needs no room test.
    const std::uint64_t roomy = room_end(limit);
    while (pos < roomy) {
        const std::uint8_t opcode = seq[pos];
        const std::uint64_t length = length_with_room(seq + pos);
        // Notes, waits and the commands of one operand byte, which a song is
        // mostly made of, carry no pointer and end nothing: they skip the
        // tests the others take.
        if (opcode <= 0x81 || (opcode >= 0xC0 && opcode <= 0xD6)) {
            if (length == 0) {
                length_or_throw(file, bytes, pos, end);  // throws the decoder's text
            }
        } else if (!take(pos, length)) {
            return;
        }
        pos += length;
    }
    while (pos < end) {
        const std::uint64_t length = pos < limit ? length_within(seq + pos, limit - pos) : 0;
        if (!take(pos, length)) {
            return;
        }
        pos += length;
    }
}

// The pointer sweep: each region from its start to its End or its end, for the
// operands the straight pass did not meet. Regions are swept in the order of
// their place in the data, so the pointers they add come in a fixed order
// whatever order the tracks were opened in. Tracks that share a start share a
// region, which is swept once.
void sweep_regions(SseqFile& file, const StraightWalk& walk) {
    const SeqBytes bytes(file);
    std::sort(file.tracks.begin(), file.tracks.end(), [](const TrackInfo& a, const TrackInfo& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.track < b.track;
    });
    for (std::size_t k = 0; k < file.tracks.size(); ++k) {
        const std::uint32_t start = file.tracks[k].offset;
        const std::uint32_t end = file.region_end(start);
        if ((k > 0 && file.tracks[k - 1].offset == start) || walk.covers(start, end)) {
            continue;
        }
        sweep_region(file, bytes, walk, start, end);
    }
}

}  // namespace

void SseqFile::scan_tracks_and_pointers() {
    tracks.assign(1, TrackInfo{0, 0});
    pointers.clear();
    pointers.reserve(most_pointers(data, seq_offset, seq_size));
    prefer_large_pages(pointers.data(), pointers.capacity() * sizeof(PointerRef));
    const StraightWalk walk = walk_straight(*this);
    sweep_regions(*this, walk);
    std::sort(tracks.begin(), tracks.end(),
              [](const TrackInfo& a, const TrackInfo& b) { return a.track < b.track; });
}

}  // namespace quorvel
