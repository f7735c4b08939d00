// Case-insensitive names as DOS compares them.
#include "codec/ascii_case.h"

#include <gtest/gtest.h>

#include <string_view>

namespace hk::codec {
namespace {

using namespace std::string_view_literals;

// Pins down name comparison in which A-Z and a-z are equal and other bytes must match exactly.
// Both functions follow this rule, one on whole texts and the other on the end of a text.
TEST(AsciiCase, OnlyAsciiLettersFold) {
    struct Case {
        // The string_view type keeps bytes after an embedded NUL, so "A\0B" is compared over all
        // three bytes.
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Case cases[] = {
        {"TOPPOST.ANS", "toppost.ans", true},
        {"HK.DAT", "Hk.dAt", true},
        {"", "", true},
        {"A", "", false},
        {"TOPPOST", "TOPPOSTS", false},
        // Bytes one case bit apart that are not letters stay apart.
        {"@", "`", false},
        {"[", "{", false},
        {"^", "~", false},
        {"1", "\x11", false},
        // Code page 437's accented letters are not folded: e-acute and E-acute.
        {"\x82", "\x90", false},
        {"\xe9", "\xc9", false},
        {"A\0B"sv, "a\0b"sv, true},
        {"A\0B"sv, "a\0c"sv, false},
    };
    for (const Case& c : cases) {
        // Both orders are tried, because folding just one side would pass in one of them.
        EXPECT_EQ(equalIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(equalIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

// A suffix longer than the text does not match, an empty one matches whatever the text, and a
// suffix found before the end does not count.
TEST(AsciiCase, EndsWithComparesOnlyTheEnd) {
    struct Case {
        std::string_view text;
        std::string_view suffix;
        bool ends;
    };
    const Case cases[] = {
        {"dir.d/topcall.ans", ".ANS", true},
        {"TOPCALL.ANS", ".ans", true},
        {"TOPCALL.ANSI", ".ANS", false},
        {".ANS", ".ANS", true},
        {"ANS", ".ANS", false},
        {"", "", true},
        {"X", "", true},
        {"TOPCALL.AN`", ".AN@", false},
    };
    for (const Case& c : cases) EXPECT_EQ(endsWithIgnoringCase(c.text, c.suffix), c.ends) << c.text << " / " << c.suffix;
}

}  // namespace
}  // namespace hk::codec
