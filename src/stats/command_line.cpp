#include "stats/command_line.h"

#include "common/version.h"

namespace hk::stats {

namespace {

std::optional<PeriodKind> periodKindNamed(const std::string& name) {
    for (const PeriodKind kind : {PeriodKind::week, PeriodKind::month, PeriodKind::year, PeriodKind::all}) {
        if (name == periodKindName(kind)) return kind;
    }
    return std::nullopt;
}

std::optional<std::size_t> countNamed(const std::string& text) {
    if (text.empty() || text.size() > 7) return std::nullopt;
    std::size_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (n < 1 || n > kMaxTop) return std::nullopt;
    return n;
}

}  // namespace

std::variant<Options, UsageError> parseCommandLine(const std::vector<std::string>& arguments) {
    Options options;
    std::optional<Command> command;
    bool sawPeriod = false, sawPrevious = false, sawTop = false, sawFormat = false;
    std::optional<std::string> since, until;
    bool onlyOperands = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // -o is the one short option: --output.
        const std::string argument = !onlyOperands && arguments[i] == "-o" ? "--output" : arguments[i];
        if (onlyOperands || argument.size() < 2 || argument[0] != '-' || argument[1] != '-') {
            if (!onlyOperands && argument.size() >= 2 && argument[0] == '-' && (argument[1] < '0' || argument[1] > '9')) {
                return UsageError{"unknown option " + argument};
            }
            if (!command) {
                if (argument == "record") command = Command::record;
                else if (argument == "top") command = Command::top;
                else if (argument == "bulletins") command = Command::bulletins;
                else return UsageError{"unknown command '" + argument + "' (record, top or bulletins)"};
            } else {
                options.userNumbers.push_back(argument);
            }
            continue;
        }
        if (argument == "--") {
            onlyOperands = true;
            continue;
        }
        std::string name = argument;
        std::optional<std::string> value;
        if (const auto equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const bool takesValue = name == "--db" || name == "--period" || name == "--since" || name == "--until" ||
                                name == "--top" || name == "--format" || name == "--exclude-names" ||
                                name == "--output" || name == "--at";
        if (takesValue && !value) {
            if (i + 1 >= arguments.size()) return UsageError{"option " + name + " needs a value"};
            value = arguments[++i];
        }
        if (!takesValue && value) return UsageError{"option " + name + " takes no value"};

        if (name == "--help" || name == "--version") {
            Options only;
            only.command = name == "--help" ? Command::help : Command::version;
            return only;
        }
        if (name == "--db") {
            if (value->empty()) return UsageError{"option --db needs a file name"};
            options.database = *value;
        } else if (name == "--period") {
            const auto kind = periodKindNamed(*value);
            if (!kind) return UsageError{"option --period takes week, month, year or all"};
            options.period.kind = *kind;
            sawPeriod = true;
        } else if (name == "--since") {
            since = *value;
        } else if (name == "--until") {
            until = *value;
        } else if (name == "--previous") {
            sawPrevious = true;
        } else if (name == "--top") {
            const auto count = countNamed(*value);
            if (!count) return UsageError{"option --top takes a number from 1 to " + std::to_string(kMaxTop)};
            options.top = *count;
            sawTop = true;
        } else if (name == "--format") {
            if (*value == "text") options.format = OutputFormat::text;
            else if (*value == "json") options.format = OutputFormat::json;
            else if (*value == "csv") options.format = OutputFormat::csv;
            else return UsageError{"option --format takes text, json or csv"};
            sawFormat = true;
        } else if (name == "--exclude-names") {
            if (value->empty()) return UsageError{"option --exclude-names needs a file name"};
            options.excludeNamesFile = *value;
        } else if (name == "--output") {
            if (value->empty()) return UsageError{"option --output needs a file name"};
            options.outputFile = *value;
        } else if (name == "--at") {
            options.at = *value;
        } else if (name == "--accept-earlier") {
            options.acceptEarlier = true;
        } else {
            return UsageError{"unknown option " + name};
        }
    }

    if (!command) return UsageError{"no command given (record, top or bulletins)"};
    options.command = *command;
    if (options.command == Command::record) {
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
    if (options.at || options.acceptEarlier) return UsageError{"--at and --accept-earlier are for record"};
    if (options.command == Command::bulletins) {
        if (since || until) return UsageError{"bulletins are made for a week, month, year or all; not --since"};
        if (sawTop || sawFormat) return UsageError{"bulletins take neither --top nor --format"};
        if (options.outputFile) return UsageError{"bulletins name their own files: not --output"};
    }
    if (options.outputFile == "-") options.outputFile.reset();
    if (until && !since) return UsageError{"--until needs --since"};
    if (since) {
        if (sawPeriod) return UsageError{"--period and --since cannot be used together"};
        options.period.kind = PeriodKind::range;
        options.period.since = parseIsoDate(*since);
        if (!options.period.since) return UsageError{"--since takes a date, YYYY-MM-DD"};
        if (until) {
            options.period.until = parseIsoDate(*until);
            if (!options.period.until) return UsageError{"--until takes a date, YYYY-MM-DD"};
            if (*options.period.until < *options.period.since) return UsageError{"--until is before --since"};
        }
    }
    if (sawPrevious) {
        if (options.period.kind == PeriodKind::all || options.period.kind == PeriodKind::range) {
            return UsageError{"--previous goes with --period week, month or year"};
        }
        options.period.previous = true;
    }
    return options;
}

std::string helpText() {
    return "Usage: hkstats [--db FILE] record [--at TIME [DIR]] [--accept-earlier]\n"
           "       hkstats [--db FILE] top [--period week|month|year|all | --since DATE [--until DATE]]\n"
           "                   [--previous] [--top N] [--format text|json|csv] [-o FILE]\n"
           "                   [--exclude-names FILE] [user-number ...]\n"
           "       hkstats [--db FILE] bulletins [--period week|month|year|all] [--previous]\n"
           "                   [--exclude-names FILE] [user-number ...]\n"
           "Keeps a history of a Hollyhock BBS's user base and ranks the users by what\n"
           "they did in a week, month or year.\n"
           "\n"
           "  record             store a sample of the user base (run it nightly)\n"
           "  top                the seven top lists of a period, on standard output\n"
           "  bulletins          the period's top-ten bulletins (WK*, MO*, YR*, AL*)\n"
           "\n"
           "  --at TIME          record: the user files are a backup of TIME (local\n"
           "                     YYYY-MM-DD[THH:MM[:SS]], or UTC ending in Z), or those\n"
           "                     restored in DIR\n"
           "  --accept-earlier   record: store a sample older than the newest in time order\n"
           "  --db FILE          the history (else HK_STATS_DB, else\n"
           "                     $XDG_STATE_HOME/hkranker/history.sqlite)\n"
           "  --period KIND      week (ISO, Monday first), month (the default), year or all\n"
           "  --since DATE       from this local day (YYYY-MM-DD) ...\n"
           "  --until DATE       ... to this one, inclusive (default: today)\n"
           "  --previous         the last complete week, month or year\n"
           "  --top N            rows per list (default 10); ties beyond are counted\n"
           "  --format FORMAT    text (default), json or csv\n"
           "  -o, --output FILE  top: write to FILE instead of standard output; FILE is\n"
           "                     replaced whole, or left as it was when anything fails\n"
           "  --exclude-names FILE  leave out the users named in FILE, one a line\n"
           "  user-number        leave out this user, as hkranker does\n"
           "      --help         show this help and exit\n"
           "      --version      show the version and exit\n"
           "\n"
           "The BBS is found as hkranker finds it (HK, HK_DRIVE_X). Exit status: 0 done,\n"
           "1 a file, configuration or database error, 2 a wrong command line,\n"
           "3 bulletins for a period without a sample (none written).\n"
           "See hkstats(1).\n";
}

std::string versionText() { return std::string("hkstats (HKRanker) ") + kVersionText + "\n"; }

}  // namespace hk::stats
