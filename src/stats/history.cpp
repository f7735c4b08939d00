#include "stats/history.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "codec/bytes.h"
#include "codec/utc_text.h"
#include "userbase/user_fetcher.h"

// Header only: nothing to link, on every host.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace hk::stats {

namespace {

// The steps from each schema version to the next, in order: kMigrations[v]
// takes a history from version v to v + 1. Version 0 is a new, empty file.
// A new category's step adds its history column to state and latest
// ("ALTER TABLE state ADD COLUMN ... INTEGER NOT NULL DEFAULT 0", the same
// for latest); a step once released never changes.
constexpr const char* kMigrations[] = {
    // 0 -> 1
    "CREATE TABLE sample ("
    "  id INTEGER PRIMARY KEY,"
    "  taken_at INTEGER NOT NULL,"
    "  users INTEGER NOT NULL);"
    "CREATE INDEX sample_by_time ON sample(taken_at);"
    "CREATE TABLE state ("
    "  user_number INTEGER NOT NULL,"
    "  sample INTEGER NOT NULL,"
    "  identity INTEGER NOT NULL,"
    "  present INTEGER NOT NULL,"
    "  record_number INTEGER NOT NULL,"
    "  name BLOB NOT NULL,"
    "  posts INTEGER NOT NULL, calls INTEGER NOT NULL, minutes INTEGER NOT NULL,"
    "  download_files INTEGER NOT NULL, download_kb INTEGER NOT NULL,"
    "  upload_files INTEGER NOT NULL, upload_kb INTEGER NOT NULL,"
    "  PRIMARY KEY (user_number, sample)) WITHOUT ROWID;",
    // 1 -> 2: each user's newest state kept apart, so that neither a sample
    // nor a ranking reads the whole history.
    "CREATE TABLE latest ("
    "  user_number INTEGER PRIMARY KEY,"
    "  sample INTEGER NOT NULL,"
    "  identity INTEGER NOT NULL,"
    "  present INTEGER NOT NULL,"
    "  record_number INTEGER NOT NULL,"
    "  name BLOB NOT NULL,"
    "  posts INTEGER NOT NULL, calls INTEGER NOT NULL, minutes INTEGER NOT NULL,"
    "  download_files INTEGER NOT NULL, download_kb INTEGER NOT NULL,"
    "  upload_files INTEGER NOT NULL, upload_kb INTEGER NOT NULL);"
    // With one max() the other columns come from the row that has it.
    "INSERT INTO latest SELECT user_number, max(sample), identity, present, record_number, name, "
    "  posts, calls, minutes, download_files, download_kb, upload_files, upload_kb"
    "  FROM state GROUP BY user_number;",
    // 2 -> 3: marked samples, corrections, and a gone user's row keeping
    // the name and counters last read (they were stored empty).
    "ALTER TABLE sample ADD COLUMN marked INTEGER NOT NULL DEFAULT 0;"
    "CREATE TABLE correction ("
    "  user_number INTEGER NOT NULL,"
    "  sample INTEGER NOT NULL,"
    "  identity INTEGER NOT NULL,"
    "  posts INTEGER NOT NULL, calls INTEGER NOT NULL, minutes INTEGER NOT NULL,"
    "  download_files INTEGER NOT NULL, download_kb INTEGER NOT NULL,"
    "  upload_files INTEGER NOT NULL, upload_kb INTEGER NOT NULL,"
    "  PRIMARY KEY (user_number, sample)) WITHOUT ROWID;"
    "UPDATE state AS g SET (record_number, name, posts, calls, minutes, download_files, download_kb, upload_files,"
    "  upload_kb) = (SELECT p.record_number, p.name, p.posts, p.calls, p.minutes, p.download_files, p.download_kb,"
    "  p.upload_files, p.upload_kb FROM state AS p WHERE p.user_number = g.user_number AND p.sample < g.sample"
    "  AND p.present = 1 ORDER BY p.sample DESC LIMIT 1)"
    "  WHERE g.present = 0 AND EXISTS (SELECT 1 FROM state AS p WHERE p.user_number = g.user_number"
    "  AND p.sample < g.sample AND p.present = 1);"
    "UPDATE latest AS l SET (record_number, name, posts, calls, minutes, download_files, download_kb, upload_files,"
    "  upload_kb) = (SELECT s.record_number, s.name, s.posts, s.calls, s.minutes, s.download_files, s.download_kb,"
    "  s.upload_files, s.upload_kb FROM state AS s WHERE s.user_number = l.user_number AND s.sample = l.sample)"
    "  WHERE l.present = 0;",
    // 3 -> 4: the users who changed since a sample found without reading
    // every user's latest row.
    "CREATE INDEX IF NOT EXISTS latest_by_sample ON latest(sample);",
};
static_assert(std::size(kMigrations) == kSchemaVersion);

// The counter columns of tables state and latest, one a category in the
// order of ranking::kCategories. The columns of the histories stored so far
// are these, in this order: a renamed or moved row would leave them unread.
constexpr std::string_view kStoredCounterColumns[] = {
    "posts",
    "calls",
    "minutes",
    "download_files",
    "download_kb",
    "upload_files",
    "upload_kb",
};
constexpr bool storedColumnsKept() {
    if (std::size(kStoredCounterColumns) > ranking::kCategoryCount) return false;
    for (std::size_t c = 0; c < std::size(kStoredCounterColumns); ++c) {
        if (ranking::kCategories[c].historyColumn != kStoredCounterColumns[c]) return false;
    }
    return true;
}
static_assert(storedColumnsKept(), "the history columns of the categories stored so far keep their names and order");

// The columns of state and latest before the counters, as the statements
// below name and bind them.
constexpr std::string_view kUserColumns = "user_number, sample, identity, present, record_number, name";
constexpr int kUserColumnCount = static_cast<int>(std::count(kUserColumns.begin(), kUserColumns.end(), ',')) + 1;

// Every column of state and latest: "user_number, ..., name, posts, ...".
std::string stateColumns() {
    std::string columns(kUserColumns);
    for (const ranking::Category& category : ranking::kCategories) {
        columns += ", ";
        columns += category.historyColumn;
    }
    return columns;
}

// "?1, ?2, ..., ?count". (Appended, not prefixed: g++ 12 at -O3 takes a
// prefixed std::to_string for an overlapping copy.)
std::string parametersFor(std::size_t count) {
    std::string parameters;
    for (std::size_t p = 1; p <= count; ++p) {
        if (p > 1) parameters += ", ";
        parameters.append("?").append(std::to_string(p));
    }
    return parameters;
}

// "?1, ?2, ..." for every column of state.
std::string stateParameters() { return parametersFor(kUserColumnCount + ranking::kCategoryCount); }

std::string insertStateSql() {
    return "INSERT INTO state (" + stateColumns() + ") VALUES (" + stateParameters() + ")";
}

std::string upsertLatestSql() {
    return "INSERT OR REPLACE INTO latest (" + stateColumns() + ") VALUES (" + stateParameters() + ")";
}

std::string latestSql() { return "SELECT " + stateColumns() + " FROM latest ORDER BY user_number"; }

// The latest rows of the users who changed after sample ?1, in user order:
// through the index on latest(sample) when they are few, else by reading
// the table in its own order (a seek per row and a sort would cost more).
std::string changedSinceSql(bool few) {
    return "SELECT " + stateColumns() + " FROM latest " + (few ? "INDEXED BY latest_by_sample" : "NOT INDEXED") +
           " WHERE sample > ?1 ORDER BY user_number";
}

std::string stateAtSql() {
    return "SELECT " + stateColumns() +
           " FROM state WHERE user_number = ?1 AND sample <= ?2 ORDER BY sample DESC LIMIT 1";
}

// The counter columns alone: "posts, calls, ...".
std::string counterColumns() {
    std::string columns;
    for (const ranking::Category& category : ranking::kCategories) {
        if (!columns.empty()) columns += ", ";
        columns += category.historyColumn;
    }
    return columns;
}

// The columns of table correction before the counters, as the statements
// below name and bind them.
constexpr std::string_view kCorrectionKeys = "user_number, sample, identity";
constexpr int kCorrectionKeyCount =
    static_cast<int>(std::count(kCorrectionKeys.begin(), kCorrectionKeys.end(), ',')) + 1;

std::string insertCorrectionSql() {
    const std::string parameters = parametersFor(kCorrectionKeyCount + ranking::kCategoryCount);
    return "INSERT INTO correction (" + std::string(kCorrectionKeys) + ", " + counterColumns() + ") VALUES (" +
           parameters + ")";
}

std::string correctionsBetweenSql() {
    return "SELECT " + std::string(kCorrectionKeys) + ", " + counterColumns() +
           " FROM correction WHERE sample > ?1 AND sample <= ?2 ORDER BY user_number, sample";
}

// Each user's newest row of state, as `latest` holds it.
std::string rebuildLatestSql() {
    return "DELETE FROM latest;"
           "INSERT INTO latest SELECT user_number, max(sample), identity, present, record_number, name, " +
           counterColumns() + " FROM state GROUP BY user_number;";
}

// The row the statement stands on, its columns in the order above.
StoredState storedStateOf(const SqliteStatement& statement) {
    StoredState stored;
    stored.state.user = static_cast<userbase::IndexNumber>(statement.columnInt(0));
    stored.sample = statement.columnInt(1);
    stored.identity = statement.columnInt(2);
    stored.present = statement.columnInt(3) != 0;
    stored.state.recordNumber = static_cast<std::uint16_t>(statement.columnInt(4));
    stored.state.name = statement.columnBlob(5);
    for (std::size_t c = 0; c < stored.state.counters.size(); ++c) {
        stored.state.counters[c] = static_cast<std::uint32_t>(statement.columnInt(kUserColumnCount + static_cast<int>(c)));
    }
    return stored;
}

// A transaction that rolls back unless committed.
class Transaction {
public:
    explicit Transaction(SqliteDatabase& database) : database_(database) {}
    ~Transaction() {
        if (open_) (void)database_.execute("ROLLBACK");
    }
    Status<SqliteError> begin(const char* sql) {
        auto status = database_.execute(sql);
        open_ = status.ok();
        return status;
    }
    Status<SqliteError> commit() {
        auto status = database_.execute("COMMIT");
        if (status) open_ = false;
        return status;
    }

private:
    SqliteDatabase& database_;
    bool open_ = false;
};

// Whether the row of latest the statement stands on is `now` as read, taken
// from the row in place: no copy of a row that has not changed.
bool rowIsState(const SqliteStatement& row, const UserState& now) {
    if (row.columnInt(3) == 0 || row.columnInt(4) != now.recordNumber) return false;
    for (std::size_t c = 0; c < now.counters.size(); ++c) {
        if (row.columnInt(kUserColumnCount + static_cast<int>(c)) != now.counters[c]) return false;
    }
    return row.columnBytes(5) == now.name;
}

bool sameState(const StoredState& stored, const UserState& now) {
    return stored.present && stored.state.recordNumber == now.recordNumber && stored.state.name == now.name &&
           stored.state.counters == now.counters;
}

// A name as people tell names apart: ASCII letters in one case, blanks at
// either end dropped and runs of blanks inside taken as one.
std::string nameKey(std::string_view name) {
    std::string key;
    bool blank = false;
    for (const char c : name) {
        if (c == ' ' || c == '\t' || c == '\0') {
            blank = true;
            continue;
        }
        if (blank && !key.empty()) key += ' ';
        blank = false;
        key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

// The table of the digest that spares the whole-file check, and its one
// row (a random placeholder until the first digest is stored).
constexpr const char* kCheckedTableSql =
    "CREATE TABLE IF NOT EXISTS checked (id INTEGER PRIMARY KEY CHECK (id = 1), digest BLOB NOT NULL);"
    "INSERT OR IGNORE INTO checked (id, digest) VALUES (1, randomblob(16));"
    "CREATE TABLE IF NOT EXISTS latest_digest (id INTEGER PRIMARY KEY CHECK (id = 1), users BLOB NOT NULL);"
    "INSERT OR IGNORE INTO latest_digest (id, users) VALUES (1, x'');";

// A present user's fingerprint: never 0, which marks no row or a user gone.
// One hash over the record number, the counters (little-endian) and the
// name's bytes, the name's length first; a name longer than a user record
// could hold is hashed apart.
std::uint64_t fingerprintOf(std::int64_t recordNumber, std::string_view name, const Counters& counters) {
    constexpr std::size_t kFixed = 8 + 4 * ranking::kCategoryCount + 1;
    // Only the bytes written are hashed: the rest is left as it is.
    std::array<std::uint8_t, kFixed + 255> bytes;
    for (std::size_t k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(recordNumber) >> (8 * k));
    for (std::size_t c = 0; c < counters.size(); ++c) {
        for (std::size_t k = 0; k < 4; ++k) bytes[8 + 4 * c + k] = static_cast<std::uint8_t>(counters[c] >> (8 * k));
    }
    if (name.size() > 255) {
        return XXH3_64bits_withSeed(name.data(), name.size(), XXH3_64bits(bytes.data(), kFixed - 1)) | 1;
    }
    bytes[kFixed - 1] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), bytes.begin() + kFixed);
    return XXH3_64bits(bytes.data(), kFixed + name.size()) | 1;
}

std::uint64_t fingerprintOf(const UserState& state) { return fingerprintOf(state.recordNumber, state.name, state.counters); }

// The fingerprint of the latest row the statement stands on (the columns
// of stateColumns()), in place.
std::uint64_t fingerprintOfRow(const SqliteStatement& row) {
    if (row.columnInt(3) == 0) return 0;
    Counters counters{};
    for (std::size_t c = 0; c < counters.size(); ++c) {
        counters[c] = static_cast<std::uint32_t>(row.columnInt(kUserColumnCount + static_cast<int>(c)));
    }
    return fingerprintOf(row.columnInt(4), row.columnBytes(5), counters);
}

void setFingerprint(std::vector<std::uint64_t>& fingerprints, userbase::IndexNumber user, std::uint64_t value) {
    const auto at = static_cast<std::size_t>(user);
    if (at >= fingerprints.size()) fingerprints.resize(at + 1, 0);
    fingerprints[at] = value;
}

constexpr std::size_t kDigestBytes = 16;
constexpr std::size_t kDigestBlockBytes = 256 * 1024;

// The digest (XXH3, 128 bits) of the main file of the database at `path`,
// read as it lies on the host, but for the bytes a commit may rewrite while
// it changes nothing else: the header's change counter and the version that
// goes with it (bytes 24-27 and 92-99 of page 1), and the 16 bytes that hold
// `stored` in page `page` (found there; where they lie is part of what the
// digest covers). None when the file cannot be read or `stored` is not in
// its page.
std::optional<std::string> fileDigest(platform::FileSystem& files, const std::string& path, std::int64_t page,
                                      std::int64_t pageSize, std::string_view stored) {
    if (pageSize < 512 || kDigestBlockBytes % static_cast<std::size_t>(pageSize) != 0) return std::nullopt;
    auto opened = files.openHostFileForReading(path);
    if (!opened) return std::nullopt;
    platform::InputFile& file = *opened.value();
    const auto bytesPerPage = static_cast<std::uint64_t>(pageSize);
    const std::uint64_t storedPage = static_cast<std::uint64_t>(page - 1) * bytesPerPage;
    std::vector<std::uint8_t> block(kDigestBlockBytes);
    XXH3_state_t state;
    XXH3_128bits_reset(&state);
    std::optional<std::uint64_t> storedAt;
    for (std::uint64_t at = 0;;) {
        const auto read = file.readAt(at, block);
        if (!read) return std::nullopt;
        const std::size_t n = read.value();
        if (n == 0) break;
        if (at == 0 && n >= 100) {  // the header: 100 bytes
            std::fill(block.begin() + 24, block.begin() + 28, std::uint8_t{0});
            std::fill(block.begin() + 92, block.begin() + 100, std::uint8_t{0});
        }
        // Blocks hold whole pages.
        if (storedPage >= at && storedPage + bytesPerPage <= at + n) {
            const auto first = block.begin() + static_cast<std::ptrdiff_t>(storedPage - at);
            const auto last = first + static_cast<std::ptrdiff_t>(bytesPerPage);
            const auto found = std::search(first, last, stored.begin(), stored.end(), [](std::uint8_t a, char b) {
                return a == static_cast<std::uint8_t>(b);
            });
            if (found == last) return std::nullopt;
            storedAt = at + static_cast<std::uint64_t>(found - block.begin());
            std::fill(found, found + static_cast<std::ptrdiff_t>(stored.size()), std::uint8_t{0});
        }
        XXH3_128bits_update(&state, block.data(), n);
        at += n;
    }
    if (!storedAt) return std::nullopt;
    std::array<std::uint8_t, 8> where{};
    for (std::size_t k = 0; k < where.size(); ++k) where[k] = static_cast<std::uint8_t>(*storedAt >> (8 * k));
    XXH3_128bits_update(&state, where.data(), where.size());
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state));
    return std::string(reinterpret_cast<const char*>(canonical.digest), sizeof canonical.digest);
}

}  // namespace

