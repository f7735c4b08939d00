// The platform of a POSIX host.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/platform.h"

namespace hk::platform {

class PosixEnvironment : public Environment {
public:
    std::optional<std::string> lookup(std::string_view name) const override;
    std::optional<std::string> currentDirectory() const override;
    bool administrator() const override;
};

// Standard error, unbuffered. Write errors are ignored, as for the progress
// text.
class PosixTextOutput;

class PosixDiagnosticOutput : public DiagnosticOutput {
public:
    // `textOut`, when given, is the program's standard output in text mode:
    // a line of standard error in the same file then breaks a line only where
    // standard output left one open. Without it every line in a shared file
    // starts with a line break.
    explicit PosixDiagnosticOutput(PosixTextOutput* textOut = nullptr) : textOut_(textOut) {}
    void writeLine(std::string_view line) override;

private:
    PosixTextOutput* textOut_;
};

// Sets up the process's signals for a run: SIGPIPE and SIGXFSZ are ignored
// (a write to a reader that went away or past a file-size limit then fails
// and is reported), and every other catchable signal whose default action
// ends the process first removes the temporary files of bulletins being
// written, then ends it as it would have (or passes it to the handler that
// was there before). Signals the caller ignores (nohup) stay ignored.
void prepareSignals();

// Removes the temporary files in being now (what the signal handler does).
void removeLiveTemporaries();

// Whether a file's or a directory's append-only and immutable flags (chattr
// +a, +i) are taken from the statx that looked it up, where its file system
// reports both (true, the default), or asked of the file itself as on a file
// system whose statx reports neither (false: for tests of that way on file
// systems that do report them).
void useReportedFileFlags(bool use);

// DOS paths are translated by hostPathFor and resolved case-insensitively.
// How a bulletin is replaced follows decideReplacement (replacement_plan.h):
// atomically through a hidden temporary file in the target's directory
// (where a symbolic link points, for a link) renamed over the target on
// commit; in place where that could not carry the old file's owner, mode or
// links over; written through for a device, FIFO or socket; refused for a
// frozen file or a link planted by another user.
struct DirectoryWalks;
struct LookedUpEntry;

// A file the run opened to read, and the file it was (its device and inode,
// from the descriptor it was read through) when it was last opened.
struct ReadFile {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};

class PosixFileSystem : public FileSystem {
public:
    explicit PosixFileSystem(const Environment& environment);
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
    bool sameHostFile(const std::string& hostPath, const std::string& otherHostPath) override;
    Status<FileError> checkPrivatePlace(const std::string& hostPath) override;
    Status<FileError> createDirectories(const std::string& hostPath) override;
    HostFileFacts inspectHostFile(const std::string& hostPath, std::size_t headBytes) override;
    Result<bool, FileError> createPrivateFile(const std::string& hostPath) override;
    Status<FileError> removeHostFile(const std::string& hostPath) override;
    // By the file system's type as statfs reports it.
    bool lacksSharedMemory(const std::string& hostPath) override;
    // In $TMPDIR (an absolute path), else /tmp.
    Result<std::string, FileError> copyToPrivateDirectory(const std::vector<std::string>& hostPaths) override;
    void removePrivateDirectory(const std::string& directory) override;

private:
    // createHostReplacement, with what a lookup of `hostPath` itself just
    // found when `firstHop` is given.
    Result<std::unique_ptr<ReplacementFile>, FileError> replaceWithLookup(const std::string& hostPath,
                                                                          const LookedUpEntry* firstHop);
    const Environment& environment_;
    mode_t createMode_;  // 0666 less the umask, as a plain create would give
    // The files opened by openForReading (the BBS's own files): never the
    // target of a replacement, by any link or name in any case. One file
    // system may serve runs on several threads (the tests' live BBS).
    std::mutex readFilesLock_;
    std::vector<ReadFile> readFiles_;
    // What the walk for the account that controls a path found of each
    // directory, kept for the file system's life and checked against the
    // directory as it is now at each use.
    std::shared_ptr<DirectoryWalks> walks_;
};

// The banner's console: the controlling terminal when there is one, standard
// error otherwise (never standard output). Attributes become ANSI colours
// only on a terminal, with NO_COLOR unset or empty and TERM not "dumb". The
// terminal is opened at the first attribute or text (a run that shows no
// banner opens none), and what is shown goes out in one write at finish().
class PosixDirectConsole : public DirectConsole {
public:
    explicit PosixDirectConsole(const Environment& environment);
    ~PosixDirectConsole() override;
    void setAttribute(std::uint8_t attribute) override;
    void write(std::string_view text) override;
    void finish() override;

private:
    // Opens the terminal and decides on colour, the first time only.
    void open();
    const Environment& environment_;
    int fd_ = -1;
    bool ownsFd_ = false;
    bool colour_ = false;
    bool coloured_ = false;
    std::string pending_;  // written out in one piece by finish()
};

// Standard output or standard error, unbuffered and untranslated.
class PosixByteOutput : public ByteOutput {
public:
    static PosixByteOutput standardOutput() { return PosixByteOutput(1, "standard output"); }
    static PosixByteOutput standardError() { return PosixByteOutput(2, "standard error"); }
    Status<FileError> write(std::string_view bytes) override;
    bool isTerminal() const override;

private:
    PosixByteOutput(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    int fd_;
    std::string name_;
};

// Standard output in text mode, buffered: in large blocks to a file or a
// pipe, in small ones to a terminal so the progress line moves. Write errors
// are ignored: losing the progress text must not stop the bulletins.
class PosixTextOutput : public TextOutput {
public:
    PosixTextOutput() = default;
    ~PosixTextOutput() override;
    void write(std::string_view text) override;
    void flush() override;
    // Whether what reached standard output so far ends inside a line.
    bool lineOpen() const { return lineOpen_; }
    // A line end was written to the same file by another channel.
    void lineEndedElsewhere() { lineOpen_ = false; }

private:
    // The buffer's size, chosen by whether standard output is a terminal
    // when the first text comes.
    std::size_t flushAt();
    void send(std::string_view bytes);
    std::string buffer_;
    std::size_t flushAt_ = 0;
    bool lineOpen_ = false;
};

}  // namespace hk::platform
