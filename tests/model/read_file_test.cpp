// Reading a whole file: every byte at every size, around the steps the reader
// takes and beyond the size from which it asks for large pages, and the one
// text for what cannot be opened.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "model/large_pages.h"
#include "model/read_file.h"
#include "tests/support/expect.h"
#include "tests/support/files.h"

#ifndef _WIN32
#include <sys/stat.h>

#include <thread>
#endif

namespace quorvel::testing {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// Bytes that differ at every position a step could lose or repeat.
Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

TEST(ReadFile, EveryByteAtEverySize) {
    const std::size_t sizes[] = {
        0, 1, MiB - 1, MiB, MiB + 1, 3 * MiB + 5, LARGE_PAGES_FROM, LARGE_PAGES_FROM + 4097,
    };
    TempDir dir;
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const Bytes content = pattern(size);
        put_file(dir / "song.sseq", content);
        EXPECT_EQ(read_file(dir / "song.sseq"), content);
    }
}

TEST(ReadFile, WhatCannotBeOpened) {
    TempDir dir;
    expect_parse_error([&] { read_file(dir / "missing.sseq"); }, "Could not open the file.");
    expect_parse_error([&] { read_file(dir.path()); }, "Could not open the file.");
}

#ifndef _WIN32
// A pipe has no size to read up to: it is read to its end, whatever it holds.
TEST(ReadFile, APipeIsReadToItsEnd) {
    TempDir dir;
    const auto fifo = dir / "song.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Bytes content = pattern(2 * MiB + 3);
    std::thread writer([&] { put_file(fifo, content); });
    const Bytes read = read_file(fifo);
    writer.join();
    EXPECT_EQ(read, content);
}
#endif

// Only a hint: bytes already written stay as they are, at any size.
TEST(PreferLargePages, LeavesTheBytesAsTheyAre) {
    for (const std::size_t size : {std::size_t{100}, LARGE_PAGES_FROM + 3 * MiB}) {
        SCOPED_TRACE(size);
        Bytes room = pattern(size);
        prefer_large_pages(room.data(), room.size());
        EXPECT_EQ(room, pattern(size));
    }
    prefer_large_pages(nullptr, LARGE_PAGES_FROM);  // nothing to advise
}

}  // namespace
}  // namespace quorvel::testing
