// An output file described as pieces of its input: ranges copied from the
// input (at the same offset or another one), new bytes, and runs of one byte.
// Every apply yields one, and every writer (the modified file, an xdelta patch,
// a BPS patch) reads one, so the bytes that only move are never held in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/byte_fields.h"

namespace quorvel {

struct EditPiece {
    enum class Kind : std::uint8_t {
        COPY,   // size bytes of the input from `from`
        BYTES,  // `bytes`, exactly size of them
        FILL,   // `fill` repeated size times
    };
    Kind kind = Kind::COPY;
    std::uint64_t size = 0;  // bytes this piece gives the output, never 0
    std::uint64_t from = 0;  // COPY: position in the input
    Bytes bytes;             // BYTES only
    std::uint8_t fill = 0;   // FILL only
};

// The output, in order: its pieces back to back. The builders below merge a
// piece into the previous one where they join (a copy that goes on where the
// last one ended, bytes after bytes, a run of the same byte), drop empty
// pieces, and keep output_size up to date.
class Edit {
  public:
    explicit Edit(std::uint64_t input_size = 0) : input_size_(input_size) {}

    // Requires: from + size <= input_size() (throws std::out_of_range otherwise).
    void copy(std::uint64_t from, std::uint64_t size);
    void bytes(std::span<const std::uint8_t> bytes);
    // The same piece, taking the bytes' own buffer when they start a piece,
    // so a large new part (a whole changed file) is never copied.
    void bytes(Bytes&& bytes);
    void fill(std::uint8_t byte, std::uint64_t size);
    // Appends the pieces of `part`, an edit of the input's range that starts
    // at `at`: its copies read from at + their own position. This is how an
    // edit of a file inside a container becomes a piece of the container's.
    // Requires: at + part.input_size() <= input_size() (std::out_of_range).
    void splice(const Edit& part, std::uint64_t at);

    std::uint64_t input_size() const { return input_size_; }
    std::uint64_t output_size() const { return output_size_; }
    const std::vector<EditPiece>& pieces() const { return pieces_; }

    // Whether the output equals the input: one copy of the whole input from 0,
    // or nothing at all for an empty input.
    bool is_identity() const;

  private:
    std::uint64_t input_size_ = 0;
    std::uint64_t output_size_ = 0;
    std::vector<EditPiece> pieces_;
};

// Appends input [from, from + original.size()) to edit as it is in `changed`:
// copies where changed equals original, new bytes where it differs. Equal runs
// shorter than a copy is worth stay inside the new bytes. Requires:
// changed.size() == original.size() (std::invalid_argument), and what copy
// requires.
void copy_changed(Edit& edit, std::uint64_t from, std::span<const std::uint8_t> original,
                  std::span<const std::uint8_t> changed);

// The output of edit made from input, whole, for tests and small files.
// Requires: input.size() == edit.input_size() (throws std::invalid_argument).
Bytes apply_edit(const Edit& edit, std::span<const std::uint8_t> input);

}  // namespace quorvel
