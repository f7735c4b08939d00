// The history on real SQLite files: what a sample stores, identities, and
// files that are refused untouched.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "stats/history.h"
#include "stats_fixture.h"
#include "support/host_platform.h"
#include "support/host_run.h"

namespace hk {
namespace {

using test::countRows;
using test::DiskBbs;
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

// The POST list of `top --format json` as (user, value) pairs.
std::vector<std::pair<int, int>> postsList(const std::string& json) {
    std::vector<std::pair<int, int>> rows;
    const auto document = nlohmann::json::parse(json);
    for (const auto& row : document["categories"][0]["rows"]) {
        rows.emplace_back(row["user"].get<int>(), row["value"].get<int>());
    }
    return rows;
}

// One `record` of an incident: the user base then (users[k] is user k,
// users[0] never read), when the clock says, the options, and the outcome.
struct Night {
    std::vector<test::FixtureUser> users;
    platform::UnixSeconds clock;
    std::vector<std::string> options = {};
    int exitCode = 0;
    const char* says = "";  // on standard error, when not empty
    // The users written to this directory (beneath a backup directory of
    // the host) instead of the BBS's own files, its path the last argument.
    const char* backupDir = nullptr;
};

// Sets up `night`'s user files and returns record's arguments.
std::vector<std::string> prepare(StatsBbs& bbs, const Night& night) {
    std::vector<std::string> arguments = {"record"};
    arguments.insert(arguments.end(), night.options.begin(), night.options.end());
    if (!night.backupDir) {
        bbs.setUsers(night.users);
        return arguments;
    }
    test::FixtureBase base;
    base.users = night.users;
    const test::UserFiles files = test::buildUserFiles(base);
    const std::string dir = "/srv/backup/" + std::string(night.backupDir);
    bbs.files.setFile(dir + "/UserIdx.Dat", files.index);
    bbs.files.setFile(dir + "/USER.DAT", files.users);
    arguments.push_back(dir);
    return arguments;
}

const auto kNov30 = utcTime(2026, 11, 30, 4, 30);  // December's baseline
platform::UnixSeconds dec(int day) { return utcTime(2026, 12, day, 4, 30); }

const test::FixtureUser kSysop = user("Sysop", 0, 0);
const test::FixtureUser kAnn = user("Ann Lee", 1000, 900);
const test::FixtureUser kBob = user("Bob Ray", 900, 700);
const test::FixtureUser kCy = user("Cy Dee", 800, 700);
const test::FixtureUser kDi = user("Di Fox", 50, 40);

test::FixtureUser plus(test::FixtureUser u, std::uint32_t posts, std::uint32_t calls = 1) {
    return user(u.name, u.counters.posts + posts, u.counters.calls + calls);
}
test::FixtureUser renamed(test::FixtureUser u, const std::string& name) {
    u.name = name;
    return u;
}

TEST(History, IdentitiesSurviveTheIncidentsOfABbs) {
    struct Case {
        const char* name;
        std::vector<Night> nights;
        std::vector<std::pair<int, int>> decemberPosts;  // (user, gain), as the board shows it
        std::int64_t identitiesOfUser3;                  // distinct identities stored for slot 3
        std::int64_t goneRows = 0;                       // users stored as gone
        std::int64_t markedSamples = 0;
    };
    const std::vector<test::FixtureUser> base = {kSysop, kAnn, kBob, kCy, kDi};
    const Case cases[] = {
        {"counters rise",
         {{base, kNov30}, {{kSysop, plus(kAnn, 4), kBob, plus(kCy, 2), kDi}, dec(5)}},
         {{1, 4}, {3, 2}},
         1},
        {"short night: Cy missing from one sample comes back",
         {{base, kNov30},
          {{kSysop, kAnn, kBob}, dec(5)},  // USERIDX.DAT cut after user 2: two of four read
          {{kSysop, plus(kAnn, 3), kBob, plus(kCy, 1), kDi}, dec(6)}},
         {{1, 3}, {3, 1}},
         1,
         2},
        {"empty index: stored, marked and nobody gone",
         {{base, kNov30},
          {{kSysop}, dec(5), {}, 0, "read 0 users of the 4 known"},
          {{kSysop, plus(kAnn, 2), kBob, plus(kCy, 1), kDi}, dec(6)}},
         {{1, 2}, {3, 1}},
         1,
         0,
         1},
        {"user missing for some samples returns",
         {{base, kNov30},
          {{kSysop, kAnn, kBob}, dec(3)},  // Cy and Di gone, not a sharp loss: 2 of 4
          {{kSysop, kAnn, kBob}, dec(4)},
          {{kSysop, kAnn, kBob, plus(kCy, 7), kDi}, dec(5)}},
         {{3, 7}},
         1,
         2},
        {"case-only rename and blanks",
         {{base, kNov30}, {{kSysop, kAnn, kBob, renamed(plus(kCy, 1), " CY  DEE "), kDi}, dec(5)}},
         {{3, 1}},
         1},
        {"rename with counters going on",
         {{base, kNov30}, {{kSysop, kAnn, kBob, renamed(plus(kCy, 5), "Cy Moss"), kDi}, dec(5)}},
         {{3, 5}},
         1},
        {"counter corrected down, then the user posts from there",
         {{base, kNov30},
          {{kSysop, plus(kAnn, 30), user("Bob Ray", 899, 700), kCy, kDi}, dec(5)},
          {{kSysop, plus(kAnn, 30), user("Bob Ray", 903, 701), kCy, kDi}, dec(6)}},
         {{1, 30}, {2, 4}},
         1},
        {"correction on Cy, case changed too",
         {{base, kNov30}, {{kSysop, kAnn, kBob, user("CY DEE", 790, 700), kDi}, dec(5)}},
         {},
         1},
        {"slot reused by a genuinely new user",
         {{base, kNov30}, {{kSysop, kAnn, kBob, user("Eve New", 3, 2), kDi}, dec(5)}},
         {{3, 3}},
         2},
        {"a new user after the slot stood empty",
         {{base, kNov30}, {{kSysop, kAnn, kBob}, dec(3)}, {{kSysop, kAnn, kBob, user("Eve New", 6, 2)}, dec(5)}},
         {{3, 6}},
         2,
         2},
        {"sharply shorter index: 1 of 4 read",
         {{base, kNov30},
          {{kSysop, plus(kAnn, 1)}, dec(5), {}, 0, "read 1 users of the 4 known"},
          {{kSysop, plus(kAnn, 1), kBob, kCy, plus(kDi, 2)}, dec(6)}},
         {{4, 2}, {1, 1}},
         1,
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatsBbs bbs;
        for (const Night& night : c.nights) {
            const auto arguments = prepare(bbs, night);
            test::StatsOutput output;
            EXPECT_EQ(bbs.run(night.clock, arguments, output), night.exitCode) << output.err;
            if (*night.says) {
                EXPECT_NE(output.err.find(night.says), std::string::npos) << output.err;
            } else {
                EXPECT_EQ(output.err, "");
            }
        }
        EXPECT_EQ(postsList(bbs.ok(dec(20), {"top", "--format", "json"})), c.decemberPosts);
        EXPECT_EQ(countRows(bbs.database(), "SELECT count(DISTINCT identity) FROM state WHERE user_number = 3"),
                  c.identitiesOfUser3);
        EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM state WHERE present = 0"), c.goneRows);
        EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM sample WHERE marked = 1"), c.markedSamples);
    }
}

TEST(History, SamplesGoInTimeOrderAndBackfillsGainAsIfRecordedOnTheNight) {
    struct Case {
        const char* name;
        std::vector<Night> nights;
        std::vector<std::string> board;  // top's options
        std::vector<std::pair<int, int>> posts;
    };
    const auto ann = [](std::uint32_t posts) { return std::vector{kSysop, user("Ann Lee", posts, posts)}; };
    const Case cases[] = {
        {"clock set back to 1980 is refused",
         {{ann(100), dec(10)},
          {ann(130), utcTime(1980, 1, 1), {}, 1, "1980-01-01T00:00:00Z is before the newest sample, 2026-12-10T04:30:00Z"},
          {ann(140), dec(20)}},
         {"--period", "all"},
         {{1, 40}}},
        {"an earlier sample accepted goes in time order",
         {{ann(100), dec(10)}, {ann(90), utcTime(1980, 1, 1), {"--accept-earlier"}}, {ann(140), dec(20)}},
         {"--period", "all"},
         {{1, 50}}},
        {"backfill before the history gives December its baseline",
         {{ann(100), dec(1)}, {ann(130), dec(20)}, {ann(90), dec(21), {"--at", "2026-11-30T04:30Z"}}},
         {},
         {{1, 40}}},
        {"backfill in the middle is a baseline for later ranges",
         {{ann(100), dec(1)}, {ann(130), dec(20)}, {ann(120), dec(21), {"--at", "2026-12-10T04:30:00Z"}}},
         {"--since", "2026-12-11"},
         {{1, 10}}},
        {"backfill of a night without the user keeps the identity",
         {{ann(100), dec(1)}, {ann(130), dec(20)}, {{kSysop}, dec(21), {"--at", "2026-12-10 04:30Z"}, 0, "marked"}},
         {},
         {{1, 30}}},
        {"backfill of a new user before the slot's reuse",
         {{ann(100), dec(1)},
          {{kSysop, user("Eve New", 5, 5)}, dec(20)},
          {ann(110), dec(21), {"--at", "2026-12-10T04:30Z"}}},
         {},
         {{1, 5}}},
        {"backfill from a directory of restored user files",
         {{ann(100), dec(1)},
          {ann(130), dec(20)},
          {ann(90), dec(21), {"--at", "2026-11-30T04:30Z"}, 0, "", "backup/2026-11-30"}},
         {},
         {{1, 40}}},
        {"backfills loaded newest first",
         {{ann(150), dec(20)},
          {ann(120), dec(21), {"--at", "2026-12-10T04:30Z"}},
          {ann(100), dec(21), {"--at", "2026-11-30T04:30Z"}},
          {ann(110), dec(21), {"--at", "2026-12-05T04:30Z"}}},
         {"--since", "2026-12-06"},
         {{1, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatsBbs bbs;
        for (const Night& night : c.nights) {
            const auto arguments = prepare(bbs, night);
            test::StatsOutput output;
            EXPECT_EQ(bbs.run(night.clock, arguments, output), night.exitCode) << output.err;
            if (*night.says) {
                EXPECT_NE(output.err.find(night.says), std::string::npos) << output.err;
            }
        }
        std::vector<std::string> arguments = {"top", "--format", "json"};
        arguments.insert(arguments.end(), c.board.begin(), c.board.end());
        const std::string json = bbs.ok(dec(22), arguments);
        EXPECT_EQ(postsList(json), c.posts);
        // Sample numbers follow the times, and the feed's end is never
        // before its baseline.
        EXPECT_EQ(countRows(bbs.database(),
                            "SELECT count(*) FROM sample a JOIN sample b ON a.id < b.id AND a.taken_at > b.taken_at"),
                  0);
        const auto samples = nlohmann::json::parse(json)["samples"];
        EXPECT_LE(samples["baseline"].get<std::string>(), samples["end"].get<std::string>());
    }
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

    // Version 1 is version 3 without the table of latest states, the
    // corrections and the marked samples, a gone user's row stored empty.
    const std::string goneRow = "SELECT count(*) FROM state WHERE user_number = 3 AND present = 0 AND "
                                "name = CAST('Di New' AS BLOB) AND posts = 2 AND calls = 2";
    ASSERT_EQ(countRows(bbs.database(), goneRow), 1);
    {
        auto db = stats::SqliteDatabase::open(bbs.database(), stats::SqliteDatabase::Mode::openExisting, 1000);
        ASSERT_TRUE(db && db.value().execute("DROP TABLE latest; DROP TABLE correction; ALTER TABLE sample DROP "
                                             "COLUMN marked; UPDATE state SET name = x'', posts = 0, calls = 0 "
                                             "WHERE present = 0; PRAGMA user_version=1"));
    }
    EXPECT_EQ(bbs.ok(kNight3 + 3600, {"top", "--format", "json", "--period", "all"}), before);
    EXPECT_EQ(countRows(bbs.database(), "PRAGMA user_version"), stats::kSchemaVersion);
    EXPECT_TRUE(latestMatchesState(bbs.database()));
    // The gone row has the name and counters last read again.
    EXPECT_EQ(countRows(bbs.database(), goneRow), 1);

    users[2].counters.calls += 1;
    bbs.setUsers(users);  // user 3 back
    bbs.ok(kNight3 + 86400, {"record"});
    EXPECT_TRUE(latestMatchesState(bbs.database()));
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM state WHERE sample = 4"), 2);
}

TEST(History, UsersAreReadAsFetchUserAnswersThemUserAfterUserInAnyRecordOrder) {
    // A board of 800 users (USER.DAT over two read blocks), its index in
    // each row's order; every user readUsers gives is the one fetchUser
    // gives at that number, up to the first that does not arrive whole.
    constexpr std::size_t kUsers = 800;
    const auto shuffled = [] {
        std::vector<std::uint16_t> numbers(kUsers);
        for (std::size_t k = 0; k < kUsers; ++k) numbers[k] = static_cast<std::uint16_t>((k * 337) % kUsers);
        return numbers;
    };
    struct Case {
        const char* name;
        std::function<void(test::FixtureBase&)> arrange;
        std::size_t whole;  // users read: 1 to whole
    };
    const Case cases[] = {
        {"in record order", [](test::FixtureBase&) {}, kUsers - 1},
        {"reversed",
         [](test::FixtureBase& b) {
             for (std::size_t k = 0; k < kUsers; ++k) b.recordNumbers[k] = static_cast<std::uint16_t>(kUsers - 1 - k);
         },
         kUsers - 1},
        {"shuffled", [&](test::FixtureBase& b) { b.recordNumbers = shuffled(); }, kUsers - 1},
        {"shuffled, user 5 past the end of USER.DAT",
         [&](test::FixtureBase& b) {
             b.recordNumbers = shuffled();
             b.rawRecordNumbers[5] = 60000;
         },
         4},
        {"shuffled, USER.DAT cut inside the record of user 2 (its last)",
         [&](test::FixtureBase& b) {
             b.recordNumbers = shuffled();
             std::swap(b.recordNumbers[2], *std::max_element(b.recordNumbers.begin(), b.recordNumbers.end()));
             b.userCut = 100;
         },
         1},
        {"two index records naming one user record",
         [&](test::FixtureBase& b) {
             b.recordNumbers = shuffled();
             b.rawRecordNumbers[700] = b.recordNumbers[3];
         },
         kUsers - 1},
    };
    for (const Case& c : cases) {
        test::FixtureBase base;
        for (std::size_t k = 0; k < kUsers; ++k) {
            base.users.push_back(user("User " + std::to_string(k) + (k % 3 == 0 ? " with a longer name" : ""),
                                      static_cast<std::uint32_t>(k * 7), static_cast<std::uint32_t>(k * 3 + 1),
                                      static_cast<std::uint32_t>(k)));
        }
        base.recordNumbers.resize(kUsers);
        for (std::size_t k = 0; k < kUsers; ++k) base.recordNumbers[k] = static_cast<std::uint16_t>(k);
        c.arrange(base);
        platform::FakeFileSystem files;
        const test::UserFiles built = test::buildUserFiles(base);
        files.setFile(std::string("DATA/") + userbase::kIndexFileName, built.index);
        files.setFile(std::string("DATA/") + userbase::kUserFileName, built.users);

        const auto read = stats::readUsers(files, "DATA/");
        ASSERT_TRUE(read) << c.name;
        const std::vector<stats::UserState>& users = read.value();
        auto opened = userbase::openUserBase(files, "DATA/");
        ASSERT_TRUE(opened) << c.name;
        std::vector<stats::UserState> expected;
        for (userbase::IndexNumber n = 1;; ++n) {
            userbase::UserIndexRecord index;
            userbase::UserRecord record;
            if (!userbase::fetchUser(opened.value(), n, index, record)) break;
            stats::UserState state;
            state.user = n;
            state.recordNumber = userbase::userRecordNumber(index);
            state.name = userbase::userName(record);
            for (std::size_t k = 0; k < ranking::kCategoryCount; ++k) state.counters[k] = ranking::kCategories[k].counter(record);
            expected.push_back(state);
        }
        userbase::closeUserBase(opened.value());
        ASSERT_EQ(expected.size(), c.whole) << c.name;
        ASSERT_EQ(users.size(), expected.size()) << c.name;
        for (std::size_t k = 0; k < users.size(); ++k) {
            EXPECT_EQ(users[k].user, expected[k].user) << c.name << ", user " << k + 1;
            EXPECT_EQ(users[k].recordNumber, expected[k].recordNumber) << c.name << ", user " << k + 1;
            EXPECT_EQ(users[k].name, expected[k].name) << c.name << ", user " << k + 1;
            EXPECT_EQ(users[k].counters, expected[k].counters) << c.name << ", user " << k + 1;
        }
    }
}

TEST(History, ASampleStoresEveryUserWithAnyStoredFieldChangedAndNoOther) {
    // One change a row, on the second night: the users whose state row it
    // stores, and what its row then holds.
    struct Case {
        const char* name;
        std::function<void(test::FixtureBase&)> change;
        std::vector<std::int64_t> stored;
        const char* holds;  // a condition on user 1's row of sample 2
    };
    const Case cases[] = {
        {"nothing", [](test::FixtureBase&) {}, {}, nullptr},
        {"a case-only rename", [](test::FixtureBase& b) { b.users[1].name = "ANN LEE"; }, {1}, "name = CAST('ANN LEE' AS BLOB)"},
        {"a rename of the same length", [](test::FixtureBase& b) { b.users[1].name = "Ann Lea"; }, {1}, "name = CAST('Ann Lea' AS BLOB)"},
        {"a longer name", [](test::FixtureBase& b) { b.users[1].name = "Ann Leeds"; }, {1}, "name = CAST('Ann Leeds' AS BLOB)"},
        {"records swapped", [](test::FixtureBase& b) { b.recordNumbers = {0, 2, 1, 3}; }, {1, 2}, "record_number = 2"},
        {"posts", [](test::FixtureBase& b) { ++b.users[1].counters.posts; }, {1}, "posts = 11"},
        {"upload files", [](test::FixtureBase& b) { ++b.users[1].counters.uploadFiles; }, {1}, "upload_files > 0"},
        {"download files", [](test::FixtureBase& b) { ++b.users[1].counters.downloadFiles; }, {1}, "download_files > 0"},
        {"upload KB", [](test::FixtureBase& b) { ++b.users[1].counters.uploadKb; }, {1}, "upload_kb > 0"},
        {"download KB", [](test::FixtureBase& b) { ++b.users[1].counters.downloadKb; }, {1}, "download_kb > 0"},
        {"minutes", [](test::FixtureBase& b) { ++b.users[1].counters.minutesUsed; }, {1}, "minutes > 0"},
        {"calls", [](test::FixtureBase& b) { ++b.users[1].counters.calls; }, {1}, "calls = 6"},
        {"the last user gone", [](test::FixtureBase& b) { b.users.pop_back(); }, {3}, nullptr},
    };
    for (const Case& c : cases) {
        StatsBbs bbs;
        test::FixtureBase base;
        base.users = threeUsers();
        for (test::FixtureUser& u : base.users) u.counters = {u.counters.posts, 0, 0, 0, 0, 0, u.counters.calls};
        const auto write = [&] {
            const test::UserFiles built = test::buildUserFiles(base);
            bbs.files.setFile(bbs.texts().userDataDir + userbase::kIndexFileName, built.index);
            bbs.files.setFile(bbs.texts().userDataDir + userbase::kUserFileName, built.users);
        };
        write();
        bbs.ok(kNight1, {"record"});
        c.change(base);
        write();
        bbs.ok(kNight2, {"record"});
        std::vector<std::int64_t> stored;
        for (std::int64_t n = 0; n < 8; ++n) {
            if (countRows(bbs.database(), "SELECT count(*) FROM state WHERE sample = 2 AND user_number = " +
                                              std::to_string(n)) == 1) {
                stored.push_back(n);
            }
        }
        EXPECT_EQ(stored, c.stored) << c.name;
        if (c.holds) {
            EXPECT_EQ(countRows(bbs.database(),
                                std::string("SELECT count(*) FROM state WHERE sample = 2 AND user_number = 1 AND ") +
                                    c.holds),
                      1)
                << c.name;
        }
        EXPECT_TRUE(latestMatchesState(bbs.database())) << c.name;
    }
}

TEST(History, AVersion3HistoryGainsTheIndexOfChangedUsersAndRanksAlike) {
    // Version 3 had no index on latest(sample), through which a ranking
    // reads only the users who changed since its baseline.
    StatsBbs bbs;
    std::vector<test::FixtureUser> users = threeUsers();
    bbs.setUsers(users);
    bbs.ok(kNight1, {"record"});
    users[1].counters.posts += 7;
    bbs.setUsers(users);
    bbs.ok(kNight2, {"record"});
    users[2].counters.posts += 3;
    users[3].counters.calls += 2;
    bbs.setUsers(users);
    bbs.ok(kNight3, {"record"});
    const std::vector<std::vector<std::string>> commands = {
        {"top", "--format", "json", "--period", "all"},
        {"top", "--format", "csv", "--since", "2026-12-24"},
        {"top", "--period", "week"},
    };
    std::vector<std::string> before;
    for (const auto& command : commands) before.push_back(bbs.ok(kNight3 + 3600, command));
    const std::string index = "SELECT count(*) FROM sqlite_schema WHERE name = 'latest_by_sample'";
    ASSERT_EQ(countRows(bbs.database(), index), 1);
    {
        auto db = stats::SqliteDatabase::open(bbs.database(), stats::SqliteDatabase::Mode::openExisting, 1000);
        ASSERT_TRUE(db && db.value().execute("DROP INDEX latest_by_sample; PRAGMA user_version=3"));
    }
    for (std::size_t k = 0; k < commands.size(); ++k) EXPECT_EQ(bbs.ok(kNight3 + 3600, commands[k]), before[k]);
    EXPECT_EQ(countRows(bbs.database(), "PRAGMA user_version"), stats::kSchemaVersion);
    EXPECT_EQ(countRows(bbs.database(), index), 1);
    EXPECT_TRUE(latestMatchesState(bbs.database()));
}

TEST(History, AnOlderHistoryWithASampleOutOfTimeOrderIsPutInOrder) {
    // Version 2 stored a sample of a clock set back to 1980 after the
    // others, as another identity (its counters were lower).
    StatsBbs bbs;
    bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 100, 100)});
    bbs.ok(kNight1, {"record"});
    bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 110, 110)});
    bbs.ok(kNight2, {"record"});
    {
        auto db = stats::SqliteDatabase::open(bbs.database(), stats::SqliteDatabase::Mode::openExisting, 1000);
        ASSERT_TRUE(db && db.value().execute(
                              "DROP TABLE correction; ALTER TABLE sample DROP COLUMN marked;"
                              "INSERT INTO sample VALUES (3, 315532800, 1);"
                              "INSERT INTO state SELECT user_number, 3, 3, present, record_number, name, 50, 50, "
                              "  minutes, download_files, download_kb, upload_files, upload_kb FROM state WHERE sample = 2;"
                              "INSERT OR REPLACE INTO latest SELECT * FROM state WHERE sample = 3;"
                              "PRAGMA user_version=2"));
    }
    const auto all = nlohmann::json::parse(bbs.ok(kNight3, {"top", "--format", "json", "--period", "all"}));
    EXPECT_EQ(all["samples"]["baseline"], "1980-01-01T00:00:00Z");
    EXPECT_EQ(all["samples"]["end"], "2026-12-24T04:30:00Z");
    // Ann from 50 in 1980 to 110: one user, counted on.
    EXPECT_EQ(postsList(all.dump()), (std::vector<std::pair<int, int>>{{1, 60}}));
    EXPECT_EQ(countRows(bbs.database(), "SELECT id FROM sample WHERE taken_at = 315532800"), 1);
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(DISTINCT identity) FROM state WHERE user_number = 1"), 1);
    EXPECT_TRUE(latestMatchesState(bbs.database()));
}

