// How this host spells its own paths and the values of its shell, for the
// messages that tell a user what to look at or type.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace hk::platform {

// Whether `hostPath` names its file from the top of the host's file system
// rather than from the current directory.
bool isAbsoluteHostPath(std::string_view hostPath);

// `value` as the host's shell takes it back as one word: as it is when it
// holds nothing the shell treats specially, quoted otherwise.
std::string quotedForHostShell(std::string_view value);

// `relative` under `directory`, with the host's separator between them.
std::string joinHostPath(std::string directory, std::string_view relative);

// The directory part of `hostPath`: empty, or ending in a separator.
std::string hostDirectoryOf(std::string_view hostPath);

// Where a program keeps a file of its state for the user by default
// (`relative`, its parts separated by '/'): under the per-user state
// directory the environment names; nothing when it names none.
std::optional<std::string> defaultStateFile(const Environment& environment, std::string_view relative);

// The same only where the environment names a per-user state directory on
// purpose (XDG_STATE_HOME on a POSIX host); nothing on a host whose
// default is always there.
std::optional<std::string> namedStateFile(const Environment& environment, std::string_view relative);

// The host's directory for the state of a program that every account shares
// (`name`): /var/lib/NAME on a POSIX host; nothing on a host without one.
std::optional<std::string> systemStateDirectory(std::string_view name);

}  // namespace hk::platform
