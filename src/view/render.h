// What a decoded screen becomes: text for a terminal, an HTML page, or an
// ANSI stream for the picture renderer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.h"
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
    std::string_view heading;  // shown above the screen
    const Screen& screen;
};

struct Document {
    std::string_view title;  // the page's title and top heading
    std::string_view asOf;   // a line under the title when not empty
    std::span<const Page> pages;
};

// A standalone HTML page of the screens, with no scripts and a viewport for
// phones (a screen wider than the page scrolls as a whole): the 16 PC colours
// as CSS classes, Unicode box characters, and for each screen its heading and
// its rows as text. Every row is a block exactly one cell high, so the box
// characters of the frames join from row to row in any monospace font whose
// glyphs fill the cell (they overflow it rather than fall short). The frames'
// characters are hidden from screen readers, which read the text. Titles
// and headings are shown printable (printableName) and escaped.
std::string toHtml(const Document& document);

// The "as of" line for a time in seconds since 1970-01-01 UTC:
// "As of 2026-12-23 04:30 UTC".
std::string asOfText(std::int64_t secondsSinceEpoch);
// The same in the calendar's zone, its offset from UTC after the time:
// "As of 2026-12-23 05:30 UTC+01:00"; exactly the line above where the zone
// is UTC.
std::string asOfText(std::int64_t secondsSinceEpoch, const platform::LocalCalendar& calendar);

// The pieces of a page that others build (the site):
// The CSS of a screen's block: its rows `rowHeight` high ("16px", "1em"),
// the 16 colours as classes f0-f15 and b1-b7, blinking as class k.
void appendScreenStyle(std::string& out, std::string_view rowHeight);
// The screen's rows from `firstRow` on as a block of class "s" (see toHtml).
void appendHtmlScreen(std::string& out, const Screen& screen, int firstRow = 0);
// `text` made printable (printableName) and escaped for HTML text.
void appendHtmlText(std::string& out, std::string_view text);
// The characters of a row as UTF-8, without the blanks around them.
std::string rowText(const Screen& screen, int row);

// The characters of the screen's first row as UTF-8, without the blanks
// around them; empty for a screen without rows.
std::string firstLineText(const Screen& screen);

// The screen as an ANSI stream of code-page-437 bytes that a renderer reads
// back to the same lines: SGR sequences, the characters, CR LF after each
// line that does not fill all 80 columns (a full one wraps by itself), a
// blank on an empty last line so that it counts. Cells holding bytes that
// such a renderer takes as commands (TAB, LF, CR, ^Z, ESC) are written as
// blanks.
std::string toAnsiStream(const Screen& screen);

}  // namespace hk::view
