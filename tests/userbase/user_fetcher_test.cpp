// Fetching user after user through blocks, against fetchUser: the same
// answers and bytes over random bases and block sizes, and the files seen as
// they are when a read happens.
#include "userbase/user_fetcher.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        base.users.push_back({"U" + std::to_string(k), {static_cast<std::uint32_t>(k + 1)}});
        changed.users.push_back({"U" + std::to_string(k), {static_cast<std::uint32_t>(1000 + k)}});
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

}  // namespace
}  // namespace hk
