// The three renditions of a bulletin and how each writes the frame's box
// characters and the colour switches.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hk::bulletin {

enum class Rendition {
    plain,
    ansi,
    avatar,
};

inline constexpr std::array<Rendition, 3> kRenditions = {Rendition::plain, Rendition::ansi,
                                                         Rendition::avatar};

// ".ASC", ".ANS" or ".AVT".
std::string_view extension(Rendition rendition);

enum class BoxGlyph {
    boxTopLeft,
    boxTopRight,
    boxBottomLeft,
    boxBottomRight,
    boxVertical,
    boxHorizontal,
    boxUpperHalf,
};
inline constexpr std::size_t kBoxGlyphCount = static_cast<std::size_t>(BoxGlyph::boxUpperHalf) + 1;

enum class ColourMark {
    markBbsName,
    markSysopLabel,
    markSysopName,
    markFrame,
    markTitle,
    markTabUnderline,
    markHeading,
    markRule,
    markRank,
    markUserName,
    markValue,
    markRatio,
    markCredit,
};
inline constexpr std::size_t kColourMarkCount = static_cast<std::size_t>(ColourMark::markCredit) + 1;

// The byte a glyph is written as: ASCII in the plain rendition, code page 437
// box drawing in the colour ones.
char encodeGlyph(Rendition rendition, BoxGlyph glyph);

// The bytes a colour mark is written as: nothing in the plain rendition, ESC
// and an SGR sequence in the ANSI one, ^V ^A and an attribute byte in the
// Avatar one.
std::string_view encodeMark(Rendition rendition, ColourMark mark);

}  // namespace hk::bulletin
