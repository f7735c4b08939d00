// The three renditions of every sample bulletin, decoded: the two colour
// ones give the same screen except the rank column's colour, and the plain
// one the same characters with ASCII stand-ins for the box characters.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bulletin/render.h"
#include "ranking/category.h"
#include "sample_bulletins.h"
#include "view/decode.h"

namespace hk::view {
namespace {

using testing::linesOf;
using testing::sampleBulletins;

constexpr int kBulletinLines = 18;
// The rank column: rows 8 to 17 of the bulletin, the two rank digits and the
// three blanks after them, which take the rank's colour.
constexpr int kFirstRankRow = 7, kLastRankRow = 16, kFirstRankColumn = 3, kLastRankColumn = 7;
constexpr std::uint8_t kRankAnsi = 0x09;    // bright blue
constexpr std::uint8_t kRankAvatar = 0x01;  // blue

bool inRankColumn(int row, int column) {
    return row >= kFirstRankRow && row <= kLastRankRow && column >= kFirstRankColumn &&
           column <= kLastRankColumn;
}

// The plain rendition's character for each box character of the colour ones.
std::uint8_t standIn(std::uint8_t character) {
    switch (character) {
        case 0xDA: case 0xBF: return '.';
        case 0xC0: case 0xD9: return '\'';
        case 0xB3: return '|';
        case 0xC4: case 0xDF: return '-';
        default: return character;
    }
}

bool isBoxCharacter(std::uint8_t character) { return standIn(character) != character; }

struct Decoded {
    Screen plain, ansi, avatar;
};

Decoded decodeSet(const std::string& code) {
    const auto& files = sampleBulletins();
    const auto one = [&](const char* extension, Format expected) {
        const std::string name = "TOP" + code + extension;
        const std::string& bytes = files.at(name);
        EXPECT_EQ(detectFormat(bytes, name), expected) << name;
        // The content alone tells the colour renditions apart.
        if (expected != Format::plain) {
            EXPECT_EQ(detectFormat(bytes, ""), expected) << name;
        }
        return decode(bytes, expected);
    };
    return {one(".ASC", Format::plain), one(".ANS", Format::ansi), one(".AVT", Format::avatar)};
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
        std::vector<std::string> mismatches;
        for (int r = 0; r < kBulletinLines; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                const Cell ansi = cellAt(d.ansi, r, c);
                const Cell avatar = cellAt(d.avatar, r, c);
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
        int boxCharacters = 0;
        for (int r = 0; r < kBulletinLines; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                const Cell plain = cellAt(d.plain, r, c);
                const Cell ansi = cellAt(d.ansi, r, c);
                boxCharacters += isBoxCharacter(ansi.character);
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
                    const std::uint8_t expected = cell.character == 0xDF ? 0x09 : rule ? 0x01 : 0x04;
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
    for (int k = 0; k < 10; ++k) rows[k] = {k + 1, 100u - k, k + 1, "User", 10};
    rows[2].userName = std::string(40, 'N');  // "NNN... #3": a name column of 43
    const auto texts = bulletin::renderBulletin(configuration, ranking::kCategories[0], rows);
    const Screen plain = decode(texts[0], Format::plain);
    const Screen ansi = decode(texts[1], Format::ansi);
    const Screen avatar = decode(texts[2], Format::avatar);

    // The plain file's lines, each cut into pieces of 80 columns as the
    // console wraps them (trailing blanks show nothing and are not read back).
    std::vector<std::string> expected;
    for (std::size_t start = 0; start < texts[0].size();) {
        const std::size_t end = texts[0].find("\r\n", start);
        std::string line = texts[0].substr(start, end - start);
        for (; line.size() > 80; line.erase(0, 80)) expected.push_back(line.substr(0, 80));
        expected.push_back(line);
        start = end + 2;
    }
    // Row 3 is 84 columns: its last four spill onto a line of their own.
    for (std::string& line : expected) line.erase(line.find_last_not_of(' ') + 1);
    ASSERT_EQ(expected.size(), 19u);
    EXPECT_EQ(expected[10], "   |");
    EXPECT_EQ(linesOf(plain), expected);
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

}  // namespace
}  // namespace hk::view
