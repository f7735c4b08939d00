// Files as the program sees them: DOS paths in, bytes out.
//
// Everything that touches the host's file system goes through FileSystem, so
// the rest of the program never includes a system header and tests can put an
// in-memory file system (FakeFileSystem) in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace hk::platform {

// A file opened read-only in binary mode. There is no shared read position:
// every read names its own offset, so a read that comes up short never spoils
// the ones after it.
class InputFile {
public:
    virtual ~InputFile() = default;

    // Reads up to buffer.size() bytes starting at byte `offset` and returns
    // how many arrived: fewer than asked for only where the file ends, 0 only
    // at or past its end. A failed read is an error, never a short count.
    // Bytes of `buffer` past the count are left as they were.
    virtual Result<std::size_t, FileError> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;

    // The path on the host that was opened, for messages.
    virtual const std::string& hostPath() const = 0;
};

// A file being written to replace the file at a final path.
//
// Replaced atomically (the usual case), nothing is visible under the final
// path until it is renamed there (putInPlace(), or commit()); a
// ReplacementFile destroyed before that removes what it wrote and leaves the
// old file (if any) untouched.
//
// Written in place (a file whose owner, group, mode or hard links a new file
// could not carry over, in a directory the runner cannot write, or where the
// directory cannot hold the temporary though it holds the file's own name:
// a name too long for the temporary's, an 8.3-only FAT mount, no free inode,
// a full quota; a new file is then created under its final name) the
// guarantee is weaker, that of a plain create: the old content stays until
// the first write(), which truncates the file; from then on a failed or
// abandoned replacement leaves what was written so far. Written through (a
// device, FIFO or socket) the bytes go where the node sends them as they are
// written.
class ReplacementFile {
public:
    virtual ~ReplacementFile() = default;

    // Appends bytes exactly as given (no translation).
    virtual Status<FileError> write(std::string_view bytes) = 0;

    // The three steps of commit(), for putting several files in place
    // together: finish() each, then putInPlace() each, then flush each
    // directory once. Each step fails when the one before it failed or was
    // skipped.
    //
    // Flushes the content to disk and closes the file. Replaced atomically,
    // nothing is visible under the final path yet.
    virtual Status<FileError> finish() = 0;
    // Renames the finished file over the final path and returns the
    // directory whose entry changed, which flushDirectory() makes last: empty
    // when nothing was renamed (a file written in place or through). The
    // final path keeps its old content unless the rename itself happened.
    virtual Result<std::string, FileError> putInPlace() = 0;
    // Flushes to disk the directory that putInPlace() named (for every file
    // renamed into it since its last flush); nothing to do when it named
    // none. File systems that cannot flush a directory are no failure.
    virtual Status<FileError> flushDirectory() = 0;

    // finish(), putInPlace() and flushDirectory() in turn: fails when any of
    // them fails.
    Status<FileError> commit();
};

// A file read once from start to end, in pieces: a regular file or
// standard input (which may be a pipe or a terminal).
class InputStream {
public:
    virtual ~InputStream() = default;

    // Reads the next bytes into `buffer`, at most buffer.size(), and returns
    // how many arrived; 0 only at the end of the file. A failed read is an
    // error, never a short count.
    virtual Result<std::size_t, FileError> read(std::span<std::uint8_t> buffer) = 0;
};

// The rest of `stream` (the file at `hostPath`, for the error), refused with
// EFBIG once more than `limit` bytes arrive.
Result<std::string, FileError> readWhole(InputStream& stream, const std::string& hostPath, std::uint64_t limit);

// An input stream and what the host says of its file.
struct OpenedStream {
    std::unique_ptr<InputStream> stream;  // never null
    // When the file was last modified, in seconds since 1970-01-01 UTC;
    // 0 when the host cannot say (standard input that is no file).
    std::int64_t modifiedSeconds = 0;
};

// What is at a host path before anything opens it as a database: whether
// something is there (a dangling symbolic link counts), whether it is a
// regular file (links followed), its size and its first bytes (fewer when
// the file is shorter or cannot be read).
struct HostFileFacts {
    bool exists = false;
    bool regular = false;
    std::uint64_t size = 0;
    std::string head;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Opens an existing regular file for binary reading. `dosPath` is the
    // path as the program formed it. On success the file is never null.
    virtual Result<std::unique_ptr<InputFile>, FileError> openForReading(const std::string& dosPath) = 0;

    // The same for a file at `hostPath`, a path on this host (no drive
    // mapping, no backslash translation), its names found without regard to
    // case when no entry is spelt as written.
    virtual Result<std::unique_ptr<InputFile>, FileError> openHostFileForReading(const std::string& hostPath) = 0;

