// Writes the bars of the generated songs with the fixture builder.
#include "bench/bench_song.h"

#include <string>

#include "tests/support/sseq_builder.h"

namespace quorvel::bench {

Bytes bench_song(std::uint32_t seq_bytes, std::uint32_t tracks) {
    const std::uint32_t bars_per_track = seq_bytes / BAR / tracks;
    testing::SeqBuilder seq;
    for (std::uint32_t t = 1; t < tracks; ++t) {
        seq.open_track(static_cast<std::uint8_t>(t), "track" + std::to_string(t));  // 93 t <start>
    }
    std::uint32_t bar = 0;
    for (std::uint32_t t = 0; t < tracks; ++t) {
        if (t > 0) {
            seq.label("track" + std::to_string(t));
        }
        for (std::uint32_t i = 0; i < bars_per_track; ++i, ++bar) {
            seq.wait()                   // 80 30
                .note()                  // 3C 7F 30, the point
                .jump_to(bar / 2 * BAR)  // 94 <about the bar at half this index>
                .note(0x40)              // 40 7F 30, no point
                .pan()                   // C0 40
                .pan();                  // C0 40
        }
        seq.end();  // FF
    }
    return testing::sseq_image(seq);
}

}  // namespace quorvel::bench