bool sameIdentity(const UserState& known, const UserState& now) {
    if (nameKey(known.name) == nameKey(now.name)) return true;
    for (std::size_t c = 0; c < now.counters.size(); ++c) {
        if (now.counters[c] < known.counters[c]) return false;
    }
    return true;
}

StatsError History::failure(const SqliteError& error) const {
    switch (error.kind) {
        case SqliteError::Kind::notADatabase: return {Problem::notHistory, path_, error.message};
        case SqliteError::Kind::busy: return {Problem::historyBusy, path_, error.message};
        default: return {Problem::historyFailed, path_, error.message};
    }
}

namespace {

// What a database holds, judged by reading alone.
struct Judgement {
    enum class Kind {
        empty,        // a new database: no schema, no version
        history,      // hkstats' own
        unstamped,    // an hkstats history of an older program that set no application id
        unversioned,  // hkstats' application id without a schema version
        foreign,
        newer,
    } kind = Kind::empty;
    std::int64_t version = 0;
};

Result<Judgement, SqliteError> judge(SqliteDatabase& database) {
    const auto application = database.queryInt("PRAGMA application_id");
    if (!application) return application.error();
    const auto userVersion = database.queryInt("PRAGMA user_version");
    if (!userVersion) return userVersion.error();
    const auto objects = database.queryInt("SELECT count(*) FROM sqlite_schema");
    if (!objects) return objects.error();
    // The columns an hkstats history has had from its first version on.
    const auto tables = database.queryInt(
        "SELECT (SELECT count(*) FROM pragma_table_info('sample') WHERE name IN ('id', 'taken_at', 'users')) +"
        " (SELECT count(*) FROM pragma_table_info('state') WHERE name IN ('user_number', 'sample', 'identity',"
        " 'present', 'record_number', 'name'))");
    if (!tables) return tables.error();
    Judgement judgement{Judgement::Kind::foreign, userVersion.value()};
    const bool versioned = judgement.version >= 1 && judgement.version <= kSchemaVersion;
    if (application.value() == 0) {
        if (objects.value() == 0 && judgement.version == 0) judgement.kind = Judgement::Kind::empty;
        // Known by its schema: the tables of samples and of states.
        else if (tables.value() == 9 && versioned) judgement.kind = Judgement::Kind::unstamped;
    } else if (application.value() == kApplicationId) {
        if (judgement.version > kSchemaVersion) judgement.kind = Judgement::Kind::newer;
        else if (versioned) judgement.kind = Judgement::Kind::history;
        else judgement.kind = Judgement::Kind::unversioned;
    }
    return judgement;
}

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) value = value << 8 | static_cast<std::uint8_t>(bytes[at + k]);
    return value;
}

