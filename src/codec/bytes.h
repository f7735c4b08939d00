// Little-endian decoding of fixed-layout records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace hk::codec {

inline std::uint16_t decodeU16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t decodeU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// A length-prefixed string at `offset`: one unsigned length byte, then that
// many characters. A zero byte among them ends the text there.
// REQUIRES: bytes holds the length byte and the characters it counts.
inline std::string decodeCountedString(std::span<const std::uint8_t> bytes, std::size_t offset) {
    const std::size_t length = bytes[offset];
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = bytes[offset + 1 + i];
        if (c == 0) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

}  // namespace hk::codec
