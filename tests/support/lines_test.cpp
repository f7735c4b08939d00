// Cutting texts into lines: the two rules, with either line end.
#include "support/lines.h"

#include <gtest/gtest.h>

namespace hk::test {
namespace {

using Lines = std::vector<std::string>;

TEST(Lines, CompleteLinesAndSplitLines) {
    struct Case {
        std::string text;
        const char* lineEnd;
        Lines complete;  // completeLines
        Lines split;     // splitLines
    };
    const Case cases[] = {
        {"", "\r\n", {}, {}},
        {"a", "\r\n", {}, {"a"}},
        {"a\r\n", "\r\n", {"a"}, {"a"}},
        {"a\r\nb", "\r\n", {"a"}, {"a", "b"}},
        {"\r\n\r\n", "\r\n", {"", ""}, {"", ""}},
        {"a\rb\nc\r\n", "\r\n", {"a\rb\nc"}, {"a\rb\nc"}},  // a lone CR or LF ends no line
        {"a\r\nb\n", "\n", {"a\r", "b"}, {"a\r", "b"}},     // with LF ends a CR stays in the line
        {"x\n\ny", "\n", {"x", ""}, {"x", "", "y"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(completeLines(c.text, c.lineEnd), c.complete) << '"' << c.text << '"';
        EXPECT_EQ(splitLines(c.text, c.lineEnd), c.split) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace hk::test
