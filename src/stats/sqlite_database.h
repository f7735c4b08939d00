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

#include "common/result.h"

namespace hk::stats {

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
    // The bytes are copied.
    void bindBlob(int parameter, std::string_view bytes);

    // Runs the statement to its next row: true when a row is there to be
    // read, false when the statement is done, the error when it failed.
    Result<bool, SqliteError> step();
    // Ready to run again with new parameters.
    void reset();

    std::int64_t columnInt(int column) const;
    // The column's bytes (a text as stored, a blob as it is).
    std::string columnBlob(int column) const;
    // The same bytes in place: valid until the statement steps or resets.
    std::string_view columnBytes(int column) const;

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

}  // namespace hk::stats
