// PNG pictures of a screen, drawn by libansilove when the build has it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hk::view {

// Whether this build can draw pictures.
bool picturesAvailable();

// Draws `ansiStream` (code-page-437 text with SGR sequences, as toAnsiStream
// gives) in the 8x16 PC font, 80 columns wide, and writes the PNG to
// `hostPath`. Returns nothing on success, otherwise what went wrong.
std::optional<std::string> writePicture(std::string_view ansiStream, const std::string& hostPath);

}  // namespace hk::view
