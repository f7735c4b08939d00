// The two console channels of a run, and the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hk::platform {

// The direct console: text written at the cursor in an IBM PC text attribute
// (foreground in bits 0-3, background in bits 4-6, blink in bit 7). It is a
// channel of its own and never passes through standard output.
class DirectConsole {
public:
    virtual ~DirectConsole() = default;
    virtual void setAttribute(std::uint8_t attribute) = 0;
    // `text` is code page 437; CR and LF move the cursor as on a PC screen.
    virtual void write(std::string_view text) = 0;
    // Called once when the program is done with the direct console.
    virtual void finish() = 0;
};

// Standard output in text mode: every LF is written as CR LF, no other byte
// is changed.
class TextOutput {
public:
    virtual ~TextOutput() = default;
    virtual void write(std::string_view text) = 0;
    virtual void flush() = 0;
};

// Environment variables, looked up by exact name.
class Environment {
public:
    virtual ~Environment() = default;
    virtual std::optional<std::string> lookup(std::string_view name) const = 0;
};

}  // namespace hk::platform
