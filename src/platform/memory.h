// Working memory as the host backs it.
#pragma once

#include <cstddef>

namespace hk::platform {

// The size of a large page where the host has them (2 MiB on x86-64 Linux).
inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// Asks the host to back the `bytes` at `start` with large pages as they are
// first touched: one page fault for each kLargePageBytes instead of one for
// each 4 KiB page. Only a hint, for memory not touched yet; nothing else
// changes, and a host that does not take it backs the memory as before.
// `start` and `bytes` should be multiples of kLargePageBytes.
void preferLargePages(void* start, std::size_t bytes);

}  // namespace hk::platform
