/*
 * Wraps SQLite connections and prepared statements in move-only owners and turns result codes into
 * SqliteError values. A connection comes from open and hands out statements through prepare; these
 * are bound, stepped, read by column, and reset to run again. Handles are held as void* so that
 * the header needs no sqlite3.h, and are cast back here. A statement also keeps the connection's
 * handle for error texts without owning it, so it must not be used after the connection has
 * closed.
 */
#include "stats/sqlite_database.h"

#include <sqlite3.h>

#include <utility>

namespace hk::stats {

namespace {

sqlite3* db(void* p) { return static_cast<sqlite3*>(p); }
sqlite3_stmt* st(void* p) { return static_cast<sqlite3_stmt*>(p); }

SqliteError errorOf(int code, sqlite3* database) {
    SqliteError error;
    // open turns extended codes on, and the low byte is the primary one: SQLITE_BUSY_SNAPSHOT,
    // 517, becomes 5, SQLITE_BUSY.
    switch (code & 0xFF) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_FORMAT: error.kind = SqliteError::Kind::notADatabase; break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: error.kind = SqliteError::Kind::busy; break;
        case SQLITE_CANTOPEN: error.kind = SqliteError::Kind::cannotOpen; break;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH: error.kind = SqliteError::Kind::readOnly; break;
        case SQLITE_FULL: error.kind = SqliteError::Kind::full; break;
        default: error.kind = SqliteError::Kind::other; break;
    }
    // SQLite keeps this text for the latest call on the connection, so it must be fetched before
    // another call replaces it.
    const char* text = database != nullptr ? sqlite3_errmsg(database) : nullptr;
    error.message = text != nullptr ? text : sqlite3_errstr(code);
    return error;
}

}  // namespace

SqliteStatement::SqliteStatement(void* statement, void* database)
    : statement_(statement), database_(database) {}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), database_(other.database_) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        // Without the self-assignment test this would free the statement that the next line keeps.
        sqlite3_finalize(st(statement_));
        statement_ = std::exchange(other.statement_, nullptr);
        database_ = other.database_;
    }
    return *this;
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(st(statement_)); }

void SqliteStatement::bind(int parameter, std::int64_t value) {
    // SQLite refuses to bind on a statement that has been stepped and not yet reset.
    sqlite3_bind_int64(st(statement_), parameter, value);
}

void SqliteStatement::bindBlob(int parameter, std::string_view bytes) {
    // A view whose data pointer is null binds NULL, not an empty blob.
    sqlite3_bind_blob64(st(statement_), parameter, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

Result<bool, SqliteError> SqliteStatement::step() {
    const int rc = sqlite3_step(st(statement_));
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return errorOf(rc, db(database_));
}

void SqliteStatement::reset() {
    // The returned code is dropped because it just repeats the failure of the last step, which
    // step has already reported.
    sqlite3_reset(st(statement_));
    // sqlite3_reset keeps the old values; cleared, a parameter not bound again is NULL rather than
    // left over from the previous run.
    sqlite3_clear_bindings(st(statement_));
}

std::int64_t SqliteStatement::columnInt(int column) const {
    return sqlite3_column_int64(st(statement_), column);
}

std::string SqliteStatement::columnBlob(int column) const {
    const void* bytes = sqlite3_column_blob(st(statement_), column);
    // Asked after the blob, since fetching that may convert the value and change its size. An
    // empty blob has a null pointer, so NULL and empty both come back empty.
    const int size = sqlite3_column_bytes(st(statement_), column);
    if (bytes == nullptr || size <= 0) return {};
    return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::string_view SqliteStatement::columnBytes(int column) const {
    const void* bytes = sqlite3_column_blob(st(statement_), column);
    const int size = sqlite3_column_bytes(st(statement_), column);
    if (bytes == nullptr || size <= 0) return {};
    return std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

Result<SqliteDatabase, SqliteError> SqliteDatabase::open(const std::string& hostPath, Mode mode,
                                                         int busyMilliseconds) {
    // A connection is used by one thread at a time: SQLite need not lock it
    // around every call.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == Mode::openOrCreate) flags |= SQLITE_OPEN_CREATE;
    std::string name = hostPath;
    if (mode == Mode::readImmutable) {
        // Replaces the flags set above, which would allow writing. Without SQLITE_OPEN_URI the
        // "file:" name and its immutable parameter could be taken as a plain file name.
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
        // A URI, the characters it gives a meaning escaped.
        name = "file:";
        for (const char c : hostPath) {
            // Unescaped, a '?' in the path would start the parameters and a '#' would end the
            // name. '?' is 0x3F, so "/a?b" becomes "file:/a%3Fb?immutable=1".
            if (c == '%' || c == '?' || c == '#') {
                static constexpr char kHex[] = "0123456789ABCDEF";
                name += '%';
                name += kHex[static_cast<unsigned char>(c) >> 4];
                name += kHex[static_cast<unsigned char>(c) & 0xF];
            } else {
                name += c;
            }
        }
        name += "?immutable=1";
    }
    sqlite3* database = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &database, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and has to be
        // closed: first the text, then the close.
        SqliteError error = errorOf(rc, database);
        sqlite3_close(database);
        return error;
    }
    sqlite3_extended_result_codes(database, 1);
    sqlite3_busy_timeout(database, busyMilliseconds);
    return SqliteDatabase(database);
}

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept
    : database_(std::exchange(other.database_, nullptr)) {}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
    if (this != &other) {
        sqlite3_close(db(database_));
        database_ = std::exchange(other.database_, nullptr);
    }
    return *this;
}

// Statements must be destroyed first: sqlite3_close fails with SQLITE_BUSY and leaves the
// connection open while one remains.
SqliteDatabase::~SqliteDatabase() { sqlite3_close(db(database_)); }

Status<SqliteError> SqliteDatabase::execute(std::string_view sql) {
    // sqlite3_exec wants a terminated string.
    const std::string text(sql);
    // Stops at the first statement that fails. Those before it keep their effect, so a BEGIN among
    // them can leave a transaction open for the caller to roll back.
    const int rc = sqlite3_exec(db(database_), text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return errorOf(rc, db(database_));
    return {};
}

Result<SqliteStatement, SqliteError> SqliteDatabase::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    // The length is passed, so the view needs no terminator. Only the first statement in the text
    // is compiled.
    const int rc = sqlite3_prepare_v2(db(database_), sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        return errorOf(rc, db(database_));
    }
    return SqliteStatement(statement, database_);
}

Result<std::int64_t, SqliteError> SqliteDatabase::queryInt(std::string_view sql) {
    auto prepared = prepare(sql);
    if (!prepared) return prepared.error();
    auto stepped = prepared.value().step();
    if (!stepped) return stepped.error();
    // No row also gives 0, so a caller can't tell it from a stored 0.
    if (!stepped.value()) return std::int64_t{0};
    return prepared.value().columnInt(0);
}

Result<std::string, SqliteError> SqliteDatabase::queryText(std::string_view sql) {
    auto prepared = prepare(sql);
    if (!prepared) return prepared.error();
    auto stepped = prepared.value().step();
    if (!stepped) return stepped.error();
    if (!stepped.value()) return std::string();
    // A copy is needed: the bytes belong to the statement, which is finalized on return.
    return prepared.value().columnBlob(0);
}

}  // namespace hk::stats
