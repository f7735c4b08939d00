// Reading a file in large blocks while handing it out record by record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hk::codec {

// One buffer that holds the bytes of a single read of up to capacity() bytes.
// A request that the buffer holds whole is served from it; any other request
// starts a fresh read at its own offset, so a read never depends on what an
// earlier block delivered: a block that came up short (the end of the file,
// a failed read) is followed by a fresh read at the first record it did not
// hold, which sees the file as it is then, shrunk or grown. A served record
// shows the file as it was when its block was read.
//
// Every request that is not served from the buffer makes exactly one read,
// so a caller that moves its offset forward always makes progress.
//
// The source is anything with a `readAt(std::uint64_t offset,
// std::span<std::uint8_t> buffer)` whose result, when it holds a value, is
// how many bytes arrived; a failed read holds nothing.
class ReadAheadBuffer {
public:
    explicit ReadAheadBuffer(std::size_t capacity) : storage_(capacity) {}

    std::size_t capacity() const { return storage_.size(); }

    // The `size` bytes at `offset`, or the shorter run of bytes that arrived
    // when the file delivered fewer (empty past its end). When the buffer
    // does not hold them whole, reads min(max(size, readAhead), capacity())
    // bytes at `offset` first. The view stays valid until the next call.
    // REQUIRES: size <= capacity().
    template <typename Source>
    std::span<const std::uint8_t> view(Source& source, std::uint64_t offset, std::size_t size,
                                       std::size_t readAhead) {
        if (!holds(offset, size)) {
            const std::size_t want = std::min(std::max(size, readAhead), storage_.size());
            start_ = offset;
            const auto got = source.readAt(offset, std::span<std::uint8_t>(storage_.data(), want));
            held_ = got ? got.value() : 0;
        }
        const std::size_t at = static_cast<std::size_t>(offset - start_);
        return std::span<const std::uint8_t>(storage_.data() + at, std::min(size, held_ - at));
    }

    // Forgets what the buffer holds (e.g. when the file changes).
    void clear() { held_ = 0; }

private:
    bool holds(std::uint64_t offset, std::size_t size) const {
        return offset >= start_ && offset - start_ <= held_ && held_ - (offset - start_) >= size;
    }

    std::vector<std::uint8_t> storage_;
    std::uint64_t start_ = 0;  // file offset of storage_[0]
    std::size_t held_ = 0;     // bytes of storage_ that the last read delivered
};

}  // namespace hk::codec
