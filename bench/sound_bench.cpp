// Speed and memory of rendering: a generated eight-track song with a bank of
// looped IMA-ADPCM waves, played for 30 s and for 120 s, all tracks and one
// track alone. realtime is the seconds of sound made per second of work (the
// goal is 200 and more); peak_heap is the most heap a rendering held, which
// stays the same for both lengths when memory is flat in the song's length.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/heap.h"
#include "sound/sound.h"
#include "tests/support/random_song.h"
#include "tests/support/sseq_builder.h"
#include "tests/support/sound_builder.h"

namespace quorvel {
namespace {

constexpr std::uint8_t TRACKS = 8;
constexpr std::size_t BLOCK = 4096;

std::string label(const char* head, std::uint32_t track) {
    std::string out = head;
    out.append(std::to_string(track));
    return out;
}

// Track 0 opens the others; each plays a bar of notes in its own program and
// register, and loops forever.
SongSound song() {
    testing::SeqBuilder seq;
    seq.raw({0xFE, 0xFF, 0x00});  // tracks 1-7
    for (std::uint8_t t = 1; t < TRACKS; ++t) {
        seq.open_track(t, label("t", t));
    }
    std::vector<testing::InstrumentSpec> programs;
    for (std::uint8_t t = 0; t < TRACKS; ++t) {
        if (t > 0) {
            seq.label(label("t", t));
        }
        seq.raw({0xC7, 0x00, 0x81, t}).label(label("loop", t));  // poly, program t
        for (std::uint8_t n = 0; n < 8; ++n) {
            const auto key = static_cast<std::uint8_t>(36 + 5 * t + (n * 3) % 12);
            seq.note(key, 100, 20).note(static_cast<std::uint8_t>(key + 7), 90, 20).wait(24);
        }
        seq.jump(label("loop", t));
        programs.push_back(
            {1, {{1, t, 0, 60, 127, 100, 100, 110, static_cast<std::uint8_t>(16 * t)}}});
    }
    std::vector<testing::WaveSpec> waves;
    testing::Random random(7);
    for (std::uint8_t w = 0; w < TRACKS; ++w) {
        Bytes data(4 * 2500);  // 20 000 samples
        for (std::uint8_t& b : data) {
            b = random.byte();
        }
        data[2] = 20;
        data[3] = 0;
        waves.push_back({2, true, static_cast<std::uint16_t>(1000 + 100 * w), 100, 0, data});
    }
    SongSound s;
    s.sequence = testing::sseq_image(seq);
    s.bank = testing::sbnk_image(programs);
    s.wave_archives[0] = testing::swar_image(waves);
    s.channel_mask = 0x07FF;
    return s;
}

void render_song(benchmark::State& state, bool solo) {
    const SongSound s = song();
    const auto seconds = static_cast<std::uint64_t>(state.range(0));
    const std::uint64_t samples = seconds * SOUND_RATE;
    std::vector<std::int16_t> buffer(2 * BLOCK);
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t base = bench::g_live.load();
        bench::g_peak.store(base);
        RenderOptions options;
        if (solo) {
            options.solo_track = 3;
        }
        Renderer renderer(s, options);
        for (std::uint64_t done = 0; done < samples;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, samples - done));
            done += renderer.render(buffer.data(), n);
        }
        benchmark::DoNotOptimize(buffer.data());
        peak = std::max(peak, bench::g_peak.load() - base);
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(seconds),
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_heap"] = static_cast<double>(peak);
}

void BM_RenderWholeSong(benchmark::State& state) {
    render_song(state, false);
}

void BM_RenderOneTrackAlone(benchmark::State& state) {
    render_song(state, true);
}

BENCHMARK(BM_RenderWholeSong)->Arg(30)->Arg(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOneTrackAlone)->Arg(120)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
