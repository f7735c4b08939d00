// The two console channels of a run, and the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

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

// A channel out of the process that carries bytes exactly as given:
// standard output or standard error of a program that writes no text mode.
class ByteOutput {
public:
    virtual ~ByteOutput() = default;
    // Writes all of `bytes`; fails when any of them could not be written.
    virtual Status<FileError> write(std::string_view bytes) = 0;
    // Whether the channel is a terminal.
    virtual bool isTerminal() const = 0;
};

// Standard error: lines for the SysOp on what went wrong and where, in the
// host's own form (LF line ends), written at once. They never pass through
// standard output.
class DiagnosticOutput {
public:
    virtual ~DiagnosticOutput() = default;
    // Writes `line` and a line end on a line of its own: when standard error
    // is the same file as standard output, a line break first ends the line
    // that standard output left open.
    virtual void writeLine(std::string_view line) = 0;
};

// Environment variables, looked up by exact name, and the current directory.
class Environment {
public:
    virtual ~Environment() = default;
    virtual std::optional<std::string> lookup(std::string_view name) const = 0;
    // The current directory as an absolute host path; nothing when unknown.
    virtual std::optional<std::string> currentDirectory() const { return std::nullopt; }
    // Whether the program runs as the host's administrator (root).
    virtual bool administrator() const { return false; }
};

}  // namespace hk::platform
