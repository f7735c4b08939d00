// PNG pictures of a screen, drawn by libansilove when the build has it.
#pragma once

#include <string>
#include <string_view>

#include "view/failures.h"

namespace hk::view {

// Whether this build can draw pictures.
bool picturesAvailable();

// The picture library, by the name the host knows it by. It is opened the
// first time a picture is drawn, so that no other use of hkview loads it
// and the libraries it needs.
inline constexpr const char* kPictureLibrary = "libansilove.so.1";

// Draws `ansiStream` (code-page-437 text with SGR sequences, as toAnsiStream
// gives) in the 8x16 PC font, 80 columns wide, and returns the PNG file's
// bytes, with the functions of `library` (found once for each name). Fails
// with ViewReason::pictureDraw when the library cannot be opened, lacks a
// function (the library and what the host said) or fails, and with
// ViewReason::picturesUnavailable in a build without it. Touches no file.
ViewResult<std::string> drawPicture(std::string_view ansiStream, const char* library = kPictureLibrary);

}  // namespace hk::view
