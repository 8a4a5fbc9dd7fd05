// The three kinds of byte source.
#include "output/byte_source.h"

#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace quorvel {

ByteSource file_source(const std::filesystem::path& path) {
    std::error_code ec;
    // A folder opens as a stream on some systems but has no content to read.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || std::filesystem::is_directory(path, ec)) {
        throw ParseError("Could not open the file.");
    }
    ByteSource source;
    source.size = size;
    source.path = path;
    source.read = [path, size](std::uint64_t pos, std::uint64_t n) {
        // Unbuffered: a read of a few bytes (a file's magic) reads only those,
        // and a large one goes straight into the result.
        std::ifstream in;
        in.rdbuf()->pubsetbuf(nullptr, 0);
        in.open(path, std::ios::binary);
        if (!in) {
            throw ParseError("Could not open the file.");
        }
        Bytes bytes;
        if (!fits(pos, n, size)) {
            throw ParseError("Could not read the file.");
        }
        bytes.resize(static_cast<std::size_t>(n));
        in.seekg(static_cast<std::streamoff>(pos));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
        if (!in || static_cast<std::uint64_t>(in.gcount()) != n) {
            throw ParseError("Could not read the file.");
        }
        return bytes;
    };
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
