// Fetching user after user through blocks, against fetchUser: the same
// answers and bytes over random bases and block sizes, and the files seen as
// they are when a read happens.
#include "userbase/user_fetcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "support/fixture.h"
#include "userbase/user_base.h"

namespace hk {
namespace {

using platform::FakeFileSystem;
using platform::FileOperation;
using test::FixtureBase;
using userbase::UserIndexRecord;
using userbase::UserRecord;

// One fetch's answer and the bytes of both records after it.
struct Fetched {
    bool whole = false;
    UserIndexRecord index;
    UserRecord user;
    bool operator==(const Fetched& other) const {
        return whole == other.whole && index.bytes == other.index.bytes && user.bytes == other.user.bytes;
    }
};

// Fetches 1, 2, ... up to the first that comes up short, and one more
// (a caller that goes on past the end), with the same two records reused
// throughout, as a reader of the whole base does.
template <typename Fetch>
std::vector<Fetched> fetchAll(Fetch fetch) {
    std::vector<Fetched> all;
    Fetched now;
    for (userbase::IndexNumber n = 1; n < 100000; ++n) {
        now.whole = fetch(n, now.index, now.user);
        all.push_back(now);
        if (!now.whole && all.size() >= 2 && !all[all.size() - 2].whole) break;
    }
    return all;
}

const std::size_t kBlockSizes[] = {1, 90, 91, 769, 3 * 768 + 5, 64 * 90 + 45, 128 * 1024};

// The random base of trial `trial` of 40 in `files`: identity, shuffled and
// reversed mappings, record numbers past the end of USER.DAT, cut files.
// The last trials hold 4,096 users or more, which fetchUserRecords puts in
// record order by counting rather than by sorting.
void putRandomBase(std::mt19937& random, int trial, FakeFileSystem& files) {
    const std::size_t users = trial < 36 ? 1 + random() % (trial < 20 ? 40 : 400) : 4096 + random() % 2000;
    FixtureBase base;
    base.users = test::randomUsers(random, users);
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
    const test::UserFiles userFiles = test::buildUserFiles(base);
    files.setFile("USERIDX.DAT", userFiles.index);
    files.setFile("USER.DAT", userFiles.users);
}

TEST(UserFetcher, SameAnswersAndBytesAsFetchUser) {
    // Random bases: identity, shuffled and reversed mappings, record numbers
    // past the end of USER.DAT, cut files; every block size from one record
    // on, so that every record boundary and end of file falls somewhere new.
    std::mt19937 random(20261225);
    for (int trial = 0; trial < 40; ++trial) {
        FakeFileSystem files;
        putRandomBase(random, trial, files);
        auto plain = userbase::openUserBase(files, "").value();
        const auto expected = fetchAll([&](userbase::IndexNumber n, UserIndexRecord& i, UserRecord& u) {
            return userbase::fetchUser(plain, n, i, u);
        });
        for (const std::size_t block : kBlockSizes) {
            auto opened = userbase::openUserBase(files, "").value();
            userbase::UserFetcher fetcher(opened, block);
            const auto got = fetchAll([&](userbase::IndexNumber n, UserIndexRecord& i, UserRecord& u) {
                return fetcher.fetch(n, i, u);
            });
            ASSERT_EQ(got.size(), expected.size()) << "trial " << trial << ", block " << block;
            for (std::size_t k = 0; k < got.size(); ++k) {
                EXPECT_TRUE(got[k] == expected[k]) << "trial " << trial << ", block " << block << ", user " << k + 1;
            }
        }
    }
}

TEST(UserFetcher, TheWholeBaseInTwoStepsIsTheUsersFetchUserGivesUpToTheFirstShort) {
    // The same random bases (cut files, record numbers past the end, shared
    // records) and block sizes: the index, then the user records in record
    // order, give user for user the record number and bytes fetchUser gives,
    // and end where it first comes up short.
    std::mt19937 random(20261226);
    for (int trial = 0; trial < 40; ++trial) {
        FakeFileSystem files;
        putRandomBase(random, trial, files);
        auto plain = userbase::openUserBase(files, "").value();
        std::vector<Fetched> expected;
        for (Fetched now; (now.whole = userbase::fetchUser(plain, static_cast<userbase::IndexNumber>(expected.size() + 1),
                                                           now.index, now.user));) {
            expected.push_back(now);
        }
        for (const std::size_t block : kBlockSizes) {
            auto opened = userbase::openUserBase(files, "").value();
            const std::vector<std::uint16_t> numbers = userbase::readIndexFrom(opened, 1, block);
            ASSERT_GE(numbers.size(), expected.size()) << "trial " << trial << ", block " << block;
            std::vector<std::pair<std::uint16_t, UserRecord>> got(numbers.size());
            const userbase::IndexNumber end = userbase::fetchUserRecords(
                opened, 1, numbers,
                [&](userbase::IndexNumber n, std::uint16_t record, std::span<const std::uint8_t> bytes) {
                    ASSERT_TRUE(n >= 1 && static_cast<std::size_t>(n) <= got.size());
                    got[static_cast<std::size_t>(n - 1)].first = record;
                    std::copy(bytes.begin(), bytes.end(), got[static_cast<std::size_t>(n - 1)].second.bytes.begin());
                },
                block);
            ASSERT_EQ(end, static_cast<userbase::IndexNumber>(expected.size() + 1))
                << "trial " << trial << ", block " << block;
            for (std::size_t k = 0; k < expected.size(); ++k) {
                EXPECT_EQ(got[k].first, userbase::userRecordNumber(expected[k].index))
                    << "trial " << trial << ", block " << block << ", user " << k + 1;
                EXPECT_TRUE(got[k].second.bytes == expected[k].user.bytes)
                    << "trial " << trial << ", block " << block << ", user " << k + 1;
            }
        }
    }
}

TEST(UserFetcher, AUserRecordIsReadAfterTheIndexRecordThatNamesIt) {
    // 60 users in an identity mapping, blocks of 3,072 bytes: the first index
    // block holds users 1 to 34 (it starts on the 64-byte boundary before
    // user 1's record), and the user block read for user 34 holds records 34
    // to 37. USER.DAT is changed just before the second read of USERIDX.DAT:
    // users 35 on get the file as it is then, as fetchUser would, not what
    // that user block holds.
    struct Case {
        const char* name;
        std::size_t recordsAfter;  // user records left; 0: the same number, counters changed
    };
    const Case cases[] = {{"counters changed", 0}, {"cut to three records", 3}, {"cut to nothing", 0}};
    FixtureBase base;
    FixtureBase changed;
    for (int k = 0; k < 60; ++k) {
        std::string name = "U";  // appended, not "U" + ...: GCC 12 warns falsely of overlap there
        name += std::to_string(k);
        base.users.push_back({name, {static_cast<std::uint32_t>(k + 1)}});
        changed.users.push_back({name, {static_cast<std::uint32_t>(1000 + k)}});
    }
    const test::UserFiles before = test::buildUserFiles(base);
    const test::UserFiles after = test::buildUserFiles(changed);
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const std::string changedUsers =
            c == 0 ? after.users : after.users.substr(0, cases[c].recordsAfter * userbase::kUserRecordSize);
        FakeFileSystem files;
        files.setFile("USERIDX.DAT", before.index);
        files.setFile("USER.DAT", before.users);
        int indexReads = 0;
        files.failWhen = [&](FileOperation op, const std::string& path) {
            if (op == FileOperation::read && path == "USERIDX.DAT" && ++indexReads == 2) {
                files.setFile("USER.DAT", changedUsers);
            }
            return false;
        };
        auto opened = userbase::openUserBase(files, "").value();
        userbase::UserFetcher fetcher(opened, 4 * userbase::kUserRecordSize);
        UserIndexRecord index;
        UserRecord user;
        for (userbase::IndexNumber n = 1; n <= 50; ++n) {
            const bool whole = fetcher.fetch(n, index, user);
            const bool afterChange = n >= 35;
            const bool there = !afterChange || c == 0 || static_cast<std::size_t>(n) < cases[c].recordsAfter;
            ASSERT_EQ(whole, there) << cases[c].name << ", user " << n;
            if (!whole) break;
            EXPECT_EQ(userbase::posts(user), static_cast<std::uint32_t>(afterChange ? 1000 + n : n + 1))
                << cases[c].name << ", user " << n;
        }
    }
}

// Ten numbers of a pass over a base of `users` index records: ranked users,
// the empty slots' 0, repeats, numbers past the end of the index and before
// its start, in no order.
std::vector<userbase::IndexNumber> fewNumbers(std::mt19937& random, std::size_t users) {
    std::vector<userbase::IndexNumber> numbers;
    for (std::size_t k = 0; k < 10; ++k) {
        switch (random() % 8) {
            case 0: numbers.push_back(0); break;
            case 1: numbers.push_back(static_cast<userbase::IndexNumber>(users + random() % 3)); break;
            case 2: numbers.push_back(-static_cast<userbase::IndexNumber>(1 + random() % 2)); break;
            case 3: numbers.push_back(numbers.empty() ? 1 : numbers[random() % numbers.size()]); break;
            default: numbers.push_back(static_cast<userbase::IndexNumber>(random() % (users + 1))); break;
        }
    }
    return numbers;
}

// What fetchUser leaves of each number's records, from records that start
// filled with `fill`.
std::vector<Fetched> fetchEach(userbase::UserBase& base, const std::vector<userbase::IndexNumber>& numbers,
                               std::uint8_t fill) {
    std::vector<Fetched> all(numbers.size());
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        all[k].index.bytes.fill(fill);
        all[k].user.bytes.fill(fill);
        all[k].whole = userbase::fetchUser(base, numbers[k], all[k].index, all[k].user);
    }
    return all;
}

