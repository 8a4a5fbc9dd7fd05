// Speed and memory of the timeline and the picture on a generated 16-track
// song: every first pass with the cues of track 0, then the layout of the
// whole song at 1920 pixels (what the window's pane does on a load or a
// change of options), and the layout of a zoomed view (what a scroll or a
// repaint does). peak_heap_per_note is the most heap the operation held,
// over the notes: it stays flat as the song grows when memory is linear in
// the notes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>

#include "bench/heap.h"
#include "insertion/insertion.h"
#include "tests/support/sseq_builder.h"
#include "timeline/layout.h"

namespace quorvel {
namespace {

constexpr std::uint32_t TRACKS = 16;
constexpr double PANE_WIDTH = 1920;
constexpr double PANE_HEIGHT = 400;

// Labels built by appending: gcc 12 warns falsely (-Wrestrict) on operator+
// of short strings at -O3.
std::string label(const char* head, std::uint32_t track) {
    std::string out = head;
    out.append(std::to_string(track));
    return out;
}

// Track 0 opens the other 15; each track plays bars of a wait, a note and a
// chord note, calls a two-note phrase every eighth bar, and loops at its end.
Bytes song(std::uint32_t notes) {
    const std::uint32_t per_track = notes / TRACKS;
    testing::SeqBuilder seq;
    seq.raw({0xFE, 0xFF, 0xFF});
    for (std::uint32_t t = 1; t < TRACKS; ++t) {
        seq.open_track(static_cast<std::uint8_t>(t), label("t", t));
    }
    for (std::uint32_t t = 0; t < TRACKS; ++t) {
        if (t > 0) {
            seq.label(label("t", t));
        }
        seq.raw({0xC7, 0x00}).label(label("loop", t));
        std::uint32_t played = 0;
        for (std::uint32_t bar = 0; played + 2 <= per_track; ++bar) {
            if (bar % 8 == 7) {
                seq.wait(12).call("phrase");
            } else {
                const auto key = static_cast<std::uint8_t>(40 + (bar * 7 + t) % 48);
                seq.wait(12).note(key, 100, 10).note(static_cast<std::uint8_t>(key + 4), 90, 10);
            }
            played += 2;
        }
        seq.jump(label("loop", t));
    }
    seq.label("phrase").note(72, 80, 6).wait(6).note(74, 80, 6).ret();
    return testing::sseq_image(seq);
}

const SseqFile& model_of(std::int64_t notes) {
    static std::map<std::int64_t, SseqFile> cache;
    auto found = cache.find(notes);
    if (found == cache.end()) {
        found =
            cache.emplace(notes, testing::loaded(song(static_cast<std::uint32_t>(notes)))).first;
    }
    return found->second;
}

Timeline timeline_of(const SseqFile& file) {
    return build_timeline(file,
                          {[&file](std::uint64_t index) { return cue_plan(file, index); }, 0});
}

std::uint64_t notes_in(const Timeline& timeline) {
    std::uint64_t count = 0;
    for (const TrackTimeline& t : timeline.tracks) {
        count += t.notes.size();
    }
    return count;
}

// Runs op once per iteration and reports the notes and the peak heap per note.
template <class Op>
void measure(benchmark::State& state, const Timeline& reference, Op op) {
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t base = bench::g_live.load();
        bench::g_peak.store(base);
        benchmark::DoNotOptimize(op());
        peak = std::max(peak, bench::g_peak.load() - base);
    }
    const auto notes = static_cast<double>(notes_in(reference));
    state.counters["notes"] = notes;
    state.counters["peak_heap_per_note"] = static_cast<double>(peak) / notes;
}

void timeline_and_layout(benchmark::State& state) {
    const SseqFile& file = model_of(state.range(0));
    const Timeline reference = timeline_of(file);
    measure(state, reference, [&file] {
        const Timeline timeline = timeline_of(file);
        PictureView view = fit_view(timeline, PANE_WIDTH, PANE_HEIGHT);
        view.selected = 0;
        return layout_picture(timeline, view).notes.size();
    });
}

void timeline_only(benchmark::State& state) {
    const SseqFile& file = model_of(state.range(0));
    const Timeline reference = timeline_of(file);
    measure(state, reference, [&file] { return timeline_of(file).end_tick; });
}

// A repaint's layout: the whole song, and a view zoomed 16 times in the middle.
void repaint_layout(benchmark::State& state) {
    const Timeline timeline = timeline_of(model_of(state.range(0)));
    PictureView view = fit_view(timeline, PANE_WIDTH, PANE_HEIGHT);
    view.selected = 0;
    if (state.range(1) != 0) {
        view = zoomed(view, timeline, 16, PANE_WIDTH / 2);
    }
    measure(state, timeline, [&] { return layout_picture(timeline, view).notes.size(); });
}

BENCHMARK(timeline_and_layout)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(timeline_only)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(repaint_layout)
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Args({200000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
