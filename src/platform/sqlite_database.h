// A small wrapper over SQLite's C API: a database connection and prepared
// statements as owning objects, and every failure as a value.
//
// This is the only part of the program that includes sqlite3.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace hk::platform {

// What went wrong, as SQLite says it.
struct SqliteError {
    enum class Kind {
        notADatabase,  // the file is not an SQLite database, or is damaged
        busy,          // another process held the lock longer than the timeout
        cannotOpen,    // the file or its directory cannot be opened or created
        readOnly,      // the file or its directory cannot be written
        full,          // the disk is full
        other,
    } kind = Kind::other;
    std::string message;
};

// One prepared statement. Columns and parameters are numbered as SQLite
// numbers them: parameters from 1, columns from 0.
class SqliteStatement {
public:
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    ~SqliteStatement();

    void bind(int parameter, std::int64_t value);
    void bindNull(int parameter);
    // The bytes are copied.
    void bindBlob(int parameter, std::string_view bytes);

    // Runs the statement to its next row: true when a row is there to be
    // read, false when the statement is done, the error when it failed.
    Result<bool, SqliteError> step();
    // Ready to run again with new parameters.
    void reset();

    std::int64_t columnInt(int column) const;
    bool columnIsNull(int column) const;
    // The column's bytes (a text as stored, a blob as it is).
    std::string columnBlob(int column) const;

private:
    friend class SqliteDatabase;
    explicit SqliteStatement(void* statement, void* database);
    void* statement_;
    void* database_;
};

class SqliteDatabase {
public:
    enum class Mode {
        openExisting,  // read and write; fails when the file is missing
        openOrCreate,  // read and write; an empty database when missing
        // Only the main file read, as a file that nothing changes: no lock
        // taken, no journal or WAL looked at, no side file created.
        readImmutable,
    };

    // Opens the database file at `hostPath` with a busy timeout of
    // `busyMilliseconds`: a statement that finds the database locked retries
    // for that long before it fails with Kind::busy. Opening reads nothing
    // and writes nothing; a file that is not a database is only found out by
    // the first statement that reads it.
    static Result<SqliteDatabase, SqliteError> open(const std::string& hostPath, Mode mode, int busyMilliseconds);

    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;
    SqliteDatabase(SqliteDatabase&& other) noexcept;
    SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
    ~SqliteDatabase();

    // Runs one or more statements that return no rows of interest.
    Status<SqliteError> execute(std::string_view sql);
    Result<SqliteStatement, SqliteError> prepare(std::string_view sql);

    // Runs a statement that yields one integer (a PRAGMA, a count).
    Result<std::int64_t, SqliteError> queryInt(std::string_view sql);
    // Runs a statement that yields one text (a PRAGMA); empty when no row.
    Result<std::string, SqliteError> queryText(std::string_view sql);

private:
    explicit SqliteDatabase(void* database) : database_(database) {}
    void* database_;
};

// Whether a file is at `hostPath`, and its size in bytes (nothing when there
// is no such file). For telling a new database from an existing one.
std::optional<std::uint64_t> hostFileSize(const std::string& hostPath);

// What is at a host path before anything opens it as a database: whether
// something is there, whether it is a regular file (lstat: a symbolic link
// is followed for this), its size and its first `headBytes` bytes (fewer
// when the file is shorter or cannot be read).
struct HostFileFacts {
    bool exists = false;
    bool regular = false;
    std::uint64_t size = 0;
    std::string head;
};
HostFileFacts inspectHostFile(const std::string& hostPath, std::size_t headBytes);

// Creates the new, empty file at `hostPath` with mode 0600 whatever the
// umask; fails when something is there already.
Status<FileError> createPrivateFile(const std::string& hostPath);

// Removes the file at `hostPath`, when there is one.
void removeHostFile(const std::string& hostPath);

// Whether the file system that holds `hostPath` lacks the shared memory
// SQLite's WAL needs between processes: FAT, exFAT, network file systems
// and FUSE mounts.
bool lacksSharedMemory(const std::string& hostPath);

// A private copy of the files `hostPaths` (the missing ones left out) in a
// new directory of mode 0700, for looking into them with SQLite while the
// originals stay untouched. Returns the directory; the copies keep their
// file names.
Result<std::string, FileError> copyToPrivateDirectory(const std::vector<std::string>& hostPaths);

// Removes the directory copyToPrivateDirectory made, with its files.
void removePrivateDirectory(const std::string& directory);

// Whether both host paths name one existing file (the same device and
// inode: a hard link, a symbolic link or another spelling of the same
// path). False when either cannot be looked up.
bool sameHostFile(const std::string& hostPath, const std::string& otherHostPath);

// Creates the directory at `hostPath` and any missing parents (mode 0700
// for those it creates, as a per-user state directory should be). On
// failure the error names the path that could not be made and the errno
// (ENOTDIR when a non-directory stands in the way).
Status<FileError> createDirectories(const std::string& hostPath);

}  // namespace hk::platform
