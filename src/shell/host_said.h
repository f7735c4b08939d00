// What the host said about a failed file operation, worded once for every
// program.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/console.h"

namespace hk::shell {

// The system's text for the error and the detail after it in parentheses,
// "Permission denied (owned by uid 1001)"; the detail alone when there was
// no error number; empty when the host said nothing.
std::string hostSaid(const FileError& file);

// Where a BBS file was looked for and what decided it:
//   C:\HK\HK.DAT is /srv/bbs/HK/HK.DAT (HK='C:\HK', HK_DRIVE_C=/srv/bbs)
// `hostPath` is made absolute with the current directory when relative. The
// variables are HK when `withHk` (the file is HK.DAT) and the HK_DRIVE_
// variable of the path's drive letter, each with its value or "unset": the
// settings a SysOp fixes. Without a host path, the DOS path alone; with
// one that is the DOS path itself, the DOS path and the variables.
std::string whereOnHost(std::string_view dosPath, const std::string& hostPath, bool withHk,
                        const platform::Environment& environment);

}  // namespace hk::shell
