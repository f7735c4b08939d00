// hk_make_history: makes up a history for hkstats that ends in the BBS's
// user base as it is now, for the demo and the benchmark.
//
//   HK=... HK_DRIVE_C=... hk_make_history --db FILE --days N [--change PERCENT] [--seed N] [--now SECONDS]
//
// Stores N nightly samples, the last one a night before now (or before
// SECONDS since 1970, for a history that does not move with the clock), through the
// same History::record as `hkstats record`. Going back from today's base a
// night at a time, PERCENT of the users (default 1) had done a little less:
// a few posts, calls and minutes, some files and kilobytes. A real
// `hkstats record` afterwards adds today's sample.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "platform/posix_clock.h"
#include "platform/posix_platform.h"
#include "ranking/category.h"
#include "stats/history.h"

namespace {

using hk::stats::UserState;

struct Step {
    std::size_t user;  // index into the users
    hk::stats::Counters after;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "hk_make_history: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string database;
    int days = 0;
    double changePercent = 1.0;
    unsigned seed = 20261223;
    long long fixedNow = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--db") database = argv[i + 1];
        else if (name == "--days") days = std::atoi(argv[i + 1]);
        else if (name == "--change") changePercent = std::atof(argv[i + 1]);
        else if (name == "--seed") seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
        else if (name == "--now") fixedNow = std::atoll(argv[i + 1]);
        else return fail("unknown option " + name);
    }
    if (database.empty() || days < 1) return fail("usage: hk_make_history --db FILE --days N [--change PERCENT]");

    hk::platform::PosixEnvironment environment;
    hk::platform::PosixFileSystem files(environment);
    const auto configuration = hk::config::loadConfiguration(files, environment);
    if (!configuration) return fail("cannot read HK.DAT");
    auto read = hk::stats::readUsers(files, configuration.value().userDataDir);
    if (!read) return fail("cannot read the user base");
    std::vector<UserState> users = std::move(read).value();

    // The steps back from today, newest first; each remembers what it undid.
    std::mt19937 random(seed);
    const auto changing = static_cast<std::size_t>(static_cast<double>(users.size()) * changePercent / 100.0 + 0.5);
    // How much a user may have done in a day, per category (POST CALL TIME
    // DLF DLK ULF ULK).
    constexpr std::uint32_t kDaily[] = {6, 3, 90, 5, 3000, 2, 800};
    static_assert(std::size(kDaily) == hk::ranking::kCategoryCount, "a day's most for every category");
    std::vector<std::vector<Step>> steps(static_cast<std::size_t>(days));
    for (int d = days - 1; d >= 0; --d) {
        for (std::size_t k = 0; k < changing && !users.empty(); ++k) {
            const std::size_t u = std::uniform_int_distribution<std::size_t>(0, users.size() - 1)(random);
            UserState& user = users[u];
            steps[static_cast<std::size_t>(d)].push_back(Step{u, user.counters});
            for (std::size_t c = 0; c < user.counters.size(); ++c) {
                const std::uint32_t most = std::min(user.counters[c], kDaily[c]);
                user.counters[c] -= std::uniform_int_distribution<std::uint32_t>(c == hk::ranking::kCallsCategory ? std::min(most, 1u) : 0, most)(random);
            }
        }
    }

    auto opened = hk::stats::History::open(files, database, hk::stats::History::Purpose::record);
    if (!opened) return fail("cannot open " + database + ": " + opened.error().detail);
    hk::platform::PosixClock clock;
    const hk::platform::UnixSeconds now = fixedNow != 0 ? fixedNow : clock.now();
    for (int d = 0; d < days; ++d) {
        const hk::platform::UnixSeconds night = now - static_cast<hk::platform::UnixSeconds>(days - d) * 86400;
        if (const auto recorded = opened.value().record(night, users); !recorded) {
            return fail("cannot record: " + recorded.error().detail);
        }
        // On to the next night's state.
        for (const Step& step : steps[static_cast<std::size_t>(d)]) users[step.user].counters = step.after;
    }
    std::printf("%d samples of %zu users, %zu changing a night, in %s\n", days, users.size(), changing,
                database.c_str());
    return 0;
}
