// Reading a whole file into memory, sized once from what the file claims.
#include "model/read_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <system_error>

#include "model/large_pages.h"

namespace quorvel {

namespace {

// Above this the size a file claims is not trusted for one allocation; such a
// file grows as it is read.
constexpr std::uintmax_t MAX_UP_FRONT = std::uintmax_t{1} << 32;

// The bytes one read takes: a step of a large file stays in the cache.
constexpr std::size_t READ_STEP = std::size_t{1} << 20;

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
        const auto size = static_cast<std::size_t>(expected);
        bytes.reserve(size);
        prefer_large_pages(bytes.data(), bytes.capacity());
        // In steps, so that the room each read fills is cleared just before,
        // while it is still in the cache, rather than all of it first.
        std::size_t done = 0;
        while (done < size) {
            const std::size_t step = std::min(size - done, READ_STEP);
            bytes.resize(done + step);
            in.read(reinterpret_cast<char*>(bytes.data() + done),
                    static_cast<std::streamsize>(step));
            done += static_cast<std::size_t>(in.gcount());
            if (!in) {
                bytes.resize(done);
                return bytes;
            }
        }
    }
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    return bytes;
}

}  // namespace quorvel
