// The scan as a straightforward port would write it: stdio streams, one
// fseek and one fread per record of each file, printf for the progress line.
// The yardstick the real scan is measured against.
#pragma once

#include <string>

#include "ranking/rank_table.h"

namespace hk::bench {

// Fills `tables` as the scan does (no exclusions). False when a file cannot
// be opened.
bool baselineScan(const std::string& userDataDir, ranking::RankTables& tables);

}  // namespace hk::bench
