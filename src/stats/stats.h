// hkstats as a whole: the command line in, the output, the messages and the
// exit code out. The host comes in as the shell's, so tests run it
// in-process with a fixed clock.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "shell/host.h"

namespace hk::stats {

// For tests that stop `record` at a known point (none in hkstats): called
// with the history open, just before its write transaction begins; and
// inside that transaction once every row of the sample is written, before
// it commits.
struct RecordHooks {
    std::function<void()> beforeRecordTransaction;
    std::function<void()> insideRecordTransaction;
};

// The database's host path: `option` (--db), else HK_STATS_DB, else the
// host's default (platform::defaultStateFile): on a POSIX host
// $XDG_STATE_HOME/hkranker/history.sqlite, else
// $HOME/.local/state/hkranker/history.sqlite; on Windows
// %LOCALAPPDATA%\hkranker\history.sqlite. Nothing when none is set.
std::optional<std::string> databasePath(const std::optional<std::string>& option,
                                        const platform::Environment& environment);

// Runs one command: its output on host.out, a failure's message on
// host.err (kStatsFailureTexts). Returns the exit code.
int runStats(shell::Host& host, const std::vector<std::string>& arguments, const RecordHooks& hooks = {});

}  // namespace hk::stats