std::vector<Fetched> fetchFew(userbase::FewUsersFetcher& fetcher, userbase::UserBase& base,
                              const std::vector<userbase::IndexNumber>& numbers, std::uint8_t fill) {
    std::vector<userbase::FetchedUser> few(numbers.size());
    for (userbase::FetchedUser& f : few) {
        f.index.bytes.fill(fill);
        f.user.bytes.fill(fill);
        f.whole = true;
    }
    fetcher.fetch(base, numbers, few);
    std::vector<Fetched> all(numbers.size());
    for (std::size_t k = 0; k < few.size(); ++k) all[k] = {few[k].whole, few[k].index, few[k].user};
    return all;
}

// From one record by a read each, through spans that cut the ten records
// anywhere, to every span in one read.
const std::size_t kSpanLimits[] = {0, 90, 768, 5000, 60 * 768 + 7, userbase::kFewUsersSpanBytes, 1u << 26};

TEST(FewUsersFetcher, SameAnswersAndBytesAsFetchUserForEachNumber) {
    // The random bases of the fetcher's tests (cut files, records past the
    // end of USER.DAT, shared records), ten numbers at a time and 17 (more
    // than are read together), from records that start cleared and filled:
    // a short record keeps exactly the bytes fetchUser keeps. One fetcher
    // for each limit serves every base in turn: nothing of a call's reads
    // is served to the next.
    std::vector<std::unique_ptr<userbase::FewUsersFetcher>> fetchers;
    for (const std::size_t limit : kSpanLimits) fetchers.push_back(std::make_unique<userbase::FewUsersFetcher>(limit));
    std::mt19937 random(20261227);
    for (int trial = 0; trial < 40; ++trial) {
        FakeFileSystem files;
        putRandomBase(random, trial, files);
        const std::size_t users = files.contents("USERIDX.DAT")->size() / userbase::kIndexRecordSize + 1;
        auto plain = userbase::openUserBase(files, "").value();
        for (int draw = 0; draw < 4; ++draw) {
            std::vector<userbase::IndexNumber> numbers = fewNumbers(random, users);
            if (draw == 3) {
                const auto more = fewNumbers(random, users);
                numbers.insert(numbers.end(), more.begin(), more.begin() + 7);
            }
            for (const std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{0xA5}}) {
                const auto expected = fetchEach(plain, numbers, fill);
                for (std::size_t l = 0; l < std::size(kSpanLimits); ++l) {
                    const std::size_t limit = kSpanLimits[l];
                    auto opened = userbase::openUserBase(files, "").value();
                    const auto got = fetchFew(*fetchers[l], opened, numbers, fill);
                    for (std::size_t k = 0; k < numbers.size(); ++k) {
                        EXPECT_TRUE(got[k] == expected[k]) << "trial " << trial << ", draw " << draw << ", span "
                                                           << limit << ", number " << numbers[k] << " (row " << k << ")";
                    }
                }
            }
        }
    }
}

