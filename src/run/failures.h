// How hkranker reports a failure: the one table from each Reason to its exit
// code and its message on standard output.
//
// The message is written where the cursor stands, with no line break before
// or after it; "%s" in a message stands for the path of the file concerned,
// as the BBS names it. Scripts and SysOps know these texts: they never change.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/failure_table.h"

namespace hk::run {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitConfigOrUserFiles = 1;
inline constexpr int kExitBulletinFiles = 2;

using FailureText = shell::FailureRow<Reason>;

// clang-format off
inline constexpr shell::FailureTable<Reason> kFailureTexts{{
    {Reason::configurationMissing,  kExitConfigOrUserFiles,
     "Error reading HK.DAT.  Please set the HK environment variable\nproperly."},
    {Reason::configurationShort,    kExitConfigOrUserFiles, "HK.DAT file is corrupt!"},
    {Reason::userFileMissing,       kExitConfigOrUserFiles,
     "Error reading USER.DAT.  Please check configuration, and HK.DAT."},
    {Reason::indexFileMissing,      kExitConfigOrUserFiles,
     "Error reading USERIDX.DAT.  Please check configuration, and HK.DAT."},
    {Reason::userBaseMissingInPass, kExitConfigOrUserFiles, "Error opening %s."},
    {Reason::bulletinCreate,        kExitBulletinFiles,     "Hardware error encountered trying to open %s."},
    {Reason::bulletinWrite,         kExitBulletinFiles,     "Hardware error encountered trying to write %s."},
}};
// clang-format on
static_assert(shell::rowsInReasonOrder(kFailureTexts), "kFailureTexts has one row per Reason, in its order");

// The table's row for `reason`.
const FailureText& failureText(Reason reason);

// The message for `reason`, `path` put in place of "%s" (before text mode).
std::string failureMessage(Reason reason, std::string_view path = {});
std::string failureMessage(const Error& error);

}  // namespace hk::run
