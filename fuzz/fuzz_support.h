// What the fuzz targets share: taking an input apart, and failing loudly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace hk::fuzz {

// Reads the input front to back; past its end every read gives zeros or
// nothing, so any input can be taken apart.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

    std::uint8_t byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    std::uint32_t u32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return value;
    }
    // Up to `length` bytes, fewer when the input ends first.
    std::string bytes(std::size_t length) {
        const std::size_t n = std::min(length, bytes_.size() - at_);
        std::string taken(reinterpret_cast<const char*>(bytes_.data() + at_), n);
        at_ += n;
        return taken;
    }
    std::string rest() { return bytes(bytes_.size() - at_); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Reports a broken invariant and stops, so the fuzzer keeps the input.
[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "invariant broken: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void require(bool condition, std::string_view what, std::string_view detail = {}) {
    if (!condition) fail(what, detail);
}

}  // namespace hk::fuzz
