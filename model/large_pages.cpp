#include "model/large_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvel {

void prefer_large_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (data == nullptr || size < LARGE_PAGES_FROM) {
        return;
    }
    // The advice covers whole pages; a range of 2 MiB pages inside the buffer
    // is what the kernel can back with large ones.
    constexpr std::uintptr_t LARGE = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t end = begin + size;
    const std::uintptr_t first = (begin + LARGE - 1) / LARGE * LARGE;
    const std::uintptr_t last = end / LARGE * LARGE;
    if (first < last) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
}

}  // namespace quorvel
