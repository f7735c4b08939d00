// Text mode: the line ends of what the programs print.
#include "codec/text_mode.h"

#include <gtest/gtest.h>

#include <string>

namespace hk {
namespace {

TEST(TextMode, EveryLineFeedBecomesCrLfAndNothingElseChanges) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"", ""},
        {"\n", "\r\n"},
        {"a\nb\n\n", "a\r\nb\r\n\r\n"},
        {"\r\n", "\r\r\n"},  // an existing CR is kept, the LF still gets one
        {"\rUsers read: 7", "\rUsers read: 7"},
        {std::string("\x1a\x00\xff", 3), std::string("\x1a\x00\xff", 3)},
    };
    for (const Case& c : cases) {
        std::string out;
        codec::appendTextMode(out, c.text);
        EXPECT_EQ(out, c.bytes);
    }
}

}  // namespace
}  // namespace hk
