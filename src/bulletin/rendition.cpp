#include "bulletin/rendition.h"

#include <iterator>

#include "codec/ascii_case.h"

namespace hk::bulletin {

namespace {

struct GlyphEncoding {
    char ascii;
    char cp437;
};

// Indexed by BoxGlyph.
constexpr GlyphEncoding kGlyphs[] = {
    {'.', '\xDA'},   // boxTopLeft      ┌
    {'.', '\xBF'},   // boxTopRight     ┐
    {'\'', '\xC0'},  // boxBottomLeft   └
    {'\'', '\xD9'},  // boxBottomRight  ┘
    {'|', '\xB3'},   // boxVertical     │
    {'-', '\xC4'},   // boxHorizontal   ─
    {'-', '\xDF'},   // boxUpperHalf    ▀
};
static_assert(std::size(kGlyphs) == kBoxGlyphCount, "one encoding per BoxGlyph");

struct MarkEncoding {
    std::string_view ansi;    // ESC, then the SGR sequence
    std::string_view avatar;  // ^V ^A, then the attribute byte
};

using namespace std::string_view_literals;

// Indexed by ColourMark. Every ANSI code starts with a reset, so each mark
// sets the whole colour by itself.
constexpr MarkEncoding kMarks[] = {
    {"\x1b[0;1;37m"sv, "\x16\x01\x0f"sv},     // markBbsName       bright white
    {"\x1b[0;34m"sv, "\x16\x01\x01"sv},       // markSysopLabel    blue
    {"\x1b[0;1;34m"sv, "\x16\x01\x09"sv},     // markSysopName     bright blue
    {"\x1b[0;31m"sv, "\x16\x01\x04"sv},       // markFrame         red
    {"\x1b[0;1;44;37m"sv, "\x16\x01\x1f"sv},  // markTitle         bright white on blue
    {"\x1b[0;1;34m"sv, "\x16\x01\x09"sv},     // markTabUnderline  bright blue
    {"\x1b[0;1;37m"sv, "\x16\x01\x0f"sv},     // markHeading       bright white
    {"\x1b[0;34m"sv, "\x16\x01\x01"sv},       // markRule          blue
    {"\x1b[0;1;34m"sv, "\x16\x01\x01"sv},     // markRank          ANSI bright blue, Avatar blue
    {"\x1b[0;36m"sv, "\x16\x01\x03"sv},       // markUserName      cyan
    {"\x1b[0;1;37m"sv, "\x16\x01\x0f"sv},     // markValue         bright white
    {"\x1b[0;1;33m"sv, "\x16\x01\x0e"sv},     // markRatio         yellow
    {"\x1b[0;1;31m"sv, "\x16\x01\x0c"sv},     // markCredit        bright red
};
static_assert(std::size(kMarks) == kColourMarkCount, "one encoding per ColourMark");

constexpr bool namesIndexedByRendition() {
    for (std::size_t r = 0; r < kRenditionNames.size(); ++r) {
        if (static_cast<std::size_t>(kRenditionNames[r].rendition) != r) return false;
    }
    return true;
}
static_assert(namesIndexedByRendition(), "kRenditionNames is indexed by Rendition");
static_assert(kRenditionNames.size() == static_cast<std::size_t>(Rendition::avatar) + 1, "one row per Rendition");

}  // namespace

std::string_view extension(Rendition rendition) {
    return kRenditionNames[static_cast<std::size_t>(rendition)].extension;
}

std::optional<Rendition> renditionNamed(std::string_view name) {
    for (const RenditionNames& names : kRenditionNames) {
        if (names.name == name) return names.rendition;
    }
    return std::nullopt;
}

std::optional<Rendition> renditionOfFileName(std::string_view fileName) {
    for (const RenditionNames& names : kRenditionNames) {
        if (codec::endsWithIgnoringCase(fileName, names.extension)) return names.rendition;
    }
    return std::nullopt;
}

char encodeGlyph(Rendition rendition, BoxGlyph glyph) {
    const GlyphEncoding& encoding = kGlyphs[static_cast<int>(glyph)];
    return rendition == Rendition::plain ? encoding.ascii : encoding.cp437;
}

std::string_view encodeMark(Rendition rendition, ColourMark mark) {
    const MarkEncoding& encoding = kMarks[static_cast<int>(mark)];
    switch (rendition) {
        case Rendition::plain: return {};
        case Rendition::ansi: return encoding.ansi;
        case Rendition::avatar: return encoding.avatar;
    }
    return {};
}

}  // namespace hk::bulletin