constexpr std::size_t kHeaderSize = 100;
constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};

// Whether the file at `hostPath` (not empty) may be opened as a history:
// judged from its header bytes, and where those cannot tell (no
// application id) from the database read as an unchanging file, or when a
// journal or WAL lies beside it, from a private copy of them all, so that
// SQLite never rolls back, checkpoints or writes anything in a file that is
// not hkstats' own.
Status<StatsError> admit(platform::FileSystem& host, const std::string& hostPath, const platform::HostFileFacts& facts) {
    if (facts.head.size() < kHeaderSize || !std::string_view(facts.head).starts_with(kSqliteMagic)) {
        return StatsError{Problem::notSqliteFile, hostPath, {}};
    }
    const std::uint32_t application = bigEndian32(facts.head, 68);
    const std::uint32_t version = bigEndian32(facts.head, 60);
    if (application == kApplicationId) {
        if (version > kSchemaVersion) return StatsError{Problem::newerHistory, hostPath, std::to_string(version)};
        return {};
    }
    if (application != 0) return StatsError{Problem::foreignDatabase, hostPath, {}};

    const std::vector<std::string> files = {hostPath, hostPath + "-wal", hostPath + "-journal"};
    bool sideFile = false;
    for (std::size_t k = 1; k < files.size(); ++k) {
        const auto side = host.inspectHostFile(files[k], 0);
        sideFile = sideFile || (side.exists && side.size > 0);
    }
    std::optional<std::string> copy;
    if (sideFile) {
        auto copied = host.copyToPrivateDirectory(files);
        if (!copied) return StatsError{Problem::historyFailed, hostPath, systemErrorText(copied.error())};
        copy = copied.value();
    }
    Result<Judgement, SqliteError> judged = SqliteError{};
    {
        const std::string name = hostPath.substr(hostPath.find_last_of('/') + 1);
        auto opened = copy ? SqliteDatabase::open(*copy + "/" + name, SqliteDatabase::Mode::openExisting, 0)
                           : SqliteDatabase::open(hostPath, SqliteDatabase::Mode::readImmutable, 0);
        judged = opened ? judge(opened.value()) : Result<Judgement, SqliteError>(opened.error());
    }
    if (copy) host.removePrivateDirectory(*copy);
    if (!judged) return StatsError{Problem::notHistory, hostPath, judged.error().message};
    switch (judged.value().kind) {
        // The header on disk may be older than the pages a WAL holds: the
        // copy read with its WAL shows hkstats' own history.
        case Judgement::Kind::history:
        case Judgement::Kind::empty:
        case Judgement::Kind::unstamped: return {};
        case Judgement::Kind::newer:
            return StatsError{Problem::newerHistory, hostPath, std::to_string(judged.value().version)};
        case Judgement::Kind::unversioned: return StatsError{Problem::noSchemaVersion, hostPath, {}};
        case Judgement::Kind::foreign: break;
    }
    return StatsError{Problem::foreignDatabase, hostPath, {}};
}

}  // namespace

