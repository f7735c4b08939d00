// PNG pictures of a screen, drawn by libansilove when the build has it.
#pragma once

#include <string>
#include <string_view>

#include "view/failures.h"

namespace hk::view {

// Whether this build can draw pictures.
bool picturesAvailable();

// Draws `ansiStream` (code-page-437 text with SGR sequences, as toAnsiStream
// gives) in the 8x16 PC font, 80 columns wide, and returns the PNG file's
// bytes. Fails with ViewReason::pictureDraw when the library fails, and with
// ViewReason::picturesUnavailable in a build without it. Touches no file.
ViewResult<std::string> drawPicture(std::string_view ansiStream);

}  // namespace hk::view
