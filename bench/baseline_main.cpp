// hk_baseline USERDATADIR: the straightforward scan alone, for timing from
// the command line beside hkranker.
#include <cstdio>

#include "baseline_scan.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hk_baseline USERDATADIR/\n");
        return 2;
    }
    hk::ranking::RankTables tables;
    hk::ranking::clearRankTables(tables);
    return hk::bench::baselineScan(argv[1], tables) ? 0 : 1;
}
