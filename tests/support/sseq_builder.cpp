// The fixture builder: command encodings, label resolution and the container.
#include "tests/support/sseq_builder.h"

#include <algorithm>
#include <stdexcept>

#include "model/command.h"

namespace quorvel::testing {

namespace {

void put32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

}  // namespace

Bytes vl_bytes(std::uint32_t value) {
    Bytes out;
    for (int shift = 21; shift > 0; shift -= 7) {
        // Tests everything above the shift, not just this group, so leading zero groups are left
        // out while inner ones stay: 16384 gives 81 80 00, and 0 gives the single byte 00.
        if (value >> shift != 0) {
            out.push_back(static_cast<std::uint8_t>(0x80 | ((value >> shift) & 0x7F)));
        }
    }
    out.push_back(static_cast<std::uint8_t>(value & 0x7F));
    return out;
}

SeqBuilder& SeqBuilder::note(std::uint8_t key, std::uint8_t velocity, std::uint32_t length) {
    // The key is itself the first byte of a note, so the mask keeps it below the command bytes,
    // which start at 0x80.
    bytes_.push_back(key & 0x7F);
    bytes_.push_back(velocity);
    return raw(vl_bytes(length));
}

SeqBuilder& SeqBuilder::wait(std::uint32_t ticks) {
    bytes_.push_back(0x80);
    return raw(vl_bytes(ticks));
}

SeqBuilder& SeqBuilder::setvar(std::uint8_t variable, std::uint16_t value, std::uint8_t opcode) {
    return raw({opcode, variable, static_cast<std::uint8_t>(value),
                static_cast<std::uint8_t>(value >> 8)});
}

SeqBuilder& SeqBuilder::bah() {
    return setvar(2, 1);
}
SeqBuilder& SeqBuilder::pan(std::uint8_t value) {
    return raw({0xC0, value});
}

SeqBuilder& SeqBuilder::open_track(std::uint8_t track, const std::string& label) {
    return pointer({0x93, track}, label);
}

// Takes the target as a number, unchecked, so it can name an offset where no label stands.
SeqBuilder& SeqBuilder::open_track_at(std::uint8_t track, std::uint32_t target) {
    return pointer_to({0x93, track}, target);
}

SeqBuilder& SeqBuilder::jump(const std::string& label) {
    return pointer({0x94}, label);
}
SeqBuilder& SeqBuilder::call(const std::string& label) {
    return pointer({0x95}, label);
}

SeqBuilder& SeqBuilder::jump_to(std::uint32_t target) {
    return pointer_to({0x94}, target);
}

SeqBuilder& SeqBuilder::call_to(std::uint32_t target) {
    return pointer_to({0x95}, target);
}

SeqBuilder& SeqBuilder::ret() {
    return raw({0xFD});
}
SeqBuilder& SeqBuilder::end() {
    return raw({0xFF});
}

SeqBuilder& SeqBuilder::raw(std::vector<std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

SeqBuilder& SeqBuilder::label(const std::string& name) {
    // emplace keeps the first definition, so a second one throws instead of moving earlier
    // targets.
    if (!labels_.emplace(name, here()).second) {
        throw std::logic_error("label defined twice: " + name);
    }
    return *this;
}

std::uint32_t SeqBuilder::at(const std::string& label) const {
    const auto found = labels_.find(label);
    if (found == labels_.end()) {
        throw std::logic_error("unknown label: " + label);
    }
    return found->second;
}

SeqBuilder& SeqBuilder::pointer(std::vector<std::uint8_t> head, const std::string& label) {
    raw(std::move(head));
    // Recorded between the head and its placeholder, so the position is the operand's first byte:
    // an open_track at 3 puts 93 and the track at 3 and 4, the fixup at 5, and the next command at
    // 8. The label may be defined later, as bytes looks it up.
    fixups_.emplace_back(bytes_.size(), label);
    return raw({0, 0, 0});
}

SeqBuilder& SeqBuilder::pointer_to(std::vector<std::uint8_t> head, std::uint32_t target) {
    raw(std::move(head));
    raw({0, 0, 0});
    wr24(bytes_, bytes_.size() - 3, target);
    return *this;
}

// Patches a copy, so the builder can be extended and asked again. A label that is still undefined
// makes at throw std::logic_error.
Bytes SeqBuilder::bytes() const {
    Bytes out = bytes_;
    for (const auto& [pos, label] : fixups_) {
        wr24(out, pos, at(label));
    }
    return out;
}

Bytes sseq_image(const Bytes& seq, const Container& c) {
    Bytes out = {'S', 'S', 'E', 'Q', 0xFF, 0xFE, 0x00, 0x01};
    put32(out, 0);  // file size, patched below
    out.push_back(static_cast<std::uint8_t>(c.header_size));
    out.push_back(static_cast<std::uint8_t>(c.header_size >> 8));
    out.push_back(0x01);  // one block
    out.push_back(0x00);
    // max keeps the 16 bytes already written when header_size is smaller: 8 leaves DATA at 16,
    // while 32 adds 16 zeros.
    out.resize(std::max<std::size_t>(out.size(), c.header_size), 0);
    // The 12 bytes are the DATA magic, the block size and the sequence offset. Trailing bytes are
    // not counted here, but they are in the file size.
    const std::uint32_t block_size =
        c.block_size.value_or(12 + static_cast<std::uint32_t>(seq.size()));
    out.insert(out.end(), {'D', 'A', 'T', 'A'});
    put32(out, block_size);
    // The default follows the header_size field, not the real place of DATA: 16 gives 28, which is
    // SEQ_START, but 8 gives 20 although the sequence data still starts at 28.
    put32(out, c.seq_offset.value_or(std::uint32_t{c.header_size} + 12));
    out.insert(out.end(), seq.begin(), seq.end());
    out.insert(out.end(), c.trailing.begin(), c.trailing.end());
    // Taken after everything is appended, then written over the zero placeholder.
    const std::uint32_t size = c.file_size.value_or(static_cast<std::uint32_t>(out.size()));
    wr32(out, FILE_SIZE_POS, size);
    return out;
}

Bytes sseq_image(const SeqBuilder& seq, const Container& container) {
    return sseq_image(seq.bytes(), container);
}

Bytes data_block_inside_file_header() {
    return {
        'S',  'S',  'E',  'Q',  0xFF, 0xFE, 0x00, 0x01,  // magic, byte-order mark, version
        'D',  'A',  'T',  'A',                           // DATA magic where the file size goes
        0x08, 0x00, 0x01, 0x00,  // header size 8, also the low half of block size 0x10008
        0x14, 0x00, 0x00, 0x00,  // sequence data at 20
        0x80, 0x30,              // wait
        0x3C, 0x7F, 0x30,        // note
        0x80, 0x30,              // wait
        0x3C, 0x7F, 0x30,        // note
        0xFF,                    // end
    };
}

SseqFile loaded(const Bytes& image) {
    SseqFile file;
    file.load_bytes(image);
    return file;
}

Tracks tracks_of(const SseqFile& file) {
    Tracks out;
    for (const TrackInfo& t : file.tracks) {
        out.emplace_back(t.track, t.offset);
    }
    return out;
}

Pointers pointers_of(const SseqFile& file) {
    Pointers out;
    for (const PointerRef& p : file.pointers) {
        out.emplace_back(p.operand_offset, std::uint32_t{p.target});
    }
    return out;
}

std::vector<std::uint64_t> start_walk(const Bytes& data, std::uint64_t seq_offset,
                                      std::uint64_t seq_size) {
    std::vector<std::uint64_t> starts;
    CommandWalk walk(data, seq_offset, 0, seq_size);
    Command cmd;
    // A ParseError ends the walk, not the test: the starts found before it are returned, and the
    // command that failed is not among them.
    try {
        while (walk.step(cmd)) {
            starts.push_back(walk.offset());
        }
    } catch (const ParseError&) {
    }
    return starts;
}

}  // namespace quorvel::testing
