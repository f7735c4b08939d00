// The decoder on tables of ANSI, Avatar and plain input (what lands in which
// cell, in which attribute), and on the three renditions of every sample
// bulletin: the two colour ones give the same screen except the rank
// column's colour, and the plain one the same characters with ASCII
// stand-ins for the box characters.
#include "view/decode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bulletin/render.h"
#include "ranking/category.h"
#include "sample_bulletins.h"
#include "support/fixture.h"
#include "support/lines.h"

namespace hk::view {
namespace {

using test::attributesOf;
using test::linesOf;

// One row of a decoding table: the bytes fed in and the screen they must give. `lines` and
// `attributes` run in parallel, so a line of n characters needs an attribute string of 2n hex
// digits, and an empty line needs an empty string in both.
struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;       // characters up to the last visible cell
    std::vector<std::string> attributes;  // two hex digits per cell of `lines`
};

// Decodes the input once and compares characters and colours separately. Both checks are EXPECTs,
// so a wrong colour is reported even when the characters differ too, and the calling loop goes on
// to the next case. The trace puts the case's name on each failure, as the line number is the same
// for them all.
void expectDecodes(Rendition format, const Case& c, int windowRows = kMaxRows) {
    SCOPED_TRACE(c.name);
    const Screen screen = decode(c.input, format, windowRows);
    EXPECT_EQ(linesOf(screen), c.lines);
    EXPECT_EQ(attributesOf(screen), c.attributes);
}

// The parentheses matter: with braces the string would hold two characters, the one numbered 80
// and an x.
const std::string kEighty(80, 'x');
// The attributes of one full row: 80 cells of two digits make 160 characters. The fill constructor
// repeats a single character only, hence the loop.
const std::string kEightyGrey = [] {
    std::string s;
    for (int i = 0; i < 80; ++i) s += "07";
    return s;
}();

// An attribute is blink 0x80, background times 0x10, bright 0x08 and foreground. ANSI and PC
// numbers swap the red and blue bits, so 31 (red, 1) gives 4 and 34 (blue, 4) gives 1. With 1;33;7
// the yellow 6 moves to the background, black becomes the foreground and bold brightens that
// black: 0x60 + 0x08 = 68. With 1;5;31 the sum is 0x80 + 0x08 + 0x04 = 8c, and 22 takes off just
// the 0x08.
TEST(DecodeAnsi, SelectGraphicRendition) {
    // clang-format off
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
    // clang-format on
    for (const Case& c : cases) expectDecodes(Rendition::ansi, c);
}

// A skipped sequence leaves no cell, moves no cursor and changes no colour: B follows A directly
// even after an erase or a cursor command. In the broken-off case CR ends the first sequence and A
// lands in column 0, then LF ends the second and goes down without going back, so B lands in
// column 1. Both stay 07, since neither the 1 nor the 31 was ever completed.
TEST(DecodeAnsi, OtherSequencesAreSkipped) {
    // clang-format off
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
    // clang-format on
    for (const Case& c : cases) expectDecodes(Rendition::ansi, c);
}

// Many literals are split before a letter because a hex escape takes every hex digit that follows:
// "\x0fA" would be read as one number. The zero repeat gives its length, 5, because a plain C
// string would end at the NUL that is the count. Set attribute drops the top bit, so 8f gives 0f,
// while ^V ^B adds 0x80 and turns 1f into 9f. In the clear to end of line case the cursor goes
// back from column 4 to 2, so C and D are wiped.
TEST(DecodeAvatar, Commands) {
    // clang-format off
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
    // clang-format on
    for (const Case& c : cases) expectDecodes(Rendition::avatar, c);
}

TEST(DecodeAvatar, PlaceCursorIsClampedToTheScreen) {
    // The command takes the row first, then the column. Column 0xff is 255, far past the right
    // edge, and must come down to the last one.
    const Screen screen = decode("\x16\x08\x01\xffX", Rendition::avatar);
    // Cells are counted from 0, so the command's row 1 is row 0 here.
    EXPECT_EQ(cellAt(screen, 0, kColumns - 1).character, 'X');
    EXPECT_EQ(screen.row, 1);  // wrapped after the last column
    EXPECT_EQ(screen.column, 0);
}

// The cursor wraps as soon as column 80 is filled, not when the next character comes. That is why
// 80 characters and CR LF leave an empty line: the wrap goes to row 1 and the LF to row 2. A final
// CR LF opens no line of its own, so two of them count as two lines. The tab case has nine cells:
// A in column 0, seven blanks and B in column 8.
TEST(DecodePlain, TextAndConsoleMotion) {
    // clang-format off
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
    // clang-format on
    for (const Case& c : cases) expectDecodes(Rendition::plain, c);
}

TEST(DecodePlain, TheWindowScrollsAtTheBottom) {
    // The second LF comes on the last of the two rows, so the window moves up, A is lost and C
    // takes the bottom row.
    expectDecodes(Rendition::plain, {"three lines in two", "A\r\nB\r\nC", {"B", "C"}, {"07", "07"}}, 2);
    // The 80 x fill the bottom row. The wrap after the last one scrolls A away before the y is
    // written.
    expectDecodes(Rendition::plain, {"wrap scrolls too", "A\r\n" + kEighty + "y", {kEighty, "y"}, {kEightyGrey, "07"}},
                  2);
    // The first 24 line feeds bring the cursor to the last row, and the other 6 scroll. The line
    // count stops at the window's height and the row stays at 24, counted from 0.
    const Screen dos = decode(std::string(30, '\n'), Rendition::plain, 25);
    EXPECT_EQ(dos.lines, 25);
    EXPECT_EQ(dos.row, 24);
}

// The first complete colour command in the bytes decides, even against the extension: Avatar bytes
// in an .ASC file are Avatar. The extension counts only when no command is found, in either case
// of letters, and the dot in a directory's name does not mislead it. Lone ESC, ^V and ^Y bytes
// that begin no command leave the file plain.
TEST(DetectFormat, ContentFirstThenExtension) {
    struct FormatCase {
        std::string bytes;
        const char* fileName;
        Rendition expected;
    };
    // clang-format off
    const FormatCase cases[] = {
        {"\x16\x01\x0fHi", "TOPPOST.ASC", Rendition::avatar},
        {"\x1b[0mHi", "TOPPOST.AVT", Rendition::ansi},
        {"\x1b[0m \x16\x01\x0f", "X", Rendition::ansi},
        {"\x16\x01\x0f \x1b[0m", "X", Rendition::avatar},
        {"Hi", "TOPPOST.AVT", Rendition::avatar},
        {"Hi", "dir.d/topcall.ans", Rendition::ansi},
        {"Hi", "TOPPOST.ASC", Rendition::plain},
        {"Hi \x1b \x16 \x19", "notes", Rendition::plain},
        {"", "", Rendition::plain},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(detectFormat(c.bytes, c.fileName), c.expected) << c.fileName;
    }
}

// The sample bulletins, decoded.

using test::sampleBulletins;

// The tests below assert this count before they go through the rows, so that a short screen is
// reported as such and not as a long list of wrong cells.
constexpr int kBulletinLines = 18;
// The rank column: rows 8 to 17 of the bulletin, the two rank digits and the
// three blanks after them, which take the rank's colour.
constexpr int kFirstRankRow = 7, kLastRankRow = 16, kFirstRankColumn = 3, kLastRankColumn = 7;
// The two rank colours differ in the bright bit alone: 0x09 is 0x01 + 0x08. The comparison demands
// these exact values, so a change of the rank colour in the renderer has to be made here too.
constexpr std::uint8_t kRankAnsi = 0x09;    // bright blue
constexpr std::uint8_t kRankAvatar = 0x01;  // blue

// Row and column count from 0 and both ends are included: 10 rows of 5 cells, 50 cells in all.
bool inRankColumn(int row, int column) {
    return row >= kFirstRankRow && row <= kLastRankRow && column >= kFirstRankColumn &&
           column <= kLastRankColumn;
}

// The plain rendition's character for each box character of the colour ones.
std::uint8_t standIn(std::uint8_t character) {
    // The mapping goes one way only: 0xC4 and 0xDF both become a hyphen, so colour characters are
    // turned into plain ones for a comparison and never back. Every byte not listed passes
    // unchanged.
    switch (character) {
        case 0xDA: case 0xBF: return '.';
        case 0xC0: case 0xD9: return '\'';
        case 0xB3: return '|';
        case 0xC4: case 0xDF: return '-';
        default: return character;
    }
    // clang-format on
}

// Relies on each case of standIn giving a character other than its argument. A box character added
// there is at once counted and colour-checked by the tests below.
bool isBoxCharacter(std::uint8_t character) { return standIn(character) != character; }

// The order of the members matters: decodeSet fills them by position.
struct Decoded {
    Screen plain, ansi, avatar;
};

// Decodes the three files of one category. Code POST, for example, stands for TOPPOST.ASC,
// TOPPOST.ANS and TOPPOST.AVT.
Decoded decodeSet(const std::string& code) {
    const auto& files = sampleBulletins();
    const auto one = [&](const char* extension, Rendition expected) {
        const std::string name = "TOP" + code + extension;
        // A name missing from the samples throws here, which fails the test at once instead of
        // comparing empty screens.
        const std::string& bytes = files.at(name);
        EXPECT_EQ(detectFormat(bytes, name), expected) << name;
        // The content alone tells the colour renditions apart.
        if (expected != Rendition::plain) {
            EXPECT_EQ(detectFormat(bytes, ""), expected) << name;
        }
        // Decodes in the expected rendition, not the detected one, so a wrong detection is
        // reported once and does not spoil the screen comparisons as well.
        return decode(bytes, expected);
    };
    return {one(".ASC", Rendition::plain), one(".ANS", Rendition::ansi), one(".AVT", Rendition::avatar)};
}

std::string where(const std::string& code, int row, int column) {
    return code + " line " + std::to_string(row + 1) + " column " + std::to_string(column + 1);
}

TEST(SampleRenditions, ColourRenditionsDifferOnlyInTheRankColour) {
    for (const ranking::Category& category : ranking::kCategories) {
        const std::string code(category.code);
        const Decoded d = decodeSet(code);
        ASSERT_EQ(d.ansi.lines, kBulletinLines) << code;
        ASSERT_EQ(d.avatar.lines, kBulletinLines) << code;
        // Differences are gathered and compared with an empty list at the end. One shifted column
        // then gives a single failure listing the places, not one failure for each of up to 18 x
        // 80 = 1440 cells.
        std::vector<std::string> mismatches;
        for (int r = 0; r < kBulletinLines; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                const Cell ansi = cellAt(d.ansi, r, c);
                const Cell avatar = cellAt(d.avatar, r, c);
                // In the rank column each rendition must have its own fixed colour. Elsewhere the
                // two need only agree here; which colours the frame really has is checked in
                // FrameColours.
                const bool sameColour = inRankColumn(r, c)
                                            ? ansi.attribute == kRankAnsi && avatar.attribute == kRankAvatar
                                            : ansi.attribute == avatar.attribute;
                if (ansi.character != avatar.character || !sameColour) {
                    mismatches.push_back(where(code, r, c));
                }
            }
        }
        EXPECT_EQ(mismatches, std::vector<std::string>{});
    }
}

