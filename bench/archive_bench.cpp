// The whole apply on an SDAT archive of about 64 MiB with 1,000 files, to the
// sequence in the middle: load from disk, the sequence's modified image, the
// replaced archive and its atomic write. A plain copy of the same file (read,
// then the same atomic write) is measured beside it; apply should stay within
// a small multiple of that copy. Then the generated game archive with one song
// and with all its songs replaced in one pass, in memory, and `quorvel-cli
// apply` on that archive on disk to one sequence and to every sequence
// (--seq '*'), which should cost within twice as much, and the reading of all
// its files one by one and in ranges.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "archive/sdat.h"
#include "bench/bench_song.h"
#include "cli/cli.h"
#include "insertion/insertion.h"
#include "output/byte_source.h"
#include "output/file_io.h"
#include "tests/support/sdat_builder.h"
#include "tests/support/sseq_builder.h"

namespace quorvel {
namespace {

constexpr std::uint32_t FILES = 1000;
constexpr std::uint32_t MIDDLE = FILES / 2;
constexpr std::size_t FILE_BYTES = 67'000;  // 1,000 of them make about 64 MiB

// About 16 KiB of bars, each a wait and a note that needs a cue.
Bytes middle_song() {
    testing::SeqBuilder seq;
    seq.label("top");
    for (int bar = 0; bar < 3000; ++bar) {
        seq.wait()    // 80 30
            .note();  // 3C 7F 30: cue
    }
    seq.jump("top");
    return testing::sseq_image(seq);
}

// The archive on disk, written once, and the folder it lives in; removed at exit.
struct ArchiveOnDisk {
    std::filesystem::path folder;
    std::filesystem::path input;
    std::filesystem::path output;
    std::size_t size = 0;

