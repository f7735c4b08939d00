#include "codec/colour.h"

namespace hk::codec {

std::string ansiForAttribute(std::uint8_t attribute) {
    // IBM PC colour numbers (blue = 1, red = 4) to ANSI ones (red = 1, blue = 4).
    static constexpr char kAnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
    std::string sequence = "\x1b[0";
    if (attribute & 0x08) sequence += ";1";
    if (attribute & 0x80) sequence += ";5";
    sequence += ";3";
    sequence += kAnsiColour[attribute & 0x07];
    const int background = (attribute >> 4) & 0x07;
    if (background != 0) {
        sequence += ";4";
        sequence += kAnsiColour[background];
    }
    sequence += 'm';
    return sequence;
}

bool colourWanted(bool isTerminal, const std::optional<std::string>& noColor,
                  const std::optional<std::string>& term) {
    return isTerminal && (!noColor || noColor->empty()) && (!term || *term != "dumb");
}

}  // namespace hk::codec
