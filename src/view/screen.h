// An 80-column text screen as a PC shows it: cells of one code-page-437
// character and one IBM PC attribute, and a cursor that wraps at the right
// edge and scrolls the window at the bottom as the DOS console does.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

namespace hk::view {

inline constexpr int kColumns = 80;
// The tallest window a screen may have; a taller file scrolls its first lines
// away, which keeps the memory of a screen bounded whatever the input.
inline constexpr int kMaxRows = 10000;
// Light grey on black: the attribute of a fresh console.
inline constexpr std::uint8_t kDefaultAttribute = 0x07;

struct Cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = kDefaultAttribute;
    bool operator==(const Cell&) const = default;
};

using Row = std::array<Cell, kColumns>;

struct Screen {
    // Rows of the window from the top; rows not yet reached are not stored
    // and read as blank cells.
    std::deque<Row> rows;
    int windowRows = kMaxRows;  // moving down from the last one scrolls
    int row = 0;                // the cursor, from 0
    int column = 0;
    std::uint8_t attribute = kDefaultAttribute;
    // Rows [0, lines) make up the picture: each was written to, cleared in
    // part, or ended by a line feed.
    int lines = 0;
};

// A screen with a window of `windowRows` rows (clamped to 1..kMaxRows).
Screen makeScreen(int windowRows = kMaxRows);

// The cell at (row, column), a blank default cell for rows not yet stored.
// REQUIRES: 0 <= column < kColumns.
Cell cellAt(const Screen& screen, int row, int column);

// Writes `character` at the cursor in the current attribute and moves the
// cursor right, to the start of the next line when it passes the right edge.
void putCharacter(Screen& screen, std::uint8_t character);

// Moves the cursor down one line, column unchanged; from the last row of the
// window the window scrolls up by one line instead.
void lineFeed(Screen& screen);
void carriageReturn(Screen& screen);

// Moves the cursor by (rows, columns), stopping at the edges of the window.
void moveCursor(Screen& screen, int rows, int columns);
// Puts the cursor at (row, column), both from 0, clamped to the window.
void placeCursor(Screen& screen, int row, int column);

// Blanks every cell, forgets every line and homes the cursor.
void clearScreen(Screen& screen);
// Blanks the cells from the cursor to the right edge in the current attribute.
void clearToEndOfLine(Screen& screen);

}  // namespace hk::view
