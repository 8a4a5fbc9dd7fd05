// Random valid SSEQ images for property tests and the fuzz corpus: several
// tracks with waits, notes, cues, loops, jumps across tracks and subroutines
// behind End. Each song carries its expected tracks and insertion points,
// derived from what was emitted rather than from decoding the bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "model/sseq_file.h"

namespace quorvel::testing {

// splitmix64: the same numbers from the same seed on every platform and
// standard library, which the distributions of <random> do not promise.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next();
    // Requires: n > 0. A number in [0, n).
    std::uint32_t below(std::uint32_t n);
    // True in about `percent` of 100 calls.
    bool chance(std::uint32_t percent) { return below(100) < percent; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }

  private:
    std::uint64_t state_;
};

struct RandomSong {
    Bytes image;
    std::vector<TrackInfo> tracks;  // as a load must list them: ascending by track number
    std::vector<std::vector<std::uint64_t>> points;  // sequence-relative, per entry of tracks
};

// The song for `seed`; the same seed always gives the same bytes. Every image
// loads, and every track's relocated pointers fit in 24 bits.
RandomSong random_song(std::uint64_t seed);

// A small song of the layouts that once made a save change the music: an
// allocation mask that leaves some opened tracks out, a track opened twice in
// one tick, tracks (track 0 too) opened again elsewhere, and bytes read two
// ways: a Jump or Call that lands inside a note's duration or another
// command's operand. It loads; nothing is known of its points.
Bytes shaped_song(std::uint64_t seed);

}  // namespace quorvel::testing
