// Feeds arbitrary bytes to hkview's bounded reader, its decoder in every
// format and its renderers: nothing may crash, hang or read out of bounds;
// the reader keeps exactly the bytes before the first ^Z or refuses an input
// past its bound, and the screen stays within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "view/input.h"
#include "view/names.h"

#include "view/decode.h"
#include "view/render.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// Delivers the bytes in pieces whose sizes come from `sizes`, as a pipe
// might.
class PiecewiseStream : public hk::platform::InputStream {
public:
    PiecewiseStream(std::string_view bytes, std::uint8_t sizes) : bytes_(bytes), sizes_(sizes) {}
    hk::Result<std::size_t, hk::FileError> read(std::span<std::uint8_t> buffer) override {
        const std::size_t piece = 1 + (sizes_ = static_cast<std::uint8_t>(sizes_ * 31 + 7)) % 97;
        const std::size_t n = std::min({buffer.size(), bytes_.size(), piece});
        std::copy_n(bytes_.begin(), n, buffer.begin());
        bytes_.remove_prefix(n);
        return n;
    }

private:
    std::string_view bytes_;
    std::uint8_t sizes_;
};

// The bounded reader over the input, with a bound from the first byte: it
// gives the bytes before the first ^Z when they fit, and refuses otherwise.
void checkBoundedReader(std::string_view bytes, std::uint8_t seed) {
    const std::size_t limit = seed * 4u;
    PiecewiseStream stream(bytes, seed);
    const auto read = hk::view::readBounded(stream, "fuzz", limit);
    const std::string_view expected = bytes.substr(0, bytes.find(hk::view::kEndOfText));
    if (expected.size() <= limit) {
        check(read.ok() && read.value() == expected);
    } else {
        check(!read.ok() && read.error().reason == hk::view::ViewReason::inputTooLarge);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace hk::view;
    if (size == 0) return 0;
    // The first byte picks a window height, so scrolling is exercised too.
    const int windowRows = 1 + data[0] % 30;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    for (const Rendition format : hk::bulletin::kRenditions) {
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
            (void)toHtml(Document{"fuzz", "", {&page, 1}});
        }
    }
    (void)detectFormat(bytes, "X.AVT");
    checkBoundedReader(bytes, data[0]);
    // A name made printable holds no control byte.
    for (const char c : printableName(bytes)) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    return 0;
}
