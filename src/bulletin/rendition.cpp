#include "bulletin/rendition.h"

#include <array>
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

// The bytes of a user name that are never written as they are, because a
// caller's side acts on them: DOS's console and its ANSI driver, the ANSI-BBS
// and VT-class terminals callers use, Avatar decoders, and the flow control
// and file transfers on the line between. A user chooses their own name, so
// each of these would let one caller act on the terminal of every caller who
// reads the bulletin, or shift the columns of the rows after it.
//
// The other control bytes are written as they are: 0x01-0x04 (smiling faces,
// heart, diamond), 0x06 (spade), 0x10 and 0x12 (arrows), 0x14 and 0x15 (pilcrow,
// section sign), 0x17 (arrow with base) and 0x1C-0x1F (right angle, arrows,
// triangles) are the code page's pictographs, shown as one glyph by the DOS
// console and by ANSI-BBS terminals, and acted on by none of the callers'
// terminals above nor by an Avatar decoder (its commands come after ^V). The
// bytes from 0x80 up are the code page's letters and signs, written as they
// are like the rest of the bulletin's code page 437.
//
// The substitute, 0xFA, is the code page's middle dot: one column, like the
// byte it replaces, so every field after the name keeps its column; a glyph
// nothing acts upon; and not one a user types into a name (it takes Alt+250),
// so it marks where a byte was replaced. A '?' could not be told from a typed
// one, and the glyphs the replaced bytes stand for in the PC's font (the
// arrows of ^X to ESC, the note of CR, ...) exist nowhere else in the code page.
// clang-format off
constexpr std::uint8_t kActedUpon[] = {
    0x00,  // NUL  dropped by terminals: the columns after it move left (a zero
           //      ends a name in the user file, so it cannot come from there)
    0x05,  // ENQ  a VT-class terminal answers with its answerback text
    0x07,  // BEL  rings the bell
    0x08,  // BS   moves the cursor back over the glyph before it
    0x09,  // TAB  moves the cursor to the next tab stop
    0x0A,  // LF   a new line (and DOS's text mode would make it CR LF)
    0x0B,  // VT   a new line on VT-class terminals
    0x0C,  // FF   clears the screen in Avatar; a new line on VT-class terminals
    0x0D,  // CR   back to the first column, over the start of the row
    0x0E,  // SO   switches VT-class terminals to their second character set
    0x0F,  // SI   switches them back
    0x11,  // DC1  XON: flow control, taken by the caller's terminal or a modem
    0x13,  // DC3  XOFF: stops the caller's terminal or a modem from sending
    0x16,  // ^V   starts an Avatar command: colour, cursor moves, line clears
    0x18,  // CAN  cancels an escape sequence; a run of them cancels a file
           //      transfer, and "**" CAN starts an automatic download
    0x19,  // ^Y   Avatar's repeat: the next byte, as many times as the one after
    0x1A,  // ^Z   DOS's end of text: TYPE and hkview stop reading there
    0x1B,  // ESC  starts an ANSI sequence: colours, cursor moves, screen clears,
           //      and the key remapping of DOS's ANSI driver (ESC [ ... p)
    0x7F,  // DEL  dropped by VT-class terminals, a rubout on others
};
// clang-format on

constexpr std::array<bool, 256> actedUponTable() {
    std::array<bool, 256> table{};
    for (const std::uint8_t byte : kActedUpon) table[byte] = true;
    return table;
}

constexpr std::array<bool, 256> kActsOnCaller = actedUponTable();
static_assert(!kActsOnCaller[static_cast<std::uint8_t>(kNameSubstitute)], "the substitute is shown as it is");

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

bool actsOnCaller(std::uint8_t byte) { return kActsOnCaller[byte]; }

std::string callerSafeName(std::string_view name) {
    std::string safe(name);
    for (char& c : safe) {
        if (actsOnCaller(static_cast<std::uint8_t>(c))) c = kNameSubstitute;
    }
    return safe;
}

}  // namespace hk::bulletin