Result<History, StatsError> History::open(platform::FileSystem& files, const std::string& hostPath, Purpose purpose,
                                          int busyMilliseconds) {
    // SQLite makes its journal and WAL beside the file, by name, whenever it
    // needs them: a run as root keeps them only where no other account may.
    if (auto place = files.checkPrivatePlace(hostPath); !place) {
        return StatsError{Problem::historyPlace, hostPath, place.error().detail};
    }
    const platform::HostFileFacts facts = files.inspectHostFile(hostPath, kHeaderSize);
    if (facts.exists && !facts.regular) return StatsError{Problem::notRegularFile, hostPath, {}};
    // An empty file is what SQLite itself leaves of a database whose first
    // transaction never finished: it holds no history to keep.
    const bool fresh = !facts.exists || facts.size == 0;
    if (fresh && purpose == Purpose::read) return StatsError{Problem::noHistory, hostPath, {}};
    if (!fresh) {
        if (auto admitted = admit(files, hostPath, facts); !admitted) return admitted.error();
    }
    // A new history is private from its first byte: SQLite gives its side
    // files the mode of the database.
    bool created = false;
    if (!facts.exists) {
        // Another hkstats may have made it meanwhile: it is then opened as
        // that one's, under SQLite's lock.
        auto made = files.createPrivateFile(hostPath);
        if (!made) return StatsError{Problem::historyFailed, hostPath, systemErrorText(made.error())};
        created = made.value();
    }
    auto opened = openAdmitted(files, hostPath, purpose, busyMilliseconds);
    if (!opened && created) {
        // Nothing left behind of a history that could not be made (what
        // could not be removed is no more than the failure reported).
        for (const char* side : {"", "-wal", "-shm", "-journal"}) (void)files.removeHostFile(hostPath + side);
    }
    return opened;
}

Result<History, StatsError> History::openAdmitted(platform::FileSystem& files, const std::string& hostPath,
                                                  Purpose purpose, int busyMilliseconds) {
    auto opened = SqliteDatabase::open(hostPath, SqliteDatabase::Mode::openExisting, busyMilliseconds);
    if (!opened) return StatsError{Problem::historyFailed, hostPath, opened.error().message};
    History history(std::move(opened).value(), hostPath, files, busyMilliseconds);
    SqliteDatabase& database = history.database_;

    // Where no shared memory is (FAT, network mounts) a history kept in WAL
    // mode is read with an exclusive lock, which needs none, and turned over
    // to the rollback journal.
    const bool journalOnly = files.lacksSharedMemory(hostPath);
    if (journalOnly) {
        if (auto status = database.execute("PRAGMA locking_mode=EXCLUSIVE"); !status) {
            return history.failure(status.error());
        }
    }

    // What the file is, judged by reading alone: nothing is written before
    // it is known to be a history (or a new, empty database).
    Judgement judgement;
    const auto classify = [&]() -> Status<StatsError> {
        const auto judged = judge(database);
        if (!judged) return history.failure(judged.error());
        judgement = judged.value();
        switch (judgement.kind) {
            case Judgement::Kind::foreign: return StatsError{Problem::foreignDatabase, hostPath, {}};
            case Judgement::Kind::unversioned: return StatsError{Problem::noSchemaVersion, hostPath, {}};
            case Judgement::Kind::newer:
                return StatsError{Problem::newerHistory, hostPath, std::to_string(judgement.version)};
            case Judgement::Kind::empty:
            case Judgement::Kind::history:
            case Judgement::Kind::unstamped: return {};
        }
        return {};
    };
    if (auto status = classify(); !status) return status.error();
    if (judgement.kind == Judgement::Kind::empty && purpose == Purpose::read) {
        return StatsError{Problem::noHistory, hostPath, {}};
    }
    if (journalOnly) {
        if (auto status = database.execute("PRAGMA journal_mode=DELETE"); !status) return history.failure(status.error());
    } else if (const auto mode = database.queryText("PRAGMA journal_mode=WAL"); !mode || mode.value() != "wal") {
        // WAL could not be set up here: the rollback journal serves.
        if (auto status = database.execute("PRAGMA journal_mode=DELETE"); !status) return history.failure(status.error());
    } else {
        history.wal_ = true;
    }
    if (judgement.kind == Judgement::Kind::history && judgement.version == kSchemaVersion) return history;

    // Create, migrate or stamp, judged again under the write lock: a second
    // hkstats may have done it meanwhile.
    Transaction transaction(database);
    if (auto status = transaction.begin("BEGIN IMMEDIATE"); !status) return history.failure(status.error());
    if (auto status = classify(); !status) return status.error();
    const std::int64_t version = judgement.version;
    for (std::int64_t v = version; v < kSchemaVersion; ++v) {
        if (auto status = database.execute(kMigrations[v]); !status) return history.failure(status.error());
    }
    // Samples stored out of time order (a clock set back) numbered by time,
    // their states derived again.
    if (version > 0 && version < kSchemaVersion) {
        if (auto redone = history.renumberFrom(0, {}, nullptr); !redone) return redone.error();
    }
    if (auto status = database.execute("PRAGMA application_id=" + std::to_string(kApplicationId) +
                                       "; PRAGMA user_version=" + std::to_string(kSchemaVersion));
        !status) {
        return history.failure(status.error());
    }
    if (auto status = transaction.commit(); !status) return history.failure(status.error());
    return history;
}

