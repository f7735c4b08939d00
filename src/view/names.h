// Names from outside (file names, command-line words) made safe to show.
#pragma once

#include <string>
#include <string_view>

namespace hk::view {

// `name` with everything a terminal or a page could take for a command
// shown as text: each control byte (0x00-0x1F, 0x7F), each control character
// U+0080-U+009F and each byte that is not part of valid UTF-8 becomes "\xHH"
// (two lower-case hex digits of the byte). Everything else, valid UTF-8
// included, is kept as it is.
std::string printableName(std::string_view name);

}  // namespace hk::view
