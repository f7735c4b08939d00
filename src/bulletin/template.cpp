/*
 * Holds the layout of a bulletin as constant arrays of elements, in the order they are written.
 * The row layouts share a start and an end, and row() joins these around a middle part at compile
 * time. A colour mark stays in force until the next one, also across line ends: rows and footer
 * open with a frame glyph but no mark, and rely on the line before having ended in the frame
 * colour.
 */
#include "bulletin/template.h"

#include <array>

namespace hk::bulletin {

namespace {

using enum BoxGlyph;
using enum ColourMark;

// clang-format off
constexpr Element kHeader[] = {
    // 1: the BBS name, centred in 79 columns.
    blanks(Count::bbsNameCentring), mark(markBbsName), field(Field::bbsName), lineEnd(),
    // 2: the SysOp, centred likewise; 3: empty.
    blanks(Count::sysopCentring), mark(markSysopLabel), text(kSysopLabel), mark(markSysopName),
    field(Field::sysopName), lineEnd(),
    lineEnd(),
    // 4: the title tab.
    mark(markFrame), glyph(boxTopLeft), mark(markTitle), field(Field::title), mark(markFrame),
    glyph(boxTopRight), lineEnd(),
    // 5: the tab's foot and the top edge of the box.
    glyph(boxVertical), mark(markTabUnderline), glyphs(boxUpperHalf, Count::titleLength),
    mark(markFrame), glyph(boxBottomLeft), glyphs(boxHorizontal, Count::titleRemainder),
    glyph(boxTopRight), lineEnd(),
    // 6: the column heading.
    glyph(boxVertical), mark(markHeading), text(" Rank  Name"), blanks(24), progressPoint(),
    field(Field::headingText), mark(markFrame), glyph(boxVertical), lineEnd(),
    // 7: the rule under the heading.
    glyph(boxVertical), mark(markRule), glyph(boxHorizontal, 77), mark(markFrame),
    glyph(boxVertical), lineEnd(),
};
// clang-format on

// clang-format off
constexpr std::array kRowStart = {
    glyph(boxVertical), blanks(2), mark(markRank), field(Field::rank), blanks(3),
    mark(markUserName), field(Field::nameColumn),
};
// clang-format on

constexpr std::array kRowEnd = {mark(markFrame), glyph(boxVertical), lineEnd()};

// What follows the name column in each layout.
// clang-format off
constexpr std::array kPostsMiddle = {
    blanks(1), mark(markValue), field(Field::value), blanks(9), mark(markRatio),
    field(Field::ratio), blanks(9),
};
// clang-format on
constexpr std::array kCallsMiddle = {blanks(17), mark(markValue), field(Field::value), blanks(9)};
// clang-format off
constexpr std::array kTimeMiddle = {
    blanks(4), mark(markValue), field(Field::value), blanks(10), mark(markRatio),
    field(Field::ratio), blanks(5),
};
// Like the other middles, this one must fill 32 columns: 11 + 6 + 3 + 7 + 5. The row start takes
// 46 and the closing frame 1, which makes 79, the width of the rule under the heading.
constexpr std::array kTransferMiddle = {
    blanks(11), mark(markValue), field(Field::value), blanks(3), mark(markRatio),
    field(Field::ratio), blanks(5),
};
// clang-format on

template <std::size_t N>
constexpr auto row(const std::array<Element, N>& middle) {
    // N is deduced from the middle, so layouts may differ in their number of elements: 7 + 7 + 3 =
    // 17 for posts, 7 + 4 + 3 = 14 for calls. The three loops share one index and fill the array
    // exactly.
    std::array<Element, kRowStart.size() + N + kRowEnd.size()> all{};
    std::size_t i = 0;
    for (const Element& e : kRowStart) all[i++] = e;
    for (const Element& e : middle) all[i++] = e;
    for (const Element& e : kRowEnd) all[i++] = e;
    return all;
}

// The joined rows are kept as namespace constants because rowTemplate returns spans over them; a
// span over a temporary array would dangle.
constexpr auto kPostsRow = row(kPostsMiddle);
constexpr auto kCallsRow = row(kCallsMiddle);
constexpr auto kTimeRow = row(kTimeMiddle);
constexpr auto kTransferRow = row(kTransferMiddle);

// clang-format off
constexpr Element kFooter[] = {
    glyph(boxBottomLeft), glyph(boxHorizontal, 44), mark(markCredit), field(Field::credit),
    mark(markFrame), glyph(boxHorizontal), glyph(boxBottomRight), lineEnd(),
};
// clang-format on

}  // namespace

// The span views a static array, so callers may keep it. In the fifth line a title of 20 gives 1 +
// 20 + 1 + 56 + 1 = 79 columns; a title longer than 76 widens it.
std::span<const Element> headerTemplate() { return kHeader; }

std::span<const Element> rowTemplate(ranking::RowLayout layout) {
    switch (layout) {
        case ranking::RowLayout::postsRow: return kPostsRow;
        case ranking::RowLayout::callsRow: return kCallsRow;
        case ranking::RowLayout::timeRow: return kTimeRow;
        case ranking::RowLayout::transferRow: return kTransferRow;
    }
    // A layout outside the four cases gives an empty span, for which renderElements writes
    // nothing, not even a line end.
    return {};
}

// Its glyphs take 47 columns, so the right corner meets the frame at column 79 when the credit is
// 32 characters long. The credit's fixed words take 28 of these, which leaves four for the version
// text.
std::span<const Element> footerTemplate() { return kFooter; }

}  // namespace hk::bulletin
