// Rendering template elements: the centring and the other counts that follow
// from the texts, fields written whole however wide, text mode.
#include "bulletin/render.h"

#include <gtest/gtest.h>

#include "bulletin/template.h"
#include "bulletin_texts.h"

namespace hk {
namespace {

using bulletin::RenditionTexts;
using bulletin::RowValues;
using test::category;
using test::emptyRows;
using test::linesOf;

TEST(BulletinLayout, CentringOfTheNameLines) {
    struct Case {
        std::size_t bbsLength;
        std::size_t sysopLength;
        std::size_t bbsBlanks;
        std::size_t sysopBlanks;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0, 39, 36}, {12, 8, 33, 32}, {77, 70, 1, 1}, {78, 71, 0, 0}, {40, 255, 19, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        const config::Configuration texts{std::string(c.bbsLength, 'B'), std::string(c.sysopLength, 'S'), "", ""};
        const auto lines = linesOf(bulletin::renderBulletin(texts, category("CALL"), emptyRows())[0]);
        EXPECT_EQ(lines[0], std::string(c.bbsBlanks, ' ') + texts.bbsName) << c.bbsLength;
        EXPECT_EQ(lines[1], std::string(c.sysopBlanks, ' ') + "SysOp: " + texts.sysopName) << c.sysopLength;
        EXPECT_EQ(lines[2], "");
    }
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

}  // namespace
}  // namespace hk