TEST(FewUsersFetcher, EachFileInOneReadWhenTheRecordsLieCloseElseARecordEach) {
    // 400 users in a reversed mapping; ten numbers, all of them there. The
    // reads are counted and where each starts: one of each file when its
    // records' span is within the limit, else one a record.
    FixtureBase base;
    std::mt19937 random(7);
    base.users = test::randomUsers(random, 400);
    for (std::size_t k = 0; k < 400; ++k) base.recordNumbers.push_back(static_cast<std::uint16_t>(399 - k));
    const test::UserFiles userFiles = test::buildUserFiles(base);
    struct Case {
        const char* name;
        std::vector<userbase::IndexNumber> numbers;
        std::size_t spanBytes;
        std::size_t indexReads;
        std::size_t userReads;
    };
    const std::vector<userbase::IndexNumber> close = {5, 3, 9, 1, 2, 8, 7, 4, 6, 10};
    const std::vector<userbase::IndexNumber> apart = {1, 399, 200, 2, 3, 4, 5, 6, 7, 8};
    const Case cases[] = {
        {"close, within the limit", close, userbase::kFewUsersSpanBytes, 1, 1},
        {"close, a limit of less than the user records' span", close, 9 * 768 + 767, 1, 10},
        {"close, a limit of less than the index records' span", close, 9 * 90 + 89, 10, 10},
        {"far apart in USER.DAT", apart, 64 * 1024, 1, 10},
        {"far apart in both files, a limit of less than the index's span", apart, 20 * 1024, 10, 10},
        {"far apart, every span allowed", apart, 1u << 20, 1, 1},
    };
    for (const Case& c : cases) {
        FakeFileSystem files;
        files.setFile("USERIDX.DAT", userFiles.index);
        files.setFile("USER.DAT", userFiles.users);
        files.keepJournal = true;
        auto opened = userbase::openUserBase(files, "").value();
        userbase::FewUsersFetcher fetcher(c.spanBytes);
        const auto got = fetchFew(fetcher, opened, c.numbers, 0);
        std::size_t indexReads = 0;
        std::size_t userReads = 0;
        bool userReadBeforeIndex = false;
        for (const auto& attempt : files.journal()) {
            if (attempt.operation != FileOperation::read) continue;
            if (attempt.path == "USERIDX.DAT") {
                ++indexReads;
                userReadBeforeIndex |= userReads > 0;
            } else {
                ++userReads;
            }
        }
        EXPECT_EQ(indexReads, c.indexReads) << c.name;
        EXPECT_EQ(userReads, c.userReads) << c.name;
        EXPECT_FALSE(userReadBeforeIndex) << c.name;
        for (std::size_t k = 0; k < c.numbers.size(); ++k) {
            EXPECT_TRUE(got[k].whole) << c.name << ", row " << k;
            EXPECT_EQ(userbase::userName(got[k].user), base.users[static_cast<std::size_t>(c.numbers[k])].name)
                << c.name << ", row " << k;
        }
    }
}

