// Reading a whole file, and the one atomic writer: a temporary file beside the
// target, then a rename over it.
#include "model/file_io.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace quorvel {

namespace {

std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::filesystem::path name = target.filename();
    name += ".quorvel-" + std::to_string(random() & 0xFFFFFFFF) + ".tmp";
    return target.parent_path() / name;
}

// A temporary file that is removed on every way out, a throw from the content's
// writer included, unless it was renamed over its target. It is made after
// this guard and closed before the guard ends, which Windows needs to remove it;
// a name that could not be opened is never removed, as it may be another's.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (made_ && !renamed_) {
            std::error_code ec;
            std::filesystem::remove(path_, ec);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void made() { made_ = true; }
    void renamed() { renamed_ = true; }

  private:
    std::filesystem::path path_;
    bool made_ = false;
    bool renamed_ = false;
};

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

void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    write_file_atomically(path, [bytes](const PutBytes& put) { put(bytes); });
}

void write_file_atomically(const std::filesystem::path& path,
                           const std::function<void(const PutBytes&)>& write) {
    TemporaryFile temporary(temporary_beside(path));
    {
        std::ofstream out(temporary.path(), std::ios::binary | std::ios::trunc);
        if (!out) {
            throw ParseError("Could not create the output file.");
        }
        temporary.made();
        write([&out](std::span<const std::uint8_t> piece) {
            out.write(reinterpret_cast<const char*>(piece.data()),
                      static_cast<std::streamsize>(piece.size()));
        });
        out.flush();
        out.close();
        if (!out) {
            throw ParseError("Failed to write the output file.");
        }
    }
    // A replaced file keeps its permissions. They are set after the rename: a
    // read-only temporary could not be removed on Windows if the rename failed.
    std::error_code ec;
    const auto old = std::filesystem::status(path, ec);
    const bool replacing = !ec && std::filesystem::is_regular_file(old);
    std::filesystem::rename(temporary.path(), path, ec);
    if (ec) {
        throw ParseError("Failed to write the output file.");
    }
    temporary.renamed();
    if (replacing) {
        std::filesystem::permissions(path, old.permissions(), ec);
    }
}

}  // namespace quorvel