Result<std::vector<Sample>, StatsError> History::samples() {
    auto prepared = database_.prepare("SELECT id, taken_at, users, marked FROM sample ORDER BY taken_at, id");
    if (!prepared) return failure(prepared.error());
    SqliteStatement& statement = prepared.value();
    std::vector<Sample> all;
    for (;;) {
        const auto stepped = statement.step();
        if (!stepped) return failure(stepped.error());
        if (!stepped.value()) break;
        all.push_back(Sample{statement.columnInt(0), statement.columnInt(1), statement.columnInt(2),
                             statement.columnInt(3) != 0});
    }
    return all;
}

Result<std::vector<std::string>, StatsError> History::names() {
    auto prepared = database_.prepare("SELECT DISTINCT name FROM state");
    if (!prepared) return failure(prepared.error());
    std::vector<std::string> all;
    for (;;) {
        const auto stepped = prepared.value().step();
        if (!stepped) return failure(stepped.error());
        if (!stepped.value()) break;
        all.push_back(prepared.value().columnBlob(0));
    }
    return all;
}

Result<std::vector<Correction>, StatsError> History::correctionsBetween(std::int64_t after, std::int64_t upTo) {
    auto prepared = database_.prepare(correctionsBetweenSql());
    if (!prepared) return failure(prepared.error());
    SqliteStatement& statement = prepared.value();
    statement.bind(1, after);
    statement.bind(2, upTo);
    std::vector<Correction> all;
    for (;;) {
        const auto stepped = statement.step();
        if (!stepped) return failure(stepped.error());
        if (!stepped.value()) break;
        Correction correction{static_cast<userbase::IndexNumber>(statement.columnInt(0)), statement.columnInt(1), statement.columnInt(2), {}};
        for (std::size_t c = 0; c < correction.drops.size(); ++c) {
            correction.drops[c] =
                static_cast<std::uint32_t>(statement.columnInt(kCorrectionKeyCount + static_cast<int>(c)));
        }
        all.push_back(correction);
    }
    return all;
}

Result<std::vector<StoredState>, StatsError> History::latestStates() {
    auto prepared = database_.prepare(latestSql());
    if (!prepared) return failure(prepared.error());
    SqliteStatement& statement = prepared.value();
    std::vector<StoredState> states;
    for (;;) {
        const auto stepped = statement.step();
        if (!stepped) return failure(stepped.error());
        if (!stepped.value()) break;
        states.push_back(storedStateOf(statement));
    }
    return states;
}

Result<std::vector<std::vector<StoredState>>, StatsError> History::statesAt(const std::vector<std::int64_t>& at) {
    // One read transaction, so that a sample stored meanwhile is not seen
    // by half of the reads.
    Transaction transaction(database_);
    if (auto status = transaction.begin("BEGIN"); !status) return failure(status.error());
    auto states = statesAtHeld(at);
    if (!states) return states.error();
    if (auto status = transaction.commit(); !status) return failure(status.error());
    return states;
}

Result<std::vector<std::vector<StoredState>>, StatsError> History::changedStatesAt(std::int64_t after,
                                                                                   const std::vector<std::int64_t>& at) {
    Transaction transaction(database_);
    if (auto status = transaction.begin("BEGIN"); !status) return failure(status.error());
    // Both counted in the index alone.
    auto counted = database_.prepare(
        "SELECT (SELECT count(*) FROM latest INDEXED BY latest_by_sample WHERE sample > ?1),"
        " (SELECT count(*) FROM latest INDEXED BY latest_by_sample)");
    if (!counted) return failure(counted.error());
    counted.value().bind(1, after);
    if (const auto stepped = counted.value().step(); !stepped) return failure(stepped.error());
    const bool few = counted.value().columnInt(0) * 4 <= counted.value().columnInt(1);
    auto prepared = database_.prepare(changedSinceSql(few));
    if (!prepared) return failure(prepared.error());
    SqliteStatement& statement = prepared.value();
    statement.bind(1, after);
    std::vector<StoredState> changed;
    for (;;) {
        const auto stepped = statement.step();
        if (!stepped) return failure(stepped.error());
        if (!stepped.value()) break;
        changed.push_back(storedStateOf(statement));
    }
    auto states = statesAtHeld(at, changed);
    if (!states) return states.error();
    if (auto status = transaction.commit(); !status) return failure(status.error());
    return states;
}

Result<std::vector<std::vector<StoredState>>, StatsError> History::statesAtHeld(const std::vector<std::int64_t>& at) {
    auto latest = latestStates();
    if (!latest) return latest.error();
    return statesAtHeld(at, latest.value());
}

Result<std::vector<std::vector<StoredState>>, StatsError> History::statesAtHeld(const std::vector<std::int64_t>& at,
                                                                                const std::vector<StoredState>& latest) {
    auto prepared = database_.prepare(stateAtSql());
    if (!prepared) return failure(prepared.error());
    SqliteStatement& seek = prepared.value();
    std::vector<std::vector<StoredState>> states(at.size());
    for (std::size_t k = 0; k < at.size(); ++k) {
        states[k].reserve(latest.size());
        for (const StoredState& newest : latest) {
            if (newest.sample <= at[k]) {
                states[k].push_back(newest);
                continue;
            }
            // Changed since: its row as at `at`, if it had one.
            seek.reset();
            seek.bind(1, newest.state.user);
            seek.bind(2, at[k]);
            const auto stepped = seek.step();
            if (!stepped) return failure(stepped.error());
            if (stepped.value()) states[k].push_back(storedStateOf(seek));
        }
    }
    return states;
}

