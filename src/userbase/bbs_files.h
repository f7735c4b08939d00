// The BBS's own files, which no program of this system ever writes.
#pragma once

#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/platform.h"

namespace hk::userbase {

// Which of the BBS's own files (HK.DAT, USER.DAT, USERIDX.DAT) writing the
// host path `hostPath` (taken as written) would write, or nullptr when none:
// the same file by any link, or, whether or not either exists yet, a name
// equal in any case to the BBS's in the same directory (the same one, or a
// path equal in any case), as the BBS itself names its files. HK.DAT is found through HK as every program finds it, the
// user files through HK.DAT, or in `userDataDir` where the caller has read
// HK.DAT already (where HK.DAT cannot be read, only HK.DAT is known).
const char* bbsFileAt(platform::FileSystem& files, const platform::Environment& environment,
                      const std::string& hostPath, const std::optional<std::string>& userDataDir = std::nullopt);

}  // namespace hk::userbase
