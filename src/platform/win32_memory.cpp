#include "platform/memory.h"

namespace hk::platform {

// Large pages on Windows need a privilege a SysOp's account does not hold:
// the memory keeps its pages.
void preferLargePages(void* start, std::size_t bytes) {
    (void)start;
    (void)bytes;
}

}  // namespace hk::platform