Result<RecordSummary, StatsError> History::storeSample(std::int64_t id, platform::UnixSeconds takenAt,
                                                       const std::vector<UserState>& users,
                                                       std::optional<bool> marked,
                                                       std::optional<std::int64_t> usersRead,
                                                       std::vector<StoredState>& latest,
                                                       const std::optional<WholeSample>& whole) {
    RecordSummary summary{id, users.size(), 0, false, 0, 0};
    if (whole) {
        summary.users = whole->users;
        summary.known = whole->known;
    } else {
        for (const StoredState& stored : latest) summary.known += stored.present ? 1 : 0;
    }
    // Fewer than half of the users known: an index cut short or emptied, not
    // users who left.
    summary.marked = marked ? *marked : summary.known > 0 && summary.users * 2 < summary.known;

    auto insertSample = database_.prepare("INSERT INTO sample (id, taken_at, users, marked) VALUES (?1, ?2, ?3, ?4)");
    if (!insertSample) return failure(insertSample.error());
    insertSample.value().bind(1, id);
    insertSample.value().bind(2, takenAt);
    insertSample.value().bind(3, usersRead.value_or(static_cast<std::int64_t>(summary.users)));
    insertSample.value().bind(4, summary.marked ? 1 : 0);
    if (const auto stepped = insertSample.value().step(); !stepped) return failure(stepped.error());

    auto insertState = database_.prepare(insertStateSql());
    if (!insertState) return failure(insertState.error());
    auto upsertLatest = database_.prepare(upsertLatestSql());
    if (!upsertLatest) return failure(upsertLatest.error());
    auto insertCorrection = database_.prepare(insertCorrectionSql());
    if (!insertCorrection) return failure(insertCorrection.error());

    std::vector<StoredState> updated;
    updated.reserve(latest.size() + users.size());
    // The row goes into the history and replaces the user's latest.
    const auto store = [&](const UserState& state, std::int64_t identity, bool present) -> Status<StatsError> {
        for (SqliteStatement* statement : {&insertState.value(), &upsertLatest.value()}) {
            statement->reset();
            statement->bind(1, state.user);
            statement->bind(2, id);
            statement->bind(3, identity);
            statement->bind(4, present ? 1 : 0);
            statement->bind(5, state.recordNumber);
            statement->bindBlob(6, state.name);
            for (std::size_t c = 0; c < state.counters.size(); ++c) {
                statement->bind(kUserColumnCount + 1 + static_cast<int>(c), static_cast<std::int64_t>(state.counters[c]));
            }
            if (const auto stepped = statement->step(); !stepped) return failure(stepped.error());
        }
        updated.push_back(StoredState{id, identity, present, state});
        if (fingerprints_) setFingerprint(*fingerprints_, state.user, present ? fingerprintOf(state) : 0);
        ++summary.stored;
        return {};
    };
    // A user not read: gone, keeping what was last read, unless the sample
    // is marked (then nobody is taken as gone).
    const auto notRead = [&](const StoredState& last) -> Status<StatsError> {
        if (!last.present || summary.marked) {
            updated.push_back(last);
            return {};
        }
        return store(last.state, last.identity, false);
    };
    const auto correct = [&](const StoredState& known, const UserState& now) -> Status<StatsError> {
        Counters drops{};
        bool any = false;
        for (std::size_t c = 0; c < drops.size(); ++c) {
            if (now.counters[c] < known.state.counters[c]) {
                drops[c] = known.state.counters[c] - now.counters[c];
                any = true;
            }
        }
        if (!any) return {};
        SqliteStatement& statement = insertCorrection.value();
        statement.reset();
        statement.bind(1, now.user);
        statement.bind(2, id);
        statement.bind(3, known.identity);
        for (std::size_t c = 0; c < drops.size(); ++c) {
            statement.bind(kCorrectionKeyCount + 1 + static_cast<int>(c), static_cast<std::int64_t>(drops[c]));
        }
        if (const auto stepped = statement.step(); !stepped) return failure(stepped.error());
        return {};
    };

    // Both lists ascend by user number: one merge finds the new, the
    // changed and the vanished.
    std::size_t k = 0;
    for (const UserState& user : users) {
        for (; k < latest.size() && latest[k].state.user < user.user; ++k) {
            if (auto status = notRead(latest[k]); !status) return status.error();
        }
        const StoredState* previous = k < latest.size() && latest[k].state.user == user.user ? &latest[k] : nullptr;
        if (previous) ++k;
        if (previous && sameState(*previous, user)) {
            updated.push_back(*previous);
            continue;
        }
        const bool same = previous && sameIdentity(previous->state, user);
        if (same) {
            if (auto status = correct(*previous, user); !status) return status.error();
        }
        if (auto status = store(user, same ? previous->identity : id, true); !status) return status.error();
    }
    for (; k < latest.size(); ++k) {
        if (auto status = notRead(latest[k]); !status) return status.error();
    }
    latest = std::move(updated);
    return summary;
}

Result<std::size_t, StatsError> History::renumberFrom(std::int64_t fresh, const std::vector<UserState>& freshUsers,
                                                      RecordSummary* freshSummary) {
    auto listed = samples();
    if (!listed) return listed.error();
    const std::vector<Sample>& byTime = listed.value();
    std::vector<std::int64_t> ids;
    for (const Sample& sample : byTime) ids.push_back(sample.id);
    std::sort(ids.begin(), ids.end());
    // The samples up to the first out of order keep their numbers and rows.
    std::size_t first = 0;
    while (first < byTime.size() && byTime[first].id == ids[first]) ++first;
    if (first == byTime.size()) return std::size_t{0};
    const std::vector<Sample> later(byTime.begin() + static_cast<std::ptrdiff_t>(first), byTime.end());

    // What each later sample read, from its rows as stored: the users
    // present at it, or for a marked sample only the users it stored.
    std::vector<std::int64_t> at;
    for (const Sample& sample : later) at.push_back(sample.id);
    auto states = statesAtHeld(at);
    if (!states) return states.error();
    std::vector<std::vector<UserState>> read(later.size());
    for (std::size_t j = 0; j < later.size(); ++j) {
        if (later[j].id == fresh) {
            read[j] = freshUsers;
            continue;
        }
        for (const StoredState& stored : states.value()[j]) {
            if (stored.present && (!later[j].marked || stored.sample == later[j].id)) read[j].push_back(stored.state);
        }
    }

    const std::string from = std::to_string(ids[first]);
    if (auto status = database_.execute("DELETE FROM state WHERE sample >= " + from +
                                        "; DELETE FROM correction WHERE sample >= " + from +
                                        "; DELETE FROM sample WHERE id >= " + from + ";" + rebuildLatestSql());
        !status) {
        return failure(status.error());
    }
    auto latest = latestStates();
    if (!latest) return latest.error();
    for (std::size_t j = 0; j < later.size(); ++j) {
        const bool isFresh = later[j].id == fresh;
        const auto stored = storeSample(ids[first] + static_cast<std::int64_t>(j), later[j].takenAt, read[j],
                                        isFresh ? std::nullopt : std::optional<bool>(later[j].marked),
                                        isFresh ? std::nullopt : std::optional<std::int64_t>(later[j].users),
                                        latest.value());
        if (!stored) return stored.error();
        if (isFresh && freshSummary) *freshSummary = stored.value();
    }
    return later.size();
}

