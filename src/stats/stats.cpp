#include "stats/stats.h"

#include <chrono>
#include <thread>
#include <variant>

#include "config/configuration.h"
#include "platform/dos_path.h"
#include "platform/sqlite_database.h"
#include "run/run.h"
#include "stats/command_line.h"
#include "stats/feed.h"
#include "stats/history.h"
#include "stats/period_bulletins.h"
#include "stats/standings.h"

namespace hk::stats {

namespace {

// The one table of what each failure says and how the program ends.
int exitCodeFor(Problem problem) { return problem == Problem::usage ? kExitUsage : kExitFailure; }

std::string messageFor(const StatsError& error) {
    const std::string& s = error.subject;
    const std::string detail = error.detail.empty() ? "" : " (" + error.detail + ")";
    switch (error.problem) {
        case Problem::usage: return error.detail;
        case Problem::configuration: return error.detail;
        case Problem::userBase: return "cannot open " + s + "; check HK.DAT and the HK_DRIVE_ variables";
        case Problem::noHistory: return "no history at " + s + " yet; run 'hkstats record' first";
        case Problem::notHistory:
            return s + " is damaged or not an hkstats history" + detail + "; it was left as it is";
        case Problem::newerHistory: return s + " was written by a newer hkstats" + detail + "; it was left as it is";
        case Problem::historyBusy: return s + " stayed locked by another program" + detail;
        case Problem::historyFailed: return "cannot use the history " + s + detail;
        case Problem::stateDirectory: return "cannot create the directory " + s + " for the history";
        case Problem::excludeNames: return "cannot read the list of names " + s;
        case Problem::bulletinCreate: return "cannot create the bulletin " + s;
        case Problem::bulletinWrite: return "cannot write the bulletin " + s;
    }
    return {};
}

std::variant<config::Configuration, StatsError> loadBbs(StatsHost& host) {
    auto loaded = config::loadConfiguration(host.files, host.environment);
    if (const auto* failure = std::get_if<Failure>(&loaded)) {
        std::string message = failure->message;
        for (char& c : message) {
            if (c == '\n') c = ' ';
        }
        return StatsError{Problem::configuration, config::configurationPath(host.environment), message};
    }
    return std::get<config::Configuration>(loaded);
}

// The whole content of a small host file; nothing when it cannot be read.
std::optional<std::string> readWhole(platform::FileSystem& files, const std::string& path) {
    const auto file = files.openForReading(path);
    if (!file) return std::nullopt;
    std::string bytes;
    std::array<std::uint8_t, 65536> buffer;
    for (std::uint64_t offset = 0;;) {
        const std::size_t got = file->readAt(offset, buffer);
        bytes.append(reinterpret_cast<const char*>(buffer.data()), got);
        offset += got;
        if (got < buffer.size()) break;
    }
    return bytes;
}

std::variant<History, StatsError> openHistory(StatsHost& host, const Options& options, History::Purpose purpose) {
    const auto path = databasePath(options.database, host.environment);
    if (!path) {
        return StatsError{Problem::usage, {}, "no database: give --db FILE or set HK_STATS_DB or HOME"};
    }
    // The default place is made when missing; a place the user names must
    // exist.
    const auto named = host.environment.lookup("HK_STATS_DB");
    if (!options.database && (!named || named->empty())) {
        const auto [directory, name] = platform::splitDirectory(*path);
        if (purpose == History::Purpose::record && !platform::createDirectories(directory)) {
            return StatsError{Problem::stateDirectory, directory, {}};
        }
    }
    return History::open(*path, purpose);
}

std::optional<StatsError> record(StatsHost& host, const Options& options) {
    auto bbs = loadBbs(host);
    if (auto* error = std::get_if<StatsError>(&bbs)) return *error;
    auto users = readUsers(host.files, std::get<config::Configuration>(bbs).userDataDir);
    if (auto* error = std::get_if<StatsError>(&users)) return *error;
    auto opened = openHistory(host, options, History::Purpose::record);
    if (auto* error = std::get_if<StatsError>(&opened)) return *error;

    std::function<void()> pause;
    if (const auto marker = host.environment.lookup("HK_STATS_TEST_PAUSE"); marker && !marker->empty()) {
        pause = [&host, path = *marker] {
            if (auto file = host.files.createReplacement(path); !file || !file->commit()) return;
            while (host.files.openForReading(path)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
    }
    auto recorded = std::get<History>(opened).record(host.clock.now(), std::get<std::vector<UserState>>(users), pause);
    if (auto* error = std::get_if<StatsError>(&recorded)) return *error;
    return std::nullopt;
}

struct Ranked {
    config::Configuration configuration;
    Period period;
    PeriodGains gains;
    Standings standings;
};

std::variant<Ranked, StatsError> rank(StatsHost& host, const Options& options) {
    auto bbs = loadBbs(host);
    if (auto* error = std::get_if<StatsError>(&bbs)) return *error;
    Exclusions exclusions{run::readExclusionList(options.userNumbers), {}};
    if (options.excludeNamesFile) {
        const auto text = readWhole(host.files, *options.excludeNamesFile);
        if (!text) return StatsError{Problem::excludeNames, *options.excludeNamesFile, {}};
        exclusions.names = parseNameList(*text);
    }
    auto opened = openHistory(host, options, History::Purpose::read);
    if (auto* error = std::get_if<StatsError>(&opened)) return *error;
    Ranked ranked{std::get<config::Configuration>(bbs), resolvePeriod(options.period, host.clock.now(), host.calendar),
                  {}, {}};
    auto gains = gainsOver(std::get<History>(opened), ranked.period);
    if (auto* error = std::get_if<StatsError>(&gains)) return *error;
    ranked.gains = std::move(std::get<PeriodGains>(gains));
    ranked.standings = rankGains(ranked.gains.users, options.top, exclusions);
    return ranked;
}

std::optional<StatsError> top(StatsHost& host, const Options& options, std::string& out) {
    auto ranked = rank(host, options);
    if (auto* error = std::get_if<StatsError>(&ranked)) return *error;
    const Ranked& r = std::get<Ranked>(ranked);
    const Feed feed{r.configuration, r.period, r.gains, host.clock.now(), r.standings};
    switch (options.format) {
        case OutputFormat::text: out += feedText(feed); break;
        case OutputFormat::json: out += feedJson(feed); break;
        case OutputFormat::csv: out += feedCsv(feed); break;
    }
    return std::nullopt;
}

std::optional<StatsError> bulletins(StatsHost& host, const Options& options) {
    auto ranked = rank(host, options);
    if (auto* error = std::get_if<StatsError>(&ranked)) return *error;
    const Ranked& r = std::get<Ranked>(ranked);
    return writePeriodBulletins(host.files, r.configuration, r.period, r.standings);
}

}  // namespace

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
    std::optional<StatsError> error;
    switch (options.command) {
        case Command::help: output.out += helpText(); return kExitSuccess;
        case Command::version: output.out += versionText(); return kExitSuccess;
        case Command::record: error = record(host, options); break;
        case Command::top: error = top(host, options, output.out); break;
        case Command::bulletins: error = bulletins(host, options); break;
    }
    if (!error) return kExitSuccess;
    output.err += "hkstats: " + messageFor(*error) + "\n";
    return exitCodeFor(error->problem);
}

}  // namespace hk::stats
