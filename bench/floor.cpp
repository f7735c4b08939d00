#include "floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace hk::bench {

namespace {

// Page-aligned, so that the kernel's copy from the page cache meets a
// destination aligned as the file offset is.
constexpr std::size_t kPageBytes = 4096;

// Allocated on first use and kept; no guarded static (that would need the
// C++ runtime).
std::uint8_t* gBuffer = nullptr;

std::uint8_t* floorBuffer() {
    if (gBuffer == nullptr) {
        gBuffer = static_cast<std::uint8_t*>(std::aligned_alloc(kPageBytes, kFloorReadBytes + kPageBytes));
        if (gBuffer == nullptr) std::abort();
    }
    return gBuffer;
}

}  // namespace

std::size_t readFloor(std::span<const char* const> paths, std::size_t misalignment) {
    std::uint8_t* buffer = floorBuffer() + misalignment % kPageBytes;
    std::size_t total = 0;
    for (const char* path : paths) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) std::abort();
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd, buffer, kFloorReadBytes, at);
            if (n < 0) std::abort();
            if (n == 0) break;
            at += n;
            total += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    return total;
}

bool evictFromCache(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Dirty pages are not dropped: write them back first.
    const bool done = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return done;
}

}  // namespace hk::bench