TEST(FewUsersFetcher, ARecordTheSpanDidNotDeliverWholeIsReadAtItsOwnOffset) {
    // 30 users in an identity mapping, ten of them asked for. The one read
    // of a file fails, comes up short or finds the file cut; or USER.DAT is
    // cut after the index was read. Each row is then what fetchUser gives
    // against the files as they are after the first read: rows whose record
    // the read did not deliver whole are read again, and those the cut file
    // no longer holds come up short with the bytes that are left.
    FixtureBase base;
    std::mt19937 random(11);
    base.users = test::randomUsers(random, 30);
    const test::UserFiles userFiles = test::buildUserFiles(base);
    const std::vector<userbase::IndexNumber> numbers = {21, 3, 29, 12, 25, 27, 0, 14, 28, 26};
    struct Case {
        const char* name;
        const char* file;       // whose one read goes wrong
        bool fails;             // the read fails
        std::size_t delivered;  // else: it delivers this many bytes at most
        std::size_t cutTo;      // and the file is cut to this many bytes first (0: not cut)
    };
    const Case cases[] = {
        {"the index's read fails", "USERIDX.DAT", true, 0, 0},
        {"the index's read comes up short in a record", "USERIDX.DAT", false, 1000, 0},
        {"the index's read delivers nothing", "USERIDX.DAT", false, 0, 0},
        {"USERIDX.DAT cut in record 26 before it is read", "USERIDX.DAT", false, SIZE_MAX, 26 * 90 + 40},
        {"the users' read fails", "USER.DAT", true, 0, 0},
        {"the users' read comes up short in a record", "USER.DAT", false, 5000, 0},
        {"USER.DAT cut in record 26 after the index was read", "USER.DAT", false, SIZE_MAX, 26 * 768 + 300},
        {"USER.DAT cut to a part of record 0", "USER.DAT", false, SIZE_MAX, 20},
    };
    for (const Case& c : cases) {
        FakeFileSystem files;
        files.setFile("USERIDX.DAT", userFiles.index);
        files.setFile("USER.DAT", userFiles.users);
        bool first = true;  // the file's first read is still to come
        files.failWhen = [&](FileOperation op, const std::string& path) {
            if (op != FileOperation::read || path != c.file || !first) return false;
            if (c.cutTo > 0) files.setFile(path, files.contents(path)->substr(0, c.cutTo));
            if (c.fails) first = false;
            return c.fails;
        };
        files.limitRead = [&](const std::string& path, std::uint64_t, std::size_t wanted) {
            if (path != c.file || !std::exchange(first, false)) return wanted;
            return std::min(wanted, c.delivered);
        };
        auto opened = userbase::openUserBase(files, "").value();
        userbase::FewUsersFetcher fetcher;
        const auto got = fetchFew(fetcher, opened, numbers, 0x5A);
        // fetchUser against the files as they are now, whose reads all
        // deliver what is there.
        files.failWhen = nullptr;
        files.limitRead = nullptr;
        auto plain = userbase::openUserBase(files, "").value();
        const auto expected = fetchEach(plain, numbers, 0x5A);
        for (std::size_t k = 0; k < numbers.size(); ++k) {
            EXPECT_TRUE(got[k] == expected[k]) << c.name << ", row " << k;
        }
        if (c.cutTo > 0) {
            // The cut is seen: the rows past it come up short.
            const std::size_t recordSize = std::string(c.file) == "USER.DAT" ? 768 : 90;
            for (std::size_t k = 0; k < numbers.size(); ++k) {
                const bool there = (static_cast<std::size_t>(numbers[k]) + 1) * recordSize <= c.cutTo;
                EXPECT_EQ(got[k].whole, there) << c.name << ", row " << k;
            }
        }
    }
}

