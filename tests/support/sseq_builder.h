// Builds SSEQ images in code, so a fixture reads like the song it encodes:
// commands by name, labels for the 24-bit targets, and a container around the
// sequence data with switches to corrupt single fields.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/sseq_file.h"

namespace quorvel::testing {

// The variable-length encoding of value's low 28 bits: 1 to 4 bytes, high
// groups first, a set high bit on every byte but the last.
Bytes vl_bytes(std::uint32_t value);

// Sequence data, command by command. Offsets are sequence-relative.
class SeqBuilder {
  public:
    SeqBuilder& note(std::uint8_t key = 0x3C, std::uint8_t velocity = 0x7F,
                     std::uint32_t length = 0x30);
    SeqBuilder& wait(std::uint32_t ticks = 0x30);
    SeqBuilder& setvar(std::uint8_t variable, std::uint16_t value, std::uint8_t opcode = 0xB0);
    SeqBuilder& bah();                           // B0 02 01 00, the cue itself
    SeqBuilder& pan(std::uint8_t value = 0x40);  // C0, a two-byte command
    SeqBuilder& open_track(std::uint8_t track, const std::string& label);
    SeqBuilder& open_track_at(std::uint8_t track, std::uint32_t target);
    SeqBuilder& jump(const std::string& label);
    SeqBuilder& jump_to(std::uint32_t target);
    SeqBuilder& call(const std::string& label);
    SeqBuilder& call_to(std::uint32_t target);
    SeqBuilder& ret();  // FD
    SeqBuilder& end();  // FF
    SeqBuilder& raw(std::vector<std::uint8_t> bytes);

    // Names the offset of the next command.
    SeqBuilder& label(const std::string& name);

    // Offset of a label; throws std::logic_error for an unknown one.
    std::uint32_t at(const std::string& label) const;
    // Offset of the next command to be added.
    std::uint32_t here() const { return static_cast<std::uint32_t>(bytes_.size()); }

    // The bytes with every label target filled in.
    Bytes bytes() const;

  private:
    SeqBuilder& pointer(std::vector<std::uint8_t> head, const std::string& label);
    SeqBuilder& pointer_to(std::vector<std::uint8_t> head, std::uint32_t target);

    Bytes bytes_;
    std::map<std::string, std::uint32_t> labels_;
    std::vector<std::pair<std::size_t, std::string>> fixups_;  // operand position, label
};

// The file around the sequence data. Unset fields take the conventional values:
// header size 16, DATA block directly behind it, sequence data behind the DATA
// header, sizes that match.
struct Container {
    std::uint16_t header_size = 16;           // below 16 only the field changes; DATA stays at 16
    std::optional<std::uint32_t> block_size;  // default: 12 + sequence bytes
    std::optional<std::uint32_t> seq_offset;  // default: header_size + 12
    std::optional<std::uint32_t> file_size;   // default: the real size
    Bytes trailing;                           // bytes behind the DATA block
};

// Offset of the sequence data in an image built with the default container.
constexpr std::uint32_t SEQ_START = 28;

Bytes sseq_image(const Bytes& seq, const Container& container = {});
Bytes sseq_image(const SeqBuilder& seq, const Container& container = {});

// A file whose DATA block starts at offset 8, inside the file header: the
// DATA magic stands where the file size goes, and the header size is the low
// half of the block size. It loads, with points at 2 and 7 in track 0, but
// patching one size field of it would destroy another.
Bytes data_block_inside_file_header();

// A model loaded from an image in memory.
SseqFile loaded(const Bytes& image);

// The model's lists as plain pairs, so a whole list compares in one assertion.
using Tracks = std::vector<std::pair<std::int32_t, std::uint32_t>>;     // track, offset
using Pointers = std::vector<std::pair<std::uint64_t, std::uint32_t>>;  // operand, target
Tracks tracks_of(const SseqFile& file);

// Command starts (sequence-relative) of the straight walk that loading makes
// from the start of the sequence data: up to the first End, the end of the
// data, or a command that does not decode.
std::vector<std::uint64_t> start_walk(const Bytes& data, std::uint64_t seq_offset,
                                      std::uint64_t seq_size);
Pointers pointers_of(const SseqFile& file);

}  // namespace quorvel::testing
