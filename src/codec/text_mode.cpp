#include "codec/text_mode.h"

namespace hk::codec {

void appendTextMode(std::string& out, std::string_view text) {
    // Runs without a LF are appended whole.
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n')) {
        out.append(text.data(), lf);
        out += "\r\n";
        text.remove_prefix(lf + 1);
    }
    out.append(text);
}

}  // namespace hk::codec