TEST(FewUsersFetcher, NumbersAtTheEndsOfTheRangeAndFilesThatShrinkBetweenCalls) {
    // 12 users, one index record naming a user record past the end of
    // USER.DAT. Ten numbers at a time: the largest and smallest IndexNumbers
    // (offsets far past the end, spans of two records there), every row the
    // same number, numbers around the end; one fetcher per limit serves the
    // files whole and then cut shorter, as passes over a shrinking base do.
    FixtureBase base;
    std::mt19937 random(3);
    base.users = test::randomUsers(random, 12);
    base.rawRecordNumbers[2] = 65535;
    const test::UserFiles userFiles = test::buildUserFiles(base);
    const userbase::IndexNumber mx = std::numeric_limits<userbase::IndexNumber>::max();
    const userbase::IndexNumber mn = std::numeric_limits<userbase::IndexNumber>::min();
    const std::vector<std::vector<userbase::IndexNumber>> draws = {
        {mx, mx - 1, mx, 0, 1, mn, -1, 2, 2, 11},
        {mx, mx, mx, mx, mx, mx, mx, mx, mx, mx},
        {mx - 363, mx, mx - 100, mx - 1, mx - 2, mx - 3, mx - 4, mx - 5, mx - 6, mx - 7},
        {mn, mn, mn, mn, mn, mn, mn, mn, mn, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {11, 12, 13, 10, 9, 2, 2, 3, 1, 0},
    };
    for (const std::size_t limit : kSpanLimits) {
        userbase::FewUsersFetcher fetcher(limit);
        for (int shrink = 0; shrink < 3; ++shrink) {
            FakeFileSystem files;
            files.setFile("USERIDX.DAT", userFiles.index.substr(0, userFiles.index.size() - shrink * 200));
            files.setFile("USER.DAT", userFiles.users.substr(0, userFiles.users.size() - shrink * 2000));
            for (const auto& numbers : draws) {
                for (const std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{0x33}}) {
                    auto plain = userbase::openUserBase(files, "").value();
                    const auto expected = fetchEach(plain, numbers, fill);
                    auto opened = userbase::openUserBase(files, "").value();
                    const auto got = fetchFew(fetcher, opened, numbers, fill);
                    for (std::size_t k = 0; k < numbers.size(); ++k) {
                        EXPECT_TRUE(got[k] == expected[k]) << "span " << limit << ", cut " << shrink << ", number "
                                                           << numbers[k] << " (row " << k << ")";
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace hk