std::string fileBytes(const std::filesystem::path& path) { return test::readHostFile(path); }

// Another program's database, its rows in `tail` (a WAL or journal mode
// setting and the statements that then stay pending), its connection left
// open: true when all went in.
bool writeForeignDatabase(const std::string& path, const std::string& tail) {
    auto db = stats::SqliteDatabase::open(path, stats::SqliteDatabase::Mode::openOrCreate, 1000);
    if (!db) return false;
    const bool written = bool(db.value().execute(
        "CREATE TABLE sample(id); CREATE TABLE state(x); CREATE TABLE notes(t TEXT);"
        "PRAGMA user_version=1;"
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 400)"
        "  INSERT INTO notes SELECT hex(randomblob(200)) FROM n;" +
        tail));
    // Never closed: the caller ends the process (_exit) with it open, as a
    // program killed in the middle would, its WAL or journal left as they are.
    static std::vector<stats::SqliteDatabase> leftOpen;
    leftOpen.push_back(std::move(db.value()));
    return written;
}

#ifdef _WIN32
// Windows has no fork: the child is this test program itself, started with
// the database and its statements in its environment, which writes them
// before main and ends there.
const bool kForeignDatabaseChild = [] {
    const char* path = std::getenv("HK_TEST_FOREIGN_DB");
    const char* tail = std::getenv("HK_TEST_FOREIGN_SQL");
    if (path == nullptr || tail == nullptr) return false;
    std::_Exit(writeForeignDatabase(path, tail) ? 0 : 1);
}();

