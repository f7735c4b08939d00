/*
 * Turns hkstats' arguments into an Options value or a usage error, and builds the help and version
 * texts. One table of options serves the parser, the help and the error messages, so a change to a
 * row reaches them all. parseCommandLine first lets shell::parseOptions match the arguments
 * against the table, then finds the command, stores each value, and last checks which options may
 * stand together. The checks run in a fixed order, and the first that fails gives the message the
 * user sees. Nothing here opens a file: names are only stored.
 */
#include "stats/command_line.h"

#include "common/version.h"

namespace hk::stats {

// The --top row below spells the limit out in its text, so a new kMaxTop stops the build until
// that text is changed with it.
static_assert(kMaxTop == 1000000, "the --top message names the largest count");

namespace {

// clang-format off
const OptionSpec kOptionRows[] = {
    {OptionId::database,     '\0', "--db",            "", shell::Takes::value,   "FILE",
     "the history (else HK_STATS_DB, else\n$XDG_STATE_HOME/hkranker/history.sqlite)", "needs a file name"},
    {OptionId::period,       '\0', "--period",        "", shell::Takes::value,   "KIND",
     "week (ISO, Monday first), month (the default), year or all", "takes week, month, year or all"},
    {OptionId::since,        '\0', "--since",         "", shell::Takes::value,   "DATE",
     "from this local day (YYYY-MM-DD) ...", "takes a date, YYYY-MM-DD"},
    {OptionId::until,        '\0', "--until",         "", shell::Takes::value,   "DATE",
     "... to this one, inclusive (default: today)", "takes a date, YYYY-MM-DD"},
    {OptionId::previous,     '\0', "--previous",      "", shell::Takes::nothing, "",
     "the last complete week, month or year", ""},
    {OptionId::top,          '\0', "--top",           "", shell::Takes::value,   "N",
     "rows per list (default 10); ties beyond are counted", "takes a number from 1 to 1000000"},
    {OptionId::format,       '\0', "--format",        "", shell::Takes::value,   "FORMAT",
     "text (default), json or csv; chart: svg (default) or png", "takes text, json or csv"},
    {OptionId::output,       'o',  "--output",        "", shell::Takes::value,   "FILE",
     "top, chart: write to FILE instead of standard output;\nFILE is replaced whole, or left as it was when anything\nfails",
     "needs a file name"},
    {OptionId::excludeNames, '\0', "--exclude-names", "", shell::Takes::value,   "FILE",
     "leave out the users named in FILE, one a line", "needs a file name"},
    {OptionId::at,           '\0', "--at",            "", shell::Takes::value,   "TIME",
     "record: the user files are a backup of TIME (local\nYYYY-MM-DD[THH:MM[:SS]], or UTC ending in Z), or those\nrestored in DIR",
     "takes YYYY-MM-DD[THH:MM[:SS]][Z]"},
    {OptionId::acceptEarlier, '\0', "--accept-earlier", "", shell::Takes::nothing, "",
     "record: store a sample older than the newest in time order", ""},
    {OptionId::what,         '\0', "--what",          "", shell::Takes::value,   "CHART",
     "chart: activity (the BBS's calls, posts, minutes and\nfiles per day or week, the default) or climb (the top\nN posters' gains)",
     "takes activity or climb"},
};
// clang-format on

}  // namespace

// The array above is local to this file; this span is how the table is reached under a shared
// name. It copies nothing, and the array lasts as long as the program.
const std::span<const OptionSpec> kOptions = kOptionRows;

namespace {

// The column where each option's help text starts.
constexpr std::size_t kHelpColumn = 21;

// The end of the usage error for a wrong value of the option `id`.
std::string_view wrongValueOf(OptionId id) {
    // A linear search is enough for a dozen rows. The view returned points into the table's own
    // text, so it stays valid after the call.
    for (const OptionSpec& option : kOptions) {
        if (option.id == id) return option.wrongValue;
    }
    // Reached only for an id without a row; the caller then gets an empty text.
    return {};
}

// Compares with periodKindName instead of spelling the words again, so input follows the names
// used there. PeriodKind::range is left out of the list on purpose of the syntax: that kind comes
// from --since alone.
std::optional<PeriodKind> periodKindNamed(const std::string& name) {
    for (const PeriodKind kind : {PeriodKind::week, PeriodKind::month, PeriodKind::year, PeriodKind::all}) {
        if (name == periodKindName(kind)) return kind;
    }
    return std::nullopt;
}

// How many digits `n` has in decimal.
constexpr std::size_t digitsOf(std::size_t n) {
    // Starts at 1 so that 0 counts as one digit. For 1000000 the loop divides six times, which
    // gives 7.
    std::size_t digits = 1;
    for (; n >= 10; n /= 10) ++digits;
    return digits;
}

// Reads plain decimal digits only: a sign, a space or a trailing letter gives nullopt.
std::optional<std::size_t> countNamed(const std::string& text) {
    // The length is checked before any arithmetic, so n cannot overflow: with kMaxTop at 1000000,
    // at most 7 digits pass and n stays at or below 9999999. Leading zeros count as digits, so
    // "0000010" is 10 but "00000010" is refused.
    if (text.empty() || text.size() > digitsOf(kMaxTop)) return std::nullopt;
    std::size_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    // The length alone still lets through 0 and, for example, 1000001 to 9999999; this test
    // refuses them.
    if (n < 1 || n > kMaxTop) return std::nullopt;
    return n;
}

std::optional<OutputFormat> formatNamed(const std::string& name) {
    if (name == "text") return OutputFormat::text;
    if (name == "json") return OutputFormat::json;
    if (name == "csv") return OutputFormat::csv;
    return std::nullopt;
}

// Chart has its own set of formats, so "svg" is known here and not to formatNamed, and "json" the
// other way round.
std::optional<ChartFormat> chartFormatNamed(const std::string& name) {
    if (name == "svg") return ChartFormat::svg;
    if (name == "png") return ChartFormat::png;
    return std::nullopt;
}

std::optional<ChartKind> chartKindNamed(const std::string& name) {
    if (name == "activity") return ChartKind::activity;
    if (name == "climb") return ChartKind::climb;
    return std::nullopt;
}

// Command::help and Command::version have no word here: they are reached through options, and
// "hkstats help" is an unknown command.
std::optional<Command> commandNamed(const std::string& name) {
    if (name == "record") return Command::record;
    if (name == "top") return Command::top;
    if (name == "bulletins") return Command::bulletins;
    if (name == "chart") return Command::chart;
    return std::nullopt;
}

}  // namespace

std::variant<Options, UsageError> parseCommandLine(const std::vector<std::string>& arguments) {
    const auto line = shell::parseOptions<OptionId>(kOptions, arguments, {.dashDigitIsOperand = true});
    if (!line) return line.error();
    Options options;
    // Tested before the operands, so --help works without a command or beside an unknown one. With
    // both given, help wins over version.
    if (line.value().help || line.value().version) {
        options.command = line.value().help ? Command::help : Command::version;
        return options;
    }
    const std::vector<std::string>& operands = line.value().operands;
    if (operands.empty()) return UsageError{"no command given (record, top, bulletins or chart)"};
    // The command must be known before the options are walked, because the meaning of --format
    // depends on it.
    const auto command = commandNamed(operands.front());
    if (!command) return UsageError{"unknown command '" + operands.front() + "' (record, top, bulletins or chart)"};
    options.command = *command;
    // Everything after the command is kept as text and not checked as a number here. For record,
    // one of these may turn out to be a directory, below.
    options.userNumbers.assign(operands.begin() + 1, operands.end());

    // These flags record that an option was given at all. The values in Options cannot tell:
    // "--period month" leaves the same kind as the default, yet must still clash with --since.
    bool sawPeriod = false, sawPrevious = false, sawTop = false, sawFormat = false, sawWhat = false;
    // Kept as text until the loop is over, since whether the dates are allowed depends on the
    // command and on the other options, which may come in any order.
    std::optional<std::string> since, until;
    for (const shell::GivenOption<OptionId>& given : line.value().options) {
        // Past this test an option that takes a value has one, though it may be empty; the cases
        // below that store a name or a time refuse the empty one.
        if (!given.value && given.spec->takes == shell::Takes::value) {
            return UsageError{"option " + std::string(given.spec->longName) + " needs a value"};
        }
        const std::string value = given.value.value_or("");
        const auto wrong = [&given] { return UsageError{given.wrongValue()}; };
        switch (given.spec->id) {
            case OptionId::database:
                if (value.empty()) return wrong();
                options.database = value;
                break;
            case OptionId::period: {
                const auto kind = periodKindNamed(value);
                if (!kind) return wrong();
                options.period.kind = *kind;
                sawPeriod = true;
                break;
            }
            case OptionId::since: since = value; break;
            case OptionId::until: until = value; break;
            case OptionId::previous: sawPrevious = true; break;
            case OptionId::top: {
                const auto count = countNamed(value);
                if (!count) return wrong();
                options.top = *count;
                sawTop = true;
                break;
            }
            case OptionId::format: {
                // The table's message for --format lists text, json and csv, so chart needs its
                // own message. sawFormat stays unset here, as it is read only for record and
                // bulletins.
                if (options.command == Command::chart) {
                    const auto format = chartFormatNamed(value);
                    if (!format) return UsageError{"option --format of chart takes svg or png"};
                    options.chartFormat = *format;
                    break;
                }
                const auto format = formatNamed(value);
                if (!format) return wrong();
                options.format = *format;
                sawFormat = true;
                break;
            }
            case OptionId::output:
                if (value.empty()) return wrong();
                options.outputFile = value;
                break;
            case OptionId::excludeNames:
                if (value.empty()) return wrong();
                options.excludeNamesFile = value;
                break;
            case OptionId::at:
                if (value.empty()) return wrong();
                // Only an empty value is refused here; the time itself stays text in Options.
                options.at = value;
                break;
            case OptionId::acceptEarlier: options.acceptEarlier = true; break;
            case OptionId::what: {
                const auto kind = chartKindNamed(value);
                if (!kind) return wrong();
                options.chart = *kind;
                sawWhat = true;
                break;
            }
        }
    }

    // Comes before the checks of each command, so record, top and bulletins all answer --what with
    // this message.
    if (sawWhat && options.command != Command::chart) return UsageError{"--what goes with chart"};
    if (options.command == Command::record) {
        // With --at, a single operand is the directory of the restored files. It is moved out of
        // userNumbers, so the test below refuses whatever operands remain: "record --at TIME DIR"
        // passes, while "record DIR" or two directories fail.
        if (options.at && options.userNumbers.size() == 1) {
            options.backupDir = options.userNumbers.front();
            options.userNumbers.clear();
        }
        if (sawPeriod || sawPrevious || since || until || sawTop || sawFormat || options.excludeNamesFile ||
            options.outputFile || !options.userNumbers.empty()) {
            return UsageError{"record takes no option but --db, --at and --accept-earlier"};
        }
        return options;
    }
    // Record has returned by now, so its two options are refused for every other command.
    if (options.at || options.acceptEarlier) return UsageError{"--at and --accept-earlier are for record"};
    if (options.command == Command::bulletins) {
        if (since || until) return UsageError{"bulletins are made for a week, month, year or all; not --since"};
        if (sawTop || sawFormat) return UsageError{"bulletins take neither --top nor --format"};
        if (options.outputFile) return UsageError{"bulletins name their own files: not --output"};
    }
    // "-" means standard output, the same as no --output. This follows the checks above, so record
    // and bulletins refuse "--output -" as well.
    if (options.outputFile == "-") options.outputFile.reset();
    if (until && !since) return UsageError{"--until needs --since"};
    // --since turns the period into a range, which is why an explicit --period is refused first.
    // Without --until the range's end stays unset.
    if (since) {
        if (sawPeriod) return UsageError{"--period and --since cannot be used together"};
        options.period.kind = PeriodKind::range;
        options.period.since = parseIsoDate(*since);
        if (!options.period.since) return UsageError{"option --since " + std::string(wrongValueOf(OptionId::since))};
        if (until) {
            options.period.until = parseIsoDate(*until);
            if (!options.period.until) return UsageError{"option --until " + std::string(wrongValueOf(OptionId::until))};
            // Both days are inclusive, so equal dates pass and make a range of one day.
            if (*options.period.until < *options.period.since) return UsageError{"--until is before --since"};
        }
    }
    // Must follow the --since block: that sets the kind to range, and so --since with --previous
    // is refused here too. Without --period the default kind applies.
    if (sawPrevious) {
        if (options.period.kind == PeriodKind::all || options.period.kind == PeriodKind::range) {
            return UsageError{"--previous goes with --period week, month or year"};
        }
        options.period.previous = true;
    }
    return options;
}

// The whole message, option name included, for a value found wrong after parsing; for OptionId::at
// it reads "option --at takes YYYY-MM-DD[THH:MM[:SS]][Z]".
std::string wrongValueMessage(OptionId id) {
    for (const OptionSpec& option : kOptions) {
        if (option.id == id) return "option " + std::string(option.longName) + " " + std::string(option.wrongValue);
    }
    return {};
}

// The command list is aligned by hand to column 21, the same as kHelpColumn, which places the
// generated option lines; change both together.
std::string helpText() {
    std::string text =
        "Usage: hkstats [--db FILE] record [--at TIME [DIR]] [--accept-earlier]\n"
        "       hkstats [--db FILE] top [--period week|month|year|all | --since DATE [--until DATE]]\n"
        "                   [--previous] [--top N] [--format text|json|csv] [-o FILE]\n"
        "                   [--exclude-names FILE] [user-number ...]\n"
        "       hkstats [--db FILE] bulletins [--period week|month|year|all] [--previous]\n"
        "                   [--exclude-names FILE] [user-number ...]\n"
        "       hkstats [--db FILE] chart [--period KIND | --since DATE [--until DATE]]\n"
        "                   [--previous] [--what activity|climb] [--format svg|png]\n"
        "                   [-o FILE] [--top N] [--exclude-names FILE] [user-number ...]\n"
        "Keeps a history of a Hollyhock BBS's user base and ranks the users by what\n"
        "they did in a week, month or year.\n"
        "\n"
        "  record             store a sample of the user base (run it nightly)\n"
        "  top                the seven top lists of a period, on standard output\n"
        "  bulletins          the period's top-ten bulletins (WK*, MO*, YR*, AL*)\n"
        "  chart              a chart of the period: the BBS's activity per day or\n"
        "                     week, or the top N posters' climb (--what)\n";
    // Added straight after the chart entry, before the blank line that ends the list of commands.
    if (!chartsAvailable()) text += kChartsUnavailable;
    text += "\n";
    text += shell::optionsHelp<OptionId>(kOptions, kHelpColumn);
    text += shell::helpLine("  user-number", "leave out this user, as hkranker does", kHelpColumn);
    text +=
        "\n"
        "The BBS is found as hkranker finds it: HK names its directory as the BBS\n"
        "sees it (C:\\HK), HK_DRIVE_C the host directory of drive C:. Exit status:\n"
        "0 done, 1 a file, configuration or database error, 2 a wrong command line,\n"
        "3 bulletins for a period without a sample (none written).\n"
        "See hkstats(1).\n";
    return text;
}

std::string versionText() { return std::string("hkstats (HKRanker) ") + kVersionText + "\n"; }

}  // namespace hk::stats
