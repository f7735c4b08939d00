// The bulletin template in its three renditions.
#include <gtest/gtest.h>

#include <random>

#include "bulletin/render.h"
#include "platform/fake_platform.h"
#include "run/run.h"
#include "support/bulletin_check.h"
#include "support/fixture.h"
#include "support/lines.h"

namespace hk {
namespace {

using bulletin::Rendition;
using bulletin::RenditionTexts;
using bulletin::RowValues;

const ranking::Category& category(std::string_view code) {
    for (const auto& c : ranking::kCategories)
        if (c.code == code) return c;
    throw std::invalid_argument("no category");
}

std::vector<std::string> linesOf(const std::string& text) {
    EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << "text does not end with CR LF";
    return test::completeLines(text, "\r\n");
}

std::string esc(const char* code) { return std::string("\x1b") + code; }
std::string avt(std::uint8_t attribute) { return std::string("\x16\x01") + static_cast<char>(attribute); }

std::array<RowValues, 10> emptyRows() {
    std::array<RowValues, 10> rows;
    for (int k = 0; k < 10; ++k) rows[k].rank = k + 1;
    return rows;
}

TEST(BulletinLayout, SysopLineOfAnnLee) {
    const config::Configuration texts{"", "Ann Lee", "", ""};
    const RenditionTexts b = bulletin::renderBulletin(texts, category("POST"), emptyRows());
    const std::string blanks(32, ' ');
    const std::string plainLine2 = blanks + "SysOp: Ann Lee\r\n\r\n";
    const std::string ansiLine2 = blanks + esc("[0;34m") + "SysOp: " + esc("[0;1;34m") + "Ann Lee\r\n\r\n";
    const std::string avtLine2 = blanks + avt(0x01) + "SysOp: " + avt(0x09) + "Ann Lee\r\n\r\n";
    // Line 1 is 39 blanks for an empty BBS name, then the mark.
    EXPECT_EQ(b[0].substr(0, 41 + plainLine2.size()), std::string(39, ' ') + "\r\n" + plainLine2);
    EXPECT_EQ(b[1].substr(0, 39 + 9 + 2 + ansiLine2.size()),
              std::string(39, ' ') + esc("[0;1;37m") + "\r\n" + ansiLine2);
    EXPECT_EQ(b[2].substr(0, 39 + 3 + 2 + avtLine2.size()),
              std::string(39, ' ') + avt(0x0F) + "\r\n" + avtLine2);
}

TEST(BulletinLayout, PostRowOfBobSmith) {
    const config::Configuration texts{"BBS", "Op", "", ""};
    RenditionTexts row;
    bulletin::BulletinFields fields{texts, category("POST"), RowValues{1, 1234, 17, "Bob Smith", 100}};
    bulletin::renderElements(bulletin::rowTemplate(ranking::RowLayout::postsRow), fields, row);

    const std::string name = "Bob Smith #17" + std::string(38 - 13, ' ') + " ";
    const std::string plain = "\xb3  " + std::string(" 1   ") + name + "  1234" + std::string(9, ' ') +
                              "  12.34" + std::string(9, ' ') + "\xb3\r\n";
    EXPECT_EQ(row[0], "|  " + plain.substr(3, plain.size() - 6) + "|\r\n");
    EXPECT_EQ(row[1], "\xb3  " + esc("[0;1;34m") + " 1   " + esc("[0;36m") + name + esc("[0;1;37m") +
                          "  1234" + std::string(9, ' ') + esc("[0;1;33m") + "  12.34" +
                          std::string(9, ' ') + esc("[0;31m") + "\xb3\r\n");
    EXPECT_EQ(row[2], "\xb3  " + avt(0x01) + " 1   " + avt(0x03) + name + avt(0x0F) + "  1234" +
                          std::string(9, ' ') + avt(0x0E) + "  12.34" + std::string(9, ' ') +
                          avt(0x04) + "\xb3\r\n");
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
    for (const Case& c : cases) {
        RenditionTexts row;
        bulletin::BulletinFields fields{texts, category(c.code), RowValues{10, 654321, 4321, "Cleo Varga", 7}};
        bulletin::renderElements(bulletin::rowTemplate(category(c.code).rowLayout), fields, row);
        char expected[200];
        if (category(c.code).perCall) {
            std::snprintf(expected, sizeof expected, c.format, 10, "Cleo Varga #4321", 654321L, "93474.43");
        } else {
            std::snprintf(expected, sizeof expected, c.format, 10, "Cleo Varga #4321", 654321L);
        }
        EXPECT_EQ(row[0], expected) << c.code;
    }
}

TEST(BulletinLayout, CentringOfTheNameLines) {
    struct Case {
        std::size_t bbsLength;
        std::size_t sysopLength;
        std::size_t bbsBlanks;
        std::size_t sysopBlanks;
    };
    const Case cases[] = {
        {0, 0, 39, 36}, {12, 8, 33, 32}, {77, 70, 1, 1}, {78, 71, 0, 0}, {40, 255, 19, 0},
    };
    for (const Case& c : cases) {
        const config::Configuration texts{std::string(c.bbsLength, 'B'), std::string(c.sysopLength, 'S'), "", ""};
        const auto lines = linesOf(bulletin::renderBulletin(texts, category("CALL"), emptyRows())[0]);
        EXPECT_EQ(lines[0], std::string(c.bbsBlanks, ' ') + texts.bbsName) << c.bbsLength;
        EXPECT_EQ(lines[1], std::string(c.sysopBlanks, ' ') + "SysOp: " + texts.sysopName) << c.sysopLength;
        EXPECT_EQ(lines[2], "");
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
        ASSERT_EQ(cat.title.size(), c.titleLength);
        const RenditionTexts b = bulletin::renderBulletin(texts, cat, emptyRows());
        const auto plain = linesOf(b[0]);
        EXPECT_EQ(plain[3], "." + std::string(cat.title) + ".");
        EXPECT_EQ(plain[4], "|" + std::string(c.titleLength, '-') + "'" + std::string(76 - c.titleLength, '-') + ".");
        EXPECT_EQ(plain[4].size(), 79u);
        EXPECT_EQ(plain[5], "| Rank  Name" + std::string(24, ' ') + std::string(cat.headingText) + "|");
        EXPECT_EQ(plain[6], "|" + std::string(77, '-') + "|");
        EXPECT_EQ(plain[17], "'--------------------------------------------"
                             " HKRanker v1.00 by Quillfeather -'");
        for (std::size_t line = 4; line < 18; ++line) EXPECT_EQ(plain[line].size(), 79u) << c.code << line;

        const auto ansi = linesOf(b[1]);
        EXPECT_EQ(ansi[3], esc("[0;31m") + "\xda" + esc("[0;1;44;37m") + std::string(cat.title) +
                               esc("[0;31m") + "\xbf");
        EXPECT_EQ(ansi[4], "\xb3" + esc("[0;1;34m") + std::string(c.titleLength, '\xdf') + esc("[0;31m") +
                               "\xc0" + std::string(76 - c.titleLength, '\xc4') + "\xbf");
        const auto avatar = linesOf(b[2]);
        EXPECT_EQ(avatar[4], "\xb3" + avt(0x09) + std::string(c.titleLength, '\xdf') + avt(0x04) + "\xc0" +
                                 std::string(76 - c.titleLength, '\xc4') + "\xbf");
        EXPECT_EQ(avatar[6], "\xb3" + avt(0x01) + std::string(77, '\xc4') + avt(0x04) + "\xb3");
    }
}

TEST(BulletinLayout, FileEndingsAndLengthDifferences) {
    const config::Configuration texts{"Night Owl", "Ann Lee", "", ""};
    for (const auto& cat : ranking::kCategories) {
        std::array<RowValues, 10> rows = emptyRows();
        rows[0] = RowValues{1, 77, 3, "Some One", 9};
        const RenditionTexts b = bulletin::renderBulletin(texts, cat, rows);
        const bool perCall = cat.perCall;
        EXPECT_EQ(b[1].size() - b[0].size(), perCall ? 523u : 433u) << cat.code;
        EXPECT_EQ(b[2].size() - b[0].size(), perCall ? 192u : 162u) << cat.code;
        const std::string avtEnd = "\x16\x01\x04\xc4\xd9\r\n";
        const std::string ansEnd = esc("[0;31m") + "\xc4\xd9\r\n";
        EXPECT_EQ(b[2].substr(b[2].size() - avtEnd.size()), avtEnd);
        EXPECT_EQ(b[1].substr(b[1].size() - ansEnd.size()), ansEnd);
        EXPECT_EQ(b[0].substr(b[0].size() - 4), "-'\r\n");
        EXPECT_EQ(linesOf(b[0]).size(), 18u);
        // The first command of a colour file is the BBS name's, after the centring.
        EXPECT_EQ(b[1].find('\x1b'), 35u);
        EXPECT_EQ(b[2].find('\x16'), 35u);
        EXPECT_EQ(std::count(b[2].begin(), b[2].end(), '\x16'), perCall ? 64 : 54);
        EXPECT_EQ(std::count(b[1].begin(), b[1].end(), '\x1b'), perCall ? 64 : 54);
    }
}

TEST(BulletinLayout, RankMarkDiffersBetweenTheColourRenditions) {
    const config::Configuration texts{"BBS", "Op", "", ""};
    const RenditionTexts b = bulletin::renderBulletin(texts, category("POST"), emptyRows());
    const auto ansi = linesOf(b[1]);
    const auto avatar = linesOf(b[2]);
    EXPECT_EQ(ansi[7].substr(0, 3 + 9), "\xb3  " + esc("[0;1;34m"));
    EXPECT_EQ(avatar[7].substr(0, 6), "\xb3  " + avt(0x01));
    EXPECT_EQ(avatar[1].substr(avatar[1].find('\x16'), 3), avt(0x01));  // markSysopLabel
    EXPECT_NE(avatar[1].find(avt(0x09)), std::string::npos);           // markSysopName
}

TEST(BulletinLayout, WideFieldsAreWrittenWholeAndPushTheRowRight) {
    const config::Configuration texts{"BBS", "Op", "", ""};
    struct Case {
        std::string name;
        userbase::IndexNumber number;
        std::uint32_t value;
        std::uint32_t calls;
        std::size_t width;  // of the plain row
    };
    const Case cases[] = {
        {std::string(34, 'n'), 12, 1, 1, 79},                  // 38 columns: fits
        {std::string(35, 'n'), 12, 1, 1, 80},                  // 39
        {std::string(41, 'n'), 12, 1, 1, 86},                  // 45
        {std::string(200, 'n'), 12, 1, 1, 79 + 200 + 4 - 38},  // well past 45: whole too
        {"A", 1, 1234567, 1000000, 80},                        // a seven-digit value
        {"A", 1, 100000, 10, 80},                              // ratio 10000.00
        {"A", 1, 4294967295u, 1, 79 + 4 + 6},                  // unsigned, never negative
    };
    for (const Case& c : cases) {
        RenditionTexts row;
        bulletin::BulletinFields fields{texts, category("POST"), RowValues{1, c.value, c.number, c.name, c.calls}};
        bulletin::renderElements(bulletin::rowTemplate(ranking::RowLayout::postsRow), fields, row);
        EXPECT_EQ(row[0].size() - 2, c.width) << c.name.size() << " " << c.value;
        EXPECT_EQ(row[0].find(c.name + " #" + std::to_string(c.number)), 8u);
        EXPECT_NE(row[0].find(std::to_string(c.value)), std::string::npos);
    }
}

TEST(BulletinLayout, LineFeedsInTextsBecomeCrLf) {
    const config::Configuration texts{"Top\nBBS", "Ann\nLee", "", ""};
    std::array<RowValues, 10> rows = emptyRows();
    rows[0] = RowValues{1, 5, 2, "Bad\nName", 1};
    const RenditionTexts b = bulletin::renderBulletin(texts, category("CALL"), rows);
    for (const std::string& t : b) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '\n') {
                ASSERT_TRUE(i > 0 && t[i - 1] == '\r') << "bare LF at " << i;
            }
        }
        EXPECT_NE(t.find("Top\r\nBBS"), std::string::npos);
        EXPECT_NE(t.find("Ann\r\nLee"), std::string::npos);
        EXPECT_NE(t.find("Bad\r\nName #2"), std::string::npos);
    }
    // The name column is padded before the translation: 38 columns of text,
    // then the 17 blanks and the value of a CALL row.
    EXPECT_NE(b[0].find("Bad\r\nName #2" + std::string(38 - 11 + 17, ' ') + "     5"), std::string::npos);
}

TEST(BulletinLayout, ColourRenditionsStripToThePlainOne) {
    std::mt19937 random(29121993);
    for (int round = 0; round < 20; ++round) {
        const auto users = test::randomUsers(random, 10);
        const config::Configuration texts{"Round " + std::to_string(round), users[0].name, "", ""};
        for (const auto& cat : ranking::kCategories) {
            std::array<RowValues, 10> rows;
            for (int k = 0; k < 10; ++k) {
                rows[k] = RowValues{k + 1, users[k].counters.posts,
                                    static_cast<userbase::IndexNumber>(random() % 70000), users[k].name,
                                    users[k].counters.calls};
            }
            const RenditionTexts b = bulletin::renderBulletin(texts, cat, rows);
            EXPECT_EQ(test::stripColourCommands(b[1], true), b[0]) << cat.code;
            EXPECT_EQ(test::stripColourCommands(b[2], false), b[0]) << cat.code;
        }
    }
}

}  // namespace
}  // namespace hk
