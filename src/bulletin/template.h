// The bulletin as data: eighteen lines of elements that every rendition
// writes alike except for glyphs and marks.
#pragma once

#include <span>
#include <string_view>

#include "bulletin/rendition.h"
#include "ranking/category.h"

namespace hk::bulletin {

// The header lines are centred in this many columns.
inline constexpr int kCentringWidth = 79;
// What stands before the SysOp's name on the second line.
inline constexpr std::string_view kSysopLabel = "SysOp: ";
// The title tab and the frame's rule after it fill this many columns.
inline constexpr int kTitleRowWidth = 76;

// Values filled in as the bulletin is written.
enum class Field {
    bbsName,      // "%s"
    sysopName,    // "%s"
    title,        // "%s"
    headingText,  // "%s"
    credit,       // "%s": the credit text with the version in it
    rank,         // "%2d"
    nameColumn,   // "%-38s" of "%s #%ld"
    value,        // "%6ld", shown unsigned
    ratio,        // "%7s"
};

// How many times a run repeats: a fixed number, or one that follows from the
// texts of the bulletin.
enum class Count {
    fixed,
    bbsNameCentring,  // (kCentringWidth - length of bbsName) / 2, none when <= 0
    sysopCentring,    // (kCentringWidth - length of kSysopLabel and sysopName) / 2, none when <= 0
    titleLength,      // L, the title's length
    titleRemainder,   // 76 - L, none when <= 0
};

enum class ElementKind {
    text,
    blanks,
    glyphs,
    mark,
    field,
    lineEnd,
    progressPoint,
};

struct Element {
    ElementKind kind;
    std::string_view text{};
    BoxGlyph glyph{};
    ColourMark mark{};
    Field field{};
    Count count = Count::fixed;
    int times = 1;
};

constexpr Element text(std::string_view t) { return {ElementKind::text, t}; }
constexpr Element blanks(int n) { return {ElementKind::blanks, {}, {}, {}, {}, Count::fixed, n}; }
constexpr Element blanks(Count c) { return {ElementKind::blanks, {}, {}, {}, {}, c, 0}; }
constexpr Element glyph(BoxGlyph g, int n = 1) { return {ElementKind::glyphs, {}, g, {}, {}, Count::fixed, n}; }
constexpr Element glyphs(BoxGlyph g, Count c) { return {ElementKind::glyphs, {}, g, {}, {}, c, 0}; }
constexpr Element mark(ColourMark m) { return {ElementKind::mark, {}, {}, m}; }
constexpr Element field(Field f) { return {ElementKind::field, {}, {}, {}, f}; }
constexpr Element lineEnd() { return {ElementKind::lineEnd}; }
// Where the pass prints its progress text: once the files exist and the
// heading has begun.
constexpr Element progressPoint() { return {ElementKind::progressPoint}; }

// Lines 1 to 7: names, title tab, top edge, column heading, rule.
std::span<const Element> headerTemplate();
// One row in the given layout (lines 8 to 17).
std::span<const Element> rowTemplate(ranking::RowLayout layout);
// Line 18.
std::span<const Element> footerTemplate();

}  // namespace hk::bulletin
