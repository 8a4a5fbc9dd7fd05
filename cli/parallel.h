// Batch work over many independent items (the songs of a game) on a few
// threads. Each item's result goes to its own slot, so what a command prints
// and writes comes out in the items' order, as one thread would give it.
#pragma once

#include <cstddef>
#include <functional>

namespace quorvel::cli {

// The threads for_each_index uses at most, the calling one included: enough
// for the machines people build games on (a game's songs take a few
// milliseconds of work in all, which eight threads share where there are
// the cores), few enough that starting them costs next to nothing.
inline constexpr unsigned MAX_THREADS = 8;

// Calls work(k) once for every k in [0, count), on up to `threads` threads
// (the caller's among them; 0 means twice the machine's cores, at least 2
// and at most MAX_THREADS), in no set order, and returns when every call has
// returned.
// When calls throw, the exception of the lowest such k is rethrown once all
// have finished; items not yet started by then are skipped. A thread that
// cannot be started leaves its share to the others. With glibc, the heaps
// grow in large steps from then on, for the rest of the process (address
// room only, not memory in use).
void for_each_index(std::size_t count, const std::function<void(std::size_t)>& work,
                    unsigned threads = 0);

}  // namespace quorvel::cli
