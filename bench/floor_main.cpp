// hk_floor FILE...: the read floor as a process of its own (see floor.h),
// timed beside hkranker by hk_pairs.
#include <cstdio>
#include <span>

#include "floor.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: hk_floor FILE...\n");
        return 2;
    }
    hk::bench::readFloor(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
    return 0;
}
