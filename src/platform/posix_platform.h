// The platform of a POSIX host.
#pragma once

#include <string>
#include <sys/types.h>

#include "platform/platform.h"

namespace hk::platform {

class PosixEnvironment : public Environment {
public:
    std::optional<std::string> lookup(std::string_view name) const override;
};

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of bulletins
// being written before the process dies of the signal, so that a run that
// is interrupted (Ctrl-C, a timeout) leaves nothing behind either.
void removeTemporariesOnInterrupt();

// Removes the temporary files in being now (what the signal handler does).
void removeLiveTemporaries();

// DOS paths are translated by hostPathFor and resolved case-insensitively.
// Replacements are written to a hidden temporary file in the target's
// directory (where a symbolic link points, for a link) and renamed over the
// target on commit.
class PosixFileSystem : public FileSystem {
public:
    explicit PosixFileSystem(const Environment& environment);
    Result<std::unique_ptr<InputFile>, FileError> openForReading(const std::string& dosPath) override;
    Result<std::unique_ptr<ReplacementFile>, FileError> createReplacement(
        const std::string& dosPath) override;

private:
    const Environment& environment_;
    mode_t createMode_;  // 0666 less the umask, as a plain create would give
};

// The banner's console: the controlling terminal when there is one, standard
// error otherwise (never standard output). Attributes become ANSI colours
// only on a terminal, with NO_COLOR unset or empty and TERM not "dumb".
class PosixDirectConsole : public DirectConsole {
public:
    explicit PosixDirectConsole(const Environment& environment);
    ~PosixDirectConsole() override;
    void setAttribute(std::uint8_t attribute) override;
    void write(std::string_view text) override;
    void finish() override;

private:
    int fd_;
    bool ownsFd_;
    bool colour_;
    bool coloured_ = false;
};

// Standard output in text mode, buffered: in large blocks to a file or a
// pipe, in small ones to a terminal so the progress line moves. Write errors
// are ignored: losing the progress text must not stop the bulletins.
class PosixTextOutput : public TextOutput {
public:
    PosixTextOutput();
    ~PosixTextOutput() override;
    void write(std::string_view text) override;
    void flush() override;

private:
    std::string buffer_;
    std::size_t flushAt_;
};

}  // namespace hk::platform
