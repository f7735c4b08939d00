// The scan: progress text, where it ends, what each category ranks; and its
// outcome through the read-ahead blocks against fetching user after user
// with fetchUser, for buffer sizes that put every record boundary, window
// edge and end of file somewhere new.
#include "ranking/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "support/fixture.h"
#include "support/progress_text.h"
#include "userbase/user_base.h"

namespace hk {
namespace {

using platform::FakeFileSystem;
using platform::FileOperation;
using test::FixtureBase;
using test::FixtureUser;
using test::usersRead;
using test::usersReadRange;

// A run of the scan over a fixture base in the fake file system.
struct ScanResult {
    Status<> status;
    std::string out;
    ranking::RankTables tables;
};

ScanResult scan(const FixtureBase& base, std::vector<userbase::IndexNumber> excluded = {}) {
    platform::FakeFileSystem files;
    const test::UserFiles userFiles = test::buildUserFiles(base);
    files.setFile("C:\\BBS\\USER.DAT", userFiles.users);
    files.setFile("C:\\BBS\\USERIDX.DAT", userFiles.index);
    platform::FakeTextOutput out;
    ScanResult result;
    ranking::clearRankTables(result.tables);
    result.status = ranking::scanUsers(files, out, "C:\\BBS\\",
                                       ranking::ExclusionList(std::move(excluded)), result.tables);
    result.out = out.bytes;
    return result;
}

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
    cutLast.indexCut = 1;
    FixtureBase cutUser = baseOf(10);
    cutUser.userCut = 1;
    const Case cases[] = {
        {"100 records", baseOf(100), {}, usersReadRange(1, 100), 99},
        {"100 excluded", baseOf(100), {100}, usersReadRange(1, 101, {100}), 99},
        {"50 excluded twice", baseOf(100), {50, 50}, usersReadRange(1, 100, {50}), 99},
        {"empty index", baseOf(0), {}, usersRead(1), 0},
        {"only record 0", baseOf(1), {}, usersRead(1), 0},
        {"bad record number at 40", badAt40, {}, usersReadRange(1, 40), 39},
        {"last index record cut short", cutLast, {}, usersReadRange(1, 9), 8},
        {"last user record cut short", cutUser, {}, usersReadRange(1, 9), 8},
        {"exclusions of 0 and below change nothing", baseOf(5), {0, -1, -2147483647 - 1}, usersReadRange(1, 5), 4},
    };
    for (const Case& c : cases) {
        const ScanResult result = scan(c.base, c.excluded);
        EXPECT_TRUE(result.status.ok()) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.tables[0].slots[0].indexNumber, c.lastRanked) << c.name;
    }
}

TEST(ScanUsers, ExcludedUsersStandInNoTable) {
    FixtureBase base = baseOf(20);
    const ScanResult result = scan(base, {19, 17});
    const auto& shown = result.tables[0].slots;  // posts = IndexNumber
    const std::vector<int> expected = {18, 16, 15, 14, 13, 12, 11, 10, 9, 8};
    for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(shown[k].indexNumber, expected[k]);
    // CALL: calls = 1000 - IndexNumber, so the lowest numbers rank first; 0 is never a candidate.
    EXPECT_EQ(result.tables[1].slots[0].indexNumber, 1);
}

TEST(ScanUsers, IndexNumbersAbove32767ShowInFull) {
    // An index of 40,001 records pointing at the same user record.
    FixtureBase base;
    base.users = {FixtureUser{"Only", {}}};
    base.recordNumbers = {0};
    test::UserFiles files = test::buildUserFiles(base);
    std::string index;
    for (int i = 0; i <= 40000; ++i) index += test::encodeIndexRecord(0);
    platform::FakeFileSystem fs;
    fs.setFile("USER.DAT", files.users);
    fs.setFile("USERIDX.DAT", index);
    platform::FakeTextOutput out;
    ranking::RankTables tables{};
    ASSERT_TRUE(ranking::scanUsers(fs, out, "", {}, tables).ok());
    const std::string tail = test::usersReadRange(40000, 40001);
    ASSERT_GE(out.bytes.size(), tail.size());
    EXPECT_EQ(out.bytes.substr(out.bytes.size() - tail.size()), tail);
    EXPECT_NE(out.bytes.find(test::usersRead(32768) + "\r"), std::string::npos);
}

