// Period bulletins: the classic layout checked by the same checker as
// hkranker's, the period in the title, only users who gained, and names
// apart from hkranker's.
#include <gtest/gtest.h>

#include "bulletin/render.h"
#include "stats/period_bulletins.h"
#include "stats_fixture.h"
#include "support/bulletin_check.h"
#include "support/lines.h"

namespace hk {
namespace {

using test::StatsBbs;
using test::user;
using test::utcTime;

// Each test gets a fresh board with two recorded samples, so a gain is the difference between
// them. The sample of 30 November lies before December and serves as its baseline; that of 20
// December holds the new totals. Changing a total here shifts the ranks, ratios and titles
// expected further down.
class PeriodBulletinsTest : public ::testing::Test {
protected:
    // Order matters: `record` samples the user list as it stands, so the first list must be
    // recorded before the second setUsers replaces it. Sysop and Quiet have equal totals in both
    // lists, so they gain nothing and must stay out of the standings.
    void SetUp() override {
        bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 10, 10, 100), user("Bob Ray", 10, 10, 50),
                      user("Cy Dee", 5, 5), user("Quiet", 0, 0)});
        bbs.ok(utcTime(2026, 11, 30, 4, 30), {"record"});
        // Posts: Ann 6, Bob 3, Cy 3 (tied); calls: Ann 4, Bob 4; Cy none.
        bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 16, 14, 190), user("Bob Ray", 13, 14, 60),
                      user("Cy Dee", 8, 5), user("Quiet", 0, 0)});
        bbs.ok(utcTime(2026, 12, 20, 4, 30), {"record"});
    }
    // Gives an empty optional when no such bulletin exists, which lets a test assert absence as
    // well as content.
    std::optional<std::string> read(const std::string& name) const { return bbs.bulletin(name); }
    StatsBbs bbs;
    // A Wednesday in ISO week 52, which starts on Monday 21 December. The sample of the 20th
    // therefore falls in December but in week 51, leaving the current week without a sample until
    // a test records one.
    const platform::UnixSeconds now = utcTime(2026, 12, 23, 15, 52);
};

TEST_F(PeriodBulletinsTest, TheMonthsSevenSetsAreWellFormedWithThePeriodInTheTitle) {
    // Put in place before the run, so a name shared with hkranker's bulletins would show up as
    // changed bytes below.
    bbs.files.setFile(bbs.bulletinPath("TOPPOST.ASC"), "hkranker's\r\n");
    bbs.ok(now, {"bulletins", "--period", "month"});

    // clang-format off
    const std::map<std::string, std::vector<int>> ranks = {
        {"POST", {1, 2, 2}}, {"CALL", {1, 1}}, {"TIME", {1, 2}}, {"DLF", {1, 2, 2}},
        {"DLK", {1, 2, 2}},  {"ULF", {1, 2, 3}}, {"ULK", {1, 2, 2}},
    };
    // clang-format on
    for (const ranking::Category& category : ranking::kCategories) {
        SCOPED_TRACE(std::string(category.code));
        const std::string base = "MO" + std::string(category.code);
        const auto plain = read(base + ".ASC");
        const auto ansi = read(base + ".ANS");
        const auto avatar = read(base + ".AVT");
        // Stops the test here if a rendition is missing, since the optionals are dereferenced
        // next.
        ASSERT_TRUE(plain && ansi && avatar);
        // The expected title needs just the kind and the first day of the period; the other fields
        // stay empty.
        const test::BulletinShape shape{stats::periodBulletinTitle(category, stats::Period{
                                                                                 stats::PeriodKind::month, stats::Day{2026, 12, 1}, {}, {}, {}}),
                                        ranks.at(std::string(category.code))};
        // Comparing with an empty list, not testing for emptiness, makes a failure print the
        // problems found.
        EXPECT_EQ(test::bulletinProblems(category, {*plain, *ansi, *avatar}, true, shape),
                  std::vector<std::string>{});
    }
    const std::string posters = *read("MOPOST.ASC");
    EXPECT_NE(posters.find("\r\n. Top Ten Posters, December 2026 .\r\n"), std::string::npos) << posters;
    // The ratio column is posts gained per call gained: Ann went from 10 to 16 posts and from 10
    // to 14 calls, so 6 / 4 = 1.50.
    EXPECT_NE(posters.find("\r\n|   1   " + bulletin::padRight("Ann Lee #1", 38) + "      6" + std::string(9, ' ') +
                           "   1.50" + std::string(9, ' ') + "|\r\n"),
              std::string::npos)
        << posters;
    // Cy gained 3 posts but no call, so there is nothing to divide by and the ratio reads n/a. Cy
    // shares rank 2 with Bob.
    EXPECT_NE(posters.find("|   2   " + bulletin::padRight("Cy Dee #3", 38) + "      3" + std::string(9, ' ') +
                           "    n/a"),
              std::string::npos)
        << posters;
    EXPECT_EQ(posters.find("Guest"), std::string::npos);
    EXPECT_EQ(*read("TOPPOST.ASC"), "hkranker's\r\n");

    // Seven categories in three renditions make the 21.
    EXPECT_EQ(bbs.bulletinNames().size(), 22u);  // 21 and hkranker's one
}