Result<History::Differences, StatsError> History::differences(const std::vector<UserState>& users,
                                                              std::vector<std::uint64_t>& fingerprints, bool trusted) {
    Differences differences;
    differences.whole = WholeSample{users.size(), 0};
    if (trusted) {
        for (const std::uint64_t fingerprint : fingerprints) differences.whole->known += fingerprint != 0 ? 1 : 0;
        auto prepared = database_.prepare("SELECT " + stateColumns() + " FROM latest WHERE user_number = ?1");
        if (!prepared) return failure(prepared.error());
        SqliteStatement& seek = prepared.value();
        // The latest row of a user, when there is one.
        const auto rowOf = [&](userbase::IndexNumber user) -> Status<StatsError> {
            seek.reset();
            seek.bind(1, user);
            const auto stepped = seek.step();
            if (!stepped) return failure(stepped.error());
            if (stepped.value()) differences.latest.push_back(storedStateOf(seek));
            return {};
        };
        const auto fingerprintAt = [&](std::size_t at) { return at < fingerprints.size() ? fingerprints[at] : 0; };
        // Both ascend by user number: the users not read who are present,
        // and the users read whose fingerprint differs.
        std::size_t next = 1;
        for (const UserState& user : users) {
            const auto at = static_cast<std::size_t>(user.user);
            for (; next < at && next < fingerprints.size(); ++next) {
                if (fingerprints[next] == 0) continue;
                if (auto status = rowOf(static_cast<userbase::IndexNumber>(next)); !status) return status.error();
            }
            next = std::max(next, at + 1);
            const std::uint64_t known = fingerprintAt(at);
            if (known != 0 && known == fingerprintOf(user)) continue;
            differences.users.push_back(user);
            // A user gone has a row too, which a returning user is compared with.
            if (auto status = rowOf(user.user); !status) return status.error();
        }
        for (; next < fingerprints.size(); ++next) {
            if (fingerprints[next] == 0) continue;
            if (auto status = rowOf(static_cast<userbase::IndexNumber>(next)); !status) return status.error();
        }
        return differences;
    }

    auto prepared = database_.prepare(latestSql());
    if (!prepared) return failure(prepared.error());
    SqliteStatement& row = prepared.value();
    fingerprints.clear();
    // Both ascend by user number: one merge, a row copied only when it
    // differs from the user read or no user was read in its slot.
    std::size_t k = 0;
    for (;;) {
        const auto stepped = row.step();
        if (!stepped) return failure(stepped.error());
        if (!stepped.value()) break;
        const auto number = static_cast<userbase::IndexNumber>(row.columnInt(0));
        setFingerprint(fingerprints, number, fingerprintOfRow(row));
        for (; k < users.size() && users[k].user < number; ++k) differences.users.push_back(users[k]);
        if (row.columnInt(3) != 0) ++differences.whole->known;
        if (k < users.size() && users[k].user == number) {
            if (rowIsState(row, users[k])) {
                ++k;
                continue;
            }
            differences.users.push_back(users[k]);
            ++k;
        }
        differences.latest.push_back(storedStateOf(row));
    }
    for (; k < users.size(); ++k) differences.users.push_back(users[k]);
    return differences;
}

std::optional<std::vector<std::uint64_t>> History::storedFingerprints() {
    const auto stored = database_.queryText("SELECT users FROM latest_digest WHERE id = 1");
    if (!stored || stored.value().size() % 8 != 0) return std::nullopt;
    const std::string& bytes = stored.value();
    std::vector<std::uint64_t> fingerprints(bytes.size() / 8);
    for (std::size_t n = 0; n < fingerprints.size(); ++n) {
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < 8; ++k) value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[8 * n + k])) << (8 * k);
        fingerprints[n] = value;
    }
    return fingerprints;
}

Result<std::vector<std::uint64_t>, StatsError> History::fingerprintsOfLatest() {
    auto prepared = database_.prepare(latestSql());
    if (!prepared) return failure(prepared.error());
    std::vector<std::uint64_t> fingerprints;
    for (;;) {
        const auto stepped = prepared.value().step();
        if (!stepped) return failure(stepped.error());
        if (!stepped.value()) break;
        setFingerprint(fingerprints, static_cast<userbase::IndexNumber>(prepared.value().columnInt(0)),
                       fingerprintOfRow(prepared.value()));
    }
    return fingerprints;
}

Result<RecordSummary, StatsError> History::record(platform::UnixSeconds takenAt, const std::vector<UserState>& users,
                                                  const std::function<void()>& insideTransaction, bool inTimeOrder) {
    const auto allInMainFile = mainFileHoldsAll(afterOpeningCheckpoint);
    Transaction transaction(database_);
    if (auto status = transaction.begin("BEGIN IMMEDIATE"); !status) return failure(status.error());
    // A damaged file is refused before anything is written to it: checked
    // whole unless it is the very file that passed the last check.
    const bool checkedWhole = !matchesCheckedDigest(allInMainFile);
    if (checkedWhole) {
        const auto check = database_.queryText("PRAGMA quick_check");
        if (!check) return failure(check.error());
        if (check.value() != "ok") return StatsError{Problem::damagedHistory, path_, check.value()};
    }
    // Another connection's commit from here on changes it.
    const auto dataVersion = database_.queryInt("PRAGMA data_version");
    if (!dataVersion) return failure(dataVersion.error());
    // The fingerprints of the latest rows, as the last record left them:
    // trusted only in the very file it left.
    std::optional<std::vector<std::uint64_t>> storedPrints;
    if (!checkedWhole) storedPrints = storedFingerprints();
    // The row of the digest, there before the file's digest is taken.
    if (auto status = database_.execute(kCheckedTableSql); !status) return failure(status.error());

    const auto newest = database_.queryInt("SELECT coalesce(max(taken_at), " + std::to_string(takenAt) +
                                           ") FROM sample");
    if (!newest) return failure(newest.error());
    const auto next = database_.queryInt("SELECT coalesce(max(id), 0) + 1 FROM sample");
    if (!next) return failure(next.error());
    const bool earlier = takenAt < newest.value();
    if (earlier && !inTimeOrder) {
        return StatsError{Problem::earlierSample, path_, codec::isoUtcTime(takenAt), {}, codec::isoUtcTime(newest.value())};
    }

    RecordSummary summary;
    std::vector<std::uint64_t> fingerprints;
    if (!earlier) {
        // The users whose latest state differs from what was read now,
        // taken before any row of this sample exists: the others store
        // nothing.
        const bool trusted = storedPrints.has_value();
        if (trusted) fingerprints = std::move(*storedPrints);
        auto changed = differences(users, fingerprints, trusted);
        if (!changed) return changed.error();
        fingerprints_ = &fingerprints;
        auto written = storeSample(next.value(), takenAt, changed.value().users, std::nullopt, std::nullopt,
                                   changed.value().latest, changed.value().whole);
        fingerprints_ = nullptr;
        if (!written) return written.error();
        summary = written.value();
    } else {
        // In among the others: a placeholder numbered last, then every
        // sample from it on derived again in time order.
        auto placeholder = database_.prepare("INSERT INTO sample (id, taken_at, users) VALUES (?1, ?2, 0)");
        if (!placeholder) return failure(placeholder.error());
        placeholder.value().bind(1, next.value());
        placeholder.value().bind(2, takenAt);
        if (const auto stepped = placeholder.value().step(); !stepped) return failure(stepped.error());
        const auto redone = renumberFrom(next.value(), users, &summary);
        if (!redone) return redone.error();
        summary.later = redone.value() - 1;
        auto all = fingerprintsOfLatest();
        if (!all) return all.error();
        fingerprints = std::move(all).value();
    }
    {
        std::string bytes(fingerprints.size() * 8, '\0');
        for (std::size_t n = 0; n < fingerprints.size(); ++n) {
            for (std::size_t k = 0; k < 8; ++k) bytes[8 * n + k] = static_cast<char>(fingerprints[n] >> (8 * k));
        }
        // In place where the size is the same: only the pages that differ
        // are written.
        auto update = database_.prepare("UPDATE latest_digest SET users = ?1 WHERE id = 1");
        if (!update) return failure(update.error());
        update.value().bindBlob(1, bytes);
        if (const auto stepped = update.value().step(); !stepped) return failure(stepped.error());
    }

    if (insideTransaction) insideTransaction();
    if (auto status = transaction.commit(); !status) return failure(status.error());
    summary.checkedWhole = checkedWhole;
    storeCheckedDigest(dataVersion.value());
    return summary;
}

