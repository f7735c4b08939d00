// The run sequence: banner, tables, configuration, command line, scan,
// bulletins, exit code.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "ranking/rank_table.h"

namespace hk::run {

// Writes the banner to the direct console.
void showBanner(platform::DirectConsole& console);

// Reads each argument (after the program's own name) as a decimal IndexNumber:
// leading white space, an optional sign, digits up to the first non-digit,
// low 32 bits kept. Never rejects an argument.
ranking::ExclusionList readExclusionList(const std::vector<std::string>& arguments);

// One whole run. `arguments` are those after the program's own name. Returns
// the exit code; any failure message has been written to platform.out.
int runRanker(platform::Platform& platform, const std::vector<std::string>& arguments);

}  // namespace hk::run
