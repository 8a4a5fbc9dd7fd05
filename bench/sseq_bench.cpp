// Speed and memory of the core on generated songs of 1 MiB and 16 MiB of
// sequence data: loading, the track scan, the insertion points, the preview,
// the modified image, and a whole save from file to file as the command line
// makes it. Every run reports bytes/s of the input file and peak_heap_x: the
// most heap it held at once beyond its input (the bytes to load or the loaded
// model; nothing for the whole save), as a multiple of the file size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "bench/bench_song.h"
#include "bench/heap.h"
#include "insertion/insertion.h"
#include "output/file_io.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::bench {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

}  // namespace quorvel::bench

namespace {

using quorvel::bench::g_live;
using quorvel::bench::g_peak;

// Room in front of each block for its size, keeping the block's alignment.
constexpr std::size_t HEADER = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size + HEADER);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(block) = size;
    const std::size_t live = g_live.fetch_add(size) + size;
    std::size_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(block) + HEADER;
}

void operator delete(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    char* block = static_cast<char*>(p) - HEADER;
    g_live.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace quorvel {
namespace {

using bench::g_live;
using bench::g_peak;

constexpr std::uint32_t BAR = 16;  // bytes of one generated bar

// One track of bars: wait, note (the point), a jump to the bar at half this
// bar's index, a note that follows a note, two pans. The bar at index j is
// relocated to 20 j, so every target stays below 2^24 up to 16 MiB of bars.
Bytes song(std::uint32_t seq_bytes) {
    testing::SeqBuilder seq;
    for (std::uint32_t bar = 0; bar < seq_bytes / BAR; ++bar) {
        seq.wait()                   // 80 30
            .note()                  // 3C 7F 30, the point
            .jump_to(bar / 2 * BAR)  // 94 <earlier bar>
            .note(0x40)              // 40 7F 30, no point
            .pan()                   // C0 40
            .pan();                  // C0 40
    }
    seq.end();
    return testing::sseq_image(seq);
}

const Bytes& image_of(std::int64_t seq_bytes) {
    static std::map<std::int64_t, Bytes> cache;
    auto found = cache.find(seq_bytes);
    if (found == cache.end()) {
        found = cache.emplace(seq_bytes, song(static_cast<std::uint32_t>(seq_bytes))).first;
    }
    return found->second;
}

const SseqFile& model_of(std::int64_t seq_bytes) {
    static std::map<std::int64_t, SseqFile> cache;
    auto found = cache.find(seq_bytes);
    if (found == cache.end()) {
        found = cache.emplace(seq_bytes, testing::loaded(image_of(seq_bytes))).first;
    }
    return found->second;
}

// Runs one timed operation per iteration on what prepare made, untimed, for it.
// The heap that op holds beyond that input counts towards peak_heap_x.
template <class Prepare, class Op>
void measure(benchmark::State& state, Prepare prepare, Op op) {
    const std::size_t file_size = image_of(state.range(0)).size();
    model_of(state.range(0));
    std::size_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto input = prepare();
        const std::size_t base = g_live.load();
        g_peak.store(base);
        state.ResumeTiming();
        benchmark::DoNotOptimize(op(input));
        peak = std::max(peak, g_peak.load() - base);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file_size));
    state.counters["peak_heap_x"] = static_cast<double>(peak) / static_cast<double>(file_size);
}

void load(benchmark::State& state) {
    measure(
        state, [&] { return image_of(state.range(0)); },
        [](Bytes& bytes) {
            SseqFile file;
            file.load_bytes(std::move(bytes));
            return file.pointers.size();
        });
}

void scan(benchmark::State& state) {
    measure(
        state, [&] { return model_of(state.range(0)); },
        [](SseqFile& file) {
            file.scan_tracks_and_pointers();
            return file.pointers.size();
        });
}

void points(benchmark::State& state) {
    const SseqFile& file = model_of(state.range(0));
    measure(
        state, [] { return 0; }, [&](int) { return insertion_points(file, 0).size(); });
}

void preview(benchmark::State& state) {
    const SseqFile& file = model_of(state.range(0));
    measure(
        state, [] { return 0; }, [&](int) { return preview(file, 0).size(); });
}

void image(benchmark::State& state) {
    const SseqFile& file = model_of(state.range(0));
    measure(
        state, [] { return 0; }, [&](int) { return modified_image(file, 0).size(); });
}

// What one save costs before the file is written: load, points, image.
void load_points_image(benchmark::State& state) {
    measure(
        state, [&] { return image_of(state.range(0)); },
        [](Bytes& bytes) {
            SseqFile file;
            file.load_bytes(std::move(bytes));
            const std::size_t n = insertion_points(file, 0).size();
            return n + modified_image(file, 0).size();
        });
}

// A folder of its own for the whole-save case, removed at exit.
class BenchDir {
  public:
    BenchDir()
        : path_(std::filesystem::temp_directory_path() /
                ("quorvel-bench-" + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(path_);
    }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// What `quorvel-cli apply` does with one file, on the 32-track song of
// scripts/bench: load from disk, count the points, make the pieces from the
// file given up, write them through the atomic writer; with call cues when
// the second argument is 1.
void save_file(benchmark::State& state) {
    static BenchDir dir;
    const std::filesystem::path input = dir.path() / "song.sseq";
    const std::filesystem::path output = dir.path() / "song_bah.sseq";
    const Bytes song = bench::bench_song(static_cast<std::uint32_t>(state.range(0)), 32);
    write_file_atomically(input, song);
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t base = g_live.load();
        g_peak.store(base);
        SseqFile file;
        file.load(input);
        const CueOptions options{false, state.range(1) != 0};
        const std::size_t points = insertion_points(file, 0).size();
        const ModifiedPieces pieces = modified_pieces(std::move(file), 0, options);
        write_file_atomically(output, [&pieces](const PutBytes& put) { pieces.write(put); });
        benchmark::DoNotOptimize(points);
        peak = std::max(peak, g_peak.load() - base);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(song.size()));
    state.counters["peak_heap_x"] = static_cast<double>(peak) / static_cast<double>(song.size());
}

// A song of phrases called thousands of times: one track of `wait, call P`
// sites over 64 phrases of `note, wait, note, Return`, about `bytes` long.
// Every first note follows the call site's wait and every second one the
// phrase's own, so call cues cue all 64 phrases twice and aim every call.
Bytes phrase_song(std::int64_t bytes) {
    // Appended, not concatenated: g++ 12 warns wrongly about "p" + a string at -O3.
    const auto phrase = [](std::int64_t k) {
        std::string name = std::to_string(k);
        name.insert(name.begin(), 'p');
        return name;
    };
    testing::SeqBuilder seq;
    seq.raw({0xC7, 0x00})  // note-wait off
        .jump("main");     // 94 <main>: the phrases come first, so every target stays small
    constexpr int PHRASES = 64;
    for (int k = 0; k < PHRASES; ++k) {
        seq.label(phrase(k)).note().wait(0x10).note().ret();
    }
    seq.label("main");
    const std::int64_t sites = (bytes - PHRASES * 12) / 6;
    for (std::int64_t k = 0; k < sites; ++k) {
        seq.wait(0x10).call(phrase(k % PHRASES));  // 80 10, 95 <p>
    }
    seq.end();
    return testing::sseq_image(seq);
}

// The call-cue analysis and the image on phrase_song: the walk plays every
// call, so its cost follows the commands played.
void call_cues_phrases(benchmark::State& state) {
    static std::map<std::int64_t, SseqFile> files;
    SseqFile& file = files[state.range(0)];
    if (file.data.empty()) {
        file.load_bytes(phrase_song(state.range(0)));
    }
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t base = g_live.load();
        g_peak.store(base);
        benchmark::DoNotOptimize(modified_image(file, 0, CueOptions{false, true}).size());
        peak = std::max(peak, g_peak.load() - base);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.data.size()));
    state.counters["peak_heap_x"] =
        static_cast<double>(peak) / static_cast<double>(file.data.size());
}

constexpr std::int64_t SMALL = std::int64_t{1} << 20;
constexpr std::int64_t LARGE = std::int64_t{1} << 24;

BENCHMARK(load)->Arg(SMALL)->Arg(LARGE)->Unit(benchmark::kMillisecond);
BENCHMARK(scan)->Arg(SMALL)->Arg(LARGE)->Unit(benchmark::kMillisecond);
BENCHMARK(points)->Arg(SMALL)->Arg(LARGE)->Unit(benchmark::kMillisecond);
BENCHMARK(preview)->Arg(SMALL)->Arg(LARGE)->Unit(benchmark::kMillisecond);
BENCHMARK(image)->Arg(SMALL)->Arg(LARGE)->Unit(benchmark::kMillisecond);
BENCHMARK(load_points_image)->Arg(SMALL)->Arg(LARGE)->Unit(benchmark::kMillisecond);
BENCHMARK(save_file)
    ->Args({SMALL, 0})
    ->Args({SMALL, 1})
    ->Args({LARGE, 0})
    ->Args({LARGE, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(call_cues_phrases)->Arg(SMALL)->Arg(SMALL * 4)->Arg(LARGE)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
