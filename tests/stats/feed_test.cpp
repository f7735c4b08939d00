// The JSON feed parsed back against its documented layout, CSV read back
// with its quoting, and the text for people.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "stats/feed.h"
#include "stats_fixture.h"

namespace hk {
namespace {

using test::StatsBbs;
using test::user;
using test::utcTime;
using Json = nlohmann::json;

// A BBS with a month of history: names with code page 437 letters, a comma
// and a quote; a user with posts but no calls; ties in CALL.
class FeedTest : public ::testing::Test {
protected:
    // Records two samples, one before December as its baseline and one within it. The gains the
    // tests count on are posts and calls of 6 and 4 for Ann, 3 and 4 for Björn, 3 and 0 for Cy, 1
    // and 0 for Quiet. A user's number is the position in the list, the Sysop being 0.
    void SetUp() override {
        bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 10, 10, 100), user("Bj\x94rn, \"B\" \x9B", 10, 10, 50),
                      user("Cy Dee", 5, 5), user("Quiet\x1b[2J\x01", 0, 0)});
        bbs.ok(utcTime(2026, 11, 30, 4, 30), {"record"});
        bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 16, 14, 190), user("Bj\x94rn, \"B\" \x9B", 13, 14, 60),
                      user("Cy Dee", 8, 5), user("Quiet\x1b[2J\x01", 1, 0)});
        bbs.ok(utcTime(2026, 12, 20, 4, 30), {"record"});
    }
    StatsBbs bbs;
    // Falls in December, after the last sample, so that commands without a period report December
    // 2026. The seconds are not zero, so the feed's "generated" shows whether they are kept.
    const platform::UnixSeconds now = utcTime(2026, 12, 23, 15, 52, 39);
};

TEST_F(FeedTest, JsonFollowsTheDocumentedLayout) {
    const Json feed = Json::parse(bbs.ok(now, {"top", "--format", "json", "--top", "1"}));
    EXPECT_EQ(feed["schema"], "hkstats-top");
    EXPECT_EQ(feed["version"], stats::kFeedVersion);
    EXPECT_EQ(feed["bbs"], (Json{{"name", "Stats Test BBS"}, {"sysop", "Ann Lee"}}));
    EXPECT_EQ(feed["generated"], "2026-12-23T15:52:39Z");
    // The period is the whole calendar month, although now is only the 23rd; the samples really
    // used are told separately below.
    EXPECT_EQ(feed["period"],
              (Json{{"kind", "month"}, {"name", "December 2026"}, {"first", "2026-12-01"}, {"last", "2026-12-31"}}));
    EXPECT_EQ(feed["samples"], (Json{{"baseline", "2026-11-30T04:30:00Z"}, {"end", "2026-12-20T04:30:00Z"}}));

    ASSERT_EQ(feed["categories"].size(), ranking::kCategoryCount);
    for (std::size_t c = 0; c < ranking::kCategoryCount; ++c) {
        const Json& category = feed["categories"][c];
        EXPECT_EQ(category["code"], std::string(ranking::kCategories[c].code));
        EXPECT_EQ(category["per_call"], ranking::kCategories[c].perCall);
        EXPECT_TRUE(category["title"].is_string());
        EXPECT_TRUE(category["tied_beyond"].is_number_unsigned());
        for (const Json& row : category["rows"]) {
            // With the exact number of keys, a field added to the rows fails here until the layout
            // is updated.
            EXPECT_EQ(row.size(), 5u);
            for (const char* key : {"rank", "user", "value"}) EXPECT_TRUE(row[key].is_number_unsigned()) << key;
            EXPECT_TRUE(row["name"].is_string());
            EXPECT_TRUE(row["per_call"].is_number() || row["per_call"].is_null());
        }
    }
    // POST: Ann 6 posts in 4 calls.
    EXPECT_EQ(feed["categories"][0]["rows"][0],
              (Json{{"rank", 1}, {"user", 1}, {"name", "Ann Lee"}, {"value", 6}, {"per_call", 1.5}}));
    // CALL: Ann and Björn both 4, the cut after one; Cy made no call, and
    // his posts have no per-call figure.
    EXPECT_EQ(feed["categories"][1]["rows"][0]["per_call"], nullptr);
    // Ann and Björn share the top value and --top 1 leaves room for one. Ann, the lower user
    // number, is shown, and Björn is counted as tied beyond the cut.
    EXPECT_EQ(feed["categories"][1]["tied_beyond"], 1);
    EXPECT_EQ(feed["categories"][1]["rows"][0]["user"], 1);
    const Json all = Json::parse(bbs.ok(now, {"top", "--format", "json"}));
    const Json& posters = all["categories"][0]["rows"];
    // Ann, Björn, Cy and Quiet gained posts; the Sysop did not and has no row. The size is
    // asserted because the rows are indexed below.
    ASSERT_EQ(posters.size(), 4u);
    EXPECT_EQ(posters[1]["name"], "Bj\u00f6rn, \"B\" \u00a2");  // from code page 437
    EXPECT_EQ(posters[1]["rank"], 2);
    EXPECT_EQ(posters[2]["rank"], 2);
    EXPECT_EQ(posters[2]["per_call"], nullptr);
    // Control bytes as the PC shows them, never raw: ESC an arrow, 0x01 a face.
    EXPECT_EQ(posters[3]["name"], "Quiet\u2190[2J\u263a");
}

