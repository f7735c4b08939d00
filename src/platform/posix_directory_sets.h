// Directory sets on a POSIX host.
#pragma once

#include "platform/directory_sets.h"

namespace hk::platform {

// Keeps no state between calls; the disk is all they share. Failures come back as a FileError with
// the path concerned and its errno, or 0 and a text.
class PosixDirectorySets : public DirectorySets {
public:
    Status<FileError> createDirectory(const std::string& hostPath) override;
    Status<FileError> writeNewFile(const std::string& hostPath, std::string_view bytes) override;
    Result<std::optional<std::string>, FileError> linkTarget(const std::string& hostPath) override;
    Status<FileError> replaceLink(const std::string& hostPath, const std::string& target) override;
    Status<FileError> removeDirectory(const std::string& hostPath) override;
};

}  // namespace hk::platform
