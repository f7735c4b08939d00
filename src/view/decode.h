// Turning the bytes of a bulletin (plain, ANSI or Avatar) into a screen.
//
// The decoder is pure: bytes in, Screen out. It accepts any input; damaged
// or truncated commands are skipped and never read past the end.
#pragma once

#include <optional>
#include <string_view>

#include "bulletin/rendition.h"
#include "view/screen.h"

namespace hk::view {

// The three formats are the bulletins' renditions.
using bulletin::Rendition;

// Tells the format from the content: the first Avatar set-attribute command
// (^V ^A) or ANSI control sequence (ESC [) decides. Content with neither
// takes the format from the extension of `fileName` (".AVT", ".ANS", any
// case: bulletin::renditionOfFileName), and is plain otherwise.
Rendition detectFormat(std::string_view bytes, std::string_view fileName);

// Decodes `bytes` as `format` onto a fresh screen with a window of
// `windowRows` rows.
//
// All formats: bytes are code-page-437 characters written at the cursor; CR
// returns to the left edge, LF moves down a line (column kept), BS moves
// left, TAB moves to the next multiple of 8, BEL shows nothing, and ^Z ends
// the text (what follows it, a file's trailer, is not shown).
// ANSI: ESC [ ... m selects the rendition (0, 1, 5, 7, 22, 25, 27, 30-37,
// 39, 40-47, 49, in any combination); every other escape sequence is skipped.
// Avatar: ^V ^A attr, ^V ^B (blink), ^V ^C/^D/^E/^F (cursor up, down, left,
// right), ^V ^G (clear to end of line), ^V ^H row col (place the cursor),
// ^Y ch n (ch n times) and ^L (clear the screen, attribute 3); an unknown
// ^V command is skipped with its command byte.
Screen decode(std::string_view bytes, Rendition format, int windowRows = kMaxRows);

}  // namespace hk::view
