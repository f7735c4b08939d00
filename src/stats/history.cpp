#include "stats/history.h"

#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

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
constexpr int kUserColumnCount = 6;

// Every column of state and latest: "user_number, ..., name, posts, ...".
std::string stateColumns() {
    std::string columns(kUserColumns);
    for (const ranking::Category& category : ranking::kCategories) {
        columns += ", ";
        columns += category.historyColumn;
    }
    return columns;
}

// "?1, ?2, ..." for every column of state.
std::string stateParameters() {
    std::string parameters;
    for (std::size_t p = 1; p <= kUserColumnCount + ranking::kCategoryCount; ++p) {
        if (p > 1) parameters += ", ";
        // (Two appends: GCC 12 at -O3 takes "?" + to_string for an
        // overlapping copy, -Wrestrict.)
        parameters += '?';
        parameters += std::to_string(p);
    }
    return parameters;
}

std::string insertStateSql() {
    return "INSERT INTO state (" + stateColumns() + ") VALUES (" + stateParameters() + ")";
}

std::string upsertLatestSql() {
    return "INSERT OR REPLACE INTO latest (" + stateColumns() + ") VALUES (" + stateParameters() + ")";
}

std::string latestSql() { return "SELECT " + stateColumns() + " FROM latest ORDER BY user_number"; }

std::string stateAtSql() {
    return "SELECT " + stateColumns() +
           " FROM state WHERE user_number = ?1 AND sample <= ?2 ORDER BY sample DESC LIMIT 1";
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

bool sameState(const StoredState& stored, const UserState& now) {
    return stored.present && stored.state.recordNumber == now.recordNumber && stored.state.name == now.name &&
           stored.state.counters == now.counters;
}

// Whether `now` is another user than the stored state's: the name changed or
// a counter went down (or the slot was empty in between).
bool otherUser(const StoredState& stored, const UserState& now) {
    if (!stored.present || stored.state.name != now.name) return true;
    for (std::size_t c = 0; c < now.counters.size(); ++c) {
        if (now.counters[c] < stored.state.counters[c]) return true;
    }
    return false;
}

}  // namespace

StatsError History::failure(const SqliteError& error) const {
    switch (error.kind) {
        case SqliteError::Kind::notADatabase: return {Problem::notHistory, path_, error.message};
        case SqliteError::Kind::busy: return {Problem::historyBusy, path_, error.message};
        default: return {Problem::historyFailed, path_, error.message};
    }
}

