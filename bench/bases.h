// The user bases the benchmarks run over, as written by hk_make_bases.
#pragma once

#include <array>
#include <cstddef>

namespace hk::bench {

struct BaseSpec {
    const char* name;          // directory under the bases directory
    std::size_t indexRecords;  // records in USERIDX.DAT, record 0 included
    bool shuffled;             // index record k points at a shuffled user record
};

// Every base shares one USER.DAT of 65,536 records (the most a 16-bit
// userRecordNumber addresses, 50,331,648 bytes).
inline constexpr std::size_t kUserRecords = 65536;

inline constexpr std::array<BaseSpec, 5> kBases = {{
    {"identity", 65536, false},
    {"shuffled", 65536, true},
    {"index1k", 1000, true},
    {"index64k", 65536, true},
    {"index1m", 1000000, true},
}};

}  // namespace hk::bench