TEST(SampleRenditions, PlainRenditionHasTheCharactersWithAsciiBoxes) {
    for (const ranking::Category& category : ranking::kCategories) {
        const std::string code(category.code);
        const Decoded d = decodeSet(code);
        ASSERT_EQ(d.plain.lines, kBulletinLines) << code;
        std::vector<std::string> mismatches;
        // The count backs up the comparison: standIn passes unlisted characters through, so a
        // colour file already drawn with hyphens and bars would match the plain one cell for cell.
        int boxCharacters = 0;
        for (int r = 0; r < kBulletinLines; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                const Cell plain = cellAt(d.plain, r, c);
                const Cell ansi = cellAt(d.ansi, r, c);
                boxCharacters += isBoxCharacter(ansi.character);
                // Blank cells are checked too: nothing in the plain rendition may change the
                // colour.
                if (plain.character != standIn(ansi.character) || plain.attribute != kDefaultAttribute) {
                    mismatches.push_back(where(code, r, c));
                }
            }
        }
        EXPECT_EQ(mismatches, std::vector<std::string>{});
        // The tab and top edge (2 + 79), the heading's sides (2), the rule
        // (79), the rows' sides (20) and the footer (47), whatever the title.
        EXPECT_EQ(boxCharacters, 2 + 79 + 2 + 79 + 20 + 47) << code;
    }
}

