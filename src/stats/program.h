// hkstats on the real host: the POSIX platform, the command line from
// argv, the output on standard output and standard error.
#pragma once

#include <functional>

namespace hk::stats {

// Runs hkstats and returns its exit code. The two calls go into StatsHost
// as they are (tests stop `record` with them; hkstats passes none).
int runProgram(int argc, char** argv, std::function<void()> beforeRecordTransaction = {},
               std::function<void()> insideRecordTransaction = {});

}  // namespace hk::stats
