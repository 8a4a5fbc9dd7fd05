// A save that stalls half-way: it starts write_file_atomically(TARGET), hands
// over part of the content, so its temporary file holds bytes, writes READY,
// and then waits to be killed, which is how the killed-save tests end it.
//   stalled_writer TARGET READY
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <thread>

#include "output/file_io.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: stalled_writer TARGET READY\n");
        return 2;
    }
    try {
        quorvel::write_file_atomically(argv[1], [&](const quorvel::PutBytes& put) {
            // More than the writer gathers, so it reaches the file at once.
            const quorvel::Bytes part(std::size_t{1} << 17, 0x5A);
            put(part);
            std::ofstream(std::filesystem::path(argv[2])) << "ready\n";
            for (;;) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stalled_writer: %s\n", error.what());
        return 1;
    }
    return 0;
}
