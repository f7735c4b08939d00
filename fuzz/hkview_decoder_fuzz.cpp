// Feeds arbitrary bytes to hkview's decoder in every format and renders the
// screens: nothing may crash, hang or read out of bounds, and the screen must
// stay within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "view/decode.h"
#include "view/render.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace hk::view;
    if (size == 0) return 0;
    // The first byte picks a window height, so scrolling is exercised too.
    const int windowRows = 1 + data[0] % 30;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    for (const Format format : {Format::plain, Format::ansi, Format::avatar}) {
        for (const int rows : {windowRows, kMaxRows}) {
            const Screen screen = decode(bytes, format, rows);
            check(screen.lines >= 0 && screen.lines <= screen.windowRows);
            check(static_cast<int>(screen.rows.size()) <= screen.windowRows);
            check(screen.row >= 0 && screen.row < screen.windowRows);
            check(screen.column >= 0 && screen.column < kColumns);
            if (rows != windowRows) continue;  // rendering once a format is enough
            (void)toTerminalText(screen, true);
            (void)toAnsiStream(screen);
            const Page page{"fuzz", screen};
            (void)toHtml({&page, 1});
        }
    }
    (void)detectFormat(bytes, "X.AVT");
    return 0;
}
