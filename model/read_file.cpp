// Reading a whole file into memory, sized once from what the file claims.
#include "model/read_file.h"

#include <cstdint>
#include <fstream>
#include <system_error>

#include "model/large_pages.h"

namespace quorvel {

namespace {

// Above this the size a file claims is not trusted for one allocation; such a
// file grows as it is read.
constexpr std::uintmax_t MAX_UP_FRONT = std::uintmax_t{1} << 32;

}  // namespace

Bytes read_file(const std::filesystem::path& path) {
    std::error_code ec;
    // A folder opens as a stream on some systems but has no content to read.
    if (std::filesystem::is_directory(path, ec)) {
        throw ParseError("Could not open the file.");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ParseError("Could not open the file.");
    }
    // Read straight into room made once from the file's size, so the bytes are
    // neither moved nor copied twice. A read error part-way stops reading; the
    // callers' checks see what was read. A file that grows meanwhile is still
    // read to its end, in chunks.
    Bytes bytes;
    const std::uintmax_t expected = std::filesystem::file_size(path, ec);
    if (!ec && expected <= MAX_UP_FRONT) {
        bytes.reserve(static_cast<std::size_t>(expected));
        prefer_large_pages(bytes.data(), bytes.capacity());
        bytes.resize(static_cast<std::size_t>(expected));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        if (!in) {
            return bytes;
        }
    }
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    return bytes;
}

}  // namespace quorvel