TEST(SampleRenditions, FrameColours) {
    // The upper half blocks under the title are bright blue, the bars of the
    // rule under the heading blue, every other box character red.
    for (const ranking::Category& category : ranking::kCategories) {
        const std::string code(category.code);
        const Decoded d = decodeSet(code);
        for (const Screen* screen : {&d.ansi, &d.avatar}) {
            std::vector<std::string> wrong;
            for (int r = 0; r < kBulletinLines; ++r) {
                for (int c = 0; c < kColumns; ++c) {
                    const Cell cell = cellAt(*screen, r, c);
                    if (!isBoxCharacter(cell.character)) continue;
                    const bool rule = r == 6 && c >= 1 && c <= 77;
                    // The half block is tested first and is bright blue on whatever row it stands;
                    // position matters only for the other box characters.
                    const std::uint8_t expected = cell.character == 0xDF ? 0x09 : rule ? 0x01
                                                                                       : 0x04;
                    if (cell.attribute != expected) wrong.push_back(where(code, r, c));
                }
            }
            EXPECT_EQ(wrong, std::vector<std::string>{});
        }
        // The BBS name in bright white, the title in bright white on blue.
        const int nameColumn = linesOf(d.ansi)[0].find_first_not_of(' ');
        EXPECT_EQ(cellAt(d.ansi, 0, nameColumn).attribute, 0x0F) << code;
        EXPECT_EQ(cellAt(d.avatar, 0, nameColumn).attribute, 0x0F) << code;
        EXPECT_EQ(cellAt(d.ansi, 3, 1).attribute, 0x1F) << code;
        EXPECT_EQ(cellAt(d.avatar, 3, 1).attribute, 0x1F) << code;
    }
}

