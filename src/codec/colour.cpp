/*
 * Builds the escape sequence for a PC attribute byte and decides whether colour is used at all.
 */
#include "codec/colour.h"

namespace hk::codec {

std::string ansiForAttribute(std::uint8_t attribute) {
    // The leading 0 resets earlier attributes, so bold, blink or a background never carries over.
    // Attribute 0x1E gives ESC[0;1;33;44m.
    std::string sequence = "\x1b[0";
    if (attribute & 0x08) sequence += ";1";
    if (attribute & 0x80) sequence += ";5";
    sequence += ";3";
    sequence += static_cast<char>('0' + ansiColourOfPc(attribute));
    const int background = (attribute >> 4) & 0x07;
    if (background != 0) {
        sequence += ";4";
        sequence += static_cast<char>('0' + ansiColourOfPc(static_cast<unsigned>(background)));
    }
    sequence += 'm';
    return sequence;
}

bool colourWanted(bool isTerminal, const std::optional<std::string>& noColor,
                  const std::optional<std::string>& term) {
    return isTerminal && (!noColor || noColor->empty()) && (!term || *term != "dumb");
}

}  // namespace hk::codec
