// Names from outside (file names, command-line words) made safe to show,
// and the bulletins' file names read for what they hold.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "bulletin/bulletins.h"
#include "ranking/category.h"

namespace hk::view {

// The kinds of top-ten board a BBS publishes: hkranker's all-time boards
// (TOP*) and hkstats' boards of a period (WK*, MO*, YR*, AL*).
enum class Board {
    allTime,
    week,
    month,
    year,
    history,
    count,  // not a board: how many there are
};

struct BoardKind {
    Board board;
    std::string_view prefix;  // of the file names: "TOP", "WK", ...
    std::string_view title;   // "All time", "This week", ...
    std::string_view page;    // the site's page of the board
    // hkstats' name of the period (its --period), empty for hkranker's.
    std::string_view period;
};

// In the order a site shows them.
inline constexpr std::array<BoardKind, static_cast<std::size_t>(Board::count)> kBoards{{
    {Board::allTime, bulletin::kRankerPrefix, "All time", "index.html", ""},
    {Board::week, bulletin::kWeekPrefix, "This week", "week.html", "week"},
    {Board::month, bulletin::kMonthPrefix, "This month", "month.html", "month"},
    {Board::year, bulletin::kYearPrefix, "This year", "year.html", "year"},
    {Board::history, bulletin::kHistoryPrefix, "Since the history began", "history.html", "all"},
}};

const BoardKind& boardKind(Board board);

// What a bulletin's file name says it holds.
struct BulletinName {
    Board board;
    const ranking::Category* category;  // never null
};

// The board and category a bulletin's file name names ("TOPPOST.ANS",
// "mocall.avt": a board's prefix, a category's code, any extension, any
// case), or nothing for another name.
std::optional<BulletinName> bulletinNamed(std::string_view fileName);

// `name` with everything a terminal or a page could take for a command
// shown as text: each control byte (0x00-0x1F, 0x7F), each control character
// U+0080-U+009F and each byte that is not part of valid UTF-8 becomes "\xHH"
// (two lower-case hex digits of the byte). Everything else, valid UTF-8
// included, is kept as it is.
std::string printableName(std::string_view name);

}  // namespace hk::view
