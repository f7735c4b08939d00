// Code page 437 as Unicode.
#include "codec/cp437.h"

#include <gtest/gtest.h>

namespace hk {
namespace {

// Checks that text conversion leaves control bytes as they are, while the lookup of a single byte
// does give 0x01 a glyph, U+263A.
TEST(Cp437, ConvertsHighBytesAndKeepsControls) {
    EXPECT_EQ(codec::cp437TextToUtf8("\xfa 1993 \xfa\r\n"), "\u00b7 1993 \u00b7\r\n");
    EXPECT_EQ(codec::cp437TextToUtf8("\xda\xc4\xbf\xb3\xc0\xd9\xdf"), "┌─┐│└┘▀");
    EXPECT_EQ(codec::cp437TextToUtf8("\x1b[0m"), "\x1b[0m");
    EXPECT_EQ(codec::cp437Glyph(0x01), U'\u263A');
    EXPECT_EQ(codec::cp437Glyph(0xFF), U'\u00A0');
}

}  // namespace
}  // namespace hk
