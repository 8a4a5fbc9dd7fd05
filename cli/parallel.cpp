// The threads of for_each_index: each takes the next item from one shared
// counter, so a slow item never holds up the others' share.
#include "cli/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorvel::cli {

namespace {

// glibc grows a thread's heap a little past each request by default, one
// system call for every few songs, and each such call makes the other
// threads' first touches of fresh pages wait. Heaps grow (and are kept on
// shrinking) in steps of 16 MiB instead: address room only, as pages still
// count from their first touch. Elsewhere nothing changes.
void grow_heaps_in_large_steps() {
#if defined(__GLIBC__)
    constexpr int HEAP_STEP = 16 << 20;
    mallopt(M_TOP_PAD, HEAP_STEP);
#endif
}

}  // namespace

void for_each_index(std::size_t count, const std::function<void(std::size_t)>& work,
                    unsigned threads) {
    if (threads == 0) {
        // Twice the cores: a thread that starts on its parent's core, or on
        // one that another program holds, is not left idle while the batch
        // runs, and the work is short next to the time a move would take.
        threads = std::clamp(2 * std::thread::hardware_concurrency(), 2U, MAX_THREADS);
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex guard;
    std::size_t failed_at = count;
    std::exception_ptr failure;
    const auto run = [&] {
        for (std::size_t k = next++; k < count && !failed; k = next++) {
            try {
                work(k);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(guard);
                if (k < failed_at) {
                    failed_at = k;
                    failure = std::current_exception();
                }
                failed = true;
            }
        }
    };
    grow_heaps_in_large_steps();
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min<std::size_t>(threads, count);
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(run);
        } catch (const std::system_error&) {
            break;  // the threads already running, the caller's too, do the rest
        }
    }
    run();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace quorvel::cli
