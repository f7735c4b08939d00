// How hkview reports a failure: its closed set of reasons and the one table
// from each reason to its exit code and message on standard error.
//
// Below the program's run sequence (viewer.cpp) nothing prints: every
// failure travels up as a ViewError, and the run sequence alone turns it into
// its message (failureMessage) and the exit status (the table's code).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/console.h"
#include "shell/failure_table.h"

namespace hk::view {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFileError = 1;   // an input unreadable, an output unwritable
inline constexpr int kExitUsageError = 2;  // a wrong command line

enum class ViewReason : std::uint8_t {
    usage,                 // the command line is wrong; `subject` says how
    picturesUnavailable,   // --png in a build without the picture library
    inputUnreadable,       // a file cannot be opened or read
    bulletinUnreadable,    // --bbs: a bulletin cannot be opened or read
    inputTooLarge,         // a file holds more than kMaxInputBytes before its end
    nothingToDraw,         // --png of a file that shows nothing
    pictureDraw,           // the picture library failed; `subject` says how
    outputUnwritable,      // an output file cannot be created, written or put in place
    standardOutput,        // standard output cannot be written
    configurationMissing,  // --bbs: HK.DAT cannot be opened
    configurationShort,    // --bbs: HK.DAT is shorter than its record
    count,                 // not a reason: how many there are
};

struct ViewError {
    ViewReason reason;
    // The file concerned as the user or the BBS names it, or for usage and
    // pictureDraw the explanation.
    std::string subject;
    FileError file;  // what the host said, when it said anything
};

template <typename T>
using ViewResult = Result<T, ViewError>;
using ViewStatus = Result<void, ViewError>;

using ViewFailureText = shell::FailureRow<ViewReason>;

// Each text follows "hkview: " and ends with a line break. In it, %s is the
// subject shown printable (printableName): for a file the host found under
// another name, with where it looked; for a file of the BBS, as every
// program names it (shell::whereOnHost). %h is what the host said.
// clang-format off
inline constexpr shell::FailureTable<ViewReason> kViewFailureTexts{{
    {ViewReason::usage,                kExitUsageError, "%s\nTry 'hkview --help' for more information."},
    {ViewReason::picturesUnavailable,  kExitUsageError,
     "this build of hkview cannot write pictures (built without libansilove)"},
    {ViewReason::inputUnreadable,      kExitFileError,  "cannot read %s: %h"},
    {ViewReason::bulletinUnreadable,   kExitFileError,  "cannot read a bulletin: %s: %h"},
    {ViewReason::inputTooLarge,        kExitFileError,  "%s is larger than 4 MiB, more than any bulletin: not read"},
    {ViewReason::nothingToDraw,        kExitFileError,  "%s shows nothing to draw"},
    {ViewReason::pictureDraw,          kExitFileError,  "cannot draw the picture: %s"},
    {ViewReason::outputUnwritable,     kExitFileError,  "cannot write %s: %h"},
    {ViewReason::standardOutput,       kExitFileError,  "cannot write to standard output: %h"},
    {ViewReason::configurationMissing, kExitFileError,  "cannot read the BBS configuration: %s: %h"},
    {ViewReason::configurationShort,   kExitFileError,  "the BBS configuration is shorter than its record: %s"},
}};
// clang-format on
static_assert(shell::rowsInReasonOrder(kViewFailureTexts), "kViewFailureTexts lists every ViewReason in order");

// The table's row for `reason`.
const ViewFailureText& failureText(ViewReason reason);

// The whole text for standard error: "hkview: " and the row's text filled
// in, and a line break. `environment` names the variables behind a file of
// the BBS.
std::string failureMessage(const ViewError& error, const platform::Environment& environment);

}  // namespace hk::view
