// Writes the seed corpus of the fuzz targets: random valid songs, one file per
// seed, so the fuzzers start from files that load and have points to insert;
// with --archives, game-like SDAT archives of several of those songs instead
// (files shared by records and by FAT entries, one file that is no sequence);
// with --roms, ROM images that hold such archives among other files; with
// --sound, songs with a random bank and wave archive, as the sound fuzzer
// reads them.
// Usage: make_corpus [--archives|--roms|--sound] FOLDER [COUNT [FIRST-SEED]]
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/nds_builder.h"
#include "tests/support/random_song.h"
#include "tests/support/sdat_builder.h"
#include "tests/support/sound_builder.h"

using quorvel::Bytes;

int main(int argc, char** argv) {
    const bool archives = argc > 1 && std::string(argv[1]) == "--archives";
    const bool roms = argc > 1 && std::string(argv[1]) == "--roms";
    const bool sound = argc > 1 && std::string(argv[1]) == "--sound";
    if (archives || roms || sound) {
        --argc;
        ++argv;
    }
    if (argc < 2 || argc > 4) {
        std::fprintf(
            stderr, "usage: make_corpus [--archives|--roms|--sound] FOLDER [COUNT [FIRST-SEED]]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::uint64_t count = argc > 2 ? std::stoull(argv[2]) : 200;
    const std::uint64_t first = argc > 3 ? std::stoull(argv[3]) : 1;
    std::filesystem::create_directories(folder);
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        const Bytes image =
            sound ? quorvel::testing::encode_sound_input(quorvel::testing::random_sound_input(seed))
            : roms     ? quorvel::testing::nds_image(quorvel::testing::random_nds(seed)).bytes
            : archives ? quorvel::testing::sdat_image(quorvel::testing::random_game(seed)).bytes
                       : quorvel::testing::random_song(seed).image;
        const std::string name = sound      ? "sound-" + std::to_string(seed) + ".bin"
                                 : roms     ? "rom-" + std::to_string(seed) + ".nds"
                                 : archives ? "archive-" + std::to_string(seed) + ".sdat"
                                            : "song-" + std::to_string(seed) + ".sseq";
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        if (!out) {
            std::fprintf(stderr, "make_corpus: cannot write into %s\n", folder.string().c_str());
            return 1;
        }
    }
    return 0;
}
