/*
 * Puts a carriage return before every newline, even one that already has it.
 */
#include "platform/console.h"

namespace hk::platform {

void appendTextMode(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
}

}  // namespace hk::platform
