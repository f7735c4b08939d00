#include "ranking/scan.h"

#include <limits>
#include <variant>

namespace hk::ranking {

std::optional<Failure> scanUsers(platform::FileSystem& files, platform::TextOutput& out,
                                 const std::string& userDataDir, const ExclusionList& exclusions,
                                 RankTables& tables) {
    auto opened = userbase::openUserBase(files, userDataDir);
    if (const auto* failure = std::get_if<userbase::UserBaseOpenFailure>(&opened)) {
        return Failure{kExitConfigOrUserFiles,
                       failure->file == userbase::UserBaseOpenFailure::File::users
                           ? kScanUserFileMessage
                           : kScanIndexFileMessage};
    }
    auto& base = std::get<userbase::UserBase>(opened);

    userbase::UserIndexRecord indexRecord;
    userbase::UserRecord userRecord;
    std::string progress;
    // The scan ends right after the first fetch that comes up short: at the
    // end of the index, or earlier at a user record past the end of USER.DAT.
    bool cameUpShort = false;
    for (userbase::IndexNumber n = 1; !cameUpShort; ++n) {
        if (!exclusions.contains(n)) {
            progress = "\rUsers read: ";
            progress += std::to_string(n);
            out.write(progress);
            if (userbase::fetchUser(base, n, indexRecord, userRecord)) {
                for (std::size_t c = 0; c < kCategoryCount; ++c) {
                    offer(tables[c], kCategories[c].counter(userRecord), n);
                }
            } else {
                cameUpShort = true;
            }
        }
        if (n == std::numeric_limits<userbase::IndexNumber>::max()) break;
    }
    userbase::closeUserBase(base);
    return std::nullopt;
}

}  // namespace hk::ranking