    // Starts the replacement of the file at `dosPath` (which need not exist
    // yet); fails when the new file cannot be created or opened, or the file
    // is one the run must not write (then FileError::detail may say why in
    // one self-contained line). A temporary the directory cannot hold where
    // the name itself fits is no failure: the file is written in place, or
    // created under its final name, as a plain create would. On success the
    // file is never null.
    virtual Result<std::unique_ptr<ReplacementFile>, FileError> createReplacement(
        const std::string& dosPath) = 0;

    // Where `dosPath` lies on this host: the path openForReading and
    // createReplacement use for it.
    virtual std::string hostPathOf(const std::string& dosPath) = 0;

    // Where a name as a user types it lies on this host: the name as written
    // when an entry of that name exists, otherwise the name read as a DOS
    // path (hostPathOf).
    virtual std::string hostPathOfTyped(const std::string& name) = 0;

    // Opens the file at `hostPath` (taken as written) for one reading from
    // start to end. Only a regular file is opened: a directory, FIFO, device
    // or socket fails at once, never waiting for a writer.
    virtual Result<OpenedStream, FileError> openHostStream(const std::string& hostPath) = 0;

    // Standard input as a stream, whatever kind of file it is.
    virtual Result<OpenedStream, FileError> openStandardInput() = 0;

    // createReplacement for a path on this host, taken as written: no drive
    // mapping, no backslash translation, no case resolution. The same rules
    // of replacement apply.
    virtual Result<std::unique_ptr<ReplacementFile>, FileError> createHostReplacement(
        const std::string& hostPath) = 0;

    // The whole content of the regular file at `hostPath` (taken as
    // written), refused with EFBIG and nothing read past `limit` bytes when
    // the file is larger. For small files a user names, such as a list of
    // names.
    virtual Result<std::string, FileError> readHostFile(const std::string& hostPath, std::uint64_t limit) = 0;

    // Whether an entry is at `hostPath` (links followed), and its size in
    // bytes: nothing when there is no such entry or it cannot be looked up.
    virtual std::optional<std::uint64_t> hostFileSize(const std::string& hostPath) = 0;

    // Whether both host paths name one existing file (a hard link, a
    // symbolic link or another spelling of the same path). False when either
    // cannot be looked up.
    virtual bool sameHostFile(const std::string& hostPath, const std::string& otherHostPath) = 0;

    // Whether a private file of the runner's, and what a database makes
    // beside it by name later on (its journal, its WAL), may be kept at
    // `hostPath` (taken as written, links followed, missing directories as
    // they would be made): for a run as root, no link on the way is another
    // account's, and no directory on the way belongs to another account or
    // may be written by one (a sticky directory included, where another
    // account may take a name beside the file first). Refused with EACCES
    // and a detail naming the link or the directory. A run as any other
    // account is refused nothing here: the kernel's rules are its own.
    virtual Status<FileError> checkPrivatePlace(const std::string& hostPath) = 0;

    // Creates the directory at `hostPath` and any missing parents, each
    // readable by the runner alone (a per-user state directory). An existing
    // directory is no failure; on failure the error names the path that
    // could not be made (ENOTDIR when a non-directory stands in the way).
    virtual Status<FileError> createDirectories(const std::string& hostPath) = 0;

    // What is at `hostPath` (taken as written), with up to `headBytes` of a
    // regular file's first bytes. Opening it for that never waits and never
    // makes it the controlling terminal.
    virtual HostFileFacts inspectHostFile(const std::string& hostPath, std::size_t headBytes) = 0;

    // Creates a new, empty file at `hostPath` readable and writable by the
    // runner alone, whatever the umask (a file system that keeps no modes
    // gives what its mount says), never through a symbolic link. True when
    // it was made, false when an entry was there already.
    virtual Result<bool, FileError> createPrivateFile(const std::string& hostPath) = 0;

    // Removes the file at `hostPath`; no entry there is no failure.
    virtual Status<FileError> removeHostFile(const std::string& hostPath) = 0;

    // Whether the file system that holds `hostPath` lacks the memory that
    // processes share through a mapped file (FAT, exFAT, network file
    // systems, FUSE mounts): what a database's write-ahead log needs between
    // processes.
    virtual bool lacksSharedMemory(const std::string& hostPath) = 0;

    // A private copy of the files `hostPaths` (the missing ones left out),
    // their names kept, in a new directory that the runner alone may enter,
    // made among the host's temporary files: for looking into them while
    // the originals stay as they are. Returns the directory's host path.
    virtual Result<std::string, FileError> copyToPrivateDirectory(const std::vector<std::string>& hostPaths) = 0;

    // Removes a directory copyToPrivateDirectory made, with its files.
    virtual void removePrivateDirectory(const std::string& directory) = 0;
};

}  // namespace hk::platform
