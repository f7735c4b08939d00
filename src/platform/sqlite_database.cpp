/*
 * Wraps SQLite connections and statements in move-only owners, and adds POSIX helpers for
 * inspecting, creating, copying and comparing files. A connection prepares statements; a statement
 * is bound, stepped, read by column and reset for another run. SQLite failures go through errorOf,
 * which reads the connection's latest message and so has to run before the next call on that
 * connection. File failures carry the errno, saved before any cleanup can change it.
 */
#include "platform/sqlite_database.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace hk::platform {

namespace {

sqlite3* db(void* p) { return static_cast<sqlite3*>(p); }
sqlite3_stmt* st(void* p) { return static_cast<sqlite3_stmt*>(p); }

SqliteError errorOf(int code, sqlite3* database) {
    SqliteError error;
    // The low byte is the primary code, so extended codes land in the same cases:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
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
    // An open that could not allocate a connection leaves none to ask; the text then comes from
    // the code alone.
    const char* text = database != nullptr ? sqlite3_errmsg(database) : nullptr;
    error.message = text != nullptr ? text : sqlite3_errstr(code);
    return error;
}

}  // namespace

SqliteStatement::SqliteStatement(void* statement, void* database)
    : statement_(statement), database_(database) {}

// The source keeps a null statement, which sqlite3_finalize ignores, so its destructor does
// nothing.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), database_(other.database_) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        // The statement held until now would otherwise leak and keep its connection from closing.
        sqlite3_finalize(st(statement_));
        statement_ = std::exchange(other.statement_, nullptr);
        database_ = other.database_;
    }
    return *this;
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(st(statement_)); }

void SqliteStatement::bind(int parameter, std::int64_t value) {
    sqlite3_bind_int64(st(statement_), parameter, value);
}

void SqliteStatement::bindNull(int parameter) { sqlite3_bind_null(st(statement_), parameter); }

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
    // sqlite3_reset repeats the error of the last step, which step has already returned, so its
    // result is dropped. Bindings survive a reset; clearing them makes a parameter that is not
    // bound again NULL instead of its old value.
    sqlite3_reset(st(statement_));
    sqlite3_clear_bindings(st(statement_));
}

std::int64_t SqliteStatement::columnInt(int column) const {
    return sqlite3_column_int64(st(statement_), column);
}

bool SqliteStatement::columnIsNull(int column) const {
    return sqlite3_column_type(st(statement_), column) == SQLITE_NULL;
}

