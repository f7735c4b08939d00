// The little hkview needs from the host, kept apart from the decoding and
// rendering so those stay pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hk::view {

// The whole content of the file at `hostPath`, or nothing when it cannot be
// read; `error` then says why. "-" is standard input.
std::optional<std::string> readHostFile(const std::string& hostPath, std::string& error);

// Writes all of `bytes` to standard output; false on failure.
bool writeStandardOutput(std::string_view bytes);

bool standardOutputIsTerminal();

// The value of an environment variable, nothing when it is unset.
std::optional<std::string> environmentValue(const char* name);

}  // namespace hk::view
