// The history on real SQLite files: what a sample stores, identities, and
// files that are refused untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "stats/history.h"
#include "stats_fixture.h"

namespace hk {
namespace {

using test::countRows;
using test::StatsBbs;
using test::user;
using test::utcTime;

constexpr auto kNight1 = 1798000200;  // 2026-12-23 04:30 UTC
constexpr auto kNight2 = kNight1 + 86400;
constexpr auto kNight3 = kNight2 + 86400;

std::vector<test::FixtureUser> threeUsers() {
    return {user("Sysop", 0, 0), user("Ann Lee", 10, 5), user("Bob Ray", 20, 8), user("Cy Dee", 0, 1)};
}

TEST(History, ASampleStoresOnlyNewAndChangedUsers) {
    StatsBbs bbs;
    auto users = threeUsers();
    bbs.setUsers(users);
    bbs.ok(kNight1, {"record"});
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM sample"), 1);
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM state"), 3);  // users 1-3, never record 0

    bbs.ok(kNight2, {"record"});  // nothing changed
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM sample"), 2);
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM state"), 3);

    users[2].counters.posts += 4;
    bbs.setUsers(users);
    bbs.ok(kNight3, {"record"});
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM state"), 4);
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM state WHERE sample = 3 AND user_number = 2 AND posts = 24"), 1);
}

TEST(History, ReusedSlotsAndResetCountersStartANewIdentity) {
    struct Case {
        const char* name;
        test::FixtureUser later;  // user 1 on the second night
        bool sameIdentity;
    };
    const Case cases[] = {
        {"counters rise", user("Ann Lee", 15, 7), true},
        {"name changes", user("Dan Fox", 15, 7), false},
        {"a counter goes down", user("Ann Lee", 15, 2), false},
        {"name differs only in case", user("ANN LEE", 15, 7), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatsBbs bbs;
        auto users = threeUsers();
        bbs.setUsers(users);
        bbs.ok(kNight1, {"record"});
        users[1] = c.later;
        bbs.setUsers(users);
        bbs.ok(kNight2, {"record"});
        EXPECT_EQ(countRows(bbs.database(), "SELECT count(DISTINCT identity) FROM state WHERE user_number = 1"),
                  c.sameIdentity ? 1 : 2);
    }
}

TEST(History, AUserWhoVanishesIsMarkedGoneAndComesBackAsANewUser) {
    StatsBbs bbs;
    auto users = threeUsers();
    bbs.setUsers(users);
    bbs.ok(kNight1, {"record"});
    bbs.setUsers({users[0], users[1], users[2]});  // user 3 gone: the index ends earlier
    bbs.ok(kNight2, {"record"});
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM state WHERE user_number = 3 AND present = 0"), 1);
    bbs.setUsers(users);
    bbs.ok(kNight3, {"record"});
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(DISTINCT identity) FROM state WHERE user_number = 3"), 2);
}

// Whether `latest` holds exactly each user's newest row of `state`.
bool latestMatchesState(const std::string& database) {
    const auto users = countRows(database, "SELECT count(DISTINCT user_number) FROM state");
    const auto matching = countRows(database,
                                    "SELECT count(*) FROM latest l JOIN state s ON s.user_number = l.user_number AND s.sample = l.sample"
                                    " AND s.identity = l.identity AND s.present = l.present AND s.name = l.name AND s.posts = l.posts"
                                    " AND s.calls = l.calls AND s.upload_kb = l.upload_kb"
                                    " WHERE l.sample = (SELECT max(sample) FROM state WHERE user_number = l.user_number)");
    return users > 0 && matching == users && countRows(database, "SELECT count(*) FROM latest") == users;
}

TEST(History, AVersion1HistoryIsBroughtForwardAndRanksAlike) {
    StatsBbs bbs;
    auto users = threeUsers();
    bbs.setUsers(users);
    bbs.ok(kNight1, {"record"});
    users[1].counters.posts += 5;
    users[3] = user("Di New", 2, 2);  // slot reused
    bbs.setUsers(users);
    bbs.ok(kNight2, {"record"});
    bbs.setUsers({users[0], users[1], users[2]});  // user 3 gone
    bbs.ok(kNight3, {"record"});
    ASSERT_TRUE(latestMatchesState(bbs.database()));
    const std::string before = bbs.ok(kNight3 + 3600, {"top", "--format", "json", "--period", "all"});

    // Version 1 is version 2 without the table of latest states.
    {
        auto db = stats::SqliteDatabase::open(bbs.database(), stats::SqliteDatabase::Mode::openExisting, 1000);
        ASSERT_TRUE(db && db.value().execute("DROP TABLE latest; PRAGMA user_version=1"));
    }
    EXPECT_EQ(bbs.ok(kNight3 + 3600, {"top", "--format", "json", "--period", "all"}), before);
    EXPECT_EQ(countRows(bbs.database(), "PRAGMA user_version"), 2);
    EXPECT_TRUE(latestMatchesState(bbs.database()));

    users[2].counters.calls += 1;
    bbs.setUsers(users);  // user 3 back
    bbs.ok(kNight3 + 86400, {"record"});
    EXPECT_TRUE(latestMatchesState(bbs.database()));
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM state WHERE sample = 4"), 2);
}

std::string fileBytes(const std::filesystem::path& path) { return test::readHostFile(path); }

// Every file of the database's directory, with its bytes.
std::map<std::string, std::string> directoryContents(const std::filesystem::path& dir) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_regular_file()) contents[entry.path().filename().string()] = fileBytes(entry.path());
    }
    return contents;
}

