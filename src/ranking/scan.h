// The scan: one pass over the user base that fills the seven top-ten tables.
#pragma once

#include <cstddef>
#include <string>

#include "common/result.h"
#include "platform/platform.h"
#include "ranking/rank_table.h"

namespace hk::ranking {

// How the scan reads the user base. The defaults suit every base; tests make
// them small to reach every boundary with small fixtures. Memory is fixed by
// these sizes, whatever the size of the base.
struct ScanBuffers {
    // Index records whose users are read together, in the order of their
    // userRecordNumbers, before any of them is offered (two bytes each).
    std::size_t windowRecords = 1000000;
    std::size_t indexBlockBytes = 128 * 1024;
    std::size_t userBlockBytes = 128 * 1024;
    // A window's first slots, in the host's small pages; a window that
    // grows past them moves to slots in large pages.
    std::size_t smallWindowRecords = 64 * 1024;
    // From this many index records in a window on, the offers are found
    // with a byte for each user record (64 KiB to clear) rather than a bit.
    std::size_t markedWindowRecords = 4 * 64 * 1024;
};

// Walks USERIDX.DAT from IndexNumber 1 up, skipping excluded numbers, writing
// "\rUsers read: n" to `out` for each number it reads, and offering each user
// read in full to the seven tables. Stops right after the first fetch that
// comes up short. Fails as openUserBase does when a user file cannot be
// opened; the tables are then untouched.
//
// The output and the tables are those of fetching each user in turn with
// fetchUser; the files are read in large blocks instead (see scan.cpp).
Status<> scanUsers(platform::FileSystem& files, platform::TextOutput& out, const std::string& userDataDir,
                   const ExclusionList& exclusions, RankTables& tables,
                   const ScanBuffers& buffers = ScanBuffers{});

}  // namespace hk::ranking
