// Writes the generated game archive (bench_game) to a file, for timing
// quorvel-cli on a whole game's sound archive (scripts/bench).
//   make_game OUT
#include <cstdio>
#include <exception>

#include "bench/bench_song.h"
#include "output/file_io.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: make_game OUT\n");
        return 2;
    }
    try {
        quorvel::write_file_atomically(argv[1], quorvel::bench::bench_game());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_game: %s\n", error.what());
        return 1;
    }
    return 0;
}
