// How hkview reports a failure: its closed set of reasons and the one table
// from each reason to its exit code and message on standard error.
//
// Below the program's run sequence (viewer.cpp) nothing prints: every
// failure travels up as a ViewError, and the run sequence alone turns it into
// its message (failureMessage) and the exit status (the table's code).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace hk::view {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFileError = 1;   // an input unreadable, an output unwritable
inline constexpr int kExitUsageError = 2;  // a wrong command line

enum class ViewReason : std::uint8_t {
    usage,                 // the command line is wrong; `subject` says how
    picturesUnavailable,   // --png in a build without the picture library
    inputUnreadable,       // a file cannot be opened or read
    inputTooLarge,         // a file holds more than kMaxInputBytes before its end
    nothingToDraw,         // --png of a file that shows nothing
    pictureDraw,           // the picture library failed; `subject` says how
    outputUnwritable,      // an output file cannot be created, written or put in place
    standardOutput,        // standard output cannot be written
    configurationMissing,  // --bbs: HK.DAT cannot be opened
    configurationShort,    // --bbs: HK.DAT is shorter than its record
};
inline constexpr std::size_t kViewReasonCount = 10;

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

// One row of the table. The message is `before`, the subject shown
// printable (printableName), `after`, then, when `withCause`, ": " and what
// the host said; `hint` is a line of its own after it, when not empty.
struct ViewFailureText {
    ViewReason reason;
    int exitCode;
    std::string_view before;
    std::string_view after;
    bool withCause;
    std::string_view hint;
};

inline constexpr std::array<ViewFailureText, kViewReasonCount> kViewFailureTexts{{
    {ViewReason::usage, kExitUsageError, "", "", false, "Try 'hkview --help' for more information."},
    {ViewReason::picturesUnavailable, kExitUsageError,
     "this build of hkview cannot write pictures (built without libansilove)", "", false, ""},
    {ViewReason::inputUnreadable, kExitFileError, "cannot read ", "", true, ""},
    {ViewReason::inputTooLarge, kExitFileError, "", " is larger than 4 MiB, more than any bulletin: not read",
     false, ""},
    {ViewReason::nothingToDraw, kExitFileError, "", " shows nothing to draw", false, ""},
    {ViewReason::pictureDraw, kExitFileError, "cannot draw the picture: ", "", false, ""},
    {ViewReason::outputUnwritable, kExitFileError, "cannot write ", "", true, ""},
    {ViewReason::standardOutput, kExitFileError, "cannot write to standard output", "", true, ""},
    {ViewReason::configurationMissing, kExitFileError, "cannot read the BBS configuration ", "", true, ""},
    {ViewReason::configurationShort, kExitFileError, "", " is shorter than a BBS configuration record",
     false, ""},
}};

// The table's row for `reason`.
const ViewFailureText& failureText(ViewReason reason);

// The whole text for standard error: "hkview: ", the message, a line break,
// and the hint line if the reason has one.
std::string failureMessage(const ViewError& error);

}  // namespace hk::view
