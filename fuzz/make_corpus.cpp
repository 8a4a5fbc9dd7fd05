// Writes the seed corpus of the fuzz targets: random valid songs, one file per
// seed, so the fuzzers start from files that load and have points to insert.
// Usage: make_corpus FOLDER [COUNT [FIRST-SEED]]
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/random_song.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: make_corpus FOLDER [COUNT [FIRST-SEED]]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::uint64_t count = argc > 2 ? std::stoull(argv[2]) : 200;
    const std::uint64_t first = argc > 3 ? std::stoull(argv[3]) : 1;
    std::filesystem::create_directories(folder);
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        const quorvel::Bytes image = quorvel::testing::random_song(seed).image;
        std::ofstream out(folder / ("song-" + std::to_string(seed) + ".sseq"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        if (!out) {
            std::fprintf(stderr, "make_corpus: cannot write into %s\n", folder.string().c_str());
            return 1;
        }
    }
    return 0;
}
