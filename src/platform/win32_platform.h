// The platform of a Windows host (built by mingw-w64 for 64-bit Windows).
//
// Host paths are UTF-8 with either slash; the programs' arguments and the
// environment are read as UTF-16 and given to the program as UTF-8, so that
// a name in any script reaches the file system as it was typed.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace hk::platform {

// The errno that tells what a Win32 error code tells, so that messages read
// as they do on a POSIX host (EIO where nothing closer exists).
int errnoOfWin32Error(unsigned long win32Error);

// A host path as the Win32 calls take it: backslashes, and past the old
// limit of 260 characters the "\\?\" form of the full path.
std::wstring win32PathOf(const std::string& hostPath);

// Sets up the process for a run: standard input, output and error in binary
// mode (hkranker's CR LF and hkstats' LF go out as written), and Ctrl-C,
// Ctrl-Break, closing the console, logging off and shutting down first
// remove the temporary files of bulletins being written, then end the
// process as they would have.
void prepareConsoleEvents();

// The UTF-16 command line of the process as UTF-8 arguments, the program's
// own name left out: the last `wanted` of them (a caller that passes on
// only the end of its argv gets that end).
std::vector<std::string> win32Arguments(std::size_t wanted);

// Removes the temporary files in being now (what the console handler does).
void removeLiveTemporaries();

class Win32Environment : public Environment {
public:
    std::optional<std::string> lookup(std::string_view name) const override;
    std::optional<std::string> currentDirectory() const override;
};

// Standard error, unbuffered. Write errors are ignored, as for the progress
// text.
class Win32TextOutput;
class Win32DiagnosticOutput : public DiagnosticOutput {
public:
    // `textOut` is standard output in text mode, whose open line a line on
    // the same file must not start inside.
    explicit Win32DiagnosticOutput(Win32TextOutput* textOut = nullptr) : textOut_(textOut) {}
    void writeLine(std::string_view line) override;

private:
    Win32TextOutput* textOut_;
};

// DOS paths are translated by hostPathFor; Windows itself ignores case, so
// no case lookup is needed. How a bulletin is replaced follows decideReplacement
// (replacement_plan.h): a temporary beside the file (beside the target of a
// symbolic link or junction), given the old file's attributes, flushed and
// put in its place by MoveFileExW (MOVEFILE_WRITE_THROUGH); in place for a
// file whose owner differs from the runner's new files' or that has access
// entries of its own that a new file there would not get, one with more than one
// hard link, and one that another program holds open without letting it be
// removed (found before writing or when the move is refused at commit);
// through for a device or pipe; refused for a file with the read-only
// attribute, a directory, or a link owned by neither the runner, the
// Administrators nor the system. (ReplaceFileW is not used: under wine it
// removes the target of a POSIX symbolic link, which wine shows as a plain
// file.)
class Win32FileSystem : public FileSystem {
public:
    explicit Win32FileSystem(const Environment& environment);
    Result<std::unique_ptr<InputFile>, FileError> openForReading(const std::string& dosPath) override;
    Result<std::unique_ptr<InputFile>, FileError> openHostFileForReading(const std::string& hostPath) override;
    Result<std::unique_ptr<ReplacementFile>, FileError> createReplacement(
        const std::string& dosPath) override;
    std::string hostPathOf(const std::string& dosPath) override;
    std::string hostPathOfTyped(const std::string& name) override;
    Result<OpenedStream, FileError> openHostStream(const std::string& hostPath) override;
    Result<OpenedStream, FileError> openStandardInput() override;
    Result<std::unique_ptr<ReplacementFile>, FileError> createHostReplacement(
        const std::string& hostPath) override;
    Result<std::string, FileError> readHostFile(const std::string& hostPath, std::uint64_t limit) override;
    std::optional<std::uint64_t> hostFileSize(const std::string& hostPath) override;
    // One file: the same volume serial number and file index.
    bool sameHostFile(const std::string& hostPath, const std::string& otherHostPath) override;
    // New directories inherit their parent's access entries (the user's
    // profile is the runner's alone).
    // Refuses nothing: no account on Windows acts as every other account
    // the way root does on POSIX (an elevated administrator still runs as
    // itself, and a scheduled task as the account it names), and the
    // history's default, under %LOCALAPPDATA%, is the runner's own
    // profile, which the system lets no other ordinary account change.
    Status<FileError> checkPrivatePlace(const std::string& hostPath) override;
    Status<FileError> createDirectories(const std::string& hostPath) override;
    HostFileFacts inspectHostFile(const std::string& hostPath, std::size_t headBytes) override;
    // The new file's access is its directory's: under %LOCALAPPDATA%, the
    // user's own.
    Result<bool, FileError> createPrivateFile(const std::string& hostPath) override;
    Status<FileError> removeHostFile(const std::string& hostPath) override;
    // FAT, exFAT and network drives.
    bool lacksSharedMemory(const std::string& hostPath) override;
    // In %TEMP%, the user's own.
    Result<std::string, FileError> copyToPrivateDirectory(const std::vector<std::string>& hostPaths) override;
    void removePrivateDirectory(const std::string& directory) override;

private:
    const Environment& environment_;
};

// The banner's console: the process's console (CONOUT$) when it has one,
// standard error otherwise (never standard output). On the console the PC
// attribute is the console's own text attribute, set with NO_COLOR unset or
// empty and TERM not "dumb"; the text is shown in its own characters.
class Win32DirectConsole : public DirectConsole {
public:
    explicit Win32DirectConsole(const Environment& environment);
    ~Win32DirectConsole() override;
    void setAttribute(std::uint8_t attribute) override;
    void write(std::string_view text) override;
    void finish() override;

private:
    void* handle_;  // CONOUT$, or nothing for standard error
    bool colour_ = false;
    bool coloured_ = false;
    unsigned short savedAttribute_ = 0x07;
};

// Standard output or standard error, unbuffered and untranslated.
class Win32ByteOutput : public ByteOutput {
public:
    static Win32ByteOutput standardOutput();
    static Win32ByteOutput standardError();
    Status<FileError> write(std::string_view bytes) override;
    // A console: never NUL or a file, as isatty would have it.
    bool isTerminal() const override;

private:
    Win32ByteOutput(unsigned long which, std::string name) : which_(which), name_(std::move(name)) {}
    unsigned long which_;
    std::string name_;
};

// Standard output in text mode, buffered: in large blocks to a file or a
// pipe, in small ones to a console so the progress line moves. Write errors
// are ignored.
class Win32TextOutput : public TextOutput {
public:
    Win32TextOutput();
    ~Win32TextOutput() override;
    void write(std::string_view text) override;
    void flush() override;
    // Whether what reached standard output so far ends inside a line.
    bool lineOpen() const { return lineOpen_; }
    // A line end was written to the same file by another channel.
    void lineEndedElsewhere() { lineOpen_ = false; }

private:
    void send(std::string_view bytes);
    std::string buffer_;
    std::size_t flushAt_;
    bool lineOpen_ = false;
};

}  // namespace hk::platform
