// Gains over a period from real histories, and the rankings of them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "stats/standings.h"
#include "stats_fixture.h"

namespace hk {
namespace {

using test::StatsBbs;
using test::user;
using test::utcTime;
using Json = nlohmann::json;

// The POST list of `top --format json` as (user, value) pairs.
std::vector<std::pair<int, int>> postsList(const std::string& json) {
    std::vector<std::pair<int, int>> rows;
    const Json document = Json::parse(json);
    for (const Json& row : document["categories"][0]["rows"]) {
        rows.emplace_back(row["user"].get<int>(), row["value"].get<int>());
    }
    return rows;
}

TEST(Standings, TheBaselineIsTheLastSampleAtOrBeforeThePeriodInEachZone) {
    // One user's posts at four samples around the turn of December.
    const std::pair<platform::UnixSeconds, std::uint32_t> samples[] = {
        {utcTime(2026, 11, 30, 23, 30), 10},
        {utcTime(2026, 12, 1, 4, 30), 12},
        {utcTime(2026, 12, 31, 23, 30), 30},
        {utcTime(2027, 1, 1, 4, 30), 31},
    };
    struct Case {
        const char* zone;
        int decemberGain;  // top --period month --previous on 1 January
        int januaryGain;   // top --period month then
    };
    const Case cases[] = {
        {"UTC0", 30 - 10, 31 - 30},
        // December begins at 05:00 UTC and ends at 05:00 UTC.
        {test::kNewYork, 31 - 12, 0},
        // December begins at 11:00 UTC on 30 November, before the history:
        // its first sample is the baseline; it ends at 11:00 UTC on the 31st.
        {test::kAuckland, 12 - 10, 31 - 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        test::ScopedTimeZone zone(c.zone);
        StatsBbs bbs;
        for (const auto& [at, posts] : samples) {
            bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", posts, posts)});
            bbs.ok(at, {"record"}, zone.calendar());
        }
        const platform::UnixSeconds now = utcTime(2027, 1, 1, 12);
        const auto december = postsList(bbs.ok(now, {"top", "--previous", "--format", "json"}, zone.calendar()));
        const auto january = postsList(bbs.ok(now, {"top", "--period", "month", "--format", "json"}, zone.calendar()));
        using Rows = std::vector<std::pair<int, int>>;
        EXPECT_EQ(december, (c.decemberGain ? Rows{{1, c.decemberGain}} : Rows{}));
        EXPECT_EQ(january, (c.januaryGain ? Rows{{1, c.januaryGain}} : Rows{}));
    }
}

TEST(Standings, PreviousWeekMonthAndYearAcrossTheirBoundariesInTwoZones) {
    struct Case {
        const char* kind;
        platform::UnixSeconds from, to;  // the period's bounds in UTC
        int newYorkGain;
    };
    const Case cases[] = {
        {"week", utcTime(2026, 12, 21), utcTime(2026, 12, 28), 31 - 12},  // ISO week 52, Monday to Monday
        {"month", utcTime(2027, 1, 1), utcTime(2027, 2, 1), 31 - 12},
        {"year", utcTime(2026, 1, 1), utcTime(2027, 1, 1), 31 - 12},
        // November begins in summer time there (04:00 UTC), before the
        // second sample, and ends in winter time (05:00 UTC).
        {"month", utcTime(2026, 11, 1), utcTime(2026, 12, 1), 31 - 10},
    };
    for (const Case& c : cases) {
        // Posts 10, 12, 30, 31 at half an hour before and 04:30 after each
        // bound (UTC): in UTC the period gains 30 - 10; in New York, where
        // a day begins at 05:00 UTC in winter, 31 - 12.
        const platform::UnixSeconds samples[] = {c.from - 1800, c.from + 16200, c.to - 1800, c.to + 16200};
        const std::uint32_t posts[] = {10, 12, 30, 31};
        for (const auto& [zoneName, gain] : {std::pair{"UTC0", 30 - 10}, std::pair{test::kNewYork, c.newYorkGain}}) {
            SCOPED_TRACE(std::string(c.kind) + " " + zoneName);
            test::ScopedTimeZone zone(zoneName);
            StatsBbs bbs;
            for (std::size_t k = 0; k < 4; ++k) {
                bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", posts[k], posts[k])});
                bbs.ok(samples[k], {"record"}, zone.calendar());
            }
            const auto rows = postsList(bbs.ok(c.to + 12 * 3600, {"top", "--period", c.kind, "--previous", "--format", "json"},
                                               zone.calendar()));
            EXPECT_EQ(rows, (std::vector<std::pair<int, int>>{{1, gain}}));
        }
    }
}

TEST(Standings, NewUsersStartFromZeroAndReusedSlotsCarryNothingOver) {
    StatsBbs bbs;
    const auto night = [](int n) { return utcTime(2026, 12, 1, 4, 30) + n * 86400; };
    bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 100, 50), user("Bob Ray", 40, 20)});
    bbs.ok(night(0), {"record"});
    // User 3 (Di) joins; Ann's slot goes to Cy with fewer posts (another name
    // and counters fallen back: a new user); Bob's counters are set down to 3
    // under his own name, a correction: his gain counts on from 3.
    bbs.setUsers({user("Sysop", 0, 0), user("Cy Dee", 7, 2), user("Bob Ray", 3, 1), user("Di New", 5, 1)});
    bbs.ok(night(1), {"record"});
    // Cy posts 2 more under the same identity.
    bbs.setUsers({user("Sysop", 0, 0), user("Cy Dee", 9, 3), user("Bob Ray", 3, 1), user("Di New", 5, 1)});
    bbs.ok(night(2), {"record"});
    const auto rows = postsList(bbs.ok(night(3), {"top", "--format", "json"}));
    EXPECT_EQ(rows, (std::vector<std::pair<int, int>>{{1, 9}, {3, 5}}));
}