// clang-format off
TEST_F(FeedTest, JsonOfAPeriodBeforeTheHistoryHasNoSamplesAndNoRows) {
    const Json feed = Json::parse(bbs.ok(now, {"top", "--since", "2026-01-01", "--until", "2026-01-31", "--format", "json"}));
    EXPECT_EQ(feed["period"]["kind"], "range");
    // Missing samples are null and not left out, so a reader of the feed finds the same keys
    // whatever the period.
    EXPECT_EQ(feed["samples"], (Json{{"baseline", nullptr}, {"end", nullptr}}));
    for (const Json& category : feed["categories"]) EXPECT_TRUE(category["rows"].empty());
    const Json all = Json::parse(bbs.ok(now, {"top", "--period", "all", "--format", "json"}));
    EXPECT_EQ(all["period"]["first"], nullptr);
    EXPECT_EQ(all["period"]["last"], nullptr);
}

// RFC 4180 fields of one record (no line ends inside fields here).
std::vector<std::string> csvFields(const std::string& line) {
    // Starts with one empty field, so n commas outside quotes give n + 1 fields, and an empty one
    // at the end is kept.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // A doubled quote must be tried before a closing one. In """B""" the first quote
            // opens, the next two give one quote, then comes B, two more give another quote and
            // the last closes: the field is "B" with its quotes.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += '"', ++i;
            else if (c == '"') quoted = false;
            else fields.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}
// clang-format on

TEST_F(FeedTest, CsvHasAHeaderAndQuotesWhatNeedsIt) {
    const std::string csv = bbs.ok(now, {"top", "--format", "csv"});
    std::vector<std::vector<std::string>> records;
    for (std::size_t start = 0; start < csv.size();) {
        const std::size_t end = csv.find("\r\n", start);
        // Has to stop the test: npos + 2 wraps round to 1, and the loop would begin again near the
        // start of the text and not end.
        ASSERT_NE(end, std::string::npos) << "every record ends in CR LF";
        records.push_back(csvFields(csv.substr(start, end - start)));
        start = end + 2;
    }
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records[0],
              (std::vector<std::string>{"category", "rank", "user", "name", "value", "per_call", "tied_beyond"}));
    // CSV writes the per-call figure with two decimals: 6 posts in 4 calls are 1.50 here and the
    // number 1.5 in JSON. Without calls the field is empty, as in Cy's row.
    EXPECT_EQ(records[1], (std::vector<std::string>{"POST", "1", "1", "Ann Lee", "6", "1.50", "0"}));
    EXPECT_EQ(records[2], (std::vector<std::string>{"POST", "2", "2", "Bj\u00f6rn, \"B\" \u00a2", "3", "0.75", "0"}));
    EXPECT_EQ(records[3], (std::vector<std::string>{"POST", "2", "3", "Cy Dee", "3", "", "0"}));
    for (const auto& record : records) EXPECT_EQ(record.size(), 7u);
    // Cut at two: the third user tied with the second is counted.
    const std::string cut = bbs.ok(now, {"top", "--format", "csv", "--top", "2"});
    // Compared as raw text, which also checks the doubled quotes that csvFields would undo. The
    // last field is 1 for Cy, who has 3 posts as Björn does but falls beyond the cut.
    EXPECT_NE(cut.find("POST,2,2,\"Bj\u00f6rn, \"\"B\"\" \u00a2\",3,0.75,1\r\n"), std::string::npos) << cut;
}

