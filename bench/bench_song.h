// Generated songs for measuring: many tracks of identical bars, so the work
// per byte is the same at every size. Used by the benchmarks and by make_song,
// which writes the files that scripts/bench compares with a plain copy.
#pragma once

#include <cstdint>

#include "model/byte_fields.h"

namespace quorvel::bench {

// Bytes of one generated bar: wait, note (an insertion point), a jump, a note
// after a note, two pans.
constexpr std::uint32_t BAR = 16;

// A complete SSEQ image with about seq_bytes of sequence data in `tracks`
// tracks of equal length (1 to 256). Track 0 opens the others, then every track
// plays its bars and ends. Each bar's jump goes to the bar at half its own
// index, so about seq_bytes / BAR points and as many pointers, and every
// relocated target stays below 2^24 up to 16 MiB of bars.
Bytes bench_song(std::uint32_t seq_bytes, std::uint32_t tracks);

}  // namespace quorvel::bench
