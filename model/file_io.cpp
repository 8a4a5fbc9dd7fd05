// Reading a whole file, and the one atomic writer: a temporary file beside the
// target, then a rename over it.
#include "model/file_io.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace quorvel {

namespace {

std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::filesystem::path name = target.filename();
    name += ".quorvel-" + std::to_string(random() & 0xFFFFFFFF) + ".tmp";
    return target.parent_path() / name;
}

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
    // Room for the whole file is made once, from its size, so the bytes are
    // never moved. A read error part-way stops reading; the callers' checks see
    // what was read. A file that grows meanwhile is still read to its end.
    Bytes bytes;
    const std::uintmax_t expected = std::filesystem::file_size(path, ec);
    if (!ec && expected <= MAX_UP_FRONT) {
        bytes.reserve(static_cast<std::size_t>(expected));
    }
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    return bytes;
}

void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const std::filesystem::path temporary = temporary_beside(path);
    std::error_code ec;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw ParseError("Could not create the output file.");
        }
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.flush();
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, ec);
            throw ParseError("Failed to write the output file.");
        }
    }
    // A replaced file keeps its permissions. They are set after the rename: a
    // read-only temporary could not be removed on Windows if the rename failed.
    const auto old = std::filesystem::status(path, ec);
    const bool replacing = !ec && std::filesystem::is_regular_file(old);
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        throw ParseError("Failed to write the output file.");
    }
    if (replacing) {
        std::filesystem::permissions(path, old.permissions(), ec);
    }
}

}  // namespace quorvel
