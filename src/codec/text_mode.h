// Text mode as DOS writes it: every LF goes out as CR LF.
#pragma once

#include <string>
#include <string_view>

namespace hk::codec {

// Appends `text` to `out` in text mode: each LF becomes CR LF, no other byte
// is changed and no end-of-file byte is added.
void appendTextMode(std::string& out, std::string_view text);

}  // namespace hk::codec
