// The read floor: the least work any program that looks at every byte of the
// user base must do, and the page-cache eviction that makes a run cold.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace hk::bench {

// The size of every read of the floor.
inline constexpr std::size_t kFloorReadBytes = 256 * 1024;

// Reads each file whole, in order, with preads of kFloorReadBytes into one
// page-aligned buffer that every read reuses. Returns the bytes read; aborts
// when a file cannot be opened or a read fails. With `misalignment` (under
// 4096) the buffer starts that many bytes past a page boundary instead, as a
// std::vector's data does: the floor as it was first measured.
// Uses nothing but the C library, so that hk_floor, a process of its own,
// loads no more than a C program does.
std::size_t readFloor(std::span<const char* const> paths, std::size_t misalignment = 0);

// Writes back and drops the file's pages from the page cache
// (posix_fadvise POSIX_FADV_DONTNEED), so that the next read of it comes
// from the disk. False when the file cannot be opened or the advice fails.
bool evictFromCache(const char* path);

}  // namespace hk::bench
