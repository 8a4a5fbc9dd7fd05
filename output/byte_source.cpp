// The three kinds of byte source.
#include "output/byte_source.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace quorvel {

namespace {

const char* const CANNOT_OPEN = "Could not open the file.";
const char* const CANNOT_READ = "Could not read the file.";

#ifndef _WIN32
// The file of a source and of all its copies, opened at the first read and
// read at positions from then on, so that threads may read it at once and no
// read pays for opening it again (a ROM's apply reads it hundreds of times).
class HeldFile {
  public:
    explicit HeldFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~HeldFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // n bytes at pos; throws CANNOT_OPEN when the file cannot be opened (tried
    // again at the next read) and CANNOT_READ when it ends first.
    Bytes read(std::uint64_t pos, std::uint64_t n, std::uint64_t size) {
        const int fd = opened();
        if (fd < 0) {
            throw ParseError(CANNOT_OPEN);
        }
        if (!fits(pos, n, size) ||
            pos + n > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            throw ParseError(CANNOT_READ);
        }
        Bytes bytes(static_cast<std::size_t>(n));
        std::uint64_t got = 0;
        while (got < n) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n - got, 1U << 30));
            const ssize_t k = ::pread(fd, bytes.data() + got, want, static_cast<off_t>(pos + got));
            if (k < 0 && errno == EINTR) {
                continue;
            }
            if (k <= 0) {
                throw ParseError(CANNOT_READ);
            }
            got += static_cast<std::uint64_t>(k);
        }
        return bytes;
    }

  private:
    int opened() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ < 0) {
            do {
                fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            } while (fd_ < 0 && errno == EINTR);
        }
        return fd_;
    }

    std::filesystem::path path_;
    std::mutex mutex_;
    int fd_ = -1;
};
#endif

}  // namespace

ByteSource file_source(const std::filesystem::path& path) {
    std::error_code ec;
    // A folder opens as a stream on some systems but has no content to read.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || std::filesystem::is_directory(path, ec)) {
        throw ParseError(CANNOT_OPEN);
    }
    ByteSource source;
    source.size = size;
    source.path = path;
#ifndef _WIN32
    source.read = [file = std::make_shared<HeldFile>(path), size](
                      std::uint64_t pos, std::uint64_t n) { return file->read(pos, n, size); };
#else
    // Opened again for every read: a file held open could not be renamed over
    // by the save that replaces it.
    source.read = [path, size](std::uint64_t pos, std::uint64_t n) {
        // Unbuffered: a read of a few bytes (a file's magic) reads only those,
        // and a large one goes straight into the result.
        std::ifstream in;
        in.rdbuf()->pubsetbuf(nullptr, 0);
        in.open(path, std::ios::binary);
        if (!in) {
            throw ParseError(CANNOT_OPEN);
        }
        Bytes bytes;
        if (!fits(pos, n, size)) {
            throw ParseError(CANNOT_READ);
        }
        bytes.resize(static_cast<std::size_t>(n));
        in.seekg(static_cast<std::streamoff>(pos));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
        if (!in || static_cast<std::uint64_t>(in.gcount()) != n) {
            throw ParseError(CANNOT_READ);
        }
        return bytes;
    };
#endif
    return source;
}

ByteSource memory_source(Bytes bytes) {
    ByteSource source;
    source.size = bytes.size();
    source.read = [bytes = std::move(bytes)](std::uint64_t pos, std::uint64_t n) {
        if (!fits(pos, n, bytes.size())) {
            throw ParseError("Could not read the file.");
        }
        return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                     bytes.begin() + static_cast<std::ptrdiff_t>(pos + n));
    };
    return source;
}

ByteSource span_source(std::span<const std::uint8_t> bytes) {
    ByteSource source;
    source.size = bytes.size();
    source.view = bytes;
    source.read = [bytes](std::uint64_t pos, std::uint64_t n) {
        if (!fits(pos, n, bytes.size())) {
            throw ParseError("Could not read the file.");
        }
        const auto first =
            bytes.subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(n));
        return Bytes(first.begin(), first.end());
    };
    return source;
}

ByteSource slice_source(const ByteSource& source, std::uint64_t pos, std::uint64_t n) {
    if (!fits(pos, n, source.size)) {
        throw std::out_of_range("A slice lies outside its source.");
    }
    ByteSource slice;
    slice.size = n;
    slice.path = source.path;
    slice.offset = source.offset + pos;
    slice.read = [read = source.read, pos, n](std::uint64_t at, std::uint64_t count) {
        if (!fits(at, count, n)) {
            throw ParseError("Could not read the file.");
        }
        return read(pos + at, count);
    };
    return slice;
}

}  // namespace quorvel
