// hkstats's command line.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "shell/command_line.h"
#include "stats/chart.h"
#include "stats/period.h"

namespace hk::stats {

enum class Command {
    help,
    version,
    record,
    top,
    bulletins,
    chart,
};
enum class OutputFormat {
    text,
    json,
    csv,
};

struct Options {
    Command command = Command::help;
    std::optional<std::string> database;  // --db
    PeriodRequest period;
    std::size_t top = 10;
    OutputFormat format = OutputFormat::text;
    std::optional<std::string> excludeNamesFile;
    std::optional<std::string> outputFile;  // top's and chart's --output; none for standard output
    std::vector<std::string> userNumbers;   // read as hkranker reads its arguments
    std::optional<std::string> at;          // record --at: when the user files were as they are
    bool acceptEarlier = false;             // record --accept-earlier: a time before the newest sample
    std::optional<std::string> backupDir;   // record --at TIME DIR: USER.DAT and USERIDX.DAT restored there
    ChartKind chart = ChartKind::activity;  // chart's --what
    ChartFormat chartFormat = ChartFormat::svg;
};

using UsageError = shell::UsageError;

inline constexpr std::size_t kMaxTop = 1000000;

// The options hkstats knows (-h/--help and -V/--version are every program's).
enum class OptionId {
    database,
    period,
    since,
    until,
    previous,
    top,
    format,
    output,
    excludeNames,
    at,
    acceptEarlier,
    what,
};

using OptionSpec = shell::OptionSpec<OptionId>;

extern const std::span<const OptionSpec> kOptions;

// The usage error for a wrong value of option `id`: "option --at takes ...".
std::string wrongValueMessage(OptionId id);

// `arguments` are those after the program's name: the command (record, top,
// bulletins, chart) is the first operand, the user numbers the rest; "-5" is a
// user number, not an option.
std::variant<Options, UsageError> parseCommandLine(const std::vector<std::string>& arguments);

// The help's line under chart in a build without cairo.
inline constexpr const char* kChartsUnavailable = "                     (not available: this hkstats was built without cairo)\n";

std::string helpText();
std::string versionText();

}  // namespace hk::stats
