// The builders of an Edit and its in-memory application.
#include "model/edit.h"

#include <stdexcept>

namespace quorvel {

// Builds a list of pieces that spells out the output from start to end, then plays it back over
// the input. Each builder ignores an empty piece, adds to the running output size, and grows the
// last piece when the new one continues it, so the order of calls is the order of the output.
// apply_edit walks that list, and is_identity relies on the merging.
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
        // Only input ranges that touch merge: 0 to 4 followed by a copy from 4 of size 6 becomes
        // one piece of size 10.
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

// Judged by the pieces, not the content: literal bytes equal to the input still count as a change.
// An empty input leaves no pieces, as empty copies are dropped.
bool Edit::is_identity() const {
    if (pieces_.empty()) {
        return input_size_ == 0;
    }
    const EditPiece& only = pieces_.front();
    return pieces_.size() == 1 && only.kind == EditPiece::Kind::COPY && only.from == 0 &&
           only.size == input_size_;
}

Bytes apply_edit(const Edit& edit, std::span<const std::uint8_t> input) {
    // Only the size is compared; it keeps the ranges checked in copy() valid for the unchecked
    // subspan below.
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
