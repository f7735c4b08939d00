// The BBS user base: USERIDX.DAT (90-byte index records) and USER.DAT
// (768-byte user records), read only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <span>

#include "common/result.h"
#include "platform/file_system.h"

namespace hk::userbase {

// A user's record number in USERIDX.DAT, counted from 0.
using IndexNumber = std::int32_t;

inline constexpr std::size_t kIndexRecordSize = 90;
inline constexpr std::size_t kUserRecordSize = 768;

inline constexpr std::size_t kUserRecordNumberOffset = 72;

inline constexpr std::size_t kUserNameOffset = 36;
inline constexpr std::size_t kPostsOffset = 411;
inline constexpr std::size_t kUploadFilesOffset = 415;
inline constexpr std::size_t kDownloadFilesOffset = 419;
inline constexpr std::size_t kUploadKbOffset = 423;
inline constexpr std::size_t kDownloadKbOffset = 427;
inline constexpr std::size_t kMinutesUsedOffset = 439;
inline constexpr std::size_t kCallsOffset = 443;

inline constexpr const char* kUserFileName = "USER.DAT";
inline constexpr const char* kIndexFileName = "USERIDX.DAT";

// Records are kept as the raw bytes read; fields are decoded on access.
struct UserIndexRecord {
    std::array<std::uint8_t, kIndexRecordSize> bytes{};
};

struct UserRecord {
    std::array<std::uint8_t, kUserRecordSize> bytes{};
};

// The userRecordNumber field of index record bytes.
// REQUIRES: bytes.size() >= kIndexRecordSize.
std::uint16_t userRecordNumber(std::span<const std::uint8_t> indexBytes);
std::uint16_t userRecordNumber(const UserIndexRecord& record);

std::string userName(const UserRecord& record);
std::uint32_t posts(const UserRecord& record);
std::uint32_t uploadFiles(const UserRecord& record);
std::uint32_t downloadFiles(const UserRecord& record);
std::uint32_t uploadKb(const UserRecord& record);
std::uint32_t downloadKb(const UserRecord& record);
std::uint32_t minutesUsed(const UserRecord& record);
std::uint32_t calls(const UserRecord& record);

struct UserBase {
    std::unique_ptr<platform::InputFile> users;  // USER.DAT
    std::unique_ptr<platform::InputFile> index;  // USERIDX.DAT
};

// Opens USER.DAT, then USERIDX.DAT, each at `userDataDir` followed directly by
// the file name. When USER.DAT fails (Reason::userFileMissing), USERIDX.DAT
// is not tried; when USERIDX.DAT fails, Reason::indexFileMissing. The error's
// path is the file's path as formed.
Result<UserBase> openUserBase(platform::FileSystem& files, const std::string& userDataDir);

// Reads index record `indexNumber` into `indexRecord`, then the user record it
// points to into `userRecord`. True when both arrived whole. On a short read
// only the bytes that arrived are changed; after a short index read
// `userRecord` is left as it was. Offsets are 64-bit, so no number wraps.
// The same for the files in `hostDir`, a directory of this host (ending in
// its separator), their names found without regard to case: a backup of the
// user files restored there.
Result<UserBase> openUserBaseOnHost(platform::FileSystem& files, const std::string& hostDir);

bool fetchUser(UserBase& base, IndexNumber indexNumber, UserIndexRecord& indexRecord,
               UserRecord& userRecord);

void closeUserBase(UserBase& base);

}  // namespace hk::userbase