TEST(Standings, TiesShareARankAndThoseBeyondTheCutAreCounted) {
    std::vector<stats::UserGain> users;
    const std::uint32_t posts[] = {5, 9, 7, 7, 0, 3, 3, 3, 3};
    for (std::size_t k = 0; k < std::size(posts); ++k) {
        stats::UserGain gain{static_cast<userbase::IndexNumber>(k + 1), "User " + std::to_string(k + 1), {}};
        gain.gains[0] = posts[k];
        users.push_back(gain);
    }
    struct Case {
        std::size_t top;
        std::vector<std::pair<int, int>> rankAndUser;
        std::size_t tiedBeyond;
    };
    const Case cases[] = {
        {3, {{1, 2}, {2, 3}, {2, 4}}, 0},
        {2, {{1, 2}, {2, 3}}, 1},
        {5, {{1, 2}, {2, 3}, {2, 4}, {4, 1}, {5, 6}}, 3},
        {20, {{1, 2}, {2, 3}, {2, 4}, {4, 1}, {5, 6}, {5, 7}, {5, 8}, {5, 9}}, 0},  // user 5 gained nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        const stats::Standings standings = stats::rankGains(users, c.top, {});
        std::vector<std::pair<int, int>> got;
        for (const stats::Standing& row : standings[0].rows) got.emplace_back(row.rank, row.user);
        EXPECT_EQ(got, c.rankAndUser);
        EXPECT_EQ(standings[0].tiedBeyond, c.tiedBeyond);
        EXPECT_TRUE(standings[1].rows.empty());  // nobody gained calls
    }
}

// clang-format off
TEST(Standings, UsersLeftOutByNumberAndByAnOptOutFile) {
    StatsBbs bbs;
    bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 0, 0), user("Bob Ray", 0, 0), user("Cy D\x81" "e", 0, 0),
                  user("Di New", 0, 0)});
    bbs.ok(utcTime(2026, 12, 1), {"record"});
    bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 4, 1), user("Bob Ray", 3, 1), user("Cy D\x81" "e", 2, 1),
                  user("Di New", 1, 1)});
    bbs.ok(utcTime(2026, 12, 2), {"record"});
    // Names as a SysOp's editor saves them: UTF-8, any case, CR LF.
    bbs.files.setFile("/home/sysop/optout.txt", "bob ray\r\n\r\nCY DüE\n");
    const auto rows = postsList(
        bbs.ok(utcTime(2026, 12, 3), {"top", "--format", "json", "--exclude-names", "/home/sysop/optout.txt", "4"}));
    EXPECT_EQ(rows, (std::vector<std::pair<int, int>>{{1, 4}}));

    test::StatsOutput output;
    EXPECT_EQ(bbs.run(utcTime(2026, 12, 3), {"top", "--exclude-names", "/home/sysop/missing.txt"}, output), 1);
    EXPECT_NE(output.err.find("missing.txt"), std::string::npos) << output.err;
}
// clang-format on

TEST(Standings, OptOutsMatchTheNamesAsPeopleSeeThem) {
    StatsBbs bbs;
    const std::vector<test::FixtureUser> before = {user("Sysop", 0, 0), user("Ann Lee", 0, 0), user("Bob Ray", 0, 0),
                                                   user("\x03Lisa\x03", 0, 0), user("Cy D\x81"
                                                                                    "e",
                                                                                    0, 0)};
    bbs.setUsers(before);
    bbs.ok(utcTime(2026, 12, 1), {"record"});
    bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 4, 1), user("Bob Ray", 3, 1), user("\x03Lisa\x03", 2, 1),
                  user("Cy D\x81"
                       "e",
                       1, 1)});
    bbs.ok(utcTime(2026, 12, 2), {"record"});
    struct Case {
        const char* name;
        std::string file;
        std::vector<int> listed;  // users left on the POST board
        const char* says;         // on standard error; "" for nothing
    };
    const Case cases[] = {
        {"byte-order mark before the first name", "\xEF\xBB\xBF"
                                                  "Ann Lee\r\n",
         {2, 3, 4},
         ""},
        {"blanks around a name", "  bob RAY \t\n", {1, 3, 4}, ""},
        {"code page 437 glyphs as the feed shows them", "\u2665Lisa\u2665\n", {1, 2, 4}, ""},
        {"the raw bytes of the record", "\x03lisa\x03\nCy D\x81"
                                        "e\n",
         {1, 2},
         ""},
        {"UTF-8 of a code page 437 letter", "cy d\u00fc"
                                            "e\n",
         {1, 2, 3},
         ""},
        {"Latin-1 text never matches and says so", "Cy D\xfc"
                                                   "e\n",
         {1, 2, 3, 4},
         "line 1: not UTF-8 text"},
        {"a name no user has had", "Ann Lee\n\nZed\x1b[2J Nobody\n", {2, 3, 4}, "line 3: no user has had the name 'Zed?[2J Nobody'; it leaves nobody out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeHostFile(bbs.root() + "/optout.txt", c.file);
        test::StatsOutput output;
        ASSERT_EQ(bbs.run(utcTime(2026, 12, 3), {"top", "--format", "json", "--exclude-names", bbs.root() + "/optout.txt"},
                          output),
                  0)
            << output.err;
        std::vector<int> listed;
        for (const auto& [u, value] : postsList(output.out)) listed.push_back(u);
        EXPECT_EQ(listed, c.listed);
        if (*c.says) {
            EXPECT_NE(output.err.find(c.says), std::string::npos) << output.err;
        } else {
            EXPECT_EQ(output.err, "");
        }
    }
}

}  // namespace
}  // namespace hk
