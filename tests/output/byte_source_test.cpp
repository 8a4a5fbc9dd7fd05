// A file read in ranges: every range as the file holds it, from copies of the
// source and from several threads at once, and the texts of a file that is
// gone or shorter than it was.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "output/byte_source.h"
#include "tests/support/expect.h"
#include "tests/support/files.h"

namespace quorvel::testing {
namespace {

Bytes numbered(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i ^ i >> 8);
    }
    return bytes;
}

Bytes range_of(const Bytes& bytes, std::uint64_t pos, std::uint64_t n) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                 bytes.begin() + static_cast<std::ptrdiff_t>(pos + n));
}

TEST(FileSource, ReadsEveryRangeFromCopiesAndThreads) {
    TempDir dir;
    const Bytes content = numbered(300'000);
    put_file(dir / "game.nds", content);
    std::optional<ByteSource> first(file_source(dir / "game.nds"));
    EXPECT_EQ(first->size, content.size());
    EXPECT_EQ(first->read(0, 4), range_of(content, 0, 4));
    // A copy reads on when the source it came from is gone.
    const ByteSource copy = *first;
    first.reset();
    EXPECT_EQ(copy.read(299'990, 10), range_of(content, 299'990, 10));
    EXPECT_EQ(copy.read(5, 0), Bytes{});
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            for (std::uint64_t pos = t * 997; pos + 5000 <= content.size(); pos += 4 * 997) {
                wrong[t] += copy.read(pos, 5000) == range_of(content, pos, 5000) ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    expect_parse_error([&] { copy.read(299'990, 11); }, "Could not read the file.");
}

TEST(FileSource, AFileGoneOrShorter) {
    TempDir dir;
    put_file(dir / "game.nds", numbered(5000));
    expect_parse_error([&] { file_source(dir / "missing.nds"); }, "Could not open the file.");
    expect_parse_error([&] { file_source(dir.path()); }, "Could not open the file.");
    // Gone before the first read: nothing is open yet.
    const ByteSource gone = file_source(dir / "game.nds");
    std::filesystem::rename(dir / "game.nds", dir / "elsewhere.nds");
    expect_parse_error([&] { gone.read(0, 4); }, "Could not open the file.");
    // Shorter than when it was measured.
    std::filesystem::rename(dir / "elsewhere.nds", dir / "game.nds");
    const ByteSource shrunk = file_source(dir / "game.nds");
    EXPECT_EQ(shrunk.read(0, 4), range_of(numbered(5000), 0, 4));
    put_file(dir / "game.nds", numbered(100));
    expect_parse_error([&] { shrunk.read(4000, 4); }, "Could not read the file.");
}

}  // namespace
}  // namespace quorvel::testing
