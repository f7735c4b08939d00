// hk_evict FILE...: drops the files from the page cache (see floor.h).
#include <cstdio>

#include "floor.h"

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (!hk::bench::evictFromCache(argv[i])) {
            std::fprintf(stderr, "hk_evict: cannot evict %s\n", argv[i]);
            status = 1;
        }
    }
    return status;
}
