// What can go wrong in hkstats, and the one table that words it. Every
// failure travels up as a StatsError (a Problem, the file concerned, what the
// layer below said) to runStats, the one place that writes its message
// (failureMessage) and picks the exit code (the table's).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "platform/console.h"
#include "shell/failure_table.h"

namespace hk::stats {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // a file, the configuration or the database
inline constexpr int kExitUsage = 2;
inline constexpr int kExitEmptyPeriod = 3;  // bulletins for a period without a sample: none written

enum class Problem : std::uint8_t {
    usage,                 // a wrong command line (detail: what is wrong)
    noDatabase,            // no --db, HK_STATS_DB, XDG_STATE_HOME or HOME to place the history
    bulletinsForRange,     // bulletins asked for a range of days, which has no bulletin names
    configurationMissing,  // HK.DAT cannot be opened (subject: its DOS path; file: what the host said)
    configurationShort,    // HK.DAT is shorter than its record
    userBase,              // USER.DAT or USERIDX.DAT cannot be opened (subject: the DOS path)
    backupFiles,           // record --at TIME DIR: a user file in DIR cannot be opened (subject: its host path)
    noHistory,             // no history database yet (subject: its path)
    notHistory,            // damaged, or not a database at all (detail: SQLite's message)
    notSqliteFile,         // a file whose first bytes are not an SQLite database's
    notRegularFile,        // a device, FIFO, socket or directory
    damagedHistory,        // a history that fails its integrity check (detail: SQLite's first finding)
    foreignDatabase,       // another program's SQLite database
    noSchemaVersion,       // an hkstats database without its schema version
    newerHistory,          // made by a newer hkstats (detail: its schema version)
    historyBusy,           // another hkstats kept it locked too long
    historyFailed,         // any other database failure (detail: SQLite's message)
    stateDirectory,        // the default database's directory cannot be made
    historyIsBbsFile,      // the database path is HK.DAT, USER.DAT or USERIDX.DAT (detail: which)
    historyPlace,          // a run as root, the history where another account may change it (detail: who, where)
    excludeNames,          // the opt-out file cannot be read
    bulletinCreate,        // a bulletin cannot be started (subject: its DOS path)
    bulletinWrite,         // a bulletin cannot be written or put in place
    outputFile,            // top's or chart's --output cannot be written or put in place (subject: its path)
    outputIsBbsFile,       // top's or chart's --output is HK.DAT, USER.DAT or USERIDX.DAT (detail: which)
    standardOutput,        // standard output cannot be written
    futureSample,          // record --at a time after now (detail: the time as given)
    sinceAfterToday,       // a range that begins after today (detail: today)
    earlierSample,         // record's time is before the newest sample's (detail: both times)
    emptyPeriod,           // no sample falls in the period (subject: the period's name)
    chartsUnavailable,     // chart in a build without the drawing library (cairo)
    chartLibrary,          // the drawing library or one of its functions cannot be had (subject: the library)
    count,                 // not a problem: how many there are
};

struct StatsError {
    Problem problem;
    std::string subject;  // the file concerned, as its user names it
    std::string detail;   // what the layer below said, if anything
    FileError file{};     // what the host said, when it said anything
    std::string other{};  // a second part some texts name (%o)
};

// Each text follows "hkstats: " and ends with a line break. In it, %s is
// the subject (for a file of the BBS, as every program names it:
// shell::whereOnHost), %h what the host said, %w the detail and %d the
// detail in parentheses after a space (nothing when there is none), %o the
// other part.
// clang-format off
inline constexpr shell::FailureTable<Problem> kStatsFailureTexts{{
    {Problem::usage,                kExitUsage,   "%w\nTry 'hkstats --help' for more information."},
    {Problem::noDatabase,           kExitUsage,   "no database: give --db FILE, or set HK_STATS_DB or HOME"},
    {Problem::bulletinsForRange,    kExitUsage,
     "bulletins are written for a week, month, year or all, not for a range of days"},
    {Problem::configurationMissing, kExitFailure, "cannot read the BBS configuration: %s: %h"},
    {Problem::configurationShort,   kExitFailure, "the BBS configuration is shorter than its record: %s"},
    {Problem::userBase,             kExitFailure, "cannot read the user base: %s: %h"},
    {Problem::backupFiles,          kExitFailure, "cannot read the restored user files: %s: %h"},
    {Problem::noHistory,            kExitFailure, "no history at %s yet; run 'hkstats record' first"},
    {Problem::notHistory,           kExitFailure, "%s is damaged or not an hkstats history%d; it was left as it is"},
    {Problem::notSqliteFile,        kExitFailure,
     "%s is damaged or not an hkstats history (not an SQLite database); it was left as it is"},
    {Problem::notRegularFile,       kExitFailure,
     "%s is damaged or not an hkstats history (not a regular file: a device, FIFO, socket or directory); "
     "it was left as it is"},
    {Problem::damagedHistory,       kExitFailure,
     "%s is damaged or not an hkstats history (damaged: %w); it was left as it is"},
    {Problem::foreignDatabase,      kExitFailure,
     "%s is another program's SQLite database, not an hkstats history; it was left as it is"},
    {Problem::noSchemaVersion,      kExitFailure,
     "%s is damaged or not an hkstats history (no schema version); it was left as it is"},
    {Problem::newerHistory,         kExitFailure,
     "%s was written by a newer hkstats (schema version %w); it was left as it is"},
    {Problem::historyBusy,          kExitFailure, "%s stayed locked by another program%d"},
    {Problem::historyFailed,        kExitFailure, "cannot use the history %s%d"},
    {Problem::stateDirectory,       kExitFailure, "cannot create the directory %s for the history%d"},
    {Problem::historyIsBbsFile,     kExitFailure,
     "the history %s is the BBS's %w; give --db or HK_STATS_DB another file"},
    {Problem::historyPlace,         kExitFailure,
     "the history %s is where another account may change it (%w); a run as root keeps its history in root's "
     "own directories: give --db or HK_STATS_DB a file in one, such as /var/lib/hkranker/history.sqlite"},
    {Problem::excludeNames,         kExitFailure, "cannot read the list of names %s%d"},
    {Problem::bulletinCreate,       kExitFailure, "cannot create the bulletin %s%d"},
    {Problem::bulletinWrite,        kExitFailure, "cannot write the bulletin %s%d"},
    {Problem::outputFile,           kExitFailure, "cannot write %s%d"},
    {Problem::outputIsBbsFile,      kExitFailure, "cannot write %s: it is the BBS's %w, which is never written"},
    {Problem::standardOutput,       kExitFailure, "cannot write to standard output: %h"},
    {Problem::futureSample,         kExitUsage,
     "--at %w is in the future\nTry 'hkstats --help' for more information."},
    {Problem::sinceAfterToday,      kExitUsage,
     "--since is after today, %w\nTry 'hkstats --help' for more information."},
    {Problem::earlierSample,        kExitFailure,
     "not recorded in %s: %w is before the newest sample, %o; check the clock, or give --accept-earlier to "
     "store it in time order"},
    {Problem::emptyPeriod,          kExitEmptyPeriod,
     "no sample of the history falls in %s; the bulletins were left as they were"},
    {Problem::chartsUnavailable,    kExitUsage,
     "this build of hkstats cannot draw charts (built without cairo)"},
    {Problem::chartLibrary,         kExitFailure, "cannot draw the chart: %s: %w"},
}};
// clang-format on
static_assert(shell::rowsInReasonOrder(kStatsFailureTexts), "kStatsFailureTexts lists every Problem in order");

// The table's row for `problem`.
const shell::FailureRow<Problem>& failureText(Problem problem);

// The whole text for standard error: "hkstats: ", the row's text filled in,
// a line break. `environment` names the variables behind a file of the BBS.
std::string failureMessage(const StatsError& error, const platform::Environment& environment);

// What the host said, as a detail: the host path tried and the system's
// reason, "/srv/bbs/hk/HK.DAT: No such file or directory"; empty when it
// said nothing.
std::string systemErrorText(const FileError& error);

// What hkstats warns of on standard error while it goes on.
enum class Warning : std::uint8_t {
    markedSample,   // a sample that read far fewer users than are known
    unmatchedName,  // a line of the opt-out list that no user's name has been
    undecodedName,  // a line of the opt-out list that is not UTF-8 and no name's bytes
    count,          // not a warning: how many there are
};

// Each text follows "hkstats: " and ends with a line break; %-parts as
// warningMessage fills them in (for a sample: %t its time, %u the users
// read, %k the users known; for a line of a list: %f the list, %l the line
// number, %n the line as shown).
// clang-format off
inline constexpr std::array<std::pair<Warning, std::string_view>, static_cast<std::size_t>(Warning::count)>
    kStatsWarningTexts{{
    {Warning::markedSample,
     "the sample of %t read %u users of the %k known (USERIDX.DAT cut short?): stored and marked, nobody taken as gone"},
    {Warning::unmatchedName, "%f line %l: no user has had the name '%n'; it leaves nobody out"},
    {Warning::undecodedName, "%f line %l: not UTF-8 text, and no user's name as bytes; it leaves nobody out"},
}};
// clang-format on
constexpr bool warningsInOrder() {
    for (std::size_t i = 0; i < kStatsWarningTexts.size(); ++i) {
        if (static_cast<std::size_t>(kStatsWarningTexts[i].first) != i || kStatsWarningTexts[i].second.empty()) {
            return false;
        }
    }
    return true;
}
static_assert(warningsInOrder(), "kStatsWarningTexts lists every Warning in order");

// The whole line for standard error: "hkstats: ", the warning's text with
// `parts` filled in (shell::fillIn), a line break.
std::string warningMessage(Warning warning, std::initializer_list<std::pair<char, std::string_view>> parts);

}  // namespace hk::stats
