// What a decoded screen becomes: text for a terminal, an HTML page, or an
// ANSI stream for the picture renderer.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "view/screen.h"

namespace hk::view {

// Cells at the end of a row that show nothing (a blank or NUL on a black
// background) are left out of every rendering.
int visibleWidth(const Screen& screen, int row);

// The screen's lines as UTF-8, each ended by "\n". With `colour`, each change
// of attribute is an ANSI colour sequence and a line with colour ends with a
// reset, so nothing bleeds into the next line or past the end.
std::string toTerminalText(const Screen& screen, bool colour);

struct Page {
    std::string_view title;  // shown above the screen
    const Screen& screen;
};

// A standalone HTML page of the screens: the 16 PC colours as CSS classes,
// Unicode box characters, monospace, no scripts.
std::string toHtml(std::span<const Page> pages);

// The screen as an ANSI stream of code-page-437 bytes that a renderer reads
// back to the same lines: SGR sequences, the characters, CR LF after each
// line that does not fill all 80 columns (a full one wraps by itself), a
// blank on an empty last line so that it counts. Cells holding bytes that
// such a renderer takes as commands (TAB, LF, CR, ^Z, ESC) are written as
// blanks.
std::string toAnsiStream(const Screen& screen);

}  // namespace hk::view
