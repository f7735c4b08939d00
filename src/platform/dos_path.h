// From the DOS paths the program forms to paths on a POSIX host.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

namespace hk::platform {

// Translates the spelling of a DOS path: a leading drive "X:" becomes the
// directory named by HK_DRIVE_X (upper-case letter) when that variable is set
// and not empty, and every backslash becomes a slash. Case is left alone; the
// file system resolves it (resolveCase).
std::string hostPathFor(std::string_view dosPath, const Environment& environment);

// How a host path names an entry when DOS names are taken case-insensitively:
// each component that does not exist as written is replaced by a directory
// entry that matches it ignoring ASCII case (the first such entry in byte
// order). Components for which nothing matches are kept as written.
std::string resolveCase(const std::string& hostPath);

// Splits a host path into its directory part (empty, or ending in '/') and
// its last component.
std::pair<std::string, std::string> splitDirectory(const std::string& hostPath);

}  // namespace hk::platform
