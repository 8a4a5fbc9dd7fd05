// Whole files in and out. Reading gives the bytes of one file; writing goes
// through a temporary file beside the target and a rename, so a target is
// either the complete new file or exactly what it was. Every file that Quorvel
// writes goes through write_file_atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "model/byte_fields.h"

namespace quorvel {

// The whole content of the file at path; the file is closed on every way out.
// Throws "Could not open the file." when the path cannot be opened for reading,
// a folder included. A read error part-way gives what was read before it.
Bytes read_file(const std::filesystem::path& path);

// Takes the next piece of a file's content; it is done with the bytes when it
// returns, so the caller may reuse their room.
using PutBytes = std::function<void(std::span<const std::uint8_t>)>;

// Writes bytes to a new temporary file in path's folder, flushes and closes it,
// then renames it over path. A replaced file keeps its permissions. On any
// failure the temporary file is removed and path is untouched. path may be a
// file that was read to make bytes.
// Throws "Could not create the output file." when the temporary file cannot be
// made, and "Failed to write the output file." when writing or the rename fails.
void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The same writer for content made piece by piece: `write` is called once,
// after the temporary file is made, and hands the content to its PutBytes in
// order, so a file can be written from its parts without a whole copy in
// memory. What write throws is thrown on, after the temporary file is removed
// and with path untouched; the writer's own texts are those above.
void write_file_atomically(const std::filesystem::path& path,
                           const std::function<void(const PutBytes&)>& write);

}  // namespace quorvel
