// From the DOS paths the program forms to paths on a POSIX host.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.h"

namespace hk::platform {

// The variable that maps the drive of a DOS path that begins with a drive
// letter and a colon: "HK_DRIVE_" and the letter in upper case ("c:\\x" and
// "C:\\x" both give HK_DRIVE_C). Nothing when the path names no drive.
std::optional<std::string> driveVariableFor(std::string_view dosPath);

// Translates the spelling of a DOS path: a leading drive "X:" becomes the
// directory named by HK_DRIVE_X (upper-case letter) when that variable is set
// and not empty, and every backslash becomes a slash. Case is left alone; the
// file system resolves it (resolveCase).
std::string hostPathFor(std::string_view dosPath, const Environment& environment);

// What resolveCase asks of the host's file system.
class DirectoryLookup {
public:
    virtual ~DirectoryLookup() = default;
    // Whether an entry is at `hostPath`, as written (a link not followed).
    virtual bool existsAsWritten(const std::string& hostPath) const = 0;
    // The names of the entries of `directory` (empty: the current one, else
    // ending in '/'); none when it cannot be read.
    virtual std::vector<std::string> entries(const std::string& directory) const = 0;
};

// How a host path names an entry when DOS names are taken case-insensitively:
// each component that does not exist as written is replaced by a directory
// entry that matches it ignoring ASCII case (the first such entry in byte
// order). Components for which nothing matches are kept as written.
std::string resolveCase(const std::string& hostPath, const DirectoryLookup& host);

// Splits a host path into its directory part (empty, or ending in '/') and
// its last component.
std::pair<std::string, std::string> splitDirectory(const std::string& hostPath);

}  // namespace hk::platform
