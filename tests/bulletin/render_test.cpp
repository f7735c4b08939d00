// Rendering template elements: the centring and the other counts that follow
// from the texts, fields written whole however wide, text mode, and user
// names that cannot act on a caller's terminal.
#include "bulletin/render.h"

#include <gtest/gtest.h>

#include <algorithm>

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

TEST(BulletinLayout, LineFeedsInTheSysOpsTextsBecomeCrLfAndInNamesADot) {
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
        EXPECT_EQ(linesOf(t).size(), 20u);  // the SysOp's two LFs, none of the name's
    }
    // The name's LF is one column like any byte: 38 columns of name, then the
    // 17 blanks and the value of a CALL row.
    EXPECT_NE(b[0].find("Bad\xFAName #2" + std::string(38 - 11 + 17, ' ') + "     5"), std::string::npos);
}

TEST(BulletinLayout, NamesCannotActOnTheCallersTerminal) {
    using namespace std::string_literals;
    struct Attack {
        const char* what;
        std::string name;
        std::string written;  // in all three renditions, '~' for the substitute 0xFA
    };
    // clang-format off
    const Attack attacks[] = {
        {"DOS's ANSI key remapping", "Eve\x1b[0;68;\"dir\";13p", "Eve~[0;68;\"dir\";13p"},
        {"ANSI screen clear, cursor home", "\x1b[2J\x1b[HMal", "~[2J~[HMal"},
        {"ANSI colour of its own", "\x1b[5;31mRed\x1b[0m", "~[5;31mRed~[0m"},
        {"Avatar colour, cursor to 1,1", "Avi\x16\x01\x4f\x16\x08\x01\x01", "Avi~\x01O~~\x01\x01"},
        {"Avatar repeat", "Rep\x19\xdb\x50", "Rep~\xdbP"},
        {"Avatar screen clear", "Form\x0c" "Feed", "Form~Feed"},
        {"CR LF", "Carl\r\nReturn", "Carl~~Return"},
        {"DOS's end of text", "Zoe\x1a" "Hidden", "Zoe~Hidden"},
        {"BEL, BS, TAB", "Bell\x07\x08\x08Tab\x09", "Bell~~~Tab~"},
        {"SO, SI, ENQ, CAN", "\x0eShift\x0f\x05" "Enq\x18\x18" "Can", "~Shift~~Enq~~Can"},
        {"XOFF, XON, VT, DEL", "Flow\x13\x11Vt\x0b" "Del\x7f", "Flow~~Vt~Del~"},
        {"NUL", "Nul\0Byte"s, "Nul~Byte"},
        {"pictographs and letters as they are", "\x01\x02\x03\x04\x06\x10\x12\x14\x15\x17\x1c\x1d\x1e\x1f J\x94rg \x9b\xe1",
         "\x01\x02\x03\x04\x06\x10\x12\x14\x15\x17\x1c\x1d\x1e\x1f J\x94rg \x9b\xe1"},
    };
    // clang-format on
    const config::Configuration texts{"Night Owl", "Ann Lee", "", ""};
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.what);
        std::string written = attack.written;
        std::replace(written.begin(), written.end(), '~', '\xFA');
        ASSERT_EQ(written.size(), attack.name.size());
        // A plain name of the same length, in the same rows.
        const std::string plainName(attack.name.size(), '@');
        for (const ranking::Category& cat : ranking::kCategories) {
            SCOPED_TRACE(std::string(cat.code));
            std::array<RowValues, 10> hostileRows = emptyRows();
            std::array<RowValues, 10> plainRows = emptyRows();
            hostileRows[0] = RowValues{1, 4242, 7, attack.name, 3};
            hostileRows[9] = RowValues{10, 1, 65535, attack.name, 0};
            plainRows[0] = RowValues{1, 4242, 7, plainName, 3};
            plainRows[9] = RowValues{10, 1, 65535, plainName, 0};
            const RenditionTexts hostile = bulletin::renderBulletin(texts, cat, hostileRows);
            const RenditionTexts plain = bulletin::renderBulletin(texts, cat, plainRows);
            for (const bulletin::Rendition r : bulletin::kRenditions) {
                SCOPED_TRACE(std::string(bulletin::extension(r)));
                const std::string& h = hostile[static_cast<std::size_t>(r)];
                const std::string& p = plain[static_cast<std::size_t>(r)];
                // No such byte but the bulletin's own commands and line ends.
                for (const char c : test::kBytesCallersActUpon) {
                    EXPECT_EQ(std::count(h.begin(), h.end(), c), std::count(p.begin(), p.end(), c))
                        << "byte " << static_cast<int>(static_cast<unsigned char>(c));
                }
                // The same lines, as long as the plain name's.
                const auto hostileLines = linesOf(h);
                const auto plainLines = linesOf(p);
                ASSERT_EQ(hostileLines.size(), plainLines.size());
                for (std::size_t i = 0; i < plainLines.size(); ++i) {
                    EXPECT_EQ(hostileLines[i].size(), plainLines[i].size()) << "line " << i + 1;
                }
                // Byte for byte the plain name's bulletin, with the name as
                // written in its place: every other field in its column.
                std::string expected = p;
                int names = 0;
                for (std::size_t at = expected.find(plainName); at != std::string::npos;
                     at = expected.find(plainName, at + written.size())) {
                    expected.replace(at, plainName.size(), written);
                    ++names;
                }
                EXPECT_EQ(names, 2);
                EXPECT_EQ(h, expected);
            }
        }
    }
}

}  // namespace
}  // namespace hk
