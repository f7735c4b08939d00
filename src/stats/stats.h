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

// The history's place under a state directory.
inline constexpr const char* kHistoryFile = "hkranker/history.sqlite";
// The system's history on a POSIX host, which a root cron job, the packaged
// service and the SysOp's shell share (platform::systemStateDirectory).
inline constexpr const char* kSystemHistoryDirectory = "/var/lib/hkranker";
inline constexpr const char* kSystemHistory = "/var/lib/hkranker/history.sqlite";

// The database's host path: `option` (--db), else HK_STATS_DB, else a
// per-user state directory named on purpose ($XDG_STATE_HOME), else the
// system's history when its directory is there or when run as root (POSIX
// hosts), else the host's default (platform::defaultStateFile:
// $HOME/.local/state/hkranker/history.sqlite on a POSIX host,
// %LOCALAPPDATA%\hkranker\history.sqlite on Windows). Nothing when none
// applies.
std::optional<std::string> databasePath(const std::optional<std::string>& option,
                                        const platform::Environment& environment, platform::FileSystem& files);

// Runs one command: its output on host.out, a failure's message on
// host.err (kStatsFailureTexts). Returns the exit code.
int runStats(shell::Host& host, const std::vector<std::string>& arguments, const RecordHooks& hooks = {});

}  // namespace hk::stats
