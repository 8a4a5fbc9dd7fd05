// A hint that a large buffer about to be filled is better backed by large
// pages: a song or an archive of many megabytes is read into fresh memory,
// and where the kernel zeroes and maps each 4 KiB page on its first touch,
// that first touch costs more than the reading itself.
#pragma once

#include <cstddef>

namespace quorvel {

// Buffers smaller than this keep the usual pages: a large page would hold
// more than they need.
constexpr std::size_t LARGE_PAGES_FROM = std::size_t{4} << 20;

// Asks for large pages over the whole large pages inside [data, data + size),
// where the system offers them (Linux's transparent huge pages); elsewhere, and
// for a buffer under LARGE_PAGES_FROM, nothing. Call it before the buffer is
// first written: pages already touched keep their size. Only a hint: the
// bytes and what may be done with them stay the same, and a refusal is ignored.
void prefer_large_pages(void* data, std::size_t size);

}  // namespace quorvel