TEST(History, DamagedAndForeignFilesAreRefusedAndLeftAsTheyAre) {
    // A real history of a few samples, to damage.
    StatsBbs source;
    source.setUsers(threeUsers());
    for (int night = 0; night < 3; ++night) source.ok(kNight1 + night * 86400, {"record"});
    // Into one file (no WAL beside it), as a copy of it would be.
    ASSERT_EQ(countRows(source.database(), "PRAGMA wal_checkpoint(TRUNCATE)"), 0);
    const std::string history = fileBytes(source.database());
    ASSERT_GT(history.size(), 4096u);

    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        const char* says;
    };
    const Case cases[] = {
        {"truncated history", [&](const std::string& p) { test::writeHostFile(p, history.substr(0, history.size() / 2)); },
         "is damaged or not an hkstats history"},
        {"a text file", [](const std::string& p) { test::writeHostFile(p, std::string(5000, 'x') + "\n"); },
         "is damaged or not an hkstats history"},
        {"another program's database",
         [](const std::string& p) {
             auto db = stats::SqliteDatabase::open(p, stats::SqliteDatabase::Mode::openOrCreate, 1000);
             ASSERT_TRUE(db && db.value().execute("CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES ('mine')"));
         },
         "another program's SQLite database"},
        {"a newer schema",
         [&](const std::string& p) {
             test::writeHostFile(p, history);
             auto db = stats::SqliteDatabase::open(p, stats::SqliteDatabase::Mode::openExisting, 1000);
             ASSERT_TRUE(db && db.value().execute("PRAGMA journal_mode=DELETE; PRAGMA user_version=7"));
         },
         "written by a newer hkstats"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatsBbs bbs;
        bbs.setUsers(threeUsers());
        c.make(bbs.database());
        const auto before = directoryContents(bbs.root());
        for (const char* command : {"record", "top", "bulletins"}) {
            SCOPED_TRACE(command);
            test::StatsOutput output;
            EXPECT_EQ(bbs.run(kNight3 + 86400, {command}, output), 1);
            EXPECT_NE(output.err.find(c.says), std::string::npos) << output.err;
            EXPECT_NE(output.err.find(bbs.database()), std::string::npos) << output.err;
            EXPECT_EQ(directoryContents(bbs.root()), before);
        }
    }
}

TEST(History, TopWithoutAHistorySaysSoAndCreatesNothing) {
    StatsBbs bbs;
    test::StatsOutput output;
    EXPECT_EQ(bbs.run(kNight1, {"top"}, output), 1);
    EXPECT_NE(output.err.find("no history"), std::string::npos) << output.err;
    EXPECT_FALSE(std::filesystem::exists(bbs.database()));
}

TEST(History, AnEmptyFileBecomesANewHistory) {
    StatsBbs bbs;
    bbs.setUsers(threeUsers());
    test::writeHostFile(bbs.database(), "");
    bbs.ok(kNight1, {"record"});
    EXPECT_EQ(countRows(bbs.database(), "PRAGMA user_version"), stats::kSchemaVersion);
    EXPECT_EQ(countRows(bbs.database(), "PRAGMA application_id"), stats::kApplicationId);
}

// Each category's statistic is stored in its own history column, in both
// tables, for a new history and for one brought forward from version 1: the
// columns are those the categories name, in their order, after the user
// columns, and nothing else.
TEST(History, EachCategoryHasItsColumnInStateAndLatest) {
    test::FixtureUser distinct{"Ann Lee", {}};
    distinct.counters = {101, 102, 103, 104, 105, 106, 107};  // every counter another value
    const std::string record = test::encodeUserRecord(distinct);
    userbase::UserRecord decoded;
    std::copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(decoded.bytes.size()),
              decoded.bytes.begin());

    for (const bool fromVersion1 : {false, true}) {
        SCOPED_TRACE(fromVersion1 ? "brought forward" : "new");
        test::DiskBbs bbs;
        bbs.setUsers({user("Sysop", 0, 0), distinct});
        bbs.ok(kNight1, {"record"});
        if (fromVersion1) {
            {
                auto db = stats::SqliteDatabase::open(bbs.database(), stats::SqliteDatabase::Mode::openExisting,
                                                      1000);
                ASSERT_TRUE(db && db.value().execute("DROP TABLE latest; PRAGMA user_version=1"));
            }
            bbs.ok(kNight2, {"record"});
        }
        for (const std::string table : {"state", "latest"}) {
            SCOPED_TRACE(table);
            const std::string columns = "SELECT count(*) FROM pragma_table_info('" + table + "')";
            EXPECT_EQ(countRows(bbs.database(), columns), 6 + static_cast<std::int64_t>(ranking::kCategoryCount));
            for (std::size_t c = 0; c < ranking::kCategoryCount; ++c) {
                const ranking::Category& category = ranking::kCategories[c];
                SCOPED_TRACE(category.code);
                EXPECT_EQ(countRows(bbs.database(), columns + " WHERE cid = " + std::to_string(6 + c) + " AND name = '" +
                                                        std::string(category.historyColumn) + "'"),
                          1);
                EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM " + table + " WHERE user_number = 1 AND " +
                                                        std::string(category.historyColumn) + " = " +
                                                        std::to_string(category.counter(decoded))),
                          1);
            }
        }
    }
}

}  // namespace
}  // namespace hk