TEST(Renditions, AnOverlongRowWrapsAlikeOntoTheNextLine) {
    const config::Configuration configuration{"Board", "Sys", "C:\\", "C:\\"};
    std::array<bulletin::RowValues, 10> rows{};
    // Ten ordinary rows, so that the one long name set next is the only thing that can make a line
    // wrap.
    for (int k = 0; k < 10; ++k) rows[k] = {k + 1, 100u - k, k + 1, "User", 10};
    rows[2].userName = std::string(40, 'N');  // "NNN... #3": a name column of 43
    // The texts come in the order plain, ANSI, Avatar, as the three decode calls below use them.
    const auto texts = bulletin::renderBulletin(configuration, ranking::kCategories[0], rows);
    const Screen plain = decode(texts[0], Rendition::plain);
    const Screen ansi = decode(texts[1], Rendition::ansi);
    const Screen avatar = decode(texts[2], Rendition::avatar);

    // The plain file's lines, each cut into pieces of 80 columns as the
    // console wraps them (trailing blanks show nothing and are not read back).
    std::vector<std::string> expected;
    // Every line must end in CR LF, the last one too, since the next start is taken from the place
    // where the pair was found.
    for (std::size_t start = 0; start < texts[0].size();) {
        const std::size_t end = texts[0].find("\r\n", start);
        std::string line = texts[0].substr(start, end - start);
        // A line of 84 gives a piece of 80 and leaves 4 for the push after the loop. A line of
        // exactly 80 stays whole.
        for (; line.size() > 80; line.erase(0, 80)) expected.push_back(line.substr(0, 80));
        expected.push_back(line);
        start = end + 2;
    }
    // Row 3 is 84 columns: its last four spill onto a line of their own.
    for (std::string& line : expected) line.erase(line.find_last_not_of(' ') + 1);
    // The 18 lines of a bulletin and the one spill line. It is an ASSERT because the next check
    // indexes the list.
    ASSERT_EQ(expected.size(), 19u);
    // The third rank stands on row 9, counted from 0, so its spill is row 10. The name column is
    // 43 wide instead of 38, which makes the row 79 + 5 = 84 columns.
    EXPECT_EQ(expected[10], "   |");
    EXPECT_EQ(linesOf(plain), expected);
    // The colour renditions are compared with each other as they are, box characters included, and
    // only then translated for the comparison with the plain text.
    EXPECT_EQ(linesOf(ansi), linesOf(avatar));
    std::vector<std::string> ansiAsPlain = linesOf(ansi);
    for (std::string& line : ansiAsPlain) {
        for (char& ch : line) ch = static_cast<char>(standIn(static_cast<std::uint8_t>(ch)));
    }
    EXPECT_EQ(ansiAsPlain, expected);
    // The frame's closing bar, on the spill line, keeps the frame colour.
    EXPECT_EQ(cellAt(ansi, 10, 3).attribute, 0x04);
    EXPECT_EQ(cellAt(avatar, 10, 3).attribute, 0x04);
}

