// An in-memory platform for tests and fuzz targets: a file system keyed by
// DOS path (case-insensitive, either separator), a recording console, a
// captured standard output and a fixed environment. Any file operation can
// be made to fail on purpose.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codec/text_mode.h"
#include "platform/platform.h"
#include "fake/fake_clock.h"
#include "fake/fake_directory_sets.h"
#include "shell/host.h"

namespace hk::platform {

enum class FileOperation {
    open,
    read,
    create,
    write,
    flush,
    close,
    rename,
    makeDirectory,
    flushDirectory,  // of a replacement's directory, after its rename
};

const char* operationName(FileOperation operation);

class FakeFileSystem : public FileSystem {
public:
    // Called before every operation with the path as the program formed it
    // (for a replacement, the final path). Returning true makes it fail.
    std::function<bool(FileOperation, const std::string& path)> failWhen;

    // Called before every read that would deliver `wanted` bytes; returning a
    // smaller number delivers only that many.
    std::function<std::size_t(const std::string& path, std::uint64_t offset, std::size_t wanted)>
        limitRead;

    void setFile(const std::string& path, std::string bytes);
    void removeFile(const std::string& path);
    bool exists(const std::string& path) const;
    // The bytes of the file, or nothing when it does not exist.
    std::optional<std::string> contents(const std::string& path) const;
    // Every file, temporary ones included, by the name it was created with.
    std::vector<std::string> paths() const;
    // How many operations of each kind have been attempted.
    int count(FileOperation operation) const;
    // The paths opened for reading and for replacement, in order.
    const std::vector<std::string>& readOpens() const { return readOpens_; }
    const std::vector<std::string>& replacements() const { return replacements_; }

    // One attempted operation: its kind, its path (for a replacement, the
    // final path) and, for a read, the offset it starts at.
    struct Attempt {
        FileOperation operation;
        std::string path;
        std::uint64_t offset = 0;
    };
    // When set, every attempt is kept in order, for journal().
    bool keepJournal = false;
    std::vector<Attempt> journal() const;

    Result<std::unique_ptr<InputFile>, FileError> openForReading(const std::string& dosPath) override;
    // The fake's paths are one namespace: as openForReading.
    Result<std::unique_ptr<InputFile>, FileError> openHostFileForReading(const std::string& hostPath) override {
        return openForReading(hostPath);
    }
    Result<std::unique_ptr<ReplacementFile>, FileError> createReplacement(
        const std::string& dosPath) override;
    // Host paths are DOS paths here: every name is looked up as it is.
    std::string hostPathOf(const std::string& dosPath) override { return dosPath; }
    std::string hostPathOfTyped(const std::string& name) override { return name; }
    Result<OpenedStream, FileError> openHostStream(const std::string& hostPath) override;
    // Standard input delivers `standardInput`.
    Result<OpenedStream, FileError> openStandardInput() override;
    Result<std::unique_ptr<ReplacementFile>, FileError> createHostReplacement(
        const std::string& hostPath) override {
        return createReplacement(hostPath);
    }
    // A host file read whole, with a read that may be made to fail.
    Result<std::string, FileError> readHostFile(const std::string& hostPath, std::uint64_t limit) override;
    // The size of a file, 0 for a directory made by createDirectories.
    std::optional<std::uint64_t> hostFileSize(const std::string& hostPath) override;
    // One file for every spelling of its path, either separator, any case.
    bool sameHostFile(const std::string& hostPath, const std::string& otherHostPath) override;
    // Every place is the runner's own, as for a run that is not root.
    Status<FileError> checkPrivatePlace(const std::string& /*hostPath*/) override { return {}; }
    // Remembers each directory on the way (see isDirectory); a file in the
    // way is ENOTDIR, and an injected failure of makeDirectory is EACCES.
    Status<FileError> createDirectories(const std::string& hostPath) override;
    bool isDirectory(const std::string& path) const;
    // A file's facts and first bytes; a directory made by createDirectories
    // is there and no regular file. An injected failure of open leaves the
    // head empty.
    HostFileFacts inspectHostFile(const std::string& hostPath, std::size_t headBytes) override;
    // An empty file, unless one or a directory is there (false); an
    // injected failure of create is EACCES. Each file made is in
    // privateFiles.
    Result<bool, FileError> createPrivateFile(const std::string& hostPath) override;
    std::set<std::string> privateFiles;
    Status<FileError> removeHostFile(const std::string& hostPath) override;
    // What noSharedMemory says, for every path.
    bool lacksSharedMemory(const std::string& /*hostPath*/) override { return noSharedMemory; }
    bool noSharedMemory = false;
    // Copies under "/private-N/" (N counting up); an injected failure of
    // create fails it with EACCES.
    Result<std::string, FileError> copyToPrivateDirectory(const std::vector<std::string>& hostPaths) override;
    void removePrivateDirectory(const std::string& directory) override;
    std::string standardInput;
    // The modification time every opened stream reports.
    std::int64_t modifiedSeconds = 0;

