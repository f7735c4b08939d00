// Fetching users from USERIDX.DAT and USER.DAT.
#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "support/fixture.h"
#include "userbase/user_base.h"

namespace hk {
namespace {

using test::FixtureBase;
using test::FixtureUser;
using userbase::UserBase;
using userbase::UserIndexRecord;
using userbase::UserRecord;

// Builds both files from the base and opens them from the fake file system. The prefix carries its
// own backslash because openUserBase adds none.
UserBase openFixture(platform::FakeFileSystem& files, const FixtureBase& base) {
    const test::UserFiles userFiles = test::buildUserFiles(base);
    files.setFile("U\\USER.DAT", userFiles.users);
    files.setFile("U\\USERIDX.DAT", userFiles.index);
    auto opened = userbase::openUserBase(files, "U\\");
    return std::move(opened).value();
}

// A user with only the name and the two counters the tests vary; the other counters keep what
// FixtureUser starts with.
FixtureUser user(std::string name, std::uint32_t posts, std::uint32_t calls) {
    FixtureUser u;
    u.name = std::move(name);
    u.counters.posts = posts;
    u.counters.calls = calls;
    return u;
}

TEST(FetchUser, DecodesEveryFieldAtItsOffset) {
    FixtureBase base;
    FixtureUser u;
    u.name = "Ann Lee";
    // Seven different values, so a field read at another field's offset shows up as a wrong
    // number.
    u.counters = {11, 22, 33, 44, 55, 66, 77};
    base.users = {user("Zero", 0, 0), u};
    // Index record 0 leads to user record 3 and index record 1 to user record 1, so using the
    // index number itself as the record number would fail for user 0.
    base.recordNumbers = {3, 1};
    platform::FakeFileSystem files;
    UserBase ub = openFixture(files, base);
    UserIndexRecord index;
    UserRecord record;
    ASSERT_TRUE(userbase::fetchUser(ub, 1, index, record));
    EXPECT_EQ(userbase::userRecordNumber(index), 1);
    EXPECT_EQ(userbase::userName(record), "Ann Lee");
    EXPECT_EQ(userbase::posts(record), 11u);
    EXPECT_EQ(userbase::uploadFiles(record), 22u);
    EXPECT_EQ(userbase::downloadFiles(record), 33u);
    EXPECT_EQ(userbase::uploadKb(record), 44u);
    EXPECT_EQ(userbase::downloadKb(record), 55u);
    EXPECT_EQ(userbase::minutesUsed(record), 66u);
    EXPECT_EQ(userbase::calls(record), 77u);
    // Index record 0 points at user record 3, past the unused ones.
    ASSERT_TRUE(userbase::fetchUser(ub, 0, index, record));
    EXPECT_EQ(userbase::userRecordNumber(index), 3);
    EXPECT_EQ(userbase::userName(record), "Zero");
}

TEST(FetchUser, NamesByLengthByte) {
    struct Case {
        std::string name;
        std::string decoded;
    };
    // The lengths 200 and 255 do not fit a signed byte, where they would turn into -56 and -1. The
    // name with a zero byte is built with an explicit length, as the literal alone would stop at
    // the zero.
    const Case cases[] = {
        {"", ""},
        {std::string(200, 'n'), std::string(200, 'n')},  // never taken as negative
        {std::string(255, 'm'), std::string(255, 'm')},
        {std::string("Bo\0b", 4), "Bo"},             // a zero byte ends the name
        {"\x8e\x94\x81 \xdb", "\x8e\x94\x81 \xdb"},  // copied as they are
    };
    for (const Case& c : cases) {
        FixtureBase base;
        // The name under test sits in the second record, so its length byte is found only if the
        // record's offset is right.
        base.users = {user("x", 0, 0), user(c.name, 1, 1)};
        platform::FakeFileSystem files;
        UserBase ub = openFixture(files, base);
        UserIndexRecord index;
        UserRecord record;
        ASSERT_TRUE(userbase::fetchUser(ub, 1, index, record));
        // The message gives the length, since some of the names hold bytes that do not print.
        EXPECT_EQ(userbase::userName(record), c.decoded) << c.name.size();
    }
}

// A failed fetch may leave a partly filled index record, so a caller must not use the records
// after false.
TEST(FetchUser, ShortReadsGiveFalseAndFillOnlyWhatArrived) {
    FixtureBase base;
    base.users = {user("A", 1, 1), user("B", 2, 2), user("C", 3, 3)};
    base.indexCut = 10;  // index record 2 is 80 bytes
    platform::FakeFileSystem files;
    UserBase ub = openFixture(files, base);

    UserIndexRecord index;
    UserRecord record;
    // Two patterns that differ from each other and from the filler 0xE5, so each byte shows
    // whether a read reached it.
    index.bytes.fill(0x77);
    record.bytes.fill(0x66);
    EXPECT_FALSE(userbase::fetchUser(ub, 2, index, record));
    EXPECT_EQ(index.bytes[79], 0xE5);                              // arrived: filler of the record
    EXPECT_EQ(index.bytes[80], 0x77);                              // did not arrive: as it was
    for (const std::uint8_t b : record.bytes) ASSERT_EQ(b, 0x66);  // USER.DAT not touched
    // A good fetch after a short one.
    EXPECT_TRUE(userbase::fetchUser(ub, 1, index, record));
    EXPECT_EQ(userbase::userName(record), "B");
    // Past the end, negative, and the largest IndexNumber.
    for (const userbase::IndexNumber n : {3, 1000, -1, 2147483647}) {
        // With three users the valid numbers are 0 to 2, so 3 is the first past the end. At
        // 2147483647 the byte offset no longer fits 32 bits.
        EXPECT_FALSE(userbase::fetchUser(ub, n, index, record)) << n;
    }
}

// The index record is read whole in every case, so its record number is right even when the user
// record it names cannot be read.
TEST(FetchUser, UserRecordNumbersAtAndPastTheEnd) {
    struct Case {
        std::uint16_t recordNumber;
        bool whole;
    };
    // USER.DAT holds records 0 to 2, the last one cut 1 byte short.
    const Case cases[] = {{1, true}, {2, false}, {3, false}, {65535, false}};
    for (const Case& c : cases) {
        FixtureBase base;
        base.users = {user("A", 1, 1), user("B", 2, 2), user("C", 3, 3), user("D", 4, 4)};
        // Replaces the number stored in index record 3 alone: 1 is a whole record, 2 the shortened
        // one, 3 the first past the end, and 65535 the largest the field can hold.
        base.rawRecordNumbers[3] = c.recordNumber;
        base.userCut = 1;
        platform::FakeFileSystem files;
        UserBase ub = openFixture(files, base);
        UserIndexRecord index;
        UserRecord record;
        EXPECT_EQ(userbase::fetchUser(ub, 3, index, record), c.whole) << c.recordNumber;
        EXPECT_EQ(userbase::userRecordNumber(index), c.recordNumber);
    }
}

TEST(FetchUser, RecordNumber65535IsReadAtItsFullOffset) {
    // Only the offset matters: a USER.DAT that is large enough must be read
    // at 65535 x 768 = 50,330,880, not at a wrapped 16-bit product.
    platform::FakeFileSystem files;
    // Zeros up to the last record: a product wrapped to 16 bits would be 64,768, where the bytes
    // are zero and the name would come out empty instead of "Last".
    std::string users(std::size_t{65536} * 768, '\0');
    FixtureUser last = user("Last", 9, 9);
    const std::string record = test::encodeUserRecord(last);
    users.replace(std::size_t{65535} * 768, 768, record);
    files.setFile("U\\USER.DAT", users);
    // Index record 1 is the one fetched; record 0 only takes up the place before it.
    files.setFile("U\\USERIDX.DAT", test::encodeIndexRecord(0) + test::encodeIndexRecord(65535));
    auto opened = userbase::openUserBase(files, "U\\");
    UserBase ub = std::move(opened).value();
    UserIndexRecord index;
    UserRecord rec;
    ASSERT_TRUE(userbase::fetchUser(ub, 1, index, rec));
    EXPECT_EQ(userbase::userName(rec), "Last");
}

TEST(FetchUser, RepeatedAndOutOfOrderFetches) {
    FixtureBase base;
    for (int i = 0; i < 6; ++i) base.users.push_back(user(std::string("U").append(std::to_string(i)), i * 10, i));
    // The user records lie in reverse, so index n leads to record 5 - n: index 4 reads record 1
    // and must still give U4 with 40 posts.
    base.recordNumbers = {5, 4, 3, 2, 1, 0};
    platform::FakeFileSystem files;
    UserBase ub = openFixture(files, base);
    UserIndexRecord index;
    UserRecord record;
    // Repeats and steps back as well as forward, so a fetch that relied on where the last read
    // stopped would return the wrong user.
    for (const int n : {4, 4, 1, 5, 0, 3, 3, 2}) {
        ASSERT_TRUE(userbase::fetchUser(ub, n, index, record));
        EXPECT_EQ(userbase::userName(record), std::string("U").append(std::to_string(n)));
        EXPECT_EQ(userbase::posts(record), static_cast<std::uint32_t>(n * 10));
    }
}

TEST(OpenUserBase, OpensUserFileFirstAndJoinsThePrefixAsWritten) {
    platform::FakeFileSystem files;
    // Empty files are enough, as opening does not ask for any records; a short file shows only
    // when a user is fetched.
    files.setFile("dataUSER.DAT", "");
    files.setFile("dataUSERIDX.DAT", "");
    auto opened = userbase::openUserBase(files, "data");  // no separator inserted
    EXPECT_TRUE(opened.ok());
    EXPECT_EQ(files.readOpens(), (std::vector<std::string>{"dataUSER.DAT", "dataUSERIDX.DAT"}));

    // With neither file there, the error must name USER.DAT, the first one tried, by its joined
    // path. The failed attempt counts as a read open, hence the 1 below.
    platform::FakeFileSystem none;
    auto failed = userbase::openUserBase(none, "X:\\");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().reason, Reason::userFileMissing);
    EXPECT_EQ(failed.error().path, "X:\\USER.DAT");
    EXPECT_EQ(none.readOpens().size(), 1u);  // USERIDX.DAT not tried
}

}  // namespace
}  // namespace hk
