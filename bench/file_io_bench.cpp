// The edit writer on a 128 MiB file with a few new bytes and an archive of
// 8 MiB moved from the middle to the end (as in a ROM image), beside the
// standard library's copy of the same file. The writer also flushes its file to the
// disk before the rename; the standard copy does not, so the difference is
// mostly that flush. The files are made once in a folder under the system's
// temporary folder and removed at exit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "output/byte_source.h"
#include "output/edit.h"
#include "output/file_io.h"

namespace quorvel {
namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t SOURCE_BYTES = 128 * MiB;

struct FileOnDisk {
    std::filesystem::path folder;
    std::filesystem::path input;
    std::filesystem::path output;
    Edit edit{SOURCE_BYTES};

    FileOnDisk() {
        folder = std::filesystem::temp_directory_path() /
                 ("quorvel-file-io-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        input = folder / "game.nds";
        output = folder / "game_bah.nds";
        // Written in pieces of 1 MiB, each a different byte, so no file system
        // can store it as a hole.
        write_file_atomically(input, [](const PutBytes& put) {
            Bytes piece(MiB);
            for (std::uint64_t i = 0; i < SOURCE_BYTES / MiB; ++i) {
                std::fill(piece.begin(), piece.end(), static_cast<std::uint8_t>(i * 37 + 1));
                put(piece);
            }
        });
        // Header fields, a table entry, the archive moved to the end and its
        // old place cleared; the file grows by the archive.
        edit.copy(0, 0x0C);
        edit.bytes(Bytes{1, 2, 3, 4});
        edit.copy(0x10, 0x70);
        edit.bytes(Bytes{5, 6, 7, 8, 9, 10, 11, 12});
        edit.copy(0x88, 0x15E - 0x88);
        edit.bytes(Bytes{0xAB, 0xCD});
        edit.copy(0x160, 60 * MiB - 0x160);
        edit.fill(0xFF, 8 * MiB);
        edit.copy(68 * MiB, SOURCE_BYTES - 68 * MiB);
        edit.copy(60 * MiB, 8 * MiB);
    }
    ~FileOnDisk() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

const FileOnDisk& file_on_disk() {
    static const FileOnDisk disk;
    return disk;
}

void copy_and_patch(benchmark::State& state) {
    const FileOnDisk& disk = file_on_disk();
    const std::uint64_t size = disk.edit.output_size();
    for (auto _ : state) {
        write_file_atomically(disk.output, file_source(disk.input), disk.edit);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void filesystem_copy_file(benchmark::State& state) {
    const FileOnDisk& disk = file_on_disk();
    for (auto _ : state) {
        std::filesystem::copy_file(disk.input, disk.output,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(SOURCE_BYTES));
}

BENCHMARK(filesystem_copy_file)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(copy_and_patch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvel
