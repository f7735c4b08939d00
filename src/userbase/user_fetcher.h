// Fetching user after user, as fetchUser does, through blocks: for a reader
// that needs every record of every user (hkstats' record) rather than the
// scan's counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "userbase/user_base.h"

namespace hk::userbase {

// Fetches users of one UserBase in ascending IndexNumber order. Index records
// come through one block; a user record through a second block when the
// records asked for run on from the one before (an identity mapping), by a
// read of its own otherwise. Each answer is the one fetchUser would give
// against the files as they were read: a user record is never served from a
// block read before the index record that names it, and every record a block
// does not hold whole is read afresh at its offset, so a file that shrinks or
// grows between fetches is seen as it is then.
class UserFetcher {
public:
    // REQUIRES: base outlives the fetcher; blockBytes at least one user
    // record.
    explicit UserFetcher(UserBase& base, std::size_t blockBytes = 128 * 1024);
    ~UserFetcher();
    UserFetcher(const UserFetcher&) = delete;
    UserFetcher& operator=(const UserFetcher&) = delete;

    // As fetchUser(base, indexNumber, indexRecord, userRecord): true when
    // both records arrived whole; after a short index record userRecord is
    // left as it was. Numbers asked for in ascending order are served from
    // the blocks; any other order is answered as well, with fresh reads.
    bool fetch(IndexNumber indexNumber, UserIndexRecord& indexRecord, UserRecord& userRecord);

    struct Block;

private:
    UserBase& base_;
    std::unique_ptr<Block> index_;
    std::unique_ptr<Block> users_;
    // The user record asked for last, whether it arrived whole.
    std::int64_t lastRecord_ = -2;
};

// One user as fetchUser leaves it: its two records and whether both arrived
// whole.
struct FetchedUser {
    UserIndexRecord index;
    UserRecord user;
    bool whole = false;
};

// A file's records that lie within this many bytes of each other are read
// in one read: ten records of a small base cost less so than by a read each.
// Past it, copying the bytes between them costs more than the reads saved:
// whole runs on 100 and 200 users were 1-2% faster than with a read a
// record at 32 KiB, no faster at 96 KiB, and 15-27% slower at 256 KiB.
inline constexpr std::size_t kFewUsersSpanBytes = 32 * 1024;

// Fetches a few users at a time (a pass's ten) as fetchUser does, through
// one block kept from one call to the next (its pages are touched once a
// run, not once a pass).
class FewUsersFetcher {
public:
    explicit FewUsersFetcher(std::size_t spanBytes = kFewUsersSpanBytes);
    ~FewUsersFetcher();
    FewUsersFetcher(const FewUsersFetcher&) = delete;
    FewUsersFetcher& operator=(const FewUsersFetcher&) = delete;

    // For each k, fetched[k] as fetchUser(base, numbers[k], fetched[k].index,
    // fetched[k].user) leaves it, against the files as they are read: first
    // every index record, then the user records they name. Each file's
    // records come from one read of the bytes from the first to the last of
    // them when those are at most spanBytes, else from a read each; a record
    // that read does not deliver whole (a failed read, a file that ended or
    // shrank) is read at its own offset, as fetchUser reads it, so the
    // answers and bytes are fetchUser's whatever the files hold.
    // REQUIRES: numbers.size() == fetched.size().
    void fetch(UserBase& base, std::span<const IndexNumber> numbers, std::span<FetchedUser> fetched);

private:
    std::size_t spanBytes_;
    std::unique_ptr<UserFetcher::Block> block_;  // made at the first read of a span
};

// Every user from IndexNumber `first` on, as fetchUser(base, n, ...) for n =
// first, first + 1, ... answers up to the first n that does not arrive whole,
// for a reader that needs them all, in two steps through blocks:
// readIndexFrom reads the index up to its first short record and gives the
// userRecordNumber of each index record from `first` on; fetchUserRecords
// then reads the user records they name in ascending record order, each
// after the index record that names it, and calls `take(n, recordNumber,
// userRecordBytes)` for each user whose record arrived whole, in record
// order (not in order of n; it may be called for numbers at or past the
// returned one). It returns the first n that did not arrive whole.
std::vector<std::uint16_t> readIndexFrom(UserBase& base, IndexNumber first, std::size_t blockBytes = 256 * 1024);
using TakeUser = std::function<void(IndexNumber, std::uint16_t, std::span<const std::uint8_t>)>;
IndexNumber fetchUserRecords(UserBase& base, IndexNumber first, const std::vector<std::uint16_t>& recordNumbers,
                             const TakeUser& take, std::size_t blockBytes = 256 * 1024);

}  // namespace hk::userbase