void foreignDatabaseLeftPending(const std::string& path, const std::string& tail) {
    test::HostRunOptions options;
    options.environment = {{"HK_TEST_FOREIGN_DB", path}, {"HK_TEST_FOREIGN_SQL", tail}};
    const test::HostRunResult child = test::runHostProgram(HK_STATS_TESTS_EXE, options);
    ASSERT_EQ(child.exitCode, 0) << child.err;
}
#else
void foreignDatabaseLeftPending(const std::string& path, const std::string& tail) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(writeForeignDatabase(path, tail) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif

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
        {"another program's database with a pending WAL",
         [](const std::string& p) {
             foreignDatabaseLeftPending(
                 p, "PRAGMA journal_mode=DELETE; PRAGMA journal_mode=WAL; INSERT INTO notes SELECT t FROM notes;");
             ASSERT_GT(std::filesystem::file_size(p + "-wal"), 0u);
         },
         "another program's SQLite database"},
        {"another program's database with a hot journal",
         [](const std::string& p) {
             foreignDatabaseLeftPending(p, "PRAGMA cache_size=2; BEGIN; UPDATE notes SET t = hex(randomblob(210));");
             ASSERT_GT(std::filesystem::file_size(p + "-journal"), 0u);
         },
         "another program's SQLite database"},
        {"a history whose page 2 is damaged",
         [&](const std::string& p) {
             std::string damaged = history;
             for (std::size_t k = 4096; k < 8192; ++k) damaged[k] = static_cast<char>(0xA5 ^ (k & 0x3F));
             test::writeHostFile(p, damaged);
         },
         "is damaged or not an hkstats history"},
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

TEST(History, RecordRefusesAHistoryDamagedWhereItWouldNotRead) {
    StatsBbs bbs;
    std::vector<test::FixtureUser> users = {user("Sysop", 0, 0)};
    for (int k = 1; k <= 300; ++k) users.push_back(user("User " + std::to_string(k), 10, 5));
    bbs.setUsers(users);
    bbs.ok(kNight1, {"record"});
    ASSERT_EQ(countRows(bbs.database(), "PRAGMA wal_checkpoint(TRUNCATE)"), 0);
    // The first leaf of the states: the lowest user numbers, which a sample
    // where only the last user changed never reads.
    const auto page = countRows(bbs.database(),
                                "SELECT min(pageno) FROM dbstat WHERE name = 'state' AND pagetype = 'leaf'");
    ASSERT_GT(page, 1);
    std::string bytes = fileBytes(bbs.database());
    const auto at = static_cast<std::size_t>(page - 1) * 4096;
    ASSERT_LE(at + 4096, bytes.size());
    for (std::size_t k = at + 8; k < at + 4096; ++k) bytes[k] = static_cast<char>(0x5A ^ (k & 0x7F));
    test::writeHostFile(bbs.database(), bytes);

    users.back().counters.posts += 1;
    bbs.setUsers(users);
    test::StatsOutput output;
    EXPECT_EQ(bbs.run(kNight2, {"record"}, output), 1);
    EXPECT_NE(output.err.find("is damaged or not an hkstats history (damaged: "), std::string::npos) << output.err;
    EXPECT_EQ(fileBytes(bbs.database()), bytes);
    EXPECT_FALSE(std::filesystem::exists(bbs.database() + "-wal"));
}

// The first leaf page of table state (the lowest user numbers) in the file
// at `path`, and its bytes: the page a sample where only the last user
// changes never reads.
std::int64_t firstStateLeaf(const std::string& path) {
    return countRows(path, "SELECT min(pageno) FROM dbstat WHERE name = 'state' AND pagetype = 'leaf'");
}

// The bytes of `history` with page `page` (of 4096 bytes) overwritten from
// byte `from` to `to` of the page by `fill`.
std::string withPageBytes(std::string history, std::int64_t page, std::size_t from, std::size_t to, char fill) {
    const auto at = static_cast<std::size_t>(page - 1) * 4096;
    for (std::size_t k = at + from; k < at + to && k < history.size(); ++k) {
        history[k] = static_cast<char>(fill ^ (k & 0x7F));
    }
    return history;
}

TEST(History, RecordChecksTheFileWholeUnlessItIsTheFileTheLastRecordLeft) {
    // Counters in category order: POST, CALL, TIME, DLF, DLK, ULF, ULK.
    const auto night = [](std::uint32_t lastPosts) {
        std::vector<stats::UserState> users;
        for (userbase::IndexNumber n = 1; n <= 300; ++n) {
            users.push_back(stats::UserState{n, static_cast<std::uint16_t>(n), "User " + std::to_string(n), {n == 300 ? lastPosts : 10, 5, 100, 0, 0, 0, 0}});
        }
        return users;
    };
    struct Case {
        const char* name;
        // Done to the history between the first night's record and the
        // second's: `sealed` holds the file as the first left it. What it
        // returns is kept open through the second night's record.
        std::function<std::optional<stats::SqliteDatabase>(const std::string& path, const std::string& sealed)> between;
        bool refused;      // the second record refuses a damaged history
        bool secondWhole;  // the second record checks the file whole
        bool thirdWhole;   // and the third (after the second succeeded)
        // Done by another connection while the second record runs, between
        // its opening checkpoint and its write transaction.
        std::function<void(const std::string& path)> duringSecond = {};
    };
    const auto openDatabase = [](const std::string& path) {
        auto db = stats::SqliteDatabase::open(path, stats::SqliteDatabase::Mode::openExisting, 1000);
        EXPECT_TRUE(db);
        return std::move(db).value();
    };
    const auto sideFilesRemoved = [](const std::string& path) {
        for (const char* side : {"-wal", "-shm"}) std::filesystem::remove(path + side);
    };
    const Case cases[] = {
        {"nothing between", [](const std::string&, const std::string&) { return std::nullopt; }, false, false, false},
        {"a page damaged where record does not read",
         [&](const std::string& path, const std::string& sealed) -> std::optional<stats::SqliteDatabase> {
             test::writeHostFile(path, withPageBytes(sealed, firstStateLeaf(path), 8, 4096, 0x5A));
             return std::nullopt;
         },
         true, true, true},
        {"a byte rotted in space no row uses (no damage SQLite sees)",
         [&](const std::string& path, const std::string& sealed) -> std::optional<stats::SqliteDatabase> {
             // In the gap between the cell pointers and the cells of a leaf.
             const auto page = firstStateLeaf(path);
             const auto at = static_cast<std::size_t>(page - 1) * 4096;
             const std::size_t cells = static_cast<std::uint8_t>(sealed[at + 3]) << 8 | static_cast<std::uint8_t>(sealed[at + 4]);
             const std::size_t content = static_cast<std::uint8_t>(sealed[at + 5]) << 8 | static_cast<std::uint8_t>(sealed[at + 6]);
             EXPECT_LT(8 + 2 * cells + 1, content);
             test::writeHostFile(path, withPageBytes(sealed, page, 8 + 2 * cells, 8 + 2 * cells + 1, 0x01));
             return std::nullopt;
         },
         false, true, false},
        {"another SQLite program changed a row",
         [&](const std::string& path, const std::string&) -> std::optional<stats::SqliteDatabase> {
             EXPECT_TRUE(openDatabase(path).execute("UPDATE latest SET calls = calls + 1 WHERE user_number = 7"));
             return std::nullopt;
         },
         false, true, false},
        {"another SQLite program's commit still in the WAL",
         [&](const std::string& path, const std::string&) -> std::optional<stats::SqliteDatabase> {
             auto db = openDatabase(path);
             EXPECT_TRUE(db.execute("UPDATE sample SET users = users + 1 WHERE id = 1"));
             EXPECT_GT(std::filesystem::file_size(path + "-wal"), 0u);
             return db;
         },
         false, true, false},
        {"a reader holding the WAL through the record (no digest stored)",
         [&](const std::string& path, const std::string&) -> std::optional<stats::SqliteDatabase> {
             auto db = openDatabase(path);
             EXPECT_TRUE(db.execute("BEGIN; SELECT count(*) FROM sample"));
             return db;
         },
         false, false, true},
        {"the digest's row removed",
         [&](const std::string& path, const std::string&) -> std::optional<stats::SqliteDatabase> {
             EXPECT_TRUE(openDatabase(path).execute("DELETE FROM checked"));
             return std::nullopt;
         },
         false, true, false},
        {"the file as the first night left it restored over a later one",
         [&](const std::string& path, const std::string& sealed) -> std::optional<stats::SqliteDatabase> {
             {
                 test::HostEnvironment environment;
                 test::HostFileSystem files{environment};
                 auto later = stats::History::open(files, path, stats::History::Purpose::record);
                 EXPECT_TRUE(later && later.value().record(kNight1 + 3600, night(11)));
             }
             EXPECT_NE(fileBytes(path), sealed);
             sideFilesRemoved(path);
             test::writeHostFile(path, sealed);
             return std::nullopt;
         },
         false, false, false},
        {"another program changed a row just after record's opening checkpoint",
         [](const std::string&, const std::string&) { return std::nullopt; }, false, true, false,
         [&](const std::string& path) {
             EXPECT_TRUE(openDatabase(path).execute("UPDATE latest SET calls = calls + 1 WHERE user_number = 7"));
         }},
        {"another program damaged the file just after record's opening checkpoint",
         [](const std::string&, const std::string&) { return std::nullopt; }, true, true, true,
         [&](const std::string& path) {
             // Two tables sharing one root page: SQLite's check finds the
             // page referenced twice and another never used.
             EXPECT_TRUE(openDatabase(path).execute(
                 "CREATE TABLE a (x); CREATE TABLE b (x); PRAGMA writable_schema = ON; "
                 "UPDATE sqlite_schema SET rootpage = (SELECT rootpage FROM sqlite_schema WHERE name = 'b') "
                 "WHERE name = 'a'; PRAGMA writable_schema = OFF;"));
         }},
        {"a copy restored with a page damaged",
         [&](const std::string& path, const std::string& sealed) -> std::optional<stats::SqliteDatabase> {
             sideFilesRemoved(path);
             test::writeHostFile(path, withPageBytes(sealed, firstStateLeaf(path), 8, 4096, 0x3C));
             return std::nullopt;
         },
         true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = (dir.path() / "h.sqlite").string();
        test::HostEnvironment environment;
        test::HostFileSystem files{environment};
        const auto record = [&](platform::UnixSeconds when, std::uint32_t lastPosts, std::function<void()> during = {}) {
            auto opened = stats::History::open(files, path, stats::History::Purpose::record);
            EXPECT_TRUE(opened) << opened.error().detail;
            opened.value().afterOpeningCheckpoint = std::move(during);
            return opened.value().record(when, night(lastPosts));
        };
        const auto first = record(kNight1, 10);
        ASSERT_TRUE(first);
        EXPECT_TRUE(first.value().checkedWhole);  // a new history
        EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
        const std::string sealed = fileBytes(path);

        std::optional<stats::SqliteDatabase> held = c.between(path, sealed);
        const std::string before = fileBytes(path);
        const auto second = record(kNight2, 11, [&] {
            if (c.duringSecond) c.duringSecond(path);
        });
        held.reset();
        if (c.refused) {
            ASSERT_FALSE(second);
            EXPECT_EQ(second.error().problem, stats::Problem::damagedHistory);
            if (!c.duringSecond) {
                EXPECT_EQ(fileBytes(path), before);
            } else {
                // The other program's commit went into the file; nothing of
                // the second night did.
                const auto samples = openDatabase(path).queryInt("SELECT count(*) FROM sample");
                EXPECT_TRUE(samples && samples.value() == 1);
            }
            continue;
        }
        ASSERT_TRUE(second) << second.error().detail;
        EXPECT_EQ(second.value().checkedWhole, c.secondWhole);
        const auto third = record(kNight3, 12);
        ASSERT_TRUE(third) << third.error().detail;
        EXPECT_EQ(third.value().checkedWhole, c.thirdWhole);
        const auto check = openDatabase(path).queryText("PRAGMA quick_check");
        EXPECT_TRUE(check && check.value() == "ok");
    }
}

// Every row of the tables a sample writes, as text.
std::string storedRows(const std::string& path) {
    auto db = stats::SqliteDatabase::open(path, stats::SqliteDatabase::Mode::openExisting, 1000);
    EXPECT_TRUE(db);
    std::string rows;
    for (const char* sql : {"SELECT id, taken_at, users, marked FROM sample ORDER BY id",
                            "SELECT * FROM state ORDER BY user_number, sample", "SELECT * FROM latest ORDER BY user_number",
                            "SELECT * FROM correction ORDER BY user_number, sample"}) {
        auto statement = db.value().prepare(sql);
        EXPECT_TRUE(statement);
        for (;;) {
            if (!statement) break;
            const auto stepped = statement.value().step();
            if (!stepped || !stepped.value()) break;
            for (int c = 0; c < 13; ++c) rows += statement.value().columnBlob(c) + "|";
            rows += "\n";
        }
        rows += "--\n";
    }
    return rows;
}

// The fingerprints the last record stores are those every earlier build
// stored for the same users: a history from one is trusted by the next,
// which then stores nothing for a user who did not change. A name at the
// longest a user record holds, one of a single byte, an empty one, the
// counters at their widest.
TEST(History, TheStoredFingerprintsAreTheSameFromBuildToBuild) {
    const std::vector<stats::UserState> users = {
        {1, 1, "Sysop", {12, 34, 56, 7, 8, 9, 10}},
        {2, 7, std::string(25, 'W'), {0xffffffffu, 0x80000000u, 1, 0, 0, 0, 0x01020304u}},
        {4, 65535, "x", {0, 0, 0, 0, 0, 0, 0}},
        {5, 3, "", {1, 2, 3, 4, 5, 6, 7}},
    };
    test::TempDir dir;
    test::HostEnvironment environment;
    test::HostFileSystem files{environment};
    const std::string path = (dir.path() / "prints.sqlite").string();
    {
        auto history = stats::History::open(files, path, stats::History::Purpose::record);
        ASSERT_TRUE(history);
        ASSERT_TRUE(history.value().record(kNight1, users));
    }
    // Eight bytes a user number from 0, little-endian; 0 where nobody is.
    auto db = stats::SqliteDatabase::open(path, stats::SqliteDatabase::Mode::openExisting, 1000);
    ASSERT_TRUE(db);
    const auto stored = db.value().queryText("SELECT hex(users) FROM latest_digest");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored.value(),
              "0000000000000000"    // 0: no user
              "59934035190F0F60"    // 1: Sysop
              "0323BD4C89221B11"    // 2: the longest name
              "0000000000000000"    // 3: no user
              "8B552A9FF55EB323"    // 4: x
              "DB62B6C3130A0449");  // 5: no name
}

TEST(History, TheLastRecordsFingerprintsFindTheSameChangesAsEveryLatestRow) {
    // Counters in category order: POST, CALL, TIME, DLF, DLK, ULF, ULK.
    const auto state = [](userbase::IndexNumber n, const std::string& name, std::uint32_t posts, std::uint32_t calls) {
        return stats::UserState{n, static_cast<std::uint16_t>(n + 10), name, {posts, calls, 60, 0, 0, 0, 0}};
    };
    std::vector<stats::UserState> base;
    for (userbase::IndexNumber n = 1; n <= 40; ++n) base.push_back(state(n, "User " + std::to_string(n), 10, 5));
    std::vector<std::vector<stats::UserState>> nights(7, base);
    nights[1][3].counters[0] += 4;  // a gain
    nights[2] = nights[1];
    nights[2][5].counters[1] -= 2;  // a correction
    nights[2][8].name = "Renamed";  // a rename
    nights[2].resize(36);           // four users gone
    nights[3] = nights[2];
    nights[3].push_back(nights[1][36]);                // one back
    nights[3][10] = state(11, "Somebody Else", 1, 1);  // a new user in a slot
    nights[3].push_back(state(38, "User 38", 12, 5));  // another back, with a gain
    nights[3].push_back(state(41, "Newcomer", 0, 1));
    nights[4] = nights[3];
    nights[4].resize(12);  // an index cut short: a marked sample
    nights[5] = nights[3];
    nights[5][0].recordNumber = 99;  // moved to another record
    nights[6] = nights[5];
    nights[6][20].name = "user 21";  // the same user, the case of the name changed
    for (auto& users : nights) {
        std::sort(users.begin(), users.end(), [](const auto& a, const auto& b) { return a.user < b.user; });
    }

    test::TempDir dir;
    test::HostEnvironment environment;
    test::HostFileSystem files{environment};
    // One history through the fingerprints, one where every latest row is
    // read (its digest removed before each record).
    const std::string byPrints = (dir.path() / "prints.sqlite").string();
    const std::string byRows = (dir.path() / "rows.sqlite").string();
    auto prints = stats::History::open(files, byPrints, stats::History::Purpose::record);
    ASSERT_TRUE(prints);
    for (std::size_t k = 0; k < nights.size(); ++k) {
        SCOPED_TRACE(k);
        const auto when = kNight1 + static_cast<platform::UnixSeconds>(k) * 86400;
        const auto fast = prints.value().record(when, nights[k]);
        ASSERT_TRUE(fast) << fast.error().detail;
        EXPECT_EQ(fast.value().checkedWhole, k == 0);
        if (std::filesystem::exists(byRows)) {
            auto db = stats::SqliteDatabase::open(byRows, stats::SqliteDatabase::Mode::openExisting, 1000);
            ASSERT_TRUE(db && db.value().execute("DELETE FROM checked"));
        }
        auto rows = stats::History::open(files, byRows, stats::History::Purpose::record);
        ASSERT_TRUE(rows);
        const auto slow = rows.value().record(when, nights[k]);
        ASSERT_TRUE(slow);
        EXPECT_TRUE(slow.value().checkedWhole);
        EXPECT_EQ(fast.value().stored, slow.value().stored);
        EXPECT_EQ(fast.value().known, slow.value().known);
        EXPECT_EQ(fast.value().marked, slow.value().marked);
    }
    EXPECT_TRUE(std::filesystem::exists(byPrints + "-wal"));  // one connection open all along
    EXPECT_EQ(storedRows(byPrints), storedRows(byRows));
    EXPECT_NE(storedRows(byRows).find("Somebody Else"), std::string::npos);
}

#ifdef _WIN32
TEST(History, TheHistoryAndItsSideFilesArePrivateWhateverTheUmask) {
    HK_POSIX_ONLY("Unix permission bits and the umask (on Windows the history's access is its directory's)");
}
#else
// The permission bits of the file at `path`, or -1 when there is none.
int modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

TEST(History, TheHistoryAndItsSideFilesArePrivateWhateverTheUmask) {
    struct Case {
        const char* name;
        mode_t umask;
        int existing;  // the mode of a file there before (an empty one, or a history), -1 for none
        bool existingIsHistory;
        int expected;
    };
    const Case cases[] = {
        {"new under umask 022", 022, -1, false, 0600},
        {"new under umask 000", 0, -1, false, 0600},
        {"new under umask 277", 0277, -1, false, 0600},
        {"an empty file's mode kept", 022, 0640, false, 0640},
        {"a history's mode kept", 022, 0644, true, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskBbs bbs;
        bbs.setUsers(threeUsers());
        if (c.existing >= 0) {
            if (c.existingIsHistory) bbs.ok(kNight1 - 86400, {"record"});
            else test::writeHostFile(bbs.database(), "");
            ASSERT_EQ(::chmod(bbs.database().c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        std::map<std::string, int> modes;
        bbs.insideRecord = [&] {
            for (const char* side : {"", "-wal", "-shm"}) modes[side] = modeOf(bbs.database() + side);
        };
        const mode_t saved = ::umask(c.umask);
        bbs.ok(kNight1, {"record"});
        ::umask(saved);
        EXPECT_EQ(modes, (std::map<std::string, int>{{"", c.expected}, {"-wal", c.expected}, {"-shm", c.expected}}));
        EXPECT_EQ(modeOf(bbs.database()), c.expected);
    }
}

#endif

TEST(History, ADeviceAFifoOrADirectoryIsNoHistory) {
    DiskBbs bbs;
    bbs.setUsers(threeUsers());
    const std::string directory = bbs.root() + "/dir.sqlite";
    std::filesystem::create_directory(directory);
#ifdef _WIN32
    // Windows has no FIFO in a folder: its NUL device, and a directory.
    for (const std::string& path : {std::string("NUL"), directory}) {
#else
    const std::string fifo = bbs.root() + "/fifo.sqlite";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/null"), fifo, directory}) {
#endif
        SCOPED_TRACE(path);
        for (const char* command : {"record", "top"}) {
            test::StatsOutput output;
            EXPECT_EQ(bbs.run(kNight1, {"--db", path, command}, output), 1);
            EXPECT_NE(output.err.find(path + " is damaged or not an hkstats history (not a regular file"),
                      std::string::npos)
                << output.err;
        }
        for (const char* side : {"-journal", "-wal", "-shm"}) EXPECT_FALSE(std::filesystem::exists(path + side));
    }
}

TEST(History, TopWithoutAHistorySaysSoAndCreatesNothing) {
    StatsBbs bbs;
    test::StatsOutput output;
    EXPECT_EQ(bbs.run(kNight1, {"top"}, output), 1);
    EXPECT_NE(output.err.find("no history"), std::string::npos) << output.err;
    EXPECT_FALSE(std::filesystem::exists(bbs.database()));
}

// A new history that cannot be made leaves no file behind: here neither a
// WAL nor a rollback journal can be created beside it (directories stand
// where they would go).
TEST(History, ANewHistoryThatCannotBeMadeLeavesNothingBehind) {
    StatsBbs bbs;
    bbs.setUsers(threeUsers());
    for (const char* side : {"-wal", "-journal"}) std::filesystem::create_directory(bbs.database() + side);
    test::StatsOutput output;
    EXPECT_EQ(bbs.run(kNight1, {"record"}, output), 1);
    EXPECT_NE(output.err.find("cannot use the history " + bbs.database()), std::string::npos) << output.err;
    EXPECT_FALSE(std::filesystem::exists(bbs.database()));
    EXPECT_FALSE(std::filesystem::exists(bbs.database() + "-shm"));
    // An empty file there before is not this run's to remove.
    test::writeHostFile(bbs.database(), "");
    EXPECT_EQ(bbs.run(kNight1, {"record"}, output), 1);
    EXPECT_TRUE(std::filesystem::exists(bbs.database()));
}

TEST(History, AHistoryWithoutTheApplicationIdIsKnownByItsSchemaAndStamped) {
    StatsBbs bbs;
    bbs.setUsers(threeUsers());
    bbs.ok(kNight1, {"record"});
    {
        auto db = stats::SqliteDatabase::open(bbs.database(), stats::SqliteDatabase::Mode::openExisting, 1000);
        ASSERT_TRUE(db && db.value().execute("PRAGMA application_id=0; PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    ASSERT_EQ(countRows(bbs.database(), "PRAGMA application_id"), 0);
    auto users = threeUsers();
    users[1].counters.posts += 2;
    bbs.setUsers(users);
    bbs.ok(kNight2, {"record"});
    EXPECT_EQ(countRows(bbs.database(), "PRAGMA application_id"), stats::kApplicationId);
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM sample"), 2);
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
                // Version 1: without the latest states, the corrections and
                // the marked samples.
                ASSERT_TRUE(db && db.value().execute("DROP TABLE latest; DROP TABLE correction; ALTER TABLE sample "
                                                     "DROP COLUMN marked; PRAGMA user_version=1"));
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