TEST(ScanUsers, TheProgressTextOfALongIndexIsEveryLineInOrder) {
    // 123,457 index records, all at one user record: about 2.3 MB of text,
    // in pieces; windows that end inside a run of ten numbers, and at each
    // new digit, show every number once.
    FixtureBase base;
    base.users = {FixtureUser{"Only", {}}};
    base.recordNumbers = {0};
    const test::UserFiles files = test::buildUserFiles(base);
    constexpr int kRecords = 123457;
    std::string index;
    for (int i = 0; i < kRecords; ++i) index += test::encodeIndexRecord(0);
    platform::FakeFileSystem fs;
    fs.setFile("USER.DAT", files.users);
    fs.setFile("USERIDX.DAT", index);
    const std::string expected = test::usersReadRange(1, kRecords);
    for (const std::size_t window : {std::size_t{1000000}, std::size_t{9}, std::size_t{1003}, std::size_t{99999}}) {
        platform::FakeTextOutput out;
        ranking::RankTables tables{};
        ranking::ScanBuffers buffers;
        buffers.windowRecords = window;
        ASSERT_TRUE(ranking::scanUsers(fs, out, "", {}, tables, buffers).ok());
        EXPECT_TRUE(out.bytes == expected) << "window " << window << ": " << out.bytes.size() << " bytes, "
                                           << expected.size() << " expected";
    }
}

TEST(ScanUsers, EachCategoryRanksItsOwnCounter) {
    FixtureBase base;
    FixtureUser zero{"Nobody", {}};
    FixtureUser a{"A", {}};
    a.counters = {5, 7, 1, 700, 900, 30, 0};  // posts with no calls still rank
    FixtureUser b{"B", {}};
    b.counters = {4, 8, 2, 600, 800, 31, 3};
    base.users = {zero, a, b};
    const ScanResult result = scan(base);
    struct Expect {
        const char* code;
        std::uint32_t firstValue;
        userbase::IndexNumber firstUser;
    };
    // clang-format off
    const Expect expected[] = {
        {"POST", 5, 1}, {"CALL", 3, 2}, {"TIME", 31, 2}, {"DLF", 2, 2},
        {"DLK", 900, 1}, {"ULF", 8, 2}, {"ULK", 700, 1},
    };
    // clang-format on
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
        if (c.users) files.setFile("USER.DAT", "");
        if (c.index) files.setFile("USERIDX.DAT", "");
        platform::FakeTextOutput out;
        ranking::RankTables tables{};
        const auto scanned = ranking::scanUsers(files, out, "", {}, tables);
        ASSERT_FALSE(scanned.ok());
        EXPECT_EQ(scanned.error().reason, c.reason);
        EXPECT_EQ(scanned.error().path, c.path);
        EXPECT_EQ(out.bytes, "");
    }
}

// The scan as fetchUser defines it: user after user, two reads each.
struct Outcome {
    std::string out;
    ranking::RankTables tables{};
};

Outcome fetchingEachUser(FakeFileSystem& files, const ranking::ExclusionList& exclusions) {
    Outcome outcome;
    auto base = userbase::openUserBase(files, "").value();
    userbase::UserIndexRecord indexRecord;
    userbase::UserRecord userRecord;
    for (userbase::IndexNumber n = 1;; ++n) {
        if (exclusions.contains(n)) continue;
        outcome.out += test::usersRead(n);
        if (!userbase::fetchUser(base, n, indexRecord, userRecord)) break;
        for (std::size_t c = 0; c < ranking::kCategoryCount; ++c) {
            ranking::offer(outcome.tables[c], ranking::kCategories[c].counter(userRecord), n);
        }
    }
    return outcome;
}

Outcome scanning(FakeFileSystem& files, const ranking::ExclusionList& exclusions,
                 const ranking::ScanBuffers& buffers) {
    Outcome outcome;
    platform::FakeTextOutput out;
    EXPECT_TRUE(ranking::scanUsers(files, out, "", exclusions, outcome.tables, buffers).ok());
    outcome.out = out.bytes;
    return outcome;
}

void expectSameOutcome(const Outcome& got, const Outcome& expected, const std::string& what) {
    EXPECT_EQ(got.out, expected.out) << what;
    for (std::size_t c = 0; c < ranking::kCategoryCount; ++c) {
        for (std::size_t s = 0; s < ranking::kRanksShown; ++s) {
            EXPECT_EQ(got.tables[c].slots[s].value, expected.tables[c].slots[s].value) << what;
            EXPECT_EQ(got.tables[c].slots[s].indexNumber, expected.tables[c].slots[s].indexNumber) << what;
        }
    }
}