std::string SqliteStatement::columnBlob(int column) const {
    const void* bytes = sqlite3_column_blob(st(statement_), column);
    // The length is asked for after the bytes: sqlite3_column_blob may convert the value, and the
    // count has to be that of the converted form.
    const int size = sqlite3_column_bytes(st(statement_), column);
    // NULL and a zero-length value both come back as an empty string; columnIsNull tells them
    // apart.
    if (bytes == nullptr || size <= 0) return {};
    return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

Result<SqliteDatabase, SqliteError> SqliteDatabase::open(const std::string& hostPath, Mode mode,
                                                         int busyMilliseconds) {
    // A connection is used by one thread at a time: SQLite need not lock it
    // around every call.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == Mode::openOrCreate) flags |= SQLITE_OPEN_CREATE;
    std::string name = hostPath;
    if (mode == Mode::readImmutable) {
        // The immutable setting exists only as a URI parameter, so this mode replaces the flags
        // and passes a URI instead of the plain path.
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
        // A URI, the characters it gives a meaning escaped.
        name = "file:";
        for (const char c : hostPath) {
            // Unescaped, a ? would start the parameters and a # the fragment. The path a?b becomes
            // file:a%3Fb?immutable=1, since ? is 0x3F.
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
        // A failed open usually still yields a handle. The message is copied out of it before it
        // is closed, and it must be closed either way.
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

// sqlite3_close refuses while a statement is not yet finalized and leaves the connection open, so
// the statements have to be destroyed before their database.
SqliteDatabase::~SqliteDatabase() { sqlite3_close(db(database_)); }

Status<SqliteError> SqliteDatabase::execute(std::string_view sql) {
    // sqlite3_exec wants a terminated string.
    const std::string text(sql);
    const int rc = sqlite3_exec(db(database_), text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return errorOf(rc, db(database_));
    return {};
}

Result<SqliteStatement, SqliteError> SqliteDatabase::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    // Only the first statement of the text is compiled; the null last argument discards where the
    // rest begins. The length is passed, so the view needs no terminator.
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
    // No row reads as 0, which the caller cannot tell from a stored 0.
    if (!stepped.value()) return std::int64_t{0};
    return prepared.value().columnInt(0);
}

Result<std::string, SqliteError> SqliteDatabase::queryText(std::string_view sql) {
    auto prepared = prepare(sql);
    if (!prepared) return prepared.error();
    auto stepped = prepared.value().step();
    if (!stepped) return stepped.error();
    if (!stepped.value()) return std::string();
    // The string is built before the local statement is finalized, which would free the column's
    // memory.
    return prepared.value().columnBlob(0);
}

HostFileFacts inspectHostFile(const std::string& hostPath, std::size_t headBytes) {
    HostFileFacts facts;
    struct stat info {};
    if (::stat(hostPath.c_str(), &info) != 0) {
        struct stat link {};
        // A dangling link is something there, and no regular file.
        facts.exists = ::lstat(hostPath.c_str(), &link) == 0;
        return facts;
    }
    facts.exists = true;
    facts.regular = S_ISREG(info.st_mode);
    facts.size = static_cast<std::uint64_t>(info.st_size);
    if (!facts.regular) return facts;
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO has taken the name since the
    // stat.
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // A file that cannot be opened still reports that it exists and its size, with an empty head.
    if (fd < 0) return facts;
    facts.head.resize(headBytes);
    std::size_t got = 0;
    // One pread may return less than asked, so reading goes on until the head is full, the file
    // ends or an error comes.
    while (got < headBytes) {
        const ssize_t n = ::pread(fd, facts.head.data() + got, headBytes - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    facts.head.resize(got);
    ::close(fd);
    return facts;
}

Status<FileError> createPrivateFile(const std::string& hostPath) {
    // O_EXCL fails with EEXIST on any existing name, even a dangling link, so the chmod and unlink
    // below concern only a file made here.
    const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return FileError{hostPath, errno, {}};
    // The umask may have taken more than the group's and others' bits. A
    // file system that keeps no modes (FAT through FUSE) gives what its
    // mount says.
    const int changed = ::fchmod(fd, 0600);
    const int failed = errno;
    ::close(fd);
    // These errors mean that the mode cannot be set here, and the file is kept. Any other error
    // removes it, so that a failure leaves nothing behind.
    if (changed != 0 && failed != ENOSYS && failed != EOPNOTSUPP && failed != EPERM) {
        ::unlink(hostPath.c_str());
        return FileError{hostPath, failed, {}};
    }
    return {};
}

void removeHostFile(const std::string& hostPath) { (void)::unlink(hostPath.c_str()); }

bool lacksSharedMemory(const std::string& hostPath) {
    const auto slash = hostPath.find_last_of('/');
    // The directory is asked because the file may not exist yet: x.db gives ".", /x.db gives "/"
    // and /a/x.db gives "/a".
    const std::string directory =
        slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                   : hostPath.substr(0, slash);
    struct statfs info {};
    // When the host cannot say, shared memory is assumed to be there.
    if (::statfs(directory.c_str(), &info) != 0) return false;
    // Where f_type is a signed 32-bit word, 0xFF534D42 would be negative; the cast lets it match
    // its case.
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x4d44:      // FAT (msdos, vfat)
        case 0x2011BAB0:  // exFAT
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x65735546:  // FUSE (fusefat, sshfs, ...)
        case 0x01021997:  // 9P
            return true;
        default: return false;
    }
}

Result<std::string, FileError> copyToPrivateDirectory(const std::vector<std::string>& hostPaths) {
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is unset, empty or relative gives way to /tmp.
    std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/hkstats-look-XXXXXX";
    // mkdtemp replaces the X's in place, so from here on pattern is the name of the real
    // directory.
    if (::mkdtemp(pattern.data()) == nullptr) return FileError{pattern, errno, {}};
    for (const std::string& path : hostPaths) {
        const int from = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (from < 0) {
            if (errno == ENOENT) continue;
            const int failed = errno;
            removePrivateDirectory(pattern);
            return FileError{path, failed, {}};
        }
        const auto slash = path.find_last_of('/');
        const std::string target = pattern + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
        // Two source paths with the same last component end in EEXIST here, not in one copy
        // overwriting the other.
        const int to = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool ok = to >= 0;
        char buffer[65536];
        while (ok) {
            const ssize_t n = ::read(from, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            // A write may take only part of the buffer: with 100 bytes read and 60 written, the
            // next turn writes the 40 from offset 60.
            for (ssize_t done = 0; ok && done < n;) {
                const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                ok = w > 0;
                done += w > 0 ? w : 0;
            }
        }
        const int failed = errno;
        ::close(from);
        if (to >= 0) ::close(to);
        if (!ok) {
            removePrivateDirectory(pattern);
            return FileError{target, failed, {}};
        }
    }
    return pattern;
}

void removePrivateDirectory(const std::string& directory) {
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // Entries are unlinked but not descended into; a subdirectory would stay and make the
            // rmdir fail without notice.
            if (name != "." && name != "..") (void)::unlink((directory + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    (void)::rmdir(directory.c_str());
}

std::optional<std::uint64_t> hostFileSize(const std::string& hostPath) {
    struct stat info {};
    if (::stat(hostPath.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool sameHostFile(const std::string& hostPath, const std::string& otherHostPath) {
    struct stat one {};
    struct stat other {};
    if (::stat(hostPath.c_str(), &one) != 0 || ::stat(otherHostPath.c_str(), &other) != 0) return false;
    // Inode numbers are unique only within one device, so both have to match.
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

Status<FileError> createDirectories(const std::string& hostPath) {
    if (hostPath.empty()) return {};
    struct stat info {};
    if (::stat(hostPath.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return {};
        return FileError{hostPath, ENOTDIR, {}};
    }
    // With a trailing slash, /a/b/ first recurses into /a/b, which creates it; the mkdir of /a/b/
    // then finds it there.
    const auto slash = hostPath.find_last_of('/', hostPath.size() - 1);
    if (slash != std::string::npos && slash > 0) {
        if (auto parent = createDirectories(hostPath.substr(0, slash)); !parent) return parent.error();
    }
    // EEXIST counts as done, as when another process made the directory since the stat.
    if (::mkdir(hostPath.c_str(), 0700) == 0 || errno == EEXIST) return {};
    const int failed = errno;
    return FileError{hostPath, failed, {}};
}

}  // namespace hk::platform
