// Directory sets on a Windows host.
//
// A set is published under a symbolic link, and making one on Windows needs
// a privilege (SeCreateSymbolicLinkPrivilege, or Developer Mode) that a
// SysOp's scheduled task does not have; a directory cannot be renamed over
// another one, so a swap without a link would leave a moment with no set at
// all. This host therefore publishes no set: linkTarget and replaceLink are
// refused with a detail that says so, before anything is written (hkview
// --site fails with it and leaves the folder as it was). The directory and
// file operations work as on POSIX.
#pragma once

#include "platform/directory_sets.h"

namespace hk::platform {

// The detail of the refusal, as the user reads it after the site's path.
inline constexpr const char* kNoSetsOnWindows =
    "a site is published under a symbolic link, which this Windows build does not make; publish it from a "
    "Linux host";

class Win32DirectorySets : public DirectorySets {
public:
    Status<FileError> createDirectory(const std::string& hostPath) override;
    Status<FileError> writeNewFile(const std::string& hostPath, std::string_view bytes) override;
    Result<std::optional<std::string>, FileError> linkTarget(const std::string& hostPath) override;
    Status<FileError> replaceLink(const std::string& hostPath, const std::string& target) override;
    Status<FileError> removeDirectory(const std::string& hostPath) override;
};

}  // namespace hk::platform
