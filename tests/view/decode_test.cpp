// The decoder on tables of ANSI, Avatar and plain input: what lands in which
// cell, in which attribute.
#include "view/decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_bulletins.h"

namespace hk::view {
namespace {

using testing::attributesOf;
using testing::linesOf;

struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;       // characters up to the last visible cell
    std::vector<std::string> attributes;  // two hex digits per cell of `lines`
};

void expectDecodes(Format format, const Case& c, int windowRows = kMaxRows) {
    SCOPED_TRACE(c.name);
    const Screen screen = decode(c.input, format, windowRows);
    EXPECT_EQ(linesOf(screen), c.lines);
    EXPECT_EQ(attributesOf(screen), c.attributes);
}

const std::string kEighty(80, 'x');
const std::string kEightyGrey = [] {
    std::string s;
    for (int i = 0; i < 80; ++i) s += "07";
    return s;
}();

TEST(DecodeAnsi, SelectGraphicRendition) {
    const Case cases[] = {
        {"no command keeps light grey", "AB", {"AB"}, {"0707"}},
        {"bold and reset", "\x1b[1;37mA\x1b[0mB", {"AB"}, {"0f07"}},
        {"ANSI colour numbers become PC ones", "\x1b[31mR\x1b[32mG\x1b[33mY\x1b[34mB\x1b[35mM\x1b[36mC",
         {"RGYBMC"}, {"040206010503"}},
        {"background", "\x1b[44;37mW\x1b[41mR\x1b[40mK", {"WRK"}, {"174707"}},
        {"blink on and off", "\x1b[5mA\x1b[25mB", {"AB"}, {"8707"}},
        {"reverse swaps colours, 27 undoes it", "\x1b[31;44;7mA\x1b[27mB", {"AB"}, {"4114"}},
        {"bold stays with the shown foreground under reverse", "\x1b[1;33;7mA", {"A"}, {"68"}},
        {"22 ends bold only", "\x1b[1;5;31m" "A\x1b[22mB", {"AB"}, {"8c84"}},
        {"39 and 49 restore the default colours", "\x1b[1;32;41mA\x1b[39mB\x1b[49mC", {"ABC"},
         {"4a4f0f"}},
        {"empty parameters mean 0", "\x1b[1m\x1b[mA\x1b[;1mB", {"AB"}, {"070f"}},
        {"parameters combine left to right", "\x1b[1;0;34mA", {"A"}, {"01"}},
        {"the colour lasts across lines", "\x1b[0;31mA\r\nB", {"A", "B"}, {"04", "04"}},
        {"title mark", "\x1b[0;1;44;37mT", {"T"}, {"1f"}},
        {"an overlong number changes nothing", "\x1b[1m\x1b[99999999999999mA", {"A"}, {"0f"}},
    };
    for (const Case& c : cases) expectDecodes(Format::ansi, c);
}

TEST(DecodeAnsi, OtherSequencesAreSkipped) {
    const Case cases[] = {
        {"cursor and erase sequences", "A\x1b[2JB\x1b[10;5HC\x1b[KD", {"ABCD"}, {"07070707"}},
        {"private sequences, even ending in m", "\x1b[?25lA\x1b[?1mB\x1b[>4;2mC", {"ABC"},
         {"070707"}},
        {"an intermediate byte makes it no SGR", "\x1b[1 mA", {"A"}, {"07"}},
        {"ESC and one more byte", "\x1b" "cA\x1b=B", {"AB"}, {"0707"}},
        {"a control byte breaks a sequence off and acts", "\x1b[1\rA\x1b[31\nB", {"A", " B"},
         {"07", "0707"}},
        {"truncated at the end", "A\x1b[1;3", {"A"}, {"07"}},
        {"a lone ESC at the end", "A\x1b", {"A"}, {"07"}},
        {"Avatar commands are characters here", "\x16\x01\x0f" "A", {"\x16\x01\x0f" "A"},
         {"07070707"}},
        {"^Z ends the text", "A\x1a\x1b[1mB", {"A"}, {"07"}},
    };
    for (const Case& c : cases) expectDecodes(Format::ansi, c);
}

TEST(DecodeAvatar, Commands) {
    const Case cases[] = {
        {"set attribute", "\x16\x01\x0f" "A\x16\x01\x1f" "B", {"AB"}, {"0f1f"}},
        {"set attribute leaves blink to ^V ^B", "\x16\x01\x8f" "A", {"A"}, {"0f"}},
        {"blink", "\x16\x01\x1f\x16\x02" "A", {"A"}, {"9f"}},
        {"repeat", "\x16\x01\x04\x19\xc4\x05" "!", {"\xc4\xc4\xc4\xc4\xc4!"}, {"040404040404"}},
        {"repeat zero times", std::string("A\x19-\0B", 5), {"AB"}, {"0707"}},
        {"repeat shows control bytes as characters", "\x19\x0a\x02", {"\x0a\x0a"}, {"0707"}},
        {"clear screen homes the cursor and sets cyan", "AB\r\nCD\x0c" "E", {"E"}, {"03"}},
        {"cursor left twice", "AB\x16\x05\x16\x05" "C", {"CB"}, {"0707"}},
        {"cursor right", "A\x16\x06" "B", {"A B"}, {"070707"}},
        {"cursor up", "A\r\n\x16\x03" "B", {"B"}, {"07"}},
        {"cursor down keeps the column", "A\x16\x04" "B", {"A", " B"}, {"07", "0707"}},
        {"cursor stops at the edges", "\x16\x03\x16\x05" "A", {"A"}, {"07"}},
        {"place cursor, counted from 1", "\x16\x08\x02\x03X", {"", "  X"}, {"", "070707"}},
        {"clear to end of line", "ABCD\x16\x05\x16\x05\x16\x07", {"AB"}, {"0707"}},
        {"unknown command skipped with its byte", "\x16\x7f" "A\x16\x21" "B", {"AB"}, {"0707"}},
        {"ANSI sequences are characters here", "\x1b[1mA", {"\x1b[1mA"}, {"0707070707"}},
        {"truncated set attribute", "A\x16\x01", {"A"}, {"07"}},
        {"truncated ^V", "A\x16", {"A"}, {"07"}},
        {"truncated repeat", "A\x19\xc4", {"A"}, {"07"}},
        {"truncated place cursor", "A\x16\x08\x05", {"A"}, {"07"}},
        {"bulletin mark then frame", "\x16\x01\x04\xc4\xd9\r\n", {"\xc4\xd9"}, {"0404"}},
    };
    for (const Case& c : cases) expectDecodes(Format::avatar, c);
}

TEST(DecodeAvatar, PlaceCursorIsClampedToTheScreen) {
    const Screen screen = decode("\x16\x08\x01\xffX", Format::avatar);
    EXPECT_EQ(cellAt(screen, 0, kColumns - 1).character, 'X');
    EXPECT_EQ(screen.row, 1);  // wrapped after the last column
    EXPECT_EQ(screen.column, 0);
}

TEST(DecodePlain, TextAndConsoleMotion) {
    const Case cases[] = {
        {"CR LF", "AB\r\nC", {"AB", "C"}, {"0707", "07"}},
        {"LF alone keeps the column", "AB\nC", {"AB", "  C"}, {"0707", "070707"}},
        {"CR alone overwrites", "ABC\rX", {"XBC"}, {"070707"}},
        {"code page 437 bytes kept as they are", "\xda\xc4\xbf\x81", {"\xda\xc4\xbf\x81"},
         {"07070707"}},
        {"tab to the next multiple of 8", "A\tB", {"A       B"}, {"070707070707070707"}},
        {"backspace", "AB\bC", {"AC"}, {"0707"}},
        {"bell shows nothing", "A\aB", {"AB"}, {"0707"}},
        {"colour commands are characters", "\x1b[1m\x16\x01", {"\x1b[1m\x16\x01"},
         {"070707070707"}},
        {"^L and ^Y are characters", "\x0c\x19", {"\x0c\x19"}, {"0707"}},
        {"^Z ends the text", "A\x1a" "B", {"A"}, {"07"}},
        {"81 columns wrap", kEighty + "y", {kEighty, "y"}, {kEightyGrey, "07"}},
        {"80 columns then CR LF leave an empty line", kEighty + "\r\nA", {kEighty, "", "A"},
         {kEightyGrey, "", "07"}},
        {"empty lines count", "\r\n\r\n", {"", ""}, {"", ""}},
        {"nothing", "", {}, {}},
    };
    for (const Case& c : cases) expectDecodes(Format::plain, c);
}

TEST(DecodePlain, TheWindowScrollsAtTheBottom) {
    expectDecodes(Format::plain, {"three lines in two", "A\r\nB\r\nC", {"B", "C"}, {"07", "07"}}, 2);
    expectDecodes(Format::plain, {"wrap scrolls too", "A\r\n" + kEighty + "y", {kEighty, "y"},
                                  {kEightyGrey, "07"}},
                  2);
    const Screen dos = decode(std::string(30, '\n'), Format::plain, 25);
    EXPECT_EQ(dos.lines, 25);
    EXPECT_EQ(dos.row, 24);
}

TEST(DetectFormat, ContentFirstThenExtension) {
    struct FormatCase {
        std::string bytes;
        const char* fileName;
        Format expected;
    };
    const FormatCase cases[] = {
        {"\x16\x01\x0fHi", "TOPPOST.ASC", Format::avatar},
        {"\x1b[0mHi", "TOPPOST.AVT", Format::ansi},
        {"\x1b[0m \x16\x01\x0f", "X", Format::ansi},
        {"\x16\x01\x0f \x1b[0m", "X", Format::avatar},
        {"Hi", "TOPPOST.AVT", Format::avatar},
        {"Hi", "dir.d/topcall.ans", Format::ansi},
        {"Hi", "TOPPOST.ASC", Format::plain},
        {"Hi \x1b \x16 \x19", "notes", Format::plain},
        {"", "", Format::plain},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(detectFormat(c.bytes, c.fileName), c.expected) << c.fileName;
    }
}

}  // namespace
}  // namespace hk::view
