// hk_job_floor [--flush-per-set] DIR SIZES FILE...: the floor of a whole run,
// J, as a process of its own, timed beside hkranker by hk_pairs.
//
// It reads the user files as the read floor does (F: each FILE whole with
// 256 KiB preads into one reused page-aligned buffer), then replaces 21 files
// in DIR, of the byte counts in SIZES (21 numbers, comma-separated: those of
// a run's bulletins), as the least a crash-safe replacement must do: a
// temporary created and written, its data flushed (fdatasync), closed and
// renamed over the file. Then one fsync of DIR, after which every new file
// and its name are on the disk. With --flush-per-set, DIR is flushed once per
// set of three files instead (7 flushes): what flushing once per category
// costs.
//
// Uses nothing but the C library and is linked statically, so that it starts
// as fast as a program can. Aborts on any failure.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "floor.h"

namespace {

constexpr int kFiles = 21;
constexpr int kFilesPerSet = 3;
constexpr std::size_t kMaxFileBytes = 1 << 20;
constexpr std::size_t kMaxPath = 4096;

void flushDirectory(const char* dir) {
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) std::abort();
    ::close(fd);
}

// The file's content: any bytes do, the file systems measured neither
// compress nor deduplicate.
char gContent[kMaxFileBytes];

void replace(const char* dir, int k, std::size_t bytes) {
    char temporary[kMaxPath];
    char final[kMaxPath];
    if (std::snprintf(temporary, sizeof temporary, "%s/J%02d.TMP", dir, k) >= static_cast<int>(sizeof temporary) ||
        std::snprintf(final, sizeof final, "%s/J%02d.TXT", dir, k) >= static_cast<int>(sizeof final)) {
        std::abort();
    }
    const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    if (::write(fd, gContent, bytes) != static_cast<ssize_t>(bytes)) std::abort();
    if (::fdatasync(fd) != 0) std::abort();
    if (::close(fd) != 0) std::abort();
    if (::rename(temporary, final) != 0) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    bool perSet = false;
    if (first < argc && std::strcmp(argv[first], "--flush-per-set") == 0) {
        perSet = true;
        ++first;
    }
    if (argc - first < 3) {
        std::fprintf(stderr, "usage: hk_job_floor [--flush-per-set] DIR SIZES FILE...\n");
        return 2;
    }
    const char* dir = argv[first];
    std::size_t sizes[kFiles];
    const char* at = argv[first + 1];
    for (int k = 0; k < kFiles; ++k) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(at, &end, 10);
        if (end == at || n > kMaxFileBytes || (k + 1 < kFiles ? *end != ',' : *end != '\0')) {
            std::fprintf(stderr, "hk_job_floor: SIZES must be %d byte counts under %zu, comma-separated\n", kFiles,
                         kMaxFileBytes);
            return 2;
        }
        sizes[k] = static_cast<std::size_t>(n);
        at = end + 1;
    }
    hk::bench::readFloor(std::span<const char* const>(argv + first + 2, static_cast<std::size_t>(argc - first - 2)));
    for (int k = 0; k < kFiles; ++k) {
        replace(dir, k, sizes[k]);
        if (perSet && k % kFilesPerSet == kFilesPerSet - 1) flushDirectory(dir);
    }
    if (!perSet) flushDirectory(dir);
    return 0;
}
