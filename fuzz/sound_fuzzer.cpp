// Fuzzes the sound player: a song, a bank and a wave archive from the input,
// played for at most two seconds, whole or one track alone, with clicks at
// every note, with and without the music players' channel mask. Besides
// crashes, hangs and sanitizer reports it catches a renderer that breaks its
// promises: more samples than asked for, samples after it said it finished,
// or a position that does not count what it wrote.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "model/sseq_file.h"
#include "sound/sound.h"
#include "tests/support/sound_builder.h"
#include "tests/support/sseq_builder.h"

namespace {

using quorvel::Bytes;

constexpr std::size_t BLOCK = 1024;
constexpr std::uint64_t MAX_SAMPLES = 2 * quorvel::SOUND_RATE;

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "sound: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const quorvel::testing::SoundInput input = quorvel::testing::decode_sound_input(data, size);
    quorvel::SongSound song;
    song.sequence = quorvel::testing::sseq_image(input.sequence_data);
    song.bank = input.bank;
    song.wave_archives[0] = input.wave_archive;
    song.wave_archives[1] = input.wave_archive;
    song.channel_mask = (input.options & 0x40) != 0 ? 0x07FF : 0;
    quorvel::RenderOptions options;
    if ((input.options & 0x10) != 0) {
        options.solo_track = input.options & 0x0F;
    }
    if ((input.options & 0x20) != 0) {
        options.cue_clicks = true;
        for (std::uint64_t offset = 0; offset < input.sequence_data.size(); ++offset) {
            options.cue_offsets.push_back(offset);
        }
    }
    options.start_sample = (input.options & 0x80) != 0 ? 3000 : 0;
    options.stop_sample = quorvel::SOUND_RATE;
    try {
        quorvel::Renderer renderer(song, options);
        (void)quorvel::describe_instruments(song);
        std::vector<std::int16_t> buffer(2 * BLOCK);
        std::uint64_t written = 0;
        while (written < MAX_SAMPLES) {
            const std::uint64_t before = renderer.position();
            const std::size_t n = renderer.render(buffer.data(), BLOCK);
            require(n <= BLOCK, "more samples than asked for");
            require(renderer.position() == before + n, "the position does not count the samples");
            written += n;
            if (n < BLOCK) {
                require(renderer.finished(), "fewer samples while not finished");
                require(renderer.render(buffer.data(), BLOCK) == 0, "samples after the end");
                break;
            }
        }
        (void)renderer.warnings();
    } catch (const quorvel::ParseError&) {
        // A sequence the model refuses is refused before anything plays.
    }
    return 0;
}
