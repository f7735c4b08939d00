// hkstats as a whole: the command line in, the output, the messages and the
// exit code out. The host comes in through the platform seam, so tests run
// it in-process with a fixed clock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace hk::stats {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // a file, the configuration or the database
inline constexpr int kExitUsage = 2;
inline constexpr int kExitEmptyPeriod = 3;  // no sample of the history falls in the period

struct StatsHost {
    platform::FileSystem& files;
    const platform::Environment& environment;
    const platform::Clock& clock;
    const platform::LocalCalendar& calendar;
    // For tests that stop `record` at a known point (empty in hkstats):
    // called with the history open, just before its write transaction
    // begins; and inside that transaction once every row of the sample is
    // written, before it commits.
    std::function<void()> beforeRecordTransaction;
    std::function<void()> insideRecordTransaction;
};

struct StatsOutput {
    std::string out;  // standard output
    std::string err;  // standard error
};

// The database's host path: `option` (--db), else HK_STATS_DB, else
// $XDG_STATE_HOME/hkranker/history.sqlite, else
// $HOME/.local/state/hkranker/history.sqlite; nothing when none is set.
std::optional<std::string> databasePath(const std::optional<std::string>& option,
                                        const platform::Environment& environment);

// Runs one command. Returns the exit code.
int runStats(StatsHost& host, const std::vector<std::string>& arguments, StatsOutput& output);

}  // namespace hk::stats
