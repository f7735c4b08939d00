/*
 * Puts a CR before each LF, even one already following a CR.
 */
#include "codec/text_mode.h"

namespace hk::codec {

void appendTextMode(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
}

}  // namespace hk::codec