std::optional<History::CheckedDigest> History::checkedDigest() {
    // Each failure only means that the file is checked whole.
    const auto page = database_.queryInt(
        "SELECT coalesce((SELECT rootpage FROM sqlite_schema WHERE type = 'table' AND name = 'checked'), 0)");
    if (!page || page.value() <= 0) return std::nullopt;
    const auto pageSize = database_.queryInt("PRAGMA page_size");
    if (!pageSize) return std::nullopt;
    const auto digest = database_.queryText("SELECT digest FROM checked WHERE id = 1");
    if (!digest || digest.value().size() != kDigestBytes) return std::nullopt;
    return CheckedDigest{page.value(), pageSize.value(), digest.value()};
}

std::optional<std::int64_t> History::mainFileHoldsAll(const std::function<void()>& afterCheckpoint) {
    const auto version = database_.queryInt("PRAGMA data_version");
    if (!version) return std::nullopt;
    if (wal_) {
        // Every page of the WAL copied into the main file, without waiting:
        // not all of them while a reader still reads an older state.
        auto checkpoint = database_.prepare("PRAGMA wal_checkpoint(PASSIVE)");
        if (!checkpoint) return std::nullopt;
        const auto stepped = checkpoint.value().step();
        if (!stepped || !stepped.value() || checkpoint.value().columnInt(0) != 0 ||
            checkpoint.value().columnInt(1) != checkpoint.value().columnInt(2)) {
            return std::nullopt;
        }
    }
    if (afterCheckpoint) afterCheckpoint();
    return version.value();
}

bool History::matchesCheckedDigest(std::optional<std::int64_t> allInMainFile) {
    // Another connection's commit since the main file held every commit
    // may be in the WAL alone.
    const auto now = database_.queryInt("PRAGMA data_version");
    if (!allInMainFile || !now || now.value() != *allInMainFile) return false;
    const auto stored = checkedDigest();
    if (!stored) return false;
    const auto digest = fileDigest(*files_, path_, stored->page, stored->pageSize, stored->digest);
    return digest && *digest == stored->digest;
}

void History::storeCheckedDigest(std::int64_t dataVersion) {
    const auto allInMainFile = mainFileHoldsAll();
    // Nobody else committed since this record's transaction: the main file
    // holds what this connection wrote.
    if (!allInMainFile || *allInMainFile != dataVersion) return;
    // Only the digest's bytes are written from here on: in WAL mode a
    // commit that is not flushed loses at most the digest, never the
    // file's consistency.
    if (wal_ && !database_.execute("PRAGMA synchronous=NORMAL")) return;
    // Never waiting: a writer holding the lock now would change the file
    // before the digest could be stored.
    (void)database_.execute("PRAGMA busy_timeout=0");
    {
        Transaction transaction(database_);
        const auto stored = transaction.begin("BEGIN IMMEDIATE") ? checkedDigest() : std::nullopt;
        const auto now = database_.queryInt("PRAGMA data_version");
        // The digest goes where the one it replaces is, in place: the file
        // then differs from what was read only in the bytes the digest
        // leaves out.
        const auto digest = stored && now && now.value() == dataVersion
                                ? fileDigest(*files_, path_, stored->page, stored->pageSize, stored->digest)
                                : std::nullopt;
        auto update = database_.prepare("UPDATE checked SET digest = ?1 WHERE id = 1");
        if (digest && update) {
            update.value().bindBlob(1, *digest);
            if (update.value().step()) (void)transaction.commit();
        }
    }
    (void)database_.execute("PRAGMA busy_timeout=" + std::to_string(busyMilliseconds_));
    if (wal_) (void)database_.execute("PRAGMA synchronous=FULL");
}

Result<std::vector<UserState>, StatsError> readUsers(platform::FileSystem& files, const std::string& userDataDir,
                                                     bool onHost) {
    auto opened = onHost ? userbase::openUserBaseOnHost(files, userDataDir) : userbase::openUserBase(files, userDataDir);
    if (!opened) {
        return StatsError{onHost ? Problem::backupFiles : Problem::userBase, opened.error().path, {}, opened.error().file};
    }
    userbase::UserBase& base = opened.value();
    // Through blocks, with the answers fetchUser would give user after user.
    const std::vector<std::uint16_t> recordNumbers = userbase::readIndexFrom(base, 1);
    std::vector<UserState> users(recordNumbers.size());
    const userbase::IndexNumber end = userbase::fetchUserRecords(
        base, 1, recordNumbers,
        [&](userbase::IndexNumber n, std::uint16_t recordNumber, std::span<const std::uint8_t> bytes) {
            UserState& state = users[static_cast<std::size_t>(n - 1)];
            state.user = n;
            state.recordNumber = recordNumber;
            // Decoded where the block holds the record, as userName and
            // each category's counter() decode it.
            // The name as decodeCountedString reads it (up to its count or
            // its first NUL), copied at once.
            const std::size_t count = std::min<std::size_t>(bytes[userbase::kUserNameOffset],
                                                            bytes.size() - userbase::kUserNameOffset - 1);
            const std::uint8_t* first = bytes.data() + userbase::kUserNameOffset + 1;
            const void* nul = std::memchr(first, 0, count);
            state.name.assign(reinterpret_cast<const char*>(first),
                              nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - first)
                                             : count);
            for (std::size_t c = 0; c < ranking::kCategoryCount; ++c) {
                state.counters[c] = codec::decodeU32(bytes, ranking::kCategories[c].counterOffset);
            }
        });
    users.resize(static_cast<std::size_t>(end - 1));
    userbase::closeUserBase(base);
    return users;
}

}  // namespace hk::stats