TEST(Feed, TextColumnsAreAsWideAsTheirValues) {
    StatsBbs bbs;
    bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 0, 0), user("Bob Ray", 0, 0)});
    bbs.ok(utcTime(2026, 11, 30, 4, 30), {"record"});
    bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 4294967295u, 1), user("Bob Ray", 7, 2)});
    bbs.ok(utcTime(2026, 12, 20, 4, 30), {"record"});
    const std::string text = bbs.ok(utcTime(2026, 12, 21), {"top"});
    std::vector<std::string> lines;
    // Relies on the text ending in a line feed. Otherwise find would give npos, and start would
    // wrap to 0 and begin again.
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
    }
    const auto posters = std::find(lines.begin(), lines.end(), "Posters");
    ASSERT_LT(posters + 3, lines.end()) << text;
    const std::string& heading = posters[1];
    const std::string& ann = posters[2];
    const std::string& bob = posters[3];
    // The quotient is one more than the posts in a single call: 4294967295 needs 32 significant
    // bits, and rounded to the 24 of a single-precision number it becomes 4294967296.
    EXPECT_NE(ann.find("4294967295  4294967296.00"), std::string::npos) << text;  // the bulletins' per-call arithmetic
    // Right edges line up: heading, a wide row and a narrow one.
    EXPECT_EQ(heading.find("Posts") + 5, ann.find("4294967295") + 10) << text;
    // Measured against the line's full length, so the last column must end the line with no blanks
    // after it.
    EXPECT_EQ(heading.find("Per call") + 8, ann.size()) << text;
    EXPECT_EQ(bob.size(), ann.size()) << text;
    EXPECT_EQ(heading.find("User") + 4, ann.find(" 1  Ann Lee") + 2) << text;
}

TEST(Feed, CsvCellsASpreadsheetWouldTakeForAFormulaAreNeutralised) {
    // A name and the exact cell it must become. A leading =, +, - or @ gets an apostrophe before
    // it and the cell is quoted; in Ann=Lee the sign is not first, so nothing changes.
    const std::pair<const char*, const char*> names[] = {
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1+1", "\"'+1+1\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"Ann=Lee", "Ann=Lee"},
        {"Ann, Lee", "\"Ann, Lee\""},
    };
    StatsBbs bbs;
    std::vector<test::FixtureUser> before = {user("Sysop", 0, 0)}, after = before;
    for (const auto& [name, cell] : names) {
        before.push_back(user(name, 0, 0));
        // One post and one call each tie all the names at rank 1 with 1.00 per call. The expected
        // rows then differ only in user number, k + 1 after the Sysop, and in the name.
        after.push_back(user(name, 1, 1));
    }
    bbs.setUsers(before);
    bbs.ok(utcTime(2026, 11, 30, 4, 30), {"record"});
    bbs.setUsers(after);
    bbs.ok(utcTime(2026, 12, 20, 4, 30), {"record"});
    const std::string csv = bbs.ok(utcTime(2026, 12, 21), {"top", "--format", "csv"});
    for (std::size_t k = 0; k < std::size(names); ++k) {
        SCOPED_TRACE(names[k].first);
        const std::string row = "POST,1," + std::to_string(k + 1) + "," + names[k].second + ",1,1.00,0\r\n";
        EXPECT_NE(csv.find(row), std::string::npos) << csv;
    }
}

TEST_F(FeedTest, TextShowsThePeriodTheSamplesAndTheTies) {
    const std::string text = bbs.ok(now, {"top", "--top", "1"});
    EXPECT_TRUE(text.starts_with("Stats Test BBS: top lists, December 2026 (2026-12-01 to 2026-12-31)\n")) << text;
    EXPECT_NE(text.find("from the sample of 2026-11-30T04:30:00Z to that of 2026-12-20T04:30:00Z"), std::string::npos);
    EXPECT_NE(text.find("   1      1  Ann Lee"), std::string::npos) << text;
    EXPECT_NE(text.find("  and 1 more tied with rank 1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    // Columns line up whatever the names' characters.
    const std::string all = bbs.ok(now, {"top"});
    // Names are padded to 36 characters, not bytes. Björn's has 12 characters but takes 14 bytes
    // in UTF-8, so padding by bytes would put his value two columns too far left.
    EXPECT_NE(all.find("      2  Bj\u00f6rn, \"B\" \u00a2" + std::string(36 - 12, ' ') + "         3"), std::string::npos)
        << all;
}

}  // namespace
}  // namespace hk
