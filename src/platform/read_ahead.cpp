/*
 * Serves byte ranges of a file from one buffered window, so a returned span holds only until the
 * next refill.
 */
#include "platform/read_ahead.h"

#include <algorithm>

namespace hk::platform {

ReadAheadBuffer::ReadAheadBuffer(std::size_t capacity) : storage_(capacity) {}

std::span<const std::uint8_t> ReadAheadBuffer::view(InputFile& file, std::uint64_t offset,
                                                    std::size_t size, std::size_t readAhead) {
    // Subtracting, instead of adding offset and size, keeps a huge offset from wrapping round.
    const bool held = offset >= start_ && offset - start_ <= held_ && held_ - (offset - start_) >= size;
    if (!held) {
        const std::size_t want = std::min(std::max(size, readAhead), storage_.size());
        start_ = offset;
        held_ = file.readAt(offset, std::span<std::uint8_t>(storage_.data(), want));
    }
    const std::size_t at = static_cast<std::size_t>(offset - start_);
    // A short read or a size above the capacity gives a shorter span.
    return std::span<const std::uint8_t>(storage_.data() + at, std::min(size, held_ - at));
}

}  // namespace hk::platform
