// Whole files in: the bytes of one file, as the loaders take them. Writing
// files is the output module's (output/file_io.h).
#pragma once

#include <filesystem>

#include "model/byte_fields.h"

namespace quorvel {

// The whole content of the file at path; the file is closed on every way out.
// Throws "Could not open the file." when the path cannot be opened for reading,
// a folder included. A read error part-way gives what was read before it.
Bytes read_file(const std::filesystem::path& path);

}  // namespace quorvel
