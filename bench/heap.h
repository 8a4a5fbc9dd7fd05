// The heap counters that the benchmarks' own operator new keeps (in
// sseq_bench.cpp, for the whole program), so every benchmark can report the
// most heap an operation held.
#pragma once

#include <atomic>
#include <cstddef>

namespace quorvel::bench {

extern std::atomic<std::size_t> g_live;  // bytes held through operator new now
extern std::atomic<std::size_t> g_peak;  // the most held since it was last set

}  // namespace quorvel::bench
