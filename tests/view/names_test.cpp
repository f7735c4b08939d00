// Names made printable for messages and pages.
#include "view/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hk::view {
namespace {

// A name counts only when everything between the board prefix and the extension is a category
// code. TOPPOST.ANS therefore splits into TOP and POST, while TOPPOSTS.ANS, the bare prefix
// TOP.ANS and the doubled ending of MOPOST.ANS.BAK give nothing. ALDLK shows that the extension
// may be missing.
TEST(BulletinNamed, BoardsAndCategoriesByTheirNamesInAnyCase) {
    struct Case {
        const char* name;
        // Empty when the name must be refused; the code beside it is then not looked at.
        std::optional<Board> board;
        const char* code;
    };
    // clang-format off
    const Case cases[] = {
        {"TOPPOST.ANS", Board::allTime, "POST"},
        {"topcall.avt", Board::allTime, "CALL"},
        {"WKTIME.ASC", Board::week, "TIME"},
        {"MoDlF.ans", Board::month, "DLF"},
        {"YRULK.ANS", Board::year, "ULK"},
        {"ALDLK", Board::history, "DLK"},
        {"MOPOST.ANS.BAK", {}, ""},
        {"TOPPOSTS.ANS", {}, ""},
        {"TOP.ANS", {}, ""},
        {"MO.ANS", {}, ""},
        {"DAYPOST.ANS", {}, ""},
        {"small.ans", {}, ""},
        {"", {}, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        const auto named = bulletinNamed(c.name);
        // Has to be an ASSERT: past it both optionals are set or both are empty, so the
        // dereference of c.board below is sound.
        ASSERT_EQ(named.has_value(), c.board.has_value()) << c.name;
        if (!named) continue;
        EXPECT_EQ(named->board, *c.board) << c.name;
        EXPECT_EQ(named->category->code, c.code) << c.name;
    }
}

// Being valid UTF-8 is not enough: C2 9B encodes U+009B, a control character, and is escaped byte
// by byte, while C2 A0, U+00A0, passes unchanged.
TEST(PrintableName, ControlBytesAndInvalidUtf8AreEscaped) {
    struct Case {
        // A std::string because one name holds a NUL; its explicit length of 12 keeps the bytes
        // after it.
        std::string name;
        std::string shown;
    };
    // clang-format off
    const Case cases[] = {
        {"TOPPOST.ANS", "TOPPOST.ANS"},
        {"C:\\HK\\BULLETIN\\TOPPOST.ANS", "C:\\HK\\BULLETIN\\TOPPOST.ANS"},
        {"J\xc3\xbcrgen \xe2\x94\x8c \xf0\x9f\x8c\xbc", "J\xc3\xbcrgen \xe2\x94\x8c \xf0\x9f\x8c\xbc"},
        {"a\x1b]52;c;aGk=\x07z", "a\\x1b]52;c;aGk=\\x07z"},
        {std::string("nul\0tab\tdel\x7f", 12), "nul\\x00tab\\x09del\\x7f"},
        {"\xff\xfe", "\\xff\\xfe"},
        {"cut \xe2\x94", "cut \\xe2\\x94"},
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"past U+10FFFF \xf4\x90\x80\x80", "past U+10FFFF \\xf4\\x90\\x80\\x80"},
        {"C1 CSI \xc2\x9b" "2J", "C1 CSI \\xc2\\x9b2J"},
        {"NBSP \xc2\xa0", "NBSP \xc2\xa0"},
        {"", ""},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(printableName(c.name), c.shown) << c.shown;
}

}  // namespace
}  // namespace hk::view
