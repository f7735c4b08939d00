// IBM PC text attributes shown on a modern terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hk::codec {

// The ANSI sequence that shows an IBM PC attribute (a black background is
// the terminal's own background).
std::string ansiForAttribute(std::uint8_t attribute);

// Whether colour is wanted on an output: only a terminal, with NO_COLOR
// unset or empty and TERM other than "dumb".
bool colourWanted(bool isTerminal, const std::optional<std::string>& noColor,
                  const std::optional<std::string>& term);

}  // namespace hk::codec
