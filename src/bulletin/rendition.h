// The three renditions of a bulletin and how each writes the frame's box
// characters, the colour switches and the users' names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hk::bulletin {

// The three formats of a bulletin file: plain text, ANSI colour and Avatar
// colour. hkranker writes all three; hkview reads any of them.
enum class Rendition {
    plain,
    ansi,
    avatar,
};

// What a rendition is called: by a command line ("plain", "ansi", "avatar":
// hkview's --format and --bbs), and at the end of its files' names.
struct RenditionNames {
    Rendition rendition;
    std::string_view name;
    std::string_view extension;  // ".ASC", ".ANS", ".AVT"
};

// Indexed by Rendition, in the order the bulletins of a set are written.
inline constexpr std::array<RenditionNames, 3> kRenditionNames = {{
    {Rendition::plain, "plain", ".ASC"},
    {Rendition::ansi, "ansi", ".ANS"},
    {Rendition::avatar, "avatar", ".AVT"},
}};

// Every rendition, in the order of kRenditionNames.
inline constexpr std::array<Rendition, kRenditionNames.size()> kRenditions = [] {
    std::array<Rendition, kRenditionNames.size()> renditions{};
    for (std::size_t r = 0; r < renditions.size(); ++r) renditions[r] = kRenditionNames[r].rendition;
    return renditions;
}();

std::string_view extension(Rendition rendition);

// The rendition called `name` exactly ("ansi"), or nothing.
std::optional<Rendition> renditionNamed(std::string_view name);

// The rendition whose extension ends `fileName`, in any case
// ("dir/topcall.ans" is ANSI), or nothing.
std::optional<Rendition> renditionOfFileName(std::string_view fileName);

enum class BoxGlyph {
    boxTopLeft,
    boxTopRight,
    boxBottomLeft,
    boxBottomRight,
    boxVertical,
    boxHorizontal,
    boxUpperHalf,
    boxCount,  // not a glyph: how many there are (rendition.cpp has an encoding each)
};
inline constexpr std::size_t kBoxGlyphCount = static_cast<std::size_t>(BoxGlyph::boxCount);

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
    markCount,  // not a mark: how many there are (rendition.cpp has an encoding each)
};
inline constexpr std::size_t kColourMarkCount = static_cast<std::size_t>(ColourMark::markCount);

// The byte a glyph is written as: ASCII in the plain rendition, code page 437
// box drawing in the colour ones.
char encodeGlyph(Rendition rendition, BoxGlyph glyph);

// The bytes a colour mark is written as: nothing in the plain rendition, ESC
// and an SGR sequence in the ANSI one, ^V ^A and an attribute byte in the
// Avatar one.
std::string_view encodeMark(Rendition rendition, ColourMark mark);

// What a byte of a user name is written as when a caller's terminal or an
// Avatar decoder would act on it: the code page's middle dot (0xFA), one
// column wide like the byte it stands for.
inline constexpr char kNameSubstitute = '\xFA';

// Whether a caller's terminal or an Avatar decoder acts on `byte` rather
// than showing it as one glyph: ESC, ^V, ^Y, ^L, ^Z, CR, LF and the other
// control bytes listed in rendition.cpp, each with its reason.
bool actsOnCaller(std::uint8_t byte);

// A user's name as every rendition writes it: each byte a caller's terminal
// or an Avatar decoder acts upon becomes kNameSubstitute, every other byte
// (the printable ASCII, the code page's safe pictographs and its bytes from
// 0x80 up) stays as it is. The result is exactly as long as `name`.
std::string callerSafeName(std::string_view name);

}  // namespace hk::bulletin
