#include <sys/mman.h>

#include "platform/memory.h"

namespace hk::platform {

void preferLargePages(void* start, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Transparent huge pages: where they are off, or the range cannot take
    // one, the call fails and the pages stay small.
    (void)::madvise(start, bytes, MADV_HUGEPAGE);
#else
    (void)start;
    (void)bytes;
#endif
}

}  // namespace hk::platform
