// The builders of an Edit and its in-memory application.
#include "output/edit.h"

#include <stdexcept>
#include <utility>

namespace quorvel {

// Builds the output as an ordered list of copies, new bytes and fills, then plays that list back
// over an input in memory. Each builder adds to the output size and either extends the last piece
// or appends one, so the order of calls is the order of the output. Splicing and copy_changed go
// through these same builders and so get their range checks and merging. Copies are checked as
// they are added, which lets apply_edit rely on their ranges once the input's size matches.
void Edit::copy(std::uint64_t from, std::uint64_t size) {
    if (!fits(from, size, input_size_)) {
        throw std::out_of_range("An edit copies bytes from outside its input.");
    }
    if (size == 0) {
        return;
    }
    output_size_ += size;
    if (!pieces_.empty()) {
        EditPiece& last = pieces_.back();
        // Ranges that touch become one piece: copy(0, 10) then copy(10, 5) leaves a single copy of
        // 15 bytes from 0.
        if (last.kind == EditPiece::Kind::COPY && last.from + last.size == from) {
            last.size += size;
            return;
        }
    }
    pieces_.push_back({EditPiece::Kind::COPY, size, from, {}, 0});
}

void Edit::bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    output_size_ += bytes.size();
    if (!pieces_.empty() && pieces_.back().kind == EditPiece::Kind::BYTES) {
        EditPiece& last = pieces_.back();
        last.bytes.insert(last.bytes.end(), bytes.begin(), bytes.end());
        last.size += bytes.size();
        return;
    }
    pieces_.push_back(
        {EditPiece::Kind::BYTES, bytes.size(), 0, Bytes(bytes.begin(), bytes.end()), 0});
}

void Edit::bytes(Bytes&& bytes) {
    if (bytes.empty()) {
        return;
    }
    if (!pieces_.empty() && pieces_.back().kind == EditPiece::Kind::BYTES) {
        // The span overload appends to the last piece and adds to the output size itself, so the
        // size must not be counted here as well.
        this->bytes(std::span<const std::uint8_t>(bytes));
        return;
    }
    output_size_ += bytes.size();
    // Taken before the move below, which leaves the buffer without its bytes.
    const std::uint64_t size = bytes.size();
    pieces_.push_back({EditPiece::Kind::BYTES, size, 0, std::move(bytes), 0});
}

void Edit::fill(std::uint8_t byte, std::uint64_t size) {
    if (size == 0) {
        return;
    }
    output_size_ += size;
    if (!pieces_.empty()) {
        EditPiece& last = pieces_.back();
        if (last.kind == EditPiece::Kind::FILL && last.fill == byte) {
            last.size += size;
            return;
        }
    }
    pieces_.push_back({EditPiece::Kind::FILL, size, 0, {}, byte});
}

void Edit::splice(const Edit& part, std::uint64_t at) {
    if (!fits(at, part.input_size(), input_size_)) {
        throw std::out_of_range("An edit copies bytes from outside its input.");
    }
    for (const EditPiece& piece : part.pieces()) {
        switch (piece.kind) {
            case EditPiece::Kind::COPY:
                // Positions in part are relative to its own range: with at = 100, a copy from 20
                // reads from 120 here.
                copy(at + piece.from, piece.size);
                break;
            case EditPiece::Kind::BYTES:
                bytes(piece.bytes);
                break;
            case EditPiece::Kind::FILL:
                fill(piece.fill, piece.size);
                break;
        }
    }
}

// One piece is enough to look at because copy merges neighbours: an input of 10 bytes copied as
// 0-3 and 4-9 is already a single piece.
bool Edit::is_identity() const {
    if (pieces_.empty()) {
        return input_size_ == 0;
    }
    const EditPiece& only = pieces_.front();
    return pieces_.size() == 1 && only.kind == EditPiece::Kind::COPY && only.from == 0 &&
           only.size == input_size_;
}

void copy_changed(Edit& edit, std::uint64_t from, std::span<const std::uint8_t> original,
                  std::span<const std::uint8_t> changed) {
    // A copy costs a piece of its own; a few equal bytes are cheaper as bytes.
    constexpr std::size_t WORTH_A_COPY = 16;
    if (changed.size() != original.size()) {
        throw std::invalid_argument("A changed range differs in size from its original.");
    }
    // Checked before anything is appended, and needed because a range with no equal bytes would
    // reach copy only with size 0.
    if (!fits(from, original.size(), edit.input_size())) {
        throw std::out_of_range("An edit copies bytes from outside its input.");
    }
    const std::size_t n = original.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t same = i;
        while (same < n && original[same] == changed[same]) {
            ++same;
        }
        // Empty when the range opens with a difference; copy then adds nothing.
        edit.copy(from + i, same - i);
        if (same == n) {
            return;
        }
        // New bytes up to the next equal run worth a copy, or the end.
        std::size_t end = same;
        while (end < n) {
            std::size_t run = end;
            while (run < n && original[run] == changed[run] && run - end < WORTH_A_COPY) {
                ++run;
            }
            // An equal run that reaches the end also stops the new bytes, however short; the next
            // round copies it.
            if (run - end >= WORTH_A_COPY || (run == n && end != run)) {
                break;
            }
            // Steps over one differing byte, or a whole short equal run. With 40 bytes differing
            // at 5 and 10, the result is a copy of 5, six new bytes (5 to 10) and a copy of 29.
            end = run == end ? end + 1 : run;
        }
        edit.bytes(changed.subspan(same, end - same));
        i = end;
    }
}

Bytes apply_edit(const Edit& edit, std::span<const std::uint8_t> input) {
    if (input.size() != edit.input_size()) {
        throw std::invalid_argument("The input is not the one the edit was made for.");
    }
    Bytes out;
    out.reserve(edit.output_size());
    for (const EditPiece& piece : edit.pieces()) {
        switch (piece.kind) {
            case EditPiece::Kind::COPY: {
                const auto first = input.subspan(piece.from, piece.size);
                out.insert(out.end(), first.begin(), first.end());
                break;
            }
            case EditPiece::Kind::BYTES:
                out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
                break;
            case EditPiece::Kind::FILL:
                out.insert(out.end(), piece.size, piece.fill);
                break;
        }
    }
    return out;
}

}  // namespace quorvel
