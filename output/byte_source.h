// Bytes read in ranges: a file opened again for every read, bytes in memory,
// or a range of another source. Large inputs (a ROM, an archive) are read
// through one, so only the parts a command needs are ever in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "model/byte_fields.h"

namespace quorvel {

// `read(pos, n)` gives the n bytes at pos. Requires: pos + n <= size. `path`
// names the file whose bytes from `offset` on are the source's, empty for
// bytes in memory; writers copy straight from that file.
struct ByteSource {
    std::uint64_t size = 0;
    std::function<Bytes(std::uint64_t pos, std::uint64_t n)> read;
    std::filesystem::path path;
    std::uint64_t offset = 0;  // where byte 0 lies in the file at path
    // The bytes themselves when they are borrowed from memory (span_source),
    // so a writer can hand them on without a copy; empty otherwise.
    std::span<const std::uint8_t> view;
};

// The file at path, opened at the first read and held open by the source and
// its copies, which may read it from several threads at once (on Windows
// opened again for every read, so that a save can rename over it). Throws
// "Could not open the file." (also from a read), and "Could not read the
// file." when a read comes back short (the file shrank).
ByteSource file_source(const std::filesystem::path& path);

// The bytes themselves, held by value.
ByteSource memory_source(Bytes bytes);

// The bytes, borrowed: the caller keeps them alive while the source is used.
ByteSource span_source(std::span<const std::uint8_t> bytes);

// The n bytes of `source` at pos, as a source of their own (positions from
// pos). Requires: pos + n <= source.size (std::out_of_range otherwise).
ByteSource slice_source(const ByteSource& source, std::uint64_t pos, std::uint64_t n);

}  // namespace quorvel
