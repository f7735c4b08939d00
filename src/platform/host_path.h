// How this host spells its own paths and the values of its shell, for the
// messages that tell a user what to look at or type.
#pragma once

#include <string>
#include <string_view>

namespace hk::platform {

// Whether `hostPath` names its file from the top of the host's file system
// rather than from the current directory.
bool isAbsoluteHostPath(std::string_view hostPath);

// `value` as the host's shell takes it back as one word: as it is when it
// holds nothing the shell treats specially, quoted otherwise.
std::string quotedForHostShell(std::string_view value);

}  // namespace hk::platform