    // Used by the files this file system hands out.
    bool attempt(FileOperation operation, const std::string& path, std::uint64_t offset = 0);
    std::size_t read(const std::string& path, std::uint64_t offset, std::span<std::uint8_t> buffer);

    // The key a path is kept under: either separator, any case.
    static std::string keyOf(const std::string& path);

private:
    struct Entry {
        std::string name;
        std::string bytes;
    };

    mutable std::mutex mutex_;  // another thread may change files during a run
    std::map<std::string, Entry> files_;
    std::map<FileOperation, int> counts_;
    std::vector<std::string> readOpens_;
    std::vector<std::string> replacements_;
    std::vector<Attempt> journal_;
    std::set<std::string> directories_;
    int temporaries_ = 0;
    int privateDirectories_ = 0;
};

// Records every attribute change and every text written.
class FakeConsole : public DirectConsole {
public:
    struct Piece {
        std::uint8_t attribute;
        std::string text;
    };
    std::vector<Piece> pieces;
    bool finished = false;

    void setAttribute(std::uint8_t attribute) override { attribute_ = attribute; }
    void write(std::string_view text) override { pieces.push_back({attribute_, std::string(text)}); }
    void finish() override { finished = true; }
    // All text written, without attributes.
    std::string text() const;

private:
    std::uint8_t attribute_ = 0x07;
};

// Standard output as the bytes it would carry (text mode applied).
class FakeTextOutput : public TextOutput {
public:
    std::string bytes;
    std::string flushed;  // what had been written at the latest flush
    void write(std::string_view text) override { codec::appendTextMode(bytes, text); }
    void flush() override { flushed = bytes; }
};

// A byte channel that keeps what was written; fails every write when told.
class FakeByteOutput : public ByteOutput {
public:
    std::string bytes;
    bool terminal = false;
    bool failWrites = false;
    Status<FileError> write(std::string_view text) override;
    bool isTerminal() const override { return terminal; }
};

// Standard error as the lines written to it.
class FakeDiagnosticOutput : public DiagnosticOutput {
public:
    std::vector<std::string> lines;
    void writeLine(std::string_view line) override { lines.emplace_back(line); }
};

class FakeEnvironment : public Environment {
public:
    std::map<std::string, std::string, std::less<>> variables;
    std::optional<std::string> workingDirectory;
    bool runAsAdministrator = false;
    std::optional<std::string> lookup(std::string_view name) const override;
    std::optional<std::string> currentDirectory() const override { return workingDirectory; }
    bool administrator() const override { return runAsAdministrator; }
};

// The fakes together, and a program's host over them.
struct FakePlatform {
    FakeFileSystem files;
    FakeConsole console;
    FakeTextOutput out;  // standard output in text mode
    FakeEnvironment environment;
    FakeDiagnosticOutput diagnostics;
    FakeByteOutput bytesOut;  // standard output as bytes
    FakeByteOutput bytesErr;  // standard error as bytes
    FakeClock clock;
    UtcCalendar calendar;
    FakeDirectorySets directorySets;
    shell::Host platform() { return platformOver(files, environment, clock, calendar); }
    // A host whose files, environment, clock and calendar the test chooses
    // (a real file system, a fixed time, a zone), with these fakes' standard
    // streams, console and directory sets.
    shell::Host platformOver(FileSystem& hostFiles, const Environment& hostEnvironment, const Clock& hostClock,
                             const LocalCalendar& hostCalendar) {
        return shell::Host{hostFiles, hostEnvironment, hostClock, hostCalendar, bytesOut, bytesErr,
                           out, diagnostics, console, directorySets};
    }
};

}  // namespace hk::platform
