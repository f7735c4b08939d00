// The top-ten tables, the category feeding and the scan.
#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "ranking/rank_table.h"
#include "ranking/scan.h"
#include "support/fixture.h"

namespace hk {
namespace {

using ranking::RankTable;
using testing::FixtureBase;
using testing::FixtureUser;

// Checks ranking at two levels: single tables fed by hand through offer, and whole scans over user
// files built in memory. For most scans a fixture base is turned into the two files, scanned, and
// returned as status, progress text and tables, which the tests compare with text and ranks worked
// out from the fixture. Index numbers start at 0 in the fixtures, but the scan starts at 1, so the
// first user never ranks. The progress text also shows where a scan stopped, because the number it
// fails on is printed too.
std::vector<std::pair<std::uint32_t, userbase::IndexNumber>> topTen(const RankTable& table) {
    std::vector<std::pair<std::uint32_t, userbase::IndexNumber>> shown;
    for (std::size_t k = 0; k < ranking::kRanksShown; ++k) {
        shown.emplace_back(table.slots[k].value, table.slots[k].indexNumber);
    }
    return shown;
}

TEST(Offer, KeepsValuesInOrderAndTiesInOfferOrder) {
    RankTable table;
    ranking::offer(table, 50, 3);
    ranking::offer(table, 80, 4);
    ranking::offer(table, 50, 7);
    ranking::offer(table, 10, 8);
    ranking::offer(table, 80, 9);
    const auto shown = topTen(table);
    const std::vector<std::pair<std::uint32_t, userbase::IndexNumber>> expected = {
        {80, 4}, {80, 9}, {50, 3}, {50, 7}, {10, 8}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    EXPECT_EQ(shown, expected);
}

TEST(Offer, ElevenTiedUsersLeaveTheLastOut) {
    RankTable table;
    for (int n = 1; n <= 11; ++n) ranking::offer(table, 50, n);
    // User 12 ties with a full table of 50s and must change nothing, as the loop below confirms.
    ranking::offer(table, 50, 12);
    for (std::size_t k = 0; k < 10; ++k) {
        EXPECT_EQ(table.slots[k].indexNumber, static_cast<int>(k + 1));
        EXPECT_EQ(table.slots[k].value, 50u);
    }
    ranking::offer(table, 51, 13);  // passes all ten; user 10 drops out
    EXPECT_EQ(table.slots[0].indexNumber, 13);
    EXPECT_EQ(table.slots[9].indexNumber, 9);
    // The slot after the shown ten holds the user just pushed out, so the table has room for at
    // least eleven entries.
    EXPECT_EQ(table.slots[10].indexNumber, 10);
}

TEST(Offer, ComparesUnsignedAndNeverTakesZero) {
    RankTable table;
    // This value has only the top bit set. Read as signed it would be negative and lose to an
    // empty slot.
    ranking::offer(table, 2147483648u, 1);
    ranking::offer(table, 0, 2);
    ranking::offer(table, 4294967295u, 3);
    ranking::offer(table, 0, 4);
    EXPECT_EQ(table.slots[0].indexNumber, 3);
    EXPECT_EQ(table.slots[1].indexNumber, 1);
    EXPECT_EQ(table.slots[2].value, 0u);
    EXPECT_EQ(table.slots[2].indexNumber, 0);  // zero never entered
}

TEST(ClearRankTables, EverySlotOfEveryTable) {
    ranking::RankTables tables;
    // Each slot gets a non-zero value and user, so one left untouched by the clearing is caught.
    for (auto& t : tables) for (auto& s : t.slots) s = {7, 7};
    ranking::clearRankTables(tables);
    for (const auto& t : tables)
        for (const auto& s : t.slots) {
            EXPECT_EQ(s.value, 0u);
            EXPECT_EQ(s.indexNumber, 0);
        }
}

// A run of the scan over a fixture base in the fake file system.
struct ScanResult {
    Status<> status;
    std::string out;
    ranking::RankTables tables;
};

// Lays out the fixture as two files under a directory prefix that ends in a backslash, and scans
// them with that same prefix. The platform fakes live only for this call, so the printed text is
// copied into the result before they go.
ScanResult scan(const FixtureBase& base, std::vector<userbase::IndexNumber> excluded = {}) {
    platform::FakeFileSystem files;
    const testing::UserFiles userFiles = testing::buildUserFiles(base);
    files.setFile("C:\\BBS\\USER.DAT", userFiles.users);
    files.setFile("C:\\BBS\\USERIDX.DAT", userFiles.index);
    platform::FakeTextOutput out;
    ScanResult result;
    // Cleared before the scan, so a rank found afterwards came from the scan and an unused slot
    // reads as user 0.
    ranking::clearRankTables(result.tables);
    result.status = ranking::scanUsers(files, out, "C:\\BBS\\",
                                        ranking::ExclusionList(std::move(excluded)), result.tables);
    result.out = out.bytes;
    return result;
}

// Each entry starts with a carriage return and has no line feed, so on a terminal each number
// overwrites the one before.
std::string progress(std::initializer_list<int> numbers) {
    std::string text;
    for (const int n : numbers) text += "\rUsers read: " + std::to_string(n);
    return text;
}

// Covers first to last inclusive, leaving out at most one number. The default of 0 leaves out
// nothing, as the ranges used here start at 1.
std::string progressRange(int first, int last, int skipped = 0) {
    std::string text;
    for (int n = first; n <= last; ++n)
        if (n != skipped) text += "\rUsers read: " + std::to_string(n);
    return text;
}

// Posts rise with the index number while calls fall, so the two tables rank the same users in
// opposite order: user 1 has 1 post and 999 calls. Keep records at 1001 or fewer, since beyond
// that the calls go negative and wrap to huge unsigned values.
FixtureBase baseOf(int records) {
    FixtureBase base;
    for (int i = 0; i < records; ++i) {
        FixtureUser u;
        u.name = "User " + std::to_string(i);
        u.counters.posts = static_cast<std::uint32_t>(i);
        u.counters.calls = static_cast<std::uint32_t>(1000 - i);
        base.users.push_back(u);
    }
    return base;
}

TEST(ScanUsers, ProgressLinesAndWhereTheScanEnds) {
    struct Case {
        const char* name;
        FixtureBase base;
        std::vector<userbase::IndexNumber> excluded;
        std::string out;
        int lastRanked;  // the highest IndexNumber in the POST table, 0 for none
    };
    FixtureBase badAt40 = baseOf(100);
    badAt40.rawRecordNumbers[40] = 5000;  // past the end of USER.DAT
    FixtureBase cutLast = baseOf(10);
    // One byte short, index record 9 is incomplete. The scan prints 9, fails to read it and ends
    // with user 8 as the last one ranked.
    cutLast.indexCut = 1;
    FixtureBase cutUser = baseOf(10);
    cutUser.userCut = 1;
    // A number is printed before its record is read, so a base of 100 records, numbered 0 to 99,
    // prints up to 100 and ranks up to 99. An excluded number prints nothing and does not end the
    // scan: with 100 excluded, the scan goes on to print 101 and stops there.
    const Case cases[] = {
        {"100 records", baseOf(100), {}, progressRange(1, 100), 99},
        {"100 excluded", baseOf(100), {100}, progressRange(1, 101, 100), 99},
        {"50 excluded twice", baseOf(100), {50, 50}, progressRange(1, 100, 50), 99},
        {"empty index", baseOf(0), {}, progress({1}), 0},
        {"only record 0", baseOf(1), {}, progress({1}), 0},
        {"bad record number at 40", badAt40, {}, progressRange(1, 40), 39},
        {"last index record cut short", cutLast, {}, progressRange(1, 9), 8},
        {"last user record cut short", cutUser, {}, progressRange(1, 9), 8},
        {"exclusions of 0 and below change nothing", baseOf(5), {0, -1, -2147483647 - 1},
         progressRange(1, 5), 4},
    };
    for (const Case& c : cases) {
        const ScanResult result = scan(c.base, c.excluded);
        EXPECT_TRUE(result.status.ok()) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        // Posts equal the index number in these bases, so the top slot names the last user the
        // scan ranked. With nobody ranked it still holds the cleared 0.
        EXPECT_EQ(result.tables[0].slots[0].indexNumber, c.lastRanked) << c.name;
    }
}

TEST(ScanUsers, ExcludedUsersStandInNoTable) {
    FixtureBase base = baseOf(20);
    const ScanResult result = scan(base, {19, 17});
    const auto shown = topTen(result.tables[0]);  // posts = IndexNumber
    // Users 19 and 17 have the highest and third highest posts, so leaving them out moves the
    // others up and lets 9 and 8 into the ten.
    const std::vector<int> expected = {18, 16, 15, 14, 13, 12, 11, 10, 9, 8};
    for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(shown[k].second, expected[k]);
    // CALL: calls = 1000 - IndexNumber, so the lowest numbers rank first; 0 is never a candidate.
    EXPECT_EQ(result.tables[1].slots[0].indexNumber, 1);
}

TEST(ScanUsers, IndexNumbersAbove32767ShowInFull) {
    // An index of 40,001 records pointing at the same user record.
    FixtureBase base;
    base.users = {FixtureUser{"Only", {}}};
    base.recordNumbers = {0};
    testing::UserFiles files = testing::buildUserFiles(base);
    std::string index;
    // The bound is inclusive, giving index records 0 to 40000. The scan therefore ends on 40001,
    // the first number without a record.
    for (int i = 0; i <= 40000; ++i) index += testing::encodeIndexRecord(0);
    platform::FakeFileSystem fs;
    fs.setFile("USER.DAT", files.users);
    fs.setFile("USERIDX.DAT", index);
    platform::FakeTextOutput out;
    ranking::RankTables tables{};
    ASSERT_TRUE(ranking::scanUsers(fs, out, "", {}, tables).ok());
    const std::string tail = "\rUsers read: 40000\rUsers read: 40001";
    // Stops the test here if the output is too short, because the unsigned subtraction in the next
    // check would wrap.
    ASSERT_GE(out.bytes.size(), tail.size());
    EXPECT_EQ(out.bytes.substr(out.bytes.size() - tail.size()), tail);
    // 32768 is the first number a signed 16-bit integer cannot hold. The closing carriage return
    // makes the match cover the whole number, not just its leading digits.
    EXPECT_NE(out.bytes.find("\rUsers read: 32768\r"), std::string::npos);
}

TEST(ScanUsers, EachCategoryRanksItsOwnCounter) {
    FixtureBase base;
    FixtureUser zero{"Nobody", {}};
    FixtureUser a{"A", {}};
    // The values differ within each user, so a category reading the wrong counter shows a wrong
    // number. In order they feed POST, ULF, DLF, ULK, DLK, TIME and CALL.
    a.counters = {5, 7, 1, 700, 900, 30, 0};  // posts with no calls still rank
    FixtureUser b{"B", {}};
    b.counters = {4, 8, 2, 600, 800, 31, 3};
    // The user without counts takes index 0, which the scan passes over, so A is user 1 and B is
    // user 2.
    base.users = {zero, a, b};
    const ScanResult result = scan(base);
    struct Expect {
        const char* code;
        std::uint32_t firstValue;
        userbase::IndexNumber firstUser;
    };
    // Listed in the order of the category table, which is also the order of the result tables. A
    // leads in POST, DLK and ULK, and B in the other four, so neither user wins everywhere.
    const Expect expected[] = {
        {"POST", 5, 1}, {"CALL", 3, 2}, {"TIME", 31, 2}, {"DLF", 2, 2},
        {"DLK", 900, 1}, {"ULF", 8, 2}, {"ULK", 700, 1},
    };
    for (std::size_t c = 0; c < ranking::kCategoryCount; ++c) {
        EXPECT_EQ(ranking::kCategories[c].code, expected[c].code);
        EXPECT_EQ(result.tables[c].slots[0].value, expected[c].firstValue) << expected[c].code;
        EXPECT_EQ(result.tables[c].slots[0].indexNumber, expected[c].firstUser) << expected[c].code;
    }
    // CALL: A has 0 calls and stays out; the second slot is empty.
    EXPECT_EQ(result.tables[1].slots[1].indexNumber, 0);
}

TEST(ScanUsers, OpenFailuresSayWhichFile) {
    struct Case {
        bool users;
        bool index;
        Reason reason;
        const char* path;
    };
    const Case cases[] = {
        {false, true, Reason::userFileMissing, "USER.DAT"},
        {true, false, Reason::indexFileMissing, "USERIDX.DAT"},
    };
    for (const Case& c : cases) {
        platform::FakeFileSystem files;
        // Empty contents are enough, as the case turns on whether the file exists. One file is
        // missing each time, so the reason and path must name that one.
        if (c.users) files.setFile("USER.DAT", "");
        if (c.index) files.setFile("USERIDX.DAT", "");
        platform::FakeTextOutput out;
        ranking::RankTables tables{};
        const auto scanned = ranking::scanUsers(files, out, "", {}, tables);
        // Ends the test if the scan succeeded, since the lines below read its error.
        ASSERT_FALSE(scanned.ok());
        EXPECT_EQ(scanned.error().reason, c.reason);
        EXPECT_EQ(scanned.error().path, c.path);
        // A failed open must come before any progress text, even the line for user 1 that an empty
        // index still prints.
        EXPECT_EQ(out.bytes, "");
    }
}

}  // namespace
}  // namespace hk