// hkranker's bulletins of names made to act on a terminal (the golden case
// tests/golden/hostile): every line is shown, nothing cuts the view short,
// and each row shows the bytes of the plain file, one cell each, with the
// name in the name's colour.
TEST(Renditions, HostileNamesLeaveEveryLineColumnAndColour) {
    const std::string dir = std::string(HK_SOURCE_DIR) + "/tests/golden/hostile/expected/";
    for (const ranking::Category& category : ranking::kCategories) {
        const std::string code(category.code);
        const std::vector<std::string> plainLines =
            hk::test::completeLines(hk::test::readHostFile(dir + "TOP" + code + ".ASC"), "\r\n");
        // The row loop indexes these lines, so a file of another length must end the test here.
        ASSERT_EQ(plainLines.size(), static_cast<std::size_t>(kBulletinLines)) << code;
        const std::pair<const char*, Rendition> renditions[] = {
            {".ASC", Rendition::plain}, {".ANS", Rendition::ansi}, {".AVT", Rendition::avatar}};
        for (const auto& [extension, format] : renditions) {
            SCOPED_TRACE("TOP" + code + extension);
            // The rendition is given by the extension and not detected, so bytes in a name cannot
            // sway how the file is read.
            const Screen screen = decode(hk::test::readHostFile(dir + "TOP" + code + extension), format);
            ASSERT_EQ(screen.lines, kBulletinLines);
            const std::vector<std::string> lines = linesOf(screen);
            for (int r = kFirstRankRow; r <= kLastRankRow; ++r) {
                // A copy, because the box characters are replaced in place before the comparison.
                std::string shown = lines[static_cast<std::size_t>(r)];
                for (char& ch : shown) ch = static_cast<char>(standIn(static_cast<std::uint8_t>(ch)));
                // The right side is the raw line of the file. A byte in a name that the decoder
                // obeyed or swallowed instead of showing would shift or shorten the left side.
                EXPECT_EQ(shown, plainLines[static_cast<std::size_t>(r)]) << "line " << r + 1;
                // The plain rendition has no colours, so only its characters are compared.
                if (format == Rendition::plain) continue;
                // The name column (columns 9 to 46) in the name's cyan.
                for (int c = 8; c < 8 + 38; ++c) {
                    EXPECT_EQ(cellAt(screen, r, c).attribute, 0x03) << where(code, r, c);
                }
            }
        }
    }
}

}  // namespace
}  // namespace hk::view
