// PC colour attributes as ANSI colours, and when a console shows colour.
#include "codec/colour.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hk {
namespace {

TEST(DirectConsole, AttributesAsAnsiColours) {
    struct Case {
        std::uint8_t attribute;
        const char* sequence;
    };
    const Case cases[] = {
        {0x0E, "\x1b[0;1;33m"},  // yellow
        {0x0C, "\x1b[0;1;31m"},  // light red
        {0x0F, "\x1b[0;1;37m"},  // bright white
        {0x09, "\x1b[0;1;34m"},  // light blue
        {0x01, "\x1b[0;34m"},
        {0x03, "\x1b[0;36m"},
        {0x1F, "\x1b[0;1;37;44m"},
        {0x8C, "\x1b[0;1;5;31m"},
        {0x00, "\x1b[0;30m"},
    };
    for (const Case& c : cases) EXPECT_EQ(codec::ansiForAttribute(c.attribute), c.sequence);
}

TEST(DirectConsole, ColourOnlyOnATerminalThatWantsIt) {
    using Maybe = std::optional<std::string>;
    struct Case {
        bool terminal;
        Maybe noColor;
        Maybe term;
        bool colour;
    };
    const Case cases[] = {
        {true, std::nullopt, "xterm-256color", true},
        {true, "", "xterm", true},  // NO_COLOR set but empty counts as unset
        {true, std::nullopt, std::nullopt, true},
        {true, "1", "xterm", false},
        {true, std::nullopt, "dumb", false},
        {false, std::nullopt, "xterm", false},  // standard error to a file, cron
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codec::colourWanted(c.terminal, c.noColor, c.term), c.colour)
            << c.terminal << " " << c.noColor.value_or("(unset)") << " " << c.term.value_or("(unset)");
    }
}

}  // namespace
}  // namespace hk
