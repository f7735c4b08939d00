// What the tests of the bulletin template, its rendering and its renditions
// build their expected texts from.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/render.h"
#include "ranking/category.h"
#include "support/lines.h"

namespace hk::test {

inline const ranking::Category& category(std::string_view code) {
    for (const auto& c : ranking::kCategories)
        if (c.code == code) return c;
    throw std::invalid_argument("no category");
}

// The CR LF lines of a rendered bulletin, which must end with CR LF.
inline std::vector<std::string> linesOf(const std::string& text) {
    EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << "text does not end with CR LF";
    return completeLines(text, "\r\n");
}

// An ANSI colour command ("[0;34m") and an Avatar one (attribute 0x01).
inline std::string esc(const char* code) { return std::string("\x1b") + code; }
inline std::string avt(std::uint8_t attribute) { return std::string("\x16\x01") + static_cast<char>(attribute); }

// The bytes a caller's terminal or an Avatar decoder acts upon, which no
// user name may bring into a bulletin.
inline const std::string kBytesCallersActUpon(
    "\x00\x05\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x11\x13\x16\x18\x19\x1a\x1b\x7f", 19);

// Ten rows ranked 1 to 10 with nothing in them.
inline std::array<bulletin::RowValues, 10> emptyRows() {
    std::array<bulletin::RowValues, 10> rows;
    for (int k = 0; k < 10; ++k) rows[k].rank = k + 1;
    return rows;
}

}  // namespace hk::test
