// Decoding the user records, and the scan over any user base.
//
// Input: an IndexNumber (4 bytes), the scan's buffer sizes (3 bytes), up to
// 7 excluded numbers (a count byte, then 4 bytes each), the length of
// USERIDX.DAT (4 bytes), its bytes, and the rest as USER.DAT.
//
// One fetch of the IndexNumber is checked against the raw bytes; then the
// scan's progress output and tables, with its usual buffers and with small
// ones that put window and block boundaries everywhere, are checked against
// the plain definition of the scan: fetch 1, 2, 3, ... in turn, skipping
// excluded numbers, offering each user read whole, stopping after the first
// fetch that comes up short. Last, each table's ten users and the
// IndexNumber, fetched together as a pass fetches them (its usual span and
// the small block size as the span), are checked against fetchUser of each.
#include <limits>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fake/fake_platform.h"
#include "ranking/scan.h"
#include "support/progress_text.h"
#include "userbase/user_base.h"
#include "userbase/user_fetcher.h"

namespace {

using namespace hk;
using userbase::IndexNumber;

constexpr const char* kDataDir = "C:\\BBS\\DATA\\";

std::uint32_t rawU32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

void checkFetch(platform::FakeFileSystem& files, IndexNumber n, const std::string& index,
                const std::string& users) {
    auto opened = userbase::openUserBase(files, kDataDir);
    auto& base = opened.value();
    userbase::UserIndexRecord indexRecord;
    userbase::UserRecord userRecord;
    const bool whole = userbase::fetchUser(base, n, indexRecord, userRecord);

    const std::uint64_t indexAt = static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)) * 90;
    const bool indexWhole = n >= 0 && indexAt + 90 <= index.size();
    std::uint64_t userAt = 0;
    if (indexWhole) userAt = std::uint64_t{rawU32(index, indexAt + 72) & 0xFFFF} * 768;
    const bool userWhole = indexWhole && userAt + 768 <= users.size();
    fuzz::require(whole == userWhole, "fetchUser's result does not match the file sizes");
    if (!whole) return;

    const std::string name = userbase::userName(userRecord);
    const std::size_t length = static_cast<std::uint8_t>(users[userAt + 36]);
    fuzz::require(name.size() <= length && name.find('\0') == std::string::npos &&
                      users.compare(userAt + 37, name.size(), name) == 0,
                  "userName is not the counted bytes of the record");
    fuzz::require(userbase::calls(userRecord) == rawU32(users, userAt + 443) &&
                      userbase::posts(userRecord) == rawU32(users, userAt + 411),
                  "counters are not little-endian at their offsets");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const auto fetched = static_cast<IndexNumber>(input.u32());
    ranking::ScanBuffers small;
    small.windowRecords = 1 + input.byte() % 16;
    small.indexBlockBytes = input.byte() * std::size_t{7};  // may be less than one record
    small.userBlockBytes = input.byte() * std::size_t{31};
    std::vector<IndexNumber> excluded;
    for (int k = input.byte() % 8; k > 0; --k) excluded.push_back(static_cast<IndexNumber>(input.u32()));
    const std::string index = input.bytes(input.u32());
    const std::string users = input.rest();

    platform::FakeFileSystem files;
    files.setFile(std::string(kDataDir) + "USERIDX.DAT", index);
    files.setFile(std::string(kDataDir) + "USER.DAT", users);

    checkFetch(files, fetched, index, users);

    const ranking::ExclusionList exclusions(excluded);

    // The scan as defined, one fetch per user.
    platform::FakeTextOutput wantOut;
    ranking::RankTables want;
    ranking::clearRankTables(want);
    auto opened = userbase::openUserBase(files, kDataDir);
    auto& base = opened.value();
    userbase::UserIndexRecord indexRecord;
    userbase::UserRecord userRecord;
    for (IndexNumber n = 1;; ++n) {
        if (!exclusions.contains(n)) {
            wantOut.write(test::usersRead(n));
            if (!userbase::fetchUser(base, n, indexRecord, userRecord)) break;
            for (std::size_t c = 0; c < ranking::kCategoryCount; ++c) {
                ranking::offer(want[c], ranking::kCategories[c].counter(userRecord), n);
            }
        }
        if (n == std::numeric_limits<IndexNumber>::max()) break;
    }

    for (const ranking::ScanBuffers& buffers : {ranking::ScanBuffers{}, small}) {
        platform::FakeTextOutput out;
        ranking::RankTables tables;
        ranking::clearRankTables(tables);
        fuzz::require(ranking::scanUsers(files, out, kDataDir, exclusions, tables, buffers).ok(),
                      "the scan failed to open");
        fuzz::require(out.bytes == wantOut.bytes,
                      "the scan's progress output differs from fetching user by user",
                      out.bytes.substr(out.bytes.size() > 200 ? out.bytes.size() - 200 : 0));
        for (std::size_t c = 0; c < ranking::kCategoryCount; ++c) {
            for (std::size_t k = 0; k < ranking::kRanksShown; ++k) {
                const auto& got = tables[c].slots[k];
                const auto& expected = want[c].slots[k];
                fuzz::require(got.value == expected.value && got.indexNumber == expected.indexNumber,
                              "the scan's tables differ from fetching user by user",
                              std::string(ranking::kCategories[c].code) + " slot " + std::to_string(k));
            }
        }
    }

    // A pass's fetch of its ten users (and the IndexNumber asked for first).
    for (const std::size_t span : {userbase::kFewUsersSpanBytes, small.indexBlockBytes}) {
        userbase::FewUsersFetcher fetcher(span);
        for (std::size_t c = 0; c < ranking::kCategoryCount; ++c) {
            std::vector<IndexNumber> numbers{fetched};
            for (std::size_t k = 0; k < ranking::kRanksShown; ++k) numbers.push_back(want[c].slots[k].indexNumber);
            std::vector<userbase::FetchedUser> few(numbers.size());
            fetcher.fetch(base, numbers, few);
            for (std::size_t k = 0; k < numbers.size(); ++k) {
                userbase::FetchedUser one;
                one.whole = userbase::fetchUser(base, numbers[k], one.index, one.user);
                fuzz::require(few[k].whole == one.whole && few[k].index.bytes == one.index.bytes &&
                                  few[k].user.bytes == one.user.bytes,
                              "a pass's fetch of its users differs from fetching each alone",
                              std::string(ranking::kCategories[c].code) + " row " + std::to_string(k));
            }
        }
    }
    return 0;
}