TEST_F(PeriodBulletinsTest, EachKindHasItsOwnNamesAndThePreviousPeriodItsTitle) {
    struct Case {
        std::vector<std::string> arguments;
        const char* file;
        const char* title;
    };
    // The title's frame differs by rendition: dots around it in the .ASC files, spaces in the .ANS
    // and .AVT ones.
    const Case cases[] = {
        {{"--period", "week"}, "WKPOST.ASC", ". Top Ten Posters, Week 52, 2026 ."},
        {{"--period", "year", "--previous"}, "YRCALL.ANS", " Top Ten Callers, 2025 "},
        {{"--period", "all"}, "ALULK.AVT", " Top Ten Uploaders (# Kb), All Time "},
        {{"--period", "month", "--previous"}, "MODLF.ASC", ". Top Ten Downloaders (# Files), November 2026 ."},
    };
    // A sample in this week, and one of 2025 loaded from a backup: no
    // period above is without one.
    bbs.ok(now, {"record"});
    // Goes into the history under the given time, not under `now`, which gives `--period year
    // --previous` a sample in 2025.
    bbs.ok(now, {"record", "--at", "2025-06-01T04:30Z"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> arguments{"bulletins"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        bbs.ok(now, arguments);
        const auto bytes = read(c.file);
        ASSERT_TRUE(bytes);
        EXPECT_NE(bytes->find(c.title), std::string::npos);
    }
}

// The first run has to succeed, as it leaves the old bulletin that the failing second run must not
// touch.
TEST_F(PeriodBulletinsTest, ABulletinThatCannotBeWrittenFailsAndKeepsTheOldOne) {
    bbs.ok(now, {"bulletins"});
    const std::string before = *read("MOPOST.ASC");
    // Fails the creation of this one path and lets other operations through.
    bbs.files.failWhen = [&](platform::FileOperation operation, const std::string& path) {
        return operation == platform::FileOperation::create && path == bbs.bulletinPath("MOPOST.ASC");
    };
    test::StatsOutput output;
    EXPECT_EQ(bbs.run(now, {"bulletins"}, output), 1);
    EXPECT_NE(output.err.find("cannot create the bulletin C:\\HK\\BULLETIN\\MOPOST.ASC"), std::string::npos)
        << output.err;
    EXPECT_FALSE(before.empty());
    // An absent file would read as an empty optional, which differs from any string, so this
    // catches deletion as well as changed bytes.
    EXPECT_EQ(read("MOPOST.ASC"), before);
}

TEST_F(PeriodBulletinsTest, ARangeOfDaysHasNoBulletinNamesAndWritesNothing) {
    // Standings with a row in every category: were the missing prefix taken
    // as empty, these would land as POST.ASC and the like.
    stats::Standings standings = stats::rankGains({}, 10, {});
    // Every category gets a row, so empty standings cannot be the reason that nothing is written.
    for (std::size_t c = 0; c < ranking::kCategoryCount; ++c) {
        standings[c].category = &ranking::kCategories[c];
        standings[c].rows = {stats::Standing{1, 1, "Ann Lee", 5, 3}};
    }
    const stats::Period range{stats::PeriodKind::range, stats::Day{2026, 12, 1}, stats::Day{2026, 12, 5}, {}, {}};
    const auto written = stats::writePeriodBulletins(bbs.files, bbs.texts(), range, standings);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().problem, stats::Problem::bulletinsForRange);
    EXPECT_EQ(stats::failureText(written.error().problem).exitCode, stats::kExitUsage);
    EXPECT_NE(stats::failureMessage(written.error(), bbs.environment).find("not for a range of days"),
              std::string::npos);
    // The refusal has to come before the first file is created, not after some are out.
    EXPECT_EQ(bbs.files.count(platform::FileOperation::create), 0);
    EXPECT_TRUE(bbs.bulletinNames().empty());
}

TEST(PeriodBulletinNames, CannotActOnTheCallersTerminal) {
    // The names hkranker's bulletins would write with a dot for each byte a
    // caller's terminal acts upon; the history keeps them as they are.
    const std::string remap = "Eve\x1b[0;68;\"dir\";13p";
    // Byte 0x1A ends a text file under DOS, 0x16 0x01 and an attribute byte set the colour in
    // AVATAR, and CR LF would split the row.
    const std::string cut = "Zoe\x1a\x16\x01\x4f\r\nX";
    test::DiskBbs bbs;
    bbs.setUsers({user("Sysop", 0, 0), user(remap, 1, 1), user(cut, 1, 1)});
    bbs.ok(utcTime(2026, 12, 1, 4, 30), {"record"});
    bbs.setUsers({user("Sysop", 0, 0), user(remap, 9, 5), user(cut, 5, 5)});
    bbs.ok(utcTime(2026, 12, 20, 4, 30), {"record"});
    bbs.ok(utcTime(2026, 12, 23, 15, 52), {"bulletins", "--period", "month"});

    const char* const extensions[] = {".ASC", ".ANS", ".AVT"};
    for (const char* extension : extensions) {
        SCOPED_TRACE(extension);
        const std::string bytes = test::readHostFile(bbs.root() + "/hk/bulletin/MOPOST" + extension);
        // As hkranker's: Eve's row first, every field in its column.
        const std::string rows[] = {bulletin::padRight("Eve\xFA[0;68;\"dir\";13p #1", 38),
                                    bulletin::padRight("Zoe\xFA\xFA\x01O\xFA\xFAX #2", 38)};
        for (const std::string& row : rows) EXPECT_NE(bytes.find(row), std::string::npos) << row;
        EXPECT_EQ(bytes.find('\x1a'), std::string::npos);
        EXPECT_EQ(bytes.find("\x1b[0;68"), std::string::npos);
        // Looks for the name's own attribute byte too, because the .AVT rendition may hold colour
        // commands of its own.
        EXPECT_EQ(bytes.find("\x16\x01\x4f"), std::string::npos);
        // A CR LF let through from Zoe's name would add a line to the eight of the layout and the
        // two rows.
        EXPECT_EQ(test::completeLines(bytes, "\r\n").size(), 8u + 2u);  // two rows
    }
}

TEST_F(PeriodBulletinsTest, APeriodWithoutASampleSaysSoAndWritesNothing) {
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {{"--period", "week"}, "no sample of the history falls in Week 52, 2026; the bulletins were left as they were"},
        {{"--period", "year", "--previous"}, "no sample of the history falls in 2025;"},
        {{"--period", "month", "--previous"}, nullptr},  // November: its sample of the 30th
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        std::vector<std::string> arguments{"bulletins"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        test::StatsOutput output;
        EXPECT_EQ(bbs.run(now, arguments, output), c.says ? stats::kExitEmptyPeriod : 0) << output.err;
        if (c.says) {
            EXPECT_NE(output.err.find(c.says), std::string::npos) << output.err;
        }
    }
    EXPECT_FALSE(read("WKPOST.ASC"));
    EXPECT_FALSE(read("YRPOST.ASC"));
    // Written by the third case, whose success shows that an earlier empty period does not block a
    // later run.
    EXPECT_TRUE(read("MOPOST.ASC"));
    // top says so in its text.
    EXPECT_NE(bbs.ok(now, {"top", "--period", "week"}).find("No sample of the history falls in this period."),
              std::string::npos);
}

TEST(PeriodBulletins, UsersTiedBeyondTheTenthRowAreCounted) {
    test::DiskBbs bbs;
    // `after` copies `before` while it holds just Sysop, so the loop fills both lists in the same
    // order and the user numbers match.
    std::vector<test::FixtureUser> before = {user("Sysop", 0, 0)}, after = before;
    for (int k = 1; k <= 12; ++k) {
        before.push_back(user("User " + std::to_string(k), 0, 0));
        // User 1 gains 5 posts and the other eleven gain 2; all twelve gain one call.
        after.push_back(user("User " + std::to_string(k), k == 1 ? 5 : 2, 1));
    }
    bbs.setUsers(before);
    bbs.ok(utcTime(2026, 11, 30, 4, 30), {"record"});
    bbs.setUsers(after);
    bbs.ok(utcTime(2026, 12, 20, 4, 30), {"record"});
    // Without --period the month is taken, hence the MO names read below.
    bbs.ok(utcTime(2026, 12, 23), {"bulletins"});
    const std::string posters = test::readHostFile(bbs.root() + "/hk/bulletin/MOPOST.ASC");
    // Ten rows (1, then nine at 2), the two more at 2 counted on a line of
    // the box just above its bottom edge; CALL has all twelve tied at 1.
    const std::string tie = "|" + bulletin::padRight("  and 2 more tied with rank 2", 77) + "|\r\n";
    const auto at = posters.find(tie);
    ASSERT_NE(at, std::string::npos) << posters;
    EXPECT_NE(posters.find("|   2   User 10 #10"), std::string::npos) << posters;
    EXPECT_EQ(posters.find("User 11 #11"), std::string::npos) << posters;
    EXPECT_EQ(posters.substr(at + tie.size(), 2), "'-") << posters.substr(at);  // the bottom edge
    const std::string callers = test::readHostFile(bbs.root() + "/hk/bulletin/MOCALL.ASC");
    EXPECT_NE(callers.find("|" + bulletin::padRight("  and 2 more tied with rank 1", 77) + "|\r\n"), std::string::npos)
        << callers;
    // The colour renditions carry the line too.
    for (const char* extension : {".ANS", ".AVT"}) {
        EXPECT_NE(test::readHostFile(bbs.root() + "/hk/bulletin/MOPOST" + extension).find("and 2 more tied with rank 2"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace hk
