// How a run ends when something goes wrong: one message, one exit code.
//
// Subsystems never print a failure and never exit; they hand a Failure up to
// the run sequence, which writes the message to standard output where the
// cursor stands (no line break before or after) and ends the run with it.
#pragma once

#include <string>

namespace hk {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitConfigOrUserFiles = 1;
inline constexpr int kExitBulletinFiles = 2;

struct Failure {
    int exitCode = 0;
    std::string message;
};

}  // namespace hk
