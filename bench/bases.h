// The user bases the benchmarks run over, as written by hk_make_bases.
#pragma once

#include <array>
#include <cstddef>

namespace hk::bench {

struct BaseSpec {
    const char* name;          // directory under the bases directory
    std::size_t indexRecords;  // records in USERIDX.DAT, record 0 included
    std::size_t userRecords;   // records in USER.DAT
    bool shuffled;             // index record k points at a shuffled user record
};

// The large bases share one USER.DAT of 65,536 records (the most a 16-bit
// userRecordNumber addresses, 50,331,648 bytes).
inline constexpr std::size_t kUserRecords = 65536;

inline constexpr std::array<BaseSpec, 7> kBases = {{
    {"users100", 100, 100, true},
    {"identity", 65536, kUserRecords, false},
    {"shuffled", 65536, kUserRecords, true},
    {"index1k", 1000, kUserRecords, true},
    {"index64k", 65536, kUserRecords, true},
    {"index1m", 1000000, kUserRecords, true},
    {"index4m", 4000000, kUserRecords, true},
}};

// Where the bases' HK.DAT puts the bulletins: <root>/<base name>/, on tmpfs,
// so that the disk's flushes do not drown what the program itself costs.
inline constexpr const char* kDefaultBulletinRoot = "/dev/shm/hk-bench-bulletins";

}  // namespace hk::bench
