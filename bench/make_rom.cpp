// Writes the generated ROM image (bench_rom) to a file, for timing quorvel-cli
// on a whole cartridge image (scripts/bench).
//   make_rom OUT MIB
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench/bench_song.h"
#include "output/file_io.h"

int main(int argc, char** argv) {
    const unsigned long mib = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 0;
    if (mib < 64 || mib > 2048 || (mib & (mib - 1)) != 0) {
        std::fprintf(stderr, "Usage: make_rom OUT MIB   (MIB a power of two from 64 to 2048)\n");
        return 2;
    }
    try {
        quorvel::write_file_atomically(argv[1],
                                       quorvel::bench::bench_rom(static_cast<std::uint32_t>(mib)));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_rom: %s\n", error.what());
        return 1;
    }
    return 0;
}
