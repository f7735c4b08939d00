// The line on standard error that follows a failure message: which host file
// the run tried for the file the message names, and what decided that.
#pragma once

#include <string>

#include "common/result.h"
#include "platform/console.h"

namespace hk::run {

// "hkranker: <DOS path> is <host path> (<variables>): <reason>", e.g.
//   hkranker: C:\HK\HK.DAT is /srv/bbs/HK/HK.DAT (HK='C:\HK', HK_DRIVE_C=/srv/bbs): No such file or directory
// The host path is made absolute with the current directory when it is
// relative. The variables are HK for HK.DAT and the HK_DRIVE_ variable of the
// path's drive letter, each with its value or "unset"; the reason is the
// system's text for the error, and its detail. Empty when the error carries
// no host path (nothing was tried on the host).
std::string failureHint(const Error& error, const platform::Environment& environment);

}  // namespace hk::run
