// IBM PC text attributes shown on a modern terminal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace hk::codec {

// The eight base colours are numbered differently by the PC (blue = 1,
// red = 4) and by ANSI terminals (red = 1, blue = 4). The two numberings
// differ by swapping bits 0 and 2, so one table maps either way.
inline constexpr std::array<std::uint8_t, 8> kPcAnsiColourSwap = {0, 4, 2, 6, 1, 5, 3, 7};

// The ANSI colour number of PC colour `pc` (0-7, higher bits ignored).
constexpr std::uint8_t ansiColourOfPc(unsigned pc) { return kPcAnsiColourSwap[pc & 0x07]; }
// The PC colour number of ANSI colour `ansi` (0-7, higher bits ignored).
constexpr std::uint8_t pcColourOfAnsi(unsigned ansi) { return kPcAnsiColourSwap[ansi & 0x07]; }

// The ANSI sequence that shows an IBM PC attribute (a black background is
// the terminal's own background).
std::string ansiForAttribute(std::uint8_t attribute);

// Whether colour is wanted on an output: only a terminal, with NO_COLOR
// unset or empty and TERM other than "dumb".
bool colourWanted(bool isTerminal, const std::optional<std::string>& noColor,
                  const std::optional<std::string>& term);

}  // namespace hk::codec
