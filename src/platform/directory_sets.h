// Directories of files published as one set: each set is written into a
// directory of its own, and a symbolic link that names the current set is
// swapped for one naming the new set in a single rename(2), so that a
// reader going through the link finds either the whole old set or the whole
// new one, never some of each.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace hk::platform {

// The host operations a set needs, all on host paths taken as written.
class DirectorySets {
public:
    virtual ~DirectorySets() = default;

    // Creates the directory `hostPath` (its parent must exist); fails when
    // anything is there already.
    virtual Status<FileError> createDirectory(const std::string& hostPath) = 0;

    // Creates the file `hostPath`, which must not exist, with `bytes` as its
    // content, flushed to disk before it returns.
    virtual Status<FileError> writeNewFile(const std::string& hostPath, std::string_view bytes) = 0;

    // What the symbolic link at `hostPath` names, as written in the link;
    // nothing when there is no entry of that name. Any other kind of entry
    // (a directory, a file) is a failure: the set's name is not a link.
    virtual Result<std::optional<std::string>, FileError> linkTarget(const std::string& hostPath) = 0;

    // Makes `hostPath` a symbolic link to `target` in one step: the entries
    // of the directory `target` names (taken beside the link unless
    // absolute) are flushed to disk, a link made under a temporary name
    // beside `hostPath` is renamed over it, and that directory is flushed. A reader sees the old link or the new one, never neither.
    virtual Status<FileError> replaceLink(const std::string& hostPath, const std::string& target) = 0;

    // Removes the directory `hostPath` and the files in it (a set holds no
    // directories). Nothing of that name is no failure.
    virtual Status<FileError> removeDirectory(const std::string& hostPath) = 0;
};

}  // namespace hk::platform
