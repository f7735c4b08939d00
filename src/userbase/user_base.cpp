/*
 * Opens the two files of the user base and reads a user by following a link: the index record at a
 * given number holds a 16-bit record number, and that number places the user's own record in the
 * other file. Either open function yields the UserBase that fetchUser reads from until
 * closeUserBase drops its files. The small accessors decode single fields from the raw bytes
 * fetchUser filled in.
 */
#include "userbase/user_base.h"

#include "codec/bytes.h"

namespace hk::userbase {

std::uint16_t userRecordNumber(std::span<const std::uint8_t> indexBytes) {
    return codec::decodeU16(indexBytes, kUserRecordNumberOffset);
}

std::uint16_t userRecordNumber(const UserIndexRecord& record) { return userRecordNumber(record.bytes); }

// The name's length byte is unsigned, so the name lies within bytes 36-291.
std::string userName(const UserRecord& record) {
    return codec::decodeCountedString(record.bytes, kUserNameOffset);
}

// The counters are decoded from the byte array because offsets such as 411 are not aligned for a
// 32-bit load through a pointer.
std::uint32_t posts(const UserRecord& r) { return codec::decodeU32(r.bytes, kPostsOffset); }
std::uint32_t uploadFiles(const UserRecord& r) { return codec::decodeU32(r.bytes, kUploadFilesOffset); }
std::uint32_t downloadFiles(const UserRecord& r) { return codec::decodeU32(r.bytes, kDownloadFilesOffset); }
std::uint32_t uploadKb(const UserRecord& r) { return codec::decodeU32(r.bytes, kUploadKbOffset); }
std::uint32_t downloadKb(const UserRecord& r) { return codec::decodeU32(r.bytes, kDownloadKbOffset); }
std::uint32_t minutesUsed(const UserRecord& r) { return codec::decodeU32(r.bytes, kMinutesUsedOffset); }
std::uint32_t calls(const UserRecord& r) { return codec::decodeU32(r.bytes, kCallsOffset); }

Result<UserBase> openUserBase(platform::FileSystem& files, const std::string& userDataDir) {
    const std::string usersPath = userDataDir + kUserFileName;
    auto users = files.openForReading(usersPath);
    if (!users) return Error{Reason::userFileMissing, usersPath, users.error()};
    const std::string indexPath = userDataDir + kIndexFileName;
    auto index = files.openForReading(indexPath);
    // The USER.DAT opened above is released with `users` on this return, so a caller gets both
    // files or neither.
    if (!index) return Error{Reason::indexFileMissing, indexPath, index.error()};
    return UserBase{std::move(users).value(), std::move(index).value()};
}

Result<UserBase> openUserBaseOnHost(platform::FileSystem& files, const std::string& hostDir) {
    const std::string usersPath = hostDir + kUserFileName;
    auto users = files.openHostFileForReading(usersPath);
    if (!users) return Error{Reason::userFileMissing, usersPath, users.error()};
    const std::string indexPath = hostDir + kIndexFileName;
    auto index = files.openHostFileForReading(indexPath);
    if (!index) return Error{Reason::indexFileMissing, indexPath, index.error()};
    return UserBase{std::move(users).value(), std::move(index).value()};
}

bool fetchUser(UserBase& base, IndexNumber indexNumber, UserIndexRecord& indexRecord,
               UserRecord& userRecord) {
    if (indexNumber < 0) return false;  // no record lies before the start of the file
    // Widened before the multiplication: index number 50,000,000 lies at byte 4,500,000,000, more
    // than 32 bits hold.
    const std::uint64_t indexOffset = static_cast<std::uint64_t>(indexNumber) * kIndexRecordSize;
    // A read that fails counts as one that came up short: the record is not
    // there to be had.
    const auto index = base.index->readAt(indexOffset, indexRecord.bytes);
    if (!index || index.value() < kIndexRecordSize) return false;
    // Record 2 starts at byte 1536; the 16-bit number reaches no further than record 65535, at
    // byte 50,330,880.
    const std::uint64_t userOffset =
        static_cast<std::uint64_t>(userRecordNumber(indexRecord)) * kUserRecordSize;
    const auto user = base.users->readAt(userOffset, userRecord.bytes);
    return user && user.value() == kUserRecordSize;
}

// fetchUser dereferences both pointers unchecked, so it must not be called after this. A second
// close does nothing.
void closeUserBase(UserBase& base) {
    base.index.reset();
    base.users.reset();
}

}  // namespace hk::userbase
