/*
 * Collects a stream piece by piece, cutting at the first ^Z and checking the limit before each
 * append.
 */
#include "view/input.h"

#include <array>
#include <cstdint>

namespace hk::view {

ViewResult<std::string> readBounded(platform::InputStream& stream, const std::string& name,
                                    std::size_t limit) {
    std::string bytes;
    std::array<std::uint8_t, 1 << 16> buffer{};
    for (;;) {
        auto got = stream.read(buffer);
        if (!got) return ViewError{ViewReason::inputUnreadable, name, got.error()};
        const std::size_t count = got.value();
        if (count == 0) return bytes;
        const std::string_view piece(reinterpret_cast<const char*>(buffer.data()), count);
        const std::size_t end = piece.find(kEndOfText);
        // Without a ^Z, end is npos and substr keeps the whole piece.
        const std::string_view kept = piece.substr(0, end);
        // The subtraction cannot wrap, because bytes never grows past limit; exactly limit bytes
        // are still accepted.
        if (kept.size() > limit - bytes.size()) return ViewError{ViewReason::inputTooLarge, name, {}};
        bytes.append(kept);
        if (end != std::string_view::npos) return bytes;
    }
}

}  // namespace hk::view