Result<History, StatsError> History::open(platform::FileSystem& files, const std::string& hostPath, Purpose purpose,
                                          int busyMilliseconds) {
    const auto size = files.hostFileSize(hostPath);
    // An empty file is what SQLite itself leaves of a database whose first
    // transaction never finished: it holds no history to keep.
    const bool fresh = !size || *size == 0;
    if (fresh && purpose == Purpose::read) return StatsError{Problem::noHistory, hostPath, {}};

    auto opened = SqliteDatabase::open(
        hostPath, fresh ? SqliteDatabase::Mode::openOrCreate : SqliteDatabase::Mode::openExisting,
        busyMilliseconds);
    if (!opened) return StatsError{Problem::historyFailed, hostPath, opened.error().message};
    History history(std::move(opened).value(), hostPath);
    SqliteDatabase& database = history.database_;

    // What the file is, judged by reading alone: nothing is written before
    // it is known to be a history (or a new, empty database).
    std::int64_t version = 0;
    const auto classify = [&]() -> Status<StatsError> {
        const auto application = database.queryInt("PRAGMA application_id");
        if (!application) return history.failure(application.error());
        const auto userVersion = database.queryInt("PRAGMA user_version");
        if (!userVersion) return history.failure(userVersion.error());
        const auto objects = database.queryInt("SELECT count(*) FROM sqlite_schema");
        if (!objects) return history.failure(objects.error());
        version = userVersion.value();
        if (application.value() == 0 && objects.value() == 0 && version == 0) return {};
        if (application.value() != kApplicationId) {
            return StatsError{Problem::foreignDatabase, hostPath, {}};
        }
        if (version > kSchemaVersion) {
            return StatsError{Problem::newerHistory, hostPath, std::to_string(version)};
        }
        if (version < 1) return StatsError{Problem::noSchemaVersion, hostPath, {}};
        return {};
    };
    if (auto status = classify(); !status) return status.error();
    if (version == 0 && purpose == Purpose::read) return StatsError{Problem::noHistory, hostPath, {}};
    if (auto status = database.execute("PRAGMA journal_mode=WAL"); !status) return history.failure(status.error());
    if (version == kSchemaVersion) return history;

    // Create or migrate, the version read again under the write lock: a
    // second hkstats may have done it meanwhile.
    Transaction transaction(database);
    if (auto status = transaction.begin("BEGIN IMMEDIATE"); !status) return history.failure(status.error());
    if (auto status = classify(); !status) return status.error();
    for (std::int64_t v = version; v < kSchemaVersion; ++v) {
        if (auto status = database.execute(kMigrations[v]); !status) return history.failure(status.error());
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
    auto prepared = database_.prepare("SELECT id, taken_at FROM sample ORDER BY id");
    if (!prepared) return failure(prepared.error());
    SqliteStatement& statement = prepared.value();
    std::vector<Sample> all;
    for (;;) {
        const auto stepped = statement.step();
        if (!stepped) return failure(stepped.error());
        if (!stepped.value()) break;
        all.push_back(Sample{statement.columnInt(0), statement.columnInt(1)});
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
    auto latest = latestStates();
    if (!latest) return latest.error();
    auto prepared = database_.prepare(stateAtSql());
    if (!prepared) return failure(prepared.error());
    SqliteStatement& seek = prepared.value();
    std::vector<std::vector<StoredState>> states(at.size());
    for (std::size_t k = 0; k < at.size(); ++k) {
        states[k].reserve(latest.value().size());
        for (const StoredState& newest : latest.value()) {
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
    if (auto status = transaction.commit(); !status) return failure(status.error());
    return states;
}

Result<RecordSummary, StatsError> History::record(platform::UnixSeconds takenAt, const std::vector<UserState>& users,
                                                  const std::function<void()>& insideTransaction) {
    Transaction transaction(database_);
    if (auto status = transaction.begin("BEGIN IMMEDIATE"); !status) return failure(status.error());

    auto insertSample = database_.prepare("INSERT INTO sample (taken_at, users) VALUES (?1, ?2)");
    if (!insertSample) return failure(insertSample.error());
    insertSample.value().bind(1, takenAt);
    insertSample.value().bind(2, static_cast<std::int64_t>(users.size()));
    if (const auto stepped = insertSample.value().step(); !stepped) return failure(stepped.error());
    const auto sampleId = database_.queryInt("SELECT last_insert_rowid()");
    if (!sampleId) return failure(sampleId.error());
    RecordSummary summary{sampleId.value(), users.size(), 0};

    // Each user's latest state, taken before any row of this sample exists.
    auto newest = latestStates();
    if (!newest) return newest.error();
    const std::vector<StoredState>& latest = newest.value();

    auto insertState = database_.prepare(insertStateSql());
    if (!insertState) return failure(insertState.error());
    auto upsertLatest = database_.prepare(upsertLatestSql());
    if (!upsertLatest) return failure(upsertLatest.error());
    // The row goes into the history and replaces the user's latest.
    const auto store = [&](const UserState& state, std::int64_t identity, bool present) -> Status<StatsError> {
        for (SqliteStatement* statement : {&insertState.value(), &upsertLatest.value()}) {
            statement->reset();
            statement->bind(1, state.user);
            statement->bind(2, summary.sample);
            statement->bind(3, identity);
            statement->bind(4, present ? 1 : 0);
            statement->bind(5, state.recordNumber);
            statement->bindBlob(6, state.name);
            for (std::size_t c = 0; c < state.counters.size(); ++c) {
                statement->bind(kUserColumnCount + 1 + static_cast<int>(c), static_cast<std::int64_t>(state.counters[c]));
            }
            if (const auto stepped = statement->step(); !stepped) return failure(stepped.error());
        }
        ++summary.stored;
        return {};
    };
    const auto storeGone = [&](const StoredState& last) -> Status<StatsError> {
        if (!last.present) return {};
        return store(UserState{last.state.user, 0, {}, {}}, last.identity, false);
    };

    // Both lists ascend by user number: one merge finds the new, the
    // changed and the vanished.
    std::size_t k = 0;
    for (const UserState& user : users) {
        for (; k < latest.size() && latest[k].state.user < user.user; ++k) {
            if (auto status = storeGone(latest[k]); !status) return status.error();
        }
        const StoredState* previous = k < latest.size() && latest[k].state.user == user.user ? &latest[k] : nullptr;
        if (previous) ++k;
        if (previous && sameState(*previous, user)) continue;
        const std::int64_t identity = previous && !otherUser(*previous, user) ? previous->identity : summary.sample;
        if (auto status = store(user, identity, true); !status) return status.error();
    }
    for (; k < latest.size(); ++k) {
        if (auto status = storeGone(latest[k]); !status) return status.error();
    }

    if (insideTransaction) insideTransaction();
    if (auto status = transaction.commit(); !status) return failure(status.error());
    return summary;
}

Result<std::vector<UserState>, StatsError> readUsers(platform::FileSystem& files, const std::string& userDataDir) {
    auto opened = userbase::openUserBase(files, userDataDir);
    if (!opened) return StatsError{Problem::userBase, opened.error().path, {}, opened.error().file};
    userbase::UserBase& base = opened.value();
    std::vector<UserState> users;
    userbase::UserIndexRecord indexRecord;
    userbase::UserRecord userRecord;
    for (userbase::IndexNumber n = 1;; ++n) {
        if (!userbase::fetchUser(base, n, indexRecord, userRecord)) break;
        UserState state;
        state.user = n;
        state.recordNumber = userbase::userRecordNumber(indexRecord);
        state.name = userbase::userName(userRecord);
        for (std::size_t c = 0; c < ranking::kCategoryCount; ++c) {
            state.counters[c] = ranking::kCategories[c].counter(userRecord);
        }
        users.push_back(std::move(state));
        if (n == std::numeric_limits<userbase::IndexNumber>::max()) break;
    }
    userbase::closeUserBase(base);
    return users;
}

}  // namespace hk::stats
