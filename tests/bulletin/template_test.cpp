// The bulletin template: its lines and row layouts, in all three renditions.
#include "bulletin/template.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "bulletin/render.h"
#include "bulletin_texts.h"

namespace hk {
namespace {

using bulletin::RenditionTexts;
using bulletin::RowValues;
using test::avt;
using test::category;
using test::emptyRows;
using test::esc;
using test::linesOf;

// Compares rendered bulletins with expected bytes written out by hand, from single rows up to the
// frame around the title. Some tests render a whole bulletin and look at its lines; others pass
// one row template through renderElements, which fills all three renditions at once. The plain
// text fixes the columns, and the colour texts are the same columns with commands between them.
// Whether a category is per call decides if its row has a ratio, so that link is checked on the
// templates themselves.
TEST(RowTemplate, ARowShowsTheRatioExactlyWhenItsCategoryIsPerCall) {
    for (const ranking::Category& c : ranking::kCategories) {
        const auto row = bulletin::rowTemplate(c.rowLayout);
        const bool showsRatio = std::any_of(row.begin(), row.end(), [](const bulletin::Element& e) {
            return e.kind == bulletin::ElementKind::field && e.field == bulletin::Field::ratio;
        });
        EXPECT_EQ(showsRatio, c.perCall) << c.code;
    }
}

TEST(BulletinLayout, SysopLineOfAnnLee) {
    const config::Configuration texts{"", "Ann Lee", "", ""};
    const RenditionTexts b = bulletin::renderBulletin(texts, category("POST"), emptyRows());
    // "SysOp: Ann Lee" is 14 characters, and (79 - 14) / 2 gives 32 blanks. Label and name are
    // centred as one piece, and the colour commands do not count towards the width, so all three
    // renditions start with the same blanks.
    const std::string blanks(32, ' ');
    const std::string plainLine2 = blanks + "SysOp: Ann Lee\r\n\r\n";
    const std::string ansiLine2 = blanks + esc("[0;34m") + "SysOp: " + esc("[0;1;34m") + "Ann Lee\r\n\r\n";
    const std::string avtLine2 = blanks + avt(0x01) + "SysOp: " + avt(0x09) + "Ann Lee\r\n\r\n";
    // Line 1 is 39 blanks for an empty BBS name, then the mark.
    EXPECT_EQ(b[0].substr(0, 41 + plainLine2.size()), std::string(39, ' ') + "\r\n" + plainLine2);
    // The length is 39 blanks, 9 bytes of ANSI command and the line end. The mark is written even
    // though the name after it is empty.
    EXPECT_EQ(b[1].substr(0, 39 + 9 + 2 + ansiLine2.size()),
              std::string(39, ' ') + esc("[0;1;37m") + "\r\n" + ansiLine2);
    EXPECT_EQ(b[2].substr(0, 39 + 3 + 2 + avtLine2.size()),
              std::string(39, ' ') + avt(0x0F) + "\r\n" + avtLine2);
}

TEST(BulletinLayout, PostRowOfBobSmith) {
    const config::Configuration texts{"BBS", "Op", "", ""};
    RenditionTexts row;
    // The ratio is not passed in but worked out from the row: 1234 posts over 100 calls is 12.34.
    bulletin::BulletinFields fields{texts, category("POST"), RowValues{1, 1234, 17, "Bob Smith", 100}};
    bulletin::renderElements(bulletin::rowTemplate(ranking::RowLayout::postsRow), fields, row);

    // The name and "#17" share one field of 38 characters, of which they take 13, and a single
    // blank follows it.
    const std::string name = "Bob Smith #17" + std::string(38 - 13, ' ') + " ";
    const std::string plain = "\xb3  " + std::string(" 1   ") + name + "  1234" + std::string(9, ' ') +
                              "  12.34" + std::string(9, ' ') + "\xb3\r\n";
    // The expected text is written with the colour files' frame glyph, so 3 bytes are cut from
    // each end, the frame with its two blanks and the frame with CR LF, and the plain frame is put
    // back.
    EXPECT_EQ(row[0], "|  " + plain.substr(3, plain.size() - 6) + "|\r\n");
    EXPECT_EQ(row[1], "\xb3  " + esc("[0;1;34m") + " 1   " + esc("[0;36m") + name + esc("[0;1;37m") +
                          "  1234" + std::string(9, ' ') + esc("[0;1;33m") + "  12.34" +
                          std::string(9, ' ') + esc("[0;31m") + "\xb3\r\n");
    EXPECT_EQ(row[2], "\xb3  " + avt(0x01) + " 1   " + avt(0x03) + name + avt(0x0F) + "  1234" +
                          std::string(9, ' ') + avt(0x0E) + "  12.34" + std::string(9, ' ') +
                          avt(0x04) + "\xb3\r\n");
    // 79 columns and CR LF make 81. The five ANSI commands add 9 + 7 + 9 + 9 + 7 = 41 bytes, and
    // the five Avatar ones add 5 * 3 = 15.
    EXPECT_EQ(row[0].size(), 81u);
    EXPECT_EQ(row[1].size(), 122u);
    EXPECT_EQ(row[2].size(), 96u);
}

TEST(BulletinLayout, RowLayoutsPutEachColumnInItsPlace) {
    // The plain rows of every layout against their printf formats.
    const config::Configuration texts{"BBS", "Op", "", ""};
    struct Case {
        const char* code;
        const char* format;
    };
    const Case cases[] = {
        {"POST", "|  %2d   %-38s %6ld         %7s         |\r\n"},
        {"CALL", "|  %2d   %-38s                 %6ld         |\r\n"},
        {"TIME", "|  %2d   %-38s    %6ld          %7s     |\r\n"},
        {"DLF", "|  %2d   %-38s           %6ld   %7s     |\r\n"},
        {"ULK", "|  %2d   %-38s           %6ld   %7s     |\r\n"},
    };
    // Rank 10 and a six-digit value fill their fields completely, so a column that is too narrow
    // or misplaced shows up.
    for (const Case& c : cases) {
        RenditionTexts row;
        bulletin::BulletinFields fields{texts, category(c.code), RowValues{10, 654321, 4321, "Cleo Varga", 7}};
        bulletin::renderElements(bulletin::rowTemplate(category(c.code).rowLayout), fields, row);
        char expected[200];
        if (category(c.code).perCall) {
            // 654321 / 7 rounds to 93474.43, which is 8 characters in a field of 7. As with
            // printf, the field grows and nothing is cut off, so such a row is one column wider
            // than the frame.
            std::snprintf(expected, sizeof expected, c.format, 10, "Cleo Varga #4321", 654321L, "93474.43");
        } else {
            std::snprintf(expected, sizeof expected, c.format, 10, "Cleo Varga #4321", 654321L);
        }
        EXPECT_EQ(row[0], expected) << c.code;
    }
}

TEST(BulletinLayout, TitleTabFollowsTheTitleLength) {
    struct Case {
        const char* code;
        std::size_t titleLength;
    };
    const Case cases[] = {{"POST", 21}, {"CALL", 21}, {"TIME", 24}, {"DLF", 35}, {"DLK", 32}, {"ULF", 33}, {"ULK", 30}};
    const config::Configuration texts{"BBS", "Op", "", ""};
    for (const Case& c : cases) {
        const auto& cat = category(c.code);
        // The expected lines below are built from this length, so a title of another length ends
        // the test here.
        ASSERT_EQ(cat.title.size(), c.titleLength);
        const RenditionTexts b = bulletin::renderBulletin(texts, cat, emptyRows());
        const auto plain = linesOf(b[0]);
        EXPECT_EQ(plain[3], std::string(".") + std::string(cat.title) + ".");
        // The corner under the tab's right edge moves with the title while the line stays 79 wide:
        // for POST, 1 + 21 + 1 + 55 + 1.
        EXPECT_EQ(plain[4], std::string("|") + std::string(c.titleLength, '-') + "'" + std::string(76 - c.titleLength, '-') + ".");
        EXPECT_EQ(plain[4].size(), 79u);
        EXPECT_EQ(plain[5], std::string("| Rank  Name") + std::string(24, ' ') + std::string(cat.headingText) + "|");
        EXPECT_EQ(plain[6], std::string("|") + std::string(77, '-') + "|");
        EXPECT_EQ(plain[17], "'--------------------------------------------"
                             " HKRanker v1.00 by Quillfeather -'");
        for (std::size_t line = 4; line < 18; ++line) EXPECT_EQ(plain[line].size(), 79u) << c.code << line;

        const auto ansi = linesOf(b[1]);
        EXPECT_EQ(ansi[3], std::string() + esc("[0;31m") + "\xda" + esc("[0;1;44;37m") + std::string(cat.title) +
                               esc("[0;31m") + "\xbf");
        // Under the title the colour files draw half blocks, and line glyphs after the corner; in
        // the plain file both runs are dashes.
        EXPECT_EQ(ansi[4], std::string("\xb3") + esc("[0;1;34m") + std::string(c.titleLength, '\xdf') + esc("[0;31m") +
                               "\xc0" + std::string(76 - c.titleLength, '\xc4') + "\xbf");
        const auto avatar = linesOf(b[2]);
        EXPECT_EQ(avatar[4], std::string("\xb3") + avt(0x09) + std::string(c.titleLength, '\xdf') + avt(0x04) + "\xc0" +
                                 std::string(76 - c.titleLength, '\xc4') + "\xbf");
        EXPECT_EQ(avatar[6], std::string("\xb3") + avt(0x01) + std::string(77, '\xc4') + avt(0x04) + "\xb3");
    }
}

}  // namespace
}  // namespace hk
