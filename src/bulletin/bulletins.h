// Writing the bulletins: one set of three files per category.
#pragma once

#include <optional>

#include "config/configuration.h"
#include "platform/platform.h"
#include "ranking/rank_table.h"
#include "run/failure.h"

namespace hk::bulletin {

// Runs the seven passes in category order. Each pass reopens the user base,
// starts the replacement of its three files, writes them side by side from the
// one template, prints its progress text to `out` once its files exist, and
// puts the three files in place. Returns the failure that ended the run early
// (exit code 1 or 2), or nothing when all 21 files were written.
std::optional<Failure> writeBulletins(platform::FileSystem& files, platform::TextOutput& out,
                                      const config::Configuration& configuration,
                                      const ranking::RankTables& tables);

}  // namespace hk::bulletin