const ranking::ScanBuffers kTinyBuffers[] = {
    {1, 90, 768},  // one record at a time
    {2, 91, 769},  // blocks that split every record after the first
    {3, 180, 2 * 768},
    {7, 4 * 90 + 45, 5 * 768 + 100},
    {64, 1000, 20 * 768},
    {5, 64 * 3 + 10, 70 * 768 + 5},  // index blocks that start on 64-byte boundaries mid-record
    {100000, 90 * 300, 768 * 130},   // one window over the whole base
    {},                              // the defaults
    // windows that move to their large slots: after the first slot, inside
    // a block's run of index records, and where a window ends
    {1000, 90 * 7, 768 * 3, 1},
    {40, 90 * 16, 768 * 9, 13},
    {26, 90 * 50, 768 * 20, 13},
    // offers found through a byte for each user record
    {1000, 90 * 7, 768 * 3, 1000, 1},
    {30, 90 * 16, 768 * 9, 7, 30},
};

std::string describe(const ranking::ScanBuffers& b) {
    return "window " + std::to_string(b.windowRecords) + " (" + std::to_string(b.smallWindowRecords) +
           " small, marked from " + std::to_string(b.markedWindowRecords) + "), blocks " + std::to_string(b.indexBlockBytes) + "/" + std::to_string(b.userBlockBytes);
}

TEST(ScanWithBlocks, SameOutcomeAsFetchingEachUser) {
    // Random bases: shuffled, repeated and ascending mappings, record
    // numbers past the end of USER.DAT, cut files and exclusions. The later
    // trials have bases of up to 700 users, whose record numbers span many
    // words of the scan's bitmaps.
    std::mt19937 random(20260623);
    for (int trial = 0; trial < 60; ++trial) {
        const std::size_t users = 1 + random() % (trial < 40 ? 60 : 700);
        FixtureBase base;
        base.users = test::randomUsers(random, users);
        base.users[random() % users].counters.posts = 0;
        base.recordNumbers.resize(users);
        for (std::size_t k = 0; k < users; ++k) {
            switch (trial % 3) {
                case 0: base.recordNumbers[k] = static_cast<std::uint16_t>(k); break;
                case 1: base.recordNumbers[k] = static_cast<std::uint16_t>(random() % users); break;
                default: base.recordNumbers[k] = static_cast<std::uint16_t>(users - 1 - k); break;
            }
        }
        if (trial % 4 == 1) base.rawRecordNumbers[random() % users] = 60000;  // past the end
        if (trial % 5 == 2) base.indexCut = random() % 120;
        if (trial % 6 == 3) base.userCut = random() % 800;
        std::vector<userbase::IndexNumber> excluded;
        for (int e = 0; e < static_cast<int>(trial % 4); ++e) {
            excluded.push_back(static_cast<userbase::IndexNumber>(random() % (users + 3)));
        }
        if (trial % 7 == 0) excluded.push_back(static_cast<userbase::IndexNumber>(users));  // just past the end
        const test::UserFiles userFiles = test::buildUserFiles(base);
        FakeFileSystem files;
        files.setFile("USERIDX.DAT", userFiles.index);
        files.setFile("USER.DAT", userFiles.users);
        const ranking::ExclusionList exclusions(excluded);
        const Outcome expected = fetchingEachUser(files, exclusions);
        for (const ranking::ScanBuffers& buffers : kTinyBuffers) {
            expectSameOutcome(scanning(files, exclusions, buffers), expected,
                              "trial " + std::to_string(trial) + ", " + describe(buffers));
        }
    }
}

TEST(ScanWithBlocks, ATieAtTheTenthValueGoesToTheEarliestOfferWhateverTheRecordOrder) {
    // Index records 1-12 all count 50 posts and point at user records in
    // the reverse order, so the scan reads the records of users 12 down to
    // 1. Users 1-10, offered first, hold the table; user 1's record is read
    // last, when ten records of 50 are already known.
    FixtureBase base;
    base.users.push_back({"Zero", {}});
    base.recordNumbers.push_back(0);
    for (int n = 1; n <= 12; ++n) {
        base.users.push_back({std::string("U").append(std::to_string(n)), {50}});
        base.recordNumbers.push_back(static_cast<std::uint16_t>(13 - n));
    }
    const test::UserFiles userFiles = test::buildUserFiles(base);
    FakeFileSystem files;
    files.setFile("USERIDX.DAT", userFiles.index);
    files.setFile("USER.DAT", userFiles.users);
    const Outcome expected = fetchingEachUser(files, {});
    for (std::size_t s = 0; s < ranking::kRanksShown; ++s) {
        ASSERT_EQ(expected.tables[0].slots[s].indexNumber, static_cast<int>(s + 1));
    }
    for (const ranking::ScanBuffers& buffers : kTinyBuffers) {
        expectSameOutcome(scanning(files, {}, buffers), expected, describe(buffers));
    }
}

