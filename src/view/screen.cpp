/*
 * Applies output to a grid of rows that grows on demand: a row is stored only once a write or a
 * scroll reaches it. Printing goes through putCharacter, which wraps by calling lineFeed, and
 * lineFeed either steps the cursor down or drops the top row. Writes, partial clears and line
 * feeds extend the picture's line count, while cursor moves alone leave it unchanged.
 */
#include "view/screen.h"

#include <algorithm>

namespace hk::view {

namespace {

// Fills any gap with default blank rows: a write at row 10 of an empty screen stores rows 0 to 10.
Row& rowAt(Screen& screen, int row) {
    while (static_cast<int>(screen.rows.size()) <= row) screen.rows.push_back(Row{});
    return screen.rows[static_cast<std::size_t>(row)];
}

void markLine(Screen& screen, int row) { screen.lines = std::max(screen.lines, row + 1); }

}  // namespace

Screen makeScreen(int windowRows) {
    Screen screen;
    screen.windowRows = std::clamp(windowRows, 1, kMaxRows);
    return screen;
}

Cell cellAt(const Screen& screen, int row, int column) {
    if (row < 0 || row >= static_cast<int>(screen.rows.size())) return Cell{};
    return screen.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void putCharacter(Screen& screen, std::uint8_t character) {
    rowAt(screen, screen.row)[static_cast<std::size_t>(screen.column)] = {character, screen.attribute};
    markLine(screen, screen.row);
    // The wrap comes as soon as column 79 is filled, so a full row followed by CR LF moves down
    // two lines.
    if (++screen.column == kColumns) {
        screen.column = 0;
        lineFeed(screen);
    }
}

void lineFeed(Screen& screen) {
    markLine(screen, screen.row);
    if (screen.row + 1 < screen.windowRows) {
        ++screen.row;
        return;
    }
    // Scroll: the top line leaves, a blank one enters at the bottom.
    if (!screen.rows.empty()) screen.rows.pop_front();
    // The row that scrolls in has the default attribute, not the current one.
    rowAt(screen, screen.row);
}

void carriageReturn(Screen& screen) { screen.column = 0; }

void moveCursor(Screen& screen, int rows, int columns) {
    placeCursor(screen, screen.row + rows, screen.column + columns);
}

void placeCursor(Screen& screen, int row, int column) {
    screen.row = std::clamp(row, 0, screen.windowRows - 1);
    screen.column = std::clamp(column, 0, kColumns - 1);
}

void clearScreen(Screen& screen) {
    screen.rows.clear();
    screen.lines = 0;
    screen.row = 0;
    screen.column = 0;
}

void clearToEndOfLine(Screen& screen) {
    Row& row = rowAt(screen, screen.row);
    for (int c = screen.column; c < kColumns; ++c) {
        row[static_cast<std::size_t>(c)] = {' ', screen.attribute};
    }
    markLine(screen, screen.row);
}

}  // namespace hk::view
