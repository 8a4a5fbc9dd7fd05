// Whole files in and out. Reading gives the bytes of one file; writing goes
// through a temporary file beside the target and a rename, so a target is
// either the complete new file or exactly what it was. Every file that Quorvel
// writes goes through write_file_atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "model/byte_fields.h"

namespace quorvel {

// The whole content of the file at path; the file is closed on every way out.
// Throws "Could not open the file." when the path cannot be opened for reading,
// a folder included. A read error part-way gives what was read before it.
Bytes read_file(const std::filesystem::path& path);

// Writes bytes to a new temporary file in path's folder, flushes and closes it,
// then renames it over path. A replaced file keeps its permissions. On any
// failure the temporary file is removed and path is untouched. path may be a
// file that was read to make bytes.
// Throws "Could not create the output file." when the temporary file cannot be
// made, and "Failed to write the output file." when writing or the rename fails.
void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace quorvel