TEST(ScanWithBlocks, ARecordNumberPastTheEndMidBlockEndsTheScanThere) {
    // Users 1-30, all ranked by posts; user 12's record number points past
    // the end of USER.DAT, and users after it point at good records.
    FixtureBase base;
    for (int k = 0; k <= 30; ++k) base.users.push_back({std::string("U").append(std::to_string(k)), {static_cast<std::uint32_t>(k)}});
    base.rawRecordNumbers[12] = 31;
    const test::UserFiles userFiles = test::buildUserFiles(base);
    FakeFileSystem files;
    files.setFile("USERIDX.DAT", userFiles.index);
    files.setFile("USER.DAT", userFiles.users);
    for (const ranking::ScanBuffers& buffers : kTinyBuffers) {
        const Outcome got = scanning(files, {}, buffers);
        EXPECT_TRUE(got.out.ends_with(test::usersReadRange(11, 12))) << describe(buffers);
        EXPECT_EQ(got.tables[0].slots[0].indexNumber, 11) << describe(buffers);
    }
}

TEST(ScanWithBlocks, AnIndexThatChangesBetweenBlocksEndsTheScanWhereItEndsThen) {
    // USERIDX.DAT of 50 good records is cut or grown just before the scan's
    // second read of it. Records 1 to b came with the first block and are
    // ranked as they were; from the second read on the scan sees the file as
    // it is. It ends at the end of the file then, never before b + 1, and
    // ranks no user twice and none that was never there.
    struct Case {
        const char* name;
        std::size_t recordsAfter;
    };
    const Case cases[] = {{"shrinks", 20}, {"shrinks to nothing", 0}, {"grows", 60}};
    FixtureBase base;
    for (int k = 0; k < 60; ++k) base.users.push_back({"U", {static_cast<std::uint32_t>(k + 1)}});
    const test::UserFiles full = test::buildUserFiles(base);
    for (const Case& c : cases) {
        for (const ranking::ScanBuffers& buffers : kTinyBuffers) {
            const std::string what = std::string(c.name) + ", " + describe(buffers);
            FakeFileSystem files;
            files.setFile("USERIDX.DAT", full.index.substr(0, 50 * userbase::kIndexRecordSize));
            files.setFile("USER.DAT", full.users);
            int indexReads = 0;
            files.failWhen = [&](FileOperation op, const std::string& path) {
                if (op == FileOperation::read && path == "USERIDX.DAT" && ++indexReads == 2) {
                    files.setFile("USERIDX.DAT", full.index.substr(0, c.recordsAfter * userbase::kIndexRecordSize));
                }
                return false;
            };
            const Outcome got = scanning(files, {}, buffers);
            const std::size_t b = std::min<std::size_t>(buffers.indexBlockBytes / userbase::kIndexRecordSize, 49);
            const std::size_t end = c.recordsAfter > 50 ? c.recordsAfter : std::max(c.recordsAfter, b + 1);
            EXPECT_EQ(got.out, test::usersReadRange(1, static_cast<std::int64_t>(end))) << what;
            std::vector<bool> seen(end, false);
            for (std::size_t s = 0; s < ranking::kRanksShown; ++s) {
                const auto& slot = got.tables[0].slots[s];
                if (s >= end - 1) {  // fewer than ten users were ranked
                    EXPECT_EQ(slot.value, 0u) << what;
                    continue;
                }
                ASSERT_GT(slot.indexNumber, 0) << what;
                ASSERT_LT(static_cast<std::size_t>(slot.indexNumber), end) << what;
                EXPECT_FALSE(seen[slot.indexNumber]) << what;
                seen[slot.indexNumber] = true;
                EXPECT_EQ(slot.value, static_cast<std::uint32_t>(slot.indexNumber + 1)) << what;
            }
        }
    }
}

}  // namespace
}  // namespace hk
