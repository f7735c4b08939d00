// The block reading behind the scan: the read-ahead buffer, and the scan's
// outcome against fetching user after user with fetchUser, for buffer sizes
// that put every record boundary, window edge and end of file somewhere new.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "codec/read_ahead.h"
#include "ranking/scan.h"
#include "support/fixture.h"
#include "userbase/user_base.h"

namespace hk {
namespace {

using platform::FakeFileSystem;
using platform::FileOperation;
using codec::ReadAheadBuffer;
using testing::FixtureBase;

std::string asText(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// "r00r01r02...": record k is "r" and k in two digits.
std::string recordsOf(int count) {
    std::string bytes;
    for (int k = 0; k < count; ++k) bytes += "r" + std::string(k < 10 ? "0" : "") + std::to_string(k);
    return bytes;
}

TEST(ReadAheadBuffer, HandsOutRecordsAcrossBlockBoundaries) {
    // 3-byte records through buffers that hold them whole, split them, or
    // hold exactly one; the last record is cut short by one byte.
    const std::string file = recordsOf(12).substr(0, 35);
    struct Case {
        std::size_t capacity;
        int reads;  // for records 0-11, each asked for once; the cut one is
                    // read again at its own offset
    };
    const Case cases[] = {{3, 12}, {4, 12}, {7, 7}, {9, 5}, {64, 2}};
    for (const Case& c : cases) {
        FakeFileSystem files;
        files.setFile("F", file);
        const auto input = files.openForReading("F").value();
        ReadAheadBuffer buffer(c.capacity);
        for (int k = 0; k < 12; ++k) {
            const auto bytes = buffer.view(*input, 3u * k, 3, c.capacity);
            EXPECT_EQ(asText(bytes), file.substr(3u * k, 3)) << "capacity " << c.capacity << " record " << k;
        }
        EXPECT_EQ(files.count(FileOperation::read), c.reads) << "capacity " << c.capacity;
    }
}

TEST(ReadAheadBuffer, ReadsAtTheOffsetAskedForWhatItDoesNotHold) {
    FakeFileSystem files;
    files.setFile("F", recordsOf(20));
    files.keepJournal = true;
    const auto input = files.openForReading("F").value();
    ReadAheadBuffer buffer(30);
    EXPECT_EQ(asText(buffer.view(*input, 6, 3, 6)), "r02");    // reads 6-11
    EXPECT_EQ(asText(buffer.view(*input, 9, 3, 6)), "r03");    // held
    EXPECT_EQ(asText(buffer.view(*input, 3, 3, 3)), "r01");    // before the block: reads 3-5
    EXPECT_EQ(asText(buffer.view(*input, 45, 3, 99)), "r15");  // at most 30 bytes: 45-59 arrive
    EXPECT_EQ(asText(buffer.view(*input, 57, 3, 3)), "r19");   // held
    EXPECT_EQ(asText(buffer.view(*input, 58, 3, 3)), "19");    // reads again: the bytes that arrive
    EXPECT_EQ(asText(buffer.view(*input, 72, 3, 0)), "");      // past the end
    std::vector<std::uint64_t> offsets;
    for (const auto& attempt : files.journal()) {
        if (attempt.operation == FileOperation::read) offsets.push_back(attempt.offset);
    }
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{6, 3, 45, 58, 72}));
}

TEST(ReadAheadBuffer, SeesTheFileAsItIsWhenItReadsAgain) {
    // Each case changes the file after the first block (records 0-3) has
    // been read, then asks for record 1 (still held: the file as it was)
    // and for records 4 and 5 (a fresh read: the file as it is).
    struct Case {
        const char* name;
        std::string changedTo;
        std::string record4, record5;
    };
    const std::string original = recordsOf(8);
    const Case cases[] = {
        {"shrinks inside record 4", original.substr(0, 14), "r0", ""},
        {"shrinks inside the held block", original.substr(0, 5), "", ""},
        {"grows", original + "xyz", "r04", "r05"},
        {"is rewritten", std::string(24, 'z'), "zzz", "zzz"},
    };
    for (const Case& c : cases) {
        FakeFileSystem files;
        files.setFile("F", original);
        const auto input = files.openForReading("F").value();
        ReadAheadBuffer buffer(12);
        EXPECT_EQ(asText(buffer.view(*input, 0, 3, 12)), "r00") << c.name;
        files.setFile("F", c.changedTo);
        EXPECT_EQ(asText(buffer.view(*input, 3, 3, 12)), "r01") << c.name;
        EXPECT_EQ(asText(buffer.view(*input, 12, 3, 12)), c.record4) << c.name;
        EXPECT_EQ(asText(buffer.view(*input, 15, 3, 12)), c.record5) << c.name;
    }
}

TEST(ReadAheadBuffer, AShortOrFailedBlockIsFollowedByAFreshReadAtTheRecord) {
    FakeFileSystem files;
    files.setFile("F", recordsOf(10));
    const auto input = files.openForReading("F").value();
    // The first read delivers 7 bytes (records 0, 1 and a third of 2); the
    // second fails outright.
    int reads = 0;
    files.limitRead = [&](const std::string&, std::uint64_t, std::size_t wanted) {
        return ++reads == 1 ? std::size_t{7} : wanted;
    };
    files.failWhen = [&](FileOperation op, const std::string&) {
        return op == FileOperation::read && files.count(FileOperation::read) == 2;
    };
    ReadAheadBuffer buffer(30);
    EXPECT_EQ(asText(buffer.view(*input, 0, 3, 30)), "r00");
    EXPECT_EQ(asText(buffer.view(*input, 3, 3, 30)), "r01");
    EXPECT_EQ(asText(buffer.view(*input, 6, 3, 30)), "");     // fresh read at 6 fails
    EXPECT_EQ(asText(buffer.view(*input, 6, 3, 30)), "r02");  // and the next one succeeds
    EXPECT_EQ(asText(buffer.view(*input, 27, 3, 30)), "r09");
    EXPECT_EQ(files.count(FileOperation::read), 3);
}

std::string progressLines(std::size_t last) {
    std::string text;
    for (std::size_t n = 1; n <= last; ++n) text += "\rUsers read: " + std::to_string(n);
    return text;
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
        outcome.out += "\rUsers read: " + std::to_string(n);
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
    {1, 90, 768},            // one record at a time
    {2, 91, 769},            // blocks that split every record after the first
    {3, 180, 2 * 768},
    {7, 4 * 90 + 45, 5 * 768 + 100},
    {64, 1000, 20 * 768},
    {},                      // the defaults
};

std::string describe(const ranking::ScanBuffers& b) {
    return "window " + std::to_string(b.windowRecords) + ", blocks " + std::to_string(b.indexBlockBytes) +
           "/" + std::to_string(b.userBlockBytes);
}

TEST(ScanWithBlocks, SameOutcomeAsFetchingEachUser) {
    // Random bases: shuffled, repeated and ascending mappings, record
    // numbers past the end of USER.DAT, cut files and exclusions.
    std::mt19937 random(20260623);
    for (int trial = 0; trial < 40; ++trial) {
        const std::size_t users = 1 + random() % 60;
        FixtureBase base;
        base.users = testing::randomUsers(random, users);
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
        const testing::UserFiles userFiles = testing::buildUserFiles(base);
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

TEST(ScanWithBlocks, ARecordNumberPastTheEndMidBlockEndsTheScanThere) {
    // Users 1-30, all ranked by posts; user 12's record number points past
    // the end of USER.DAT, and users after it point at good records.
    FixtureBase base;
    for (int k = 0; k <= 30; ++k) base.users.push_back({"U" + std::to_string(k), {static_cast<std::uint32_t>(k)}});
    base.rawRecordNumbers[12] = 31;
    const testing::UserFiles userFiles = testing::buildUserFiles(base);
    FakeFileSystem files;
    files.setFile("USERIDX.DAT", userFiles.index);
    files.setFile("USER.DAT", userFiles.users);
    for (const ranking::ScanBuffers& buffers : kTinyBuffers) {
        const Outcome got = scanning(files, {}, buffers);
        EXPECT_TRUE(got.out.ends_with("\rUsers read: 11\rUsers read: 12")) << describe(buffers);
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
    const testing::UserFiles full = testing::buildUserFiles(base);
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
            EXPECT_EQ(got.out, progressLines(end)) << what;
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
