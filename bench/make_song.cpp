// Writes one generated song to a file, for comparing the command line with a
// plain copy of the same file (scripts/bench).
//   make_song OUT SEQ_BYTES [TRACKS]   (TRACKS defaults to 32)
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string_view>

#include "bench/bench_song.h"
#include "output/file_io.h"

namespace {

bool number(std::string_view text, std::uint32_t& value) {
    const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && stop == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t seq_bytes = 0;
    std::uint32_t tracks = 32;
    if (argc < 3 || argc > 4 || !number(argv[2], seq_bytes) ||
        (argc == 4 && !number(argv[3], tracks)) || tracks < 1 || tracks > 256) {
        std::fprintf(stderr, "Usage: make_song OUT SEQ_BYTES [TRACKS]\n");
        return 2;
    }
    try {
        quorvel::write_file_atomically(argv[1], quorvel::bench::bench_song(seq_bytes, tracks));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_song: %s\n", error.what());
        return 1;
    }
    return 0;
}