    ArchiveOnDisk() {
        folder = std::filesystem::temp_directory_path() /
                 ("quorvel-archive-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        input = folder / "game.sdat";
        output = folder / "game_bah.sdat";
        testing::SdatSpec spec;
        for (std::uint32_t id = 0; id < FILES; ++id) {
            spec.files.emplace_back(
                id == MIDDLE ? middle_song() : Bytes(FILE_BYTES, static_cast<std::uint8_t>(id)));
            spec.sequences.push_back({static_cast<std::uint16_t>(id), "SEQ_" + std::to_string(id)});
        }
        const Bytes image = testing::sdat_image(spec).bytes;
        size = image.size();
        write_file_atomically(input, image);
    }
    ~ArchiveOnDisk() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

const ArchiveOnDisk& archive_on_disk() {
    static const ArchiveOnDisk disk;
    return disk;
}

void archive_apply(benchmark::State& state) {
    const ArchiveOnDisk& disk = archive_on_disk();
    const std::string key = "SEQ_" + std::to_string(MIDDLE);
    for (auto _ : state) {
        SdatArchive archive;
        archive.load(disk.input);
        const SequenceEntry& entry = archive.find_sequence(key);
        SseqFile sseq;
        sseq.load_bytes(archive.file_bytes(entry.file_id));
        const Bytes image = modified_image(sseq, 0);
        write_file_atomically(disk.output, replace_file(archive, entry.file_id, image));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(disk.size));
}

void archive_plain_copy(benchmark::State& state) {
    const ArchiveOnDisk& disk = archive_on_disk();
    for (auto _ : state) {
        write_file_atomically(disk.output, read_file(disk.input));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(disk.size));
}

// replace_files on the game archive for the first N songs' track 1.
void game_replace_songs(benchmark::State& state) {
    static const Bytes game = bench::bench_game();
    SdatArchive archive;
    archive.load_bytes(game);
    std::vector<Bytes> images;
    std::vector<FileReplacement> list;
    for (std::int64_t id = 0; id < state.range(0); ++id) {
        SseqFile sseq;
        sseq.load_bytes(archive.file_bytes(static_cast<std::uint32_t>(id)));
        images.push_back(modified_image(sseq, 1));
    }
    for (std::size_t id = 0; id < images.size(); ++id) {
        list.push_back({static_cast<std::uint32_t>(id), images[id]});
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(replace_files(archive, list));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(game.size()));
}

// The archive's edit with every song's track 1 changed, as apply builds it:
// each new image copied into the edit with 0 (replace_files_edit from the
// images' bytes), given up to it with 1 (from contents that hand over their
// buffers, so none is copied). The images are made again outside the timing.
void game_archive_edit(benchmark::State& state) {
    static const Bytes game = bench::bench_game();
    SdatArchive archive;
    archive.load_bytes(game);
    std::vector<std::uint32_t> ids;
    std::vector<Bytes> made;
    for (std::uint32_t id = 0; id < bench::GAME_MUSIC; ++id) {
        SseqFile sseq;
        sseq.load_bytes(archive.file_bytes(id));
        ids.push_back(id);
        made.push_back(modified_image(sseq, 1));
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Bytes> images = made;
        state.ResumeTiming();
        if (state.range(0) == 0) {
            std::vector<FileReplacement> list;
            for (std::size_t k = 0; k < ids.size(); ++k) {
                list.push_back({ids[k], images[k]});
            }
            benchmark::DoNotOptimize(replace_files_edit(archive, list));
        } else {
            std::vector<FileContent> contents;
            for (std::size_t k = 0; k < ids.size(); ++k) {
                Bytes& image = images[k];
                contents.push_back({ids[k], image.size(), [&image] { return std::move(image); }});
            }
            benchmark::DoNotOptimize(replace_files_edit(archive, contents));
        }
    }
}

// The generated game archive on disk, written once; removed at exit.
struct GameOnDisk {
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("quorvel-game-bench-" + std::to_string(std::random_device{}()));
    GameOnDisk() {
        std::filesystem::create_directories(folder);
        write_file_atomically(folder / "game.sdat", bench::bench_game());
    }
    ~GameOnDisk() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

const GameOnDisk& game_on_disk() {
    static const GameOnDisk disk;
    return disk;
}

// Every file of the game archive on disk read through its source, as apply to
// every sequence reads them: one read per file with 0, neighbours in ranges
// (files_bytes, 16 files a call as apply asks) with 1.
void game_read_files(benchmark::State& state) {
    SdatArchive archive;
    archive.load_source(file_source(game_on_disk().folder / "game.sdat"));
    std::vector<std::uint32_t> ids(archive.files.size());
    for (std::size_t id = 0; id < ids.size(); ++id) {
        ids[id] = static_cast<std::uint32_t>(id);
    }
    std::int64_t bytes = 0;
    for (const FatEntry& f : archive.files) {
        bytes += f.size;
    }
    for (auto _ : state) {
        for (std::size_t first = 0; first < ids.size(); first += 16) {
            const std::span<const std::uint32_t> some =
                std::span(ids).subspan(first, std::min<std::size_t>(16, ids.size() - first));
            if (state.range(0) == 0) {
                for (const std::uint32_t id : some) {
                    benchmark::DoNotOptimize(archive.file_bytes(id));
                }
            } else {
                benchmark::DoNotOptimize(archive.files_bytes(some));
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The command line's apply on the game archive on disk: to SEQ_BGM_100 with
// 0, to every sequence with 1, track 1, the output replaced each time.
void game_apply(benchmark::State& state) {
    const GameOnDisk& disk = game_on_disk();
    const std::vector<std::string> args = {"apply",   (disk.folder / "game.sdat").string(),
                                           "--seq",   state.range(0) == 0 ? "SEQ_BGM_100" : "*",
                                           "--track", "1",
                                           "-o",      (disk.folder / "game_bah.sdat").string(),
                                           "--force"};
    for (auto _ : state) {
        std::ostringstream out;
        std::ostringstream err;
        if (cli::run(args, out, err) != 0) {
            state.SkipWithError(err.str().c_str());
            break;
        }
    }
}

BENCHMARK(game_replace_songs)->Arg(1)->Arg(bench::GAME_MUSIC)->Unit(benchmark::kMillisecond);
BENCHMARK(game_archive_edit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(game_read_files)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(game_apply)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(archive_plain_copy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(archive_apply)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvel
