#include "stats/stats.h"

#include <cstring>

#include "config/configuration.h"
#include "platform/dos_path.h"
#include "userbase/bbs_files.h"
#include "stats/sqlite_database.h"
#include "platform/whole_file.h"
#include "stats/command_line.h"
#include "stats/feed.h"
#include "stats/history.h"
#include "stats/period_bulletins.h"
#include "stats/standings.h"
#include "userbase/user_base.h"

namespace hk::stats {

namespace {

// The one table of what each failure says and how the program ends: every
// message names the file concerned and what the layer below said.
int exitCodeFor(Problem problem) { return problem == Problem::usage ? kExitUsage : kExitFailure; }

std::string messageFor(const StatsError& error) {
    const std::string& s = error.subject;
    const std::string detail = error.detail.empty() ? "" : " (" + error.detail + ")";
    switch (error.problem) {
        case Problem::usage: return error.detail;
        case Problem::configurationMissing:
            return "cannot read HK.DAT at " + s + detail + "; set HK to the BBS's directory";
        case Problem::configurationShort: return "HK.DAT at " + s + " is corrupt: shorter than its record";
        case Problem::userBase: return "cannot open " + s + detail + "; check HK.DAT and HK_DRIVE_ variables";
        case Problem::noHistory: return "no history at " + s + " yet; run 'hkstats record' first";
        case Problem::notHistory:
            return s + " is damaged or not an hkstats history" + detail + "; it was left as it is";
        case Problem::newerHistory: return s + " was written by a newer hkstats" + detail + "; it was left as it is";
        case Problem::historyBusy: return s + " stayed locked by another program" + detail;
        case Problem::historyFailed: return "cannot use the history " + s + detail;
        case Problem::stateDirectory: return "cannot create the directory " + s + " for the history" + detail;
        case Problem::historyIsBbsFile:
            return "the history " + s + " is the BBS's " + error.detail + "; give --db or HK_STATS_DB another file";
        case Problem::excludeNames: return "cannot read the list of names " + s + detail;
        case Problem::bulletinCreate: return "cannot create the bulletin " + s + detail;
        case Problem::bulletinWrite: return "cannot write the bulletin " + s + detail;
        case Problem::outputFile: return "cannot write " + s + detail;
    }
    return {};
}

Result<config::Configuration, StatsError> loadBbs(StatsHost& host) {
    auto loaded = config::loadConfiguration(host.files, host.environment);
    if (!loaded) {
        const Error& error = loaded.error();
        return StatsError{error.reason == Reason::configurationShort ? Problem::configurationShort
                                                                     : Problem::configurationMissing,
                          error.path, systemErrorText(error.file)};
    }
    return std::move(loaded).value();
}

// The most a list of names (--exclude-names) may hold: some hundred
// thousand names, far more than any BBS has users.
constexpr std::uint64_t kNameListLimit = std::uint64_t{4} << 20;

// Opens the history for `purpose`, refusing a database path that is one of
// the BBS's own files: the BBS's files are only ever read, and an empty one
// would otherwise be taken for a new history and written over.
Result<History, StatsError> openHistory(StatsHost& host, const config::Configuration& bbs, const Options& options,
                                        History::Purpose purpose) {
    const auto path = databasePath(options.database, host.environment);
    if (!path) return StatsError{Problem::usage, {}, "no database: give --db FILE, or set HK_STATS_DB or HOME"};
    if (const char* name = userbase::bbsFileAt(host.files, host.environment, *path, bbs.userDataDir)) {
        return StatsError{Problem::historyIsBbsFile, *path, name};
    }
    // The default place is made when missing; a place the user names must
    // exist.
    const auto named = host.environment.lookup("HK_STATS_DB");
    if (!options.database && (!named || named->empty()) && purpose == History::Purpose::record) {
        const std::string directory = platform::splitDirectory(*path).first;
        if (auto made = host.files.createDirectories(directory); !made) {
            return StatsError{Problem::stateDirectory, directory, systemErrorText(made.error())};
        }
    }
    return History::open(host.files, *path, purpose);
}

Status<StatsError> record(StatsHost& host, const Options& options) {
    auto bbs = loadBbs(host);
    if (!bbs) return bbs.error();
    auto users = readUsers(host.files, bbs.value().userDataDir);
    if (!users) return users.error();
    auto opened = openHistory(host, bbs.value(), options, History::Purpose::record);
    if (!opened) return opened.error();

    if (host.beforeRecordTransaction) host.beforeRecordTransaction();
    const auto recorded = opened.value().record(host.clock.now(), users.value(), host.insideRecordTransaction);
    if (!recorded) return recorded.error();
    return {};
}

struct Ranked {
    config::Configuration configuration;
    Period period;
    PeriodGains gains;
    Standings standings;
};

Result<Ranked, StatsError> rank(StatsHost& host, const Options& options) {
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
    Ranked ranked{std::move(bbs).value(), resolvePeriod(options.period, host.clock.now(), host.calendar), {}, {}};
    auto gains = gainsOver(opened.value(), ranked.period);
    if (!gains) return gains.error();
    ranked.gains = std::move(gains).value();
    ranked.standings = rankGains(ranked.gains.users, options.top, exclusions);
    return ranked;
}

// The whole of `bytes` as the file at `hostPath`, put in place only once
// written (the platform's replacement rules).
Status<StatsError> replaceHostFile(StatsHost& host, const std::string& hostPath, std::string_view bytes) {
    if (const char* bbs = userbase::bbsFileAt(host.files, host.environment, hostPath)) {
        const FileError refused{hostPath, EPERM, std::string("it is the BBS's ") + bbs + ", which is never written"};
        return StatsError{Problem::outputFile, hostPath, systemErrorText(refused)};
    }
    if (auto replaced = platform::replaceWholeHostFile(host.files, hostPath, bytes); !replaced) {
        return StatsError{Problem::outputFile, hostPath, systemErrorText(replaced.error())};
    }
    return {};
}

Status<StatsError> top(StatsHost& host, const Options& options, std::string& out) {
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
    if (options.outputFile) return replaceHostFile(host, *options.outputFile, text);
    out += text;
    return {};
}

Status<StatsError> bulletins(StatsHost& host, const Options& options) {
    const auto ranked = rank(host, options);
    if (!ranked) return ranked.error();
    const Ranked& r = ranked.value();
    return writePeriodBulletins(host.files, r.configuration, r.period, r.standings);
}

}  // namespace

std::string systemErrorText(const FileError& error) {
    std::string text = error.hostPath;
    const auto add = [&text](const std::string& part) {
        if (part.empty()) return;
        if (!text.empty()) text += ": ";
        text += part;
    };
    add(error.systemError != 0 ? std::strerror(error.systemError) : "");
    add(error.detail);
    return text;
}

std::optional<std::string> databasePath(const std::optional<std::string>& option,
                                        const platform::Environment& environment) {
    if (option) return *option;
    if (auto named = environment.lookup("HK_STATS_DB"); named && !named->empty()) return *named;
    if (auto state = environment.lookup("XDG_STATE_HOME"); state && !state->empty() && state->front() == '/') {
        return *state + "/hkranker/history.sqlite";
    }
    if (auto home = environment.lookup("HOME"); home && !home->empty()) {
        return *home + "/.local/state/hkranker/history.sqlite";
    }
    return std::nullopt;
}

int runStats(StatsHost& host, const std::vector<std::string>& arguments, StatsOutput& output) {
    const auto parsed = parseCommandLine(arguments);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        output.err += "hkstats: " + usage->message + "\nTry 'hkstats --help' for more information.\n";
        return kExitUsage;
    }
    const Options& options = std::get<Options>(parsed);
    Status<StatsError> status;
    switch (options.command) {
        case Command::help: output.out += helpText(); return kExitSuccess;
        case Command::version: output.out += versionText(); return kExitSuccess;
        case Command::record: status = record(host, options); break;
        case Command::top: status = top(host, options, output.out); break;
        case Command::bulletins: status = bulletins(host, options); break;
    }
    if (status) return kExitSuccess;
    output.err += "hkstats: " + messageFor(status.error()) + "\n";
    return exitCodeFor(status.error().problem);
}

}  // namespace hk::stats
