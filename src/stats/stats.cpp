#include "stats/stats.h"

#include "codec/utc_text.h"
#include "config/configuration.h"
#include "platform/dos_path.h"
#include "platform/host_path.h"
#include "userbase/bbs_files.h"
#include "stats/sqlite_database.h"
#include "platform/whole_file.h"
#include "stats/chart.h"
#include "stats/command_line.h"
#include "stats/error.h"
#include "stats/feed.h"
#include "stats/history.h"
#include "stats/period_bulletins.h"
#include "stats/standings.h"
#include "userbase/user_base.h"

namespace hk::stats {

namespace {

Result<config::Configuration, StatsError> loadBbs(shell::Host& host) {
    auto loaded = config::loadConfiguration(host.files, host.environment);
    if (!loaded) {
        const Error& error = loaded.error();
        return StatsError{error.reason == Reason::configurationShort ? Problem::configurationShort
                                                                     : Problem::configurationMissing,
                          error.path,
                          {},
                          error.file};
    }
    return std::move(loaded).value();
}

// The most a list of names (--exclude-names) may hold: some hundred
// thousand names, far more than any BBS has users.
constexpr std::uint64_t kNameListLimit = std::uint64_t{4} << 20;

// Opens the history for `purpose`, refusing a database path that is one of
// the BBS's own files: the BBS's files are only ever read, and an empty one
// would otherwise be taken for a new history and written over.
Result<History, StatsError> openHistory(shell::Host& host, const config::Configuration& bbs, const Options& options,
                                        History::Purpose purpose) {
    const auto path = databasePath(options.database, host.environment, host.files);
    if (!path) return StatsError{Problem::noDatabase, {}, {}};
    if (const char* name = userbase::bbsFileAt(host.files, host.environment, *path, bbs.userDataDir)) {
        return StatsError{Problem::historyIsBbsFile, *path, name};
    }
    // Nothing is made or opened where another account could lead a run as
    // root (the default place's directories included).
    if (auto place = host.files.checkPrivatePlace(*path); !place) {
        return StatsError{Problem::historyPlace, *path, place.error().detail};
    }
    // The default place is made when missing; a place the user names must
    // exist.
    const auto named = host.environment.lookup("HK_STATS_DB");
    if (!options.database && (!named || named->empty()) && purpose == History::Purpose::record) {
        const std::string directory = platform::hostDirectoryOf(*path);
        if (auto made = host.files.createDirectories(directory); !made) {
            return StatsError{Problem::stateDirectory, directory, systemErrorText(made.error())};
        }
    }
    return History::open(host.files, *path, purpose);
}

Status<StatsError> record(shell::Host& host, const Options& options, const RecordHooks& hooks) {
    platform::UnixSeconds takenAt = host.clock.now();
    if (options.at) {
        const auto at = parseSampleTime(*options.at, host.calendar);
        if (!at) return StatsError{Problem::usage, {}, wrongValueMessage(OptionId::at)};
        if (*at > takenAt) return StatsError{Problem::futureSample, {}, *options.at};
        takenAt = *at;
    }
    auto bbs = loadBbs(host);
    if (!bbs) return bbs.error();
    // A backup's user files restored in a directory of their own, or the
    // BBS's as HK.DAT names them.
    auto users = options.backupDir ? readUsers(host.files, *options.backupDir + "/", true)
                                   : readUsers(host.files, bbs.value().userDataDir);
    if (!users) return users.error();
    auto opened = openHistory(host, bbs.value(), options, History::Purpose::record);
    if (!opened) return opened.error();

    if (hooks.beforeRecordTransaction) hooks.beforeRecordTransaction();
    const auto recorded = opened.value().record(takenAt, users.value(), hooks.insideRecordTransaction,
                                                options.at || options.acceptEarlier);
    if (!recorded) return recorded.error();
    if (recorded.value().marked) {
        // Nothing more can be done when standard error itself fails.
        (void)host.err.write(warningMessage(Warning::markedSample,
                                            {{'t', codec::isoUtcTime(takenAt)},
                                             {'u', std::to_string(recorded.value().users)},
                                             {'k', std::to_string(recorded.value().known)}}));
    }
    return {};
}

struct Ranked {
    config::Configuration configuration;
    Period period;
    PeriodGains gains;
    Standings standings;
};

// A line of a file as a message may show it: control characters as '?'.
std::string shownLine(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return text;
}

Result<Ranked, StatsError> rank(shell::Host& host, const Options& options) {
    // A range that begins after today holds nothing yet: refused as a
    // reversed one is.
    const platform::CivilTime now = host.calendar.toLocal(host.clock.now());
    if (const Day today{now.year, now.month, now.day}; options.period.since && *options.period.since > today) {
        return StatsError{Problem::sinceAfterToday, {}, isoDate(today)};
    }
    auto bbs = loadBbs(host);
    if (!bbs) return bbs.error();
    Exclusions exclusions{ranking::exclusionListFromArguments(options.userNumbers), {}};
    if (options.excludeNamesFile) {
        const auto text = host.files.readHostFile(*options.excludeNamesFile, kNameListLimit);
        if (!text) return StatsError{Problem::excludeNames, *options.excludeNamesFile, systemErrorText(text.error())};
        exclusions.names = parseNameList(text.value());
    }
    auto opened = openHistory(host, bbs.value(), options, History::Purpose::read);
    if (!opened) return opened.error();
    if (!exclusions.names.empty()) {
        const auto everyName = opened.value().names();
        if (!everyName) return everyName.error();
        for (const OptOut& unmatched : unmatchedNames(exclusions.names, everyName.value())) {
            const std::string line = std::to_string(unmatched.line);
            const std::string shown = shownLine(unmatched.name);
            (void)host.err.write(warningMessage(isUtf8(unmatched.name) ? Warning::unmatchedName
                                                                       : Warning::undecodedName,
                                                {{'f', *options.excludeNamesFile}, {'l', line}, {'n', shown}}));
        }
    }
    Ranked ranked{std::move(bbs).value(), resolvePeriod(options.period, host.clock.now(), host.calendar), {}, {}};
    auto gains = gainsOver(opened.value(), ranked.period);
    if (!gains) return gains.error();
    ranked.gains = std::move(gains).value();
    ranked.standings = rankGains(ranked.gains.users, options.top, exclusions);
    return ranked;
}

// The whole of `bytes` as the file at `hostPath`, put in place only once
// written (the platform's replacement rules).
Status<StatsError> replaceHostFile(shell::Host& host, const std::string& hostPath, std::string_view bytes) {
    if (const char* bbs = userbase::bbsFileAt(host.files, host.environment, hostPath)) {
        return StatsError{Problem::outputIsBbsFile, hostPath, bbs};
    }
    if (auto replaced = platform::replaceWholeHostFile(host.files, hostPath, bytes); !replaced) {
        return StatsError{Problem::outputFile, hostPath, systemErrorText(replaced.error())};
    }
    return {};
}

Status<StatsError> top(shell::Host& host, const Options& options, std::string& out) {
    const auto ranked = rank(host, options);
    if (!ranked) return ranked.error();
    const Ranked& r = ranked.value();
    const Feed feed{r.configuration, r.period, r.gains, host.clock.now(), r.standings};
    std::string text;
    switch (options.format) {
        case OutputFormat::text: text = feedText(feed); break;
        case OutputFormat::json: text = feedJson(feed); break;
        case OutputFormat::csv: text = feedCsv(feed); break;
    }
    if (options.outputFile) {
        if (auto replaced = replaceHostFile(host, *options.outputFile, text); !replaced) return replaced;
    } else {
        out += text;
    }
    return {};
}

Status<StatsError> bulletins(shell::Host& host, const Options& options) {
    const auto ranked = rank(host, options);
    if (!ranked) return ranked.error();
    const Ranked& r = ranked.value();
    if (periodIsEmpty(r.gains, r.period)) return StatsError{Problem::emptyPeriod, periodName(r.period), {}};
    return writePeriodBulletins(host.files, r.configuration, r.period, r.standings);
}

// A chart of the period: to -o FILE, or to standard output.
Status<StatsError> chart(shell::Host& host, const Options& options, std::string& out) {
    if (!chartsAvailable()) return StatsError{Problem::chartsUnavailable, "", {}};
    // The drawing libraries before anything is read: a host without them
    // fails at once.
    if (auto loaded = loadChartLibraries(); !loaded) return loaded.error();
    const auto ranked = rank(host, options);
    if (!ranked) return ranked.error();
    const Ranked& r = ranked.value();
    auto bbs = loadBbs(host);
    if (!bbs) return bbs.error();
    auto opened = openHistory(host, bbs.value(), options, History::Purpose::read);
    if (!opened) return opened.error();
    std::string picture;
    if (options.chart == ChartKind::activity) {
        auto drawn = activityOver(opened.value(), r.period, host.calendar, host.clock.now());
        if (!drawn) return drawn.error();
        auto drawing = drawActivity(drawn.value(), options.chartFormat);
        if (!drawing) return drawing.error();
        picture = std::move(drawing.value());
    } else {
        // The posters' climb: the first category's standings.
        auto drawn = climbOver(opened.value(), r.period, r.standings[0], host.calendar, host.clock.now());
        if (!drawn) return drawn.error();
        auto drawing = drawClimb(drawn.value(), options.chartFormat);
        if (!drawing) return drawing.error();
        picture = std::move(drawing.value());
    }
    if (options.outputFile) return replaceHostFile(host, *options.outputFile, picture);
    out += picture;
    return {};
}

}  // namespace

std::optional<std::string> databasePath(const std::optional<std::string>& option,
                                        const platform::Environment& environment, platform::FileSystem& files) {
    if (option) return *option;
    if (auto named = environment.lookup("HK_STATS_DB"); named && !named->empty()) return *named;
    // A state directory of one's own, named on purpose.
    if (auto named = platform::namedStateFile(environment, kHistoryFile)) return named;
    // Made by the package, or by the SysOp for a cron job: every account
    // that runs hkstats then reads and writes the one history; root's cron
    // job keeps it there too, its directory made.
    if (const auto system = platform::systemStateDirectory("hkranker")) {
        const auto found = files.inspectHostFile(*system, 0);
        if ((found.exists && !found.regular) || environment.administrator()) {
            return platform::joinHostPath(*system, "history.sqlite");
        }
    }
    return platform::defaultStateFile(environment, kHistoryFile);
}

namespace {

// The one place a failure becomes its message and exit code.
int report(shell::Host& host, const StatsError& error) {
    // Nothing more can be done when standard error itself fails.
    (void)host.err.write(failureMessage(error, host.environment));
    return failureText(error.problem).exitCode;
}

}  // namespace

int runStats(shell::Host& host, const std::vector<std::string>& arguments, const RecordHooks& hooks) {
    const auto parsed = parseCommandLine(arguments);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        return report(host, StatsError{Problem::usage, {}, usage->message});
    }
    const Options& options = std::get<Options>(parsed);
    Status<StatsError> status;
    std::string out;
    switch (options.command) {
        case Command::help: out = helpText(); break;
        case Command::version: out = versionText(); break;
        case Command::record: status = record(host, options, hooks); break;
        case Command::top: status = top(host, options, out); break;
        case Command::bulletins: status = bulletins(host, options); break;
        case Command::chart: status = chart(host, options, out); break;
    }
    if (!status) return report(host, status.error());
    if (out.empty()) return kExitSuccess;
    if (auto written = host.out.write(out); !written) {
        FileError file = written.error();
        file.hostPath.clear();  // the message names standard output itself
        return report(host, StatsError{Problem::standardOutput, {}, {}, file});
    }
    return kExitSuccess;
}

}  // namespace hk::stats
