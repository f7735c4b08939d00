// The scan: one pass over the user base that fills the seven top-ten tables.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"
#include "ranking/rank_table.h"
#include "run/failure.h"

namespace hk::ranking {

inline constexpr const char* kScanUserFileMessage =
    "Error reading USER.DAT.  Please check configuration, and HK.DAT.";
inline constexpr const char* kScanIndexFileMessage =
    "Error reading USERIDX.DAT.  Please check configuration, and HK.DAT.";

// Walks USERIDX.DAT from IndexNumber 1 up, skipping excluded numbers, writing
// "\rUsers read: n" to `out` for each number it reads, and offering each user
// read in full to the seven tables. Stops right after the first fetch that
// comes up short. Returns the failure to report when a user file cannot be
// opened (exit code 1); the tables are then untouched.
std::optional<Failure> scanUsers(platform::FileSystem& files, platform::TextOutput& out,
                                 const std::string& userDataDir, const ExclusionList& exclusions,
                                 RankTables& tables);

}  // namespace hk::ranking
