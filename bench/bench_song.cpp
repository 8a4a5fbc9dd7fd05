// Writes the bars of the generated songs with the fixture builder.
#include "bench/bench_song.h"

#include <string>

#include "tests/support/nds_builder.h"
#include "tests/support/sdat_builder.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::bench {

Bytes bench_song(std::uint32_t seq_bytes, std::uint32_t tracks) {
    const std::uint32_t bars_per_track = seq_bytes / BAR / tracks;
    testing::SeqBuilder seq;
    for (std::uint32_t t = 1; t < tracks; ++t) {
        seq.open_track(static_cast<std::uint8_t>(t), "track" + std::to_string(t));  // 93 t <start>
    }
    // The bars start behind the OpenTracks, and each track's End stands
    // behind its bars; a jump lands on a bar's first command, as a song's
    // jumps do (one into the middle of a command would be refused).
    const std::uint32_t first_bar = seq.here();
    const auto bar_at = [&](std::uint32_t b) { return first_bar + b * BAR + b / bars_per_track; };
    std::uint32_t bar = 0;
    for (std::uint32_t t = 0; t < tracks; ++t) {
        if (t > 0) {
            seq.label("track" + std::to_string(t));
        }
        for (std::uint32_t i = 0; i < bars_per_track; ++i, ++bar) {
            seq.wait()                     // 80 30
                .note()                    // 3C 7F 30, the point
                .jump_to(bar_at(bar / 2))  // 94 <the bar at half this index>
                .note(0x40)                // 40 7F 30, no point
                .pan()                     // C0 40
                .pan();                    // C0 40
        }
        seq.end();  // FF
    }
    return testing::sseq_image(seq);
}

Bytes bench_game() {
    constexpr std::uint32_t SEQUENCE_FILES = 967;
    constexpr std::uint32_t SHARED = 46;
    testing::SdatSpec spec;
    const Bytes music = bench_song(18'000, 8);
    const Bytes effect = bench_song(600, 1);
    for (std::uint16_t id = 0; id < SEQUENCE_FILES; ++id) {
        const bool song = id < GAME_MUSIC;
        spec.files.emplace_back(song ? music : effect);
        spec.sequences.push_back({id, (song ? "SEQ_BGM_" : "SEQ_SE_") + std::to_string(id)});
    }
    for (std::uint16_t k = 0; k < SHARED; ++k) {
        const auto id = static_cast<std::uint16_t>(4 * k);
        spec.sequences.push_back({id, "SEQ_BGM_" + std::to_string(id) + "_ALT"});
    }
    for (std::uint32_t w = 0; w < 20; ++w) {
        spec.files.emplace_back(Bytes(170'000, static_cast<std::uint8_t>(w)));
    }
    return testing::sdat_image(spec).bytes;
}

Bytes bench_rom(std::uint32_t mib) {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    Bytes sdat = bench_game();
    const std::uint64_t files_bytes = (mib - 24) * MiB - sdat.size();
    const std::uint64_t each = files_bytes / (2 * ROM_FILES_EACH_SIDE) / 0x200 * 0x200;
    testing::NdsSpec spec;
    spec.arm9 = Bytes(0x80000, 0x99);
    spec.arm9_overlays = {Bytes(0x8000, 0x0A)};
    spec.pad_to_capacity = true;
    const auto side = [&](const char* folder, std::uint32_t first) {
        for (std::uint32_t i = 0; i < ROM_FILES_EACH_SIDE; ++i) {
            std::string name = std::to_string(first + i);
            name.insert(0, folder);
            name += ".bin";
            spec.files.push_back({std::move(name), Bytes(each, static_cast<std::uint8_t>(i))});
        }
    };
    side("data/a/", 0);
    spec.files.push_back({"data/sound/sound_data.sdat", std::move(sdat)});
    side("data/c/", ROM_FILES_EACH_SIDE);
    return testing::nds_image(spec).bytes;
}

}  // namespace quorvel::bench
