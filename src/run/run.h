// The run sequence: banner, tables, configuration, command line, scan,
// bulletins, exit code.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"
#include "ranking/rank_table.h"
#include "shell/host.h"

namespace hk::run {

// Writes the banner to the direct console.
void showBanner(platform::DirectConsole& console);

// Reads each argument (after the program's own name) as a decimal IndexNumber:
// leading white space, an optional sign, digits up to the first non-digit,
// low 32 bits kept. Never rejects an argument.
ranking::ExclusionList readExclusionList(const std::vector<std::string>& arguments);

// The texts of `hkranker --help` and `hkranker --version`.
std::string helpText();
std::string versionText();

// One whole run. `arguments` are those after the program's own name. Returns
// the exit code; any failure message has been written to host.textOut.
// An only argument of exactly --help or --version writes that text to
// standard output instead and returns 0, reading and writing no file.
int runRanker(shell::Host& host, const std::vector<std::string>& arguments);

}  // namespace hk::run
