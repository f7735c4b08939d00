// Code page 437, the IBM PC character set, and its Unicode equivalents.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hk::codec {

// The Unicode character a PC screen shows for `byte`, control bytes included
// (0x01 is a smiling face, 0x7F a house).
char32_t cp437Glyph(std::uint8_t byte);

// Appends `c` encoded as UTF-8.
void appendUtf8(std::string& out, char32_t c);

// Converts text to UTF-8: bytes below 0x80 stay as they are (so CR, LF and ESC
// keep their meaning), bytes from 0x80 up become their code-page-437 glyphs.
std::string cp437TextToUtf8(std::string_view text);

}  // namespace hk::codec
