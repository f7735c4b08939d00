// The history database: samples of the user base in SQLite.
//
// Schema version 4 (PRAGMA user_version 4, PRAGMA application_id 0x484B5354):
//
//   sample(id INTEGER PRIMARY KEY, taken_at INTEGER, users INTEGER, marked)
//     one row per `record`: its time (seconds since 1970, UTC), how many
//     users it read whole, and `marked` 1 when it read fewer than half of
//     the users the history knew (a truncated or empty index): such a sample
//     stores the users it read but takes nobody as gone. Sample numbers
//     follow the times: a sample stored out of order renumbers the later
//     ones and their states are derived again.
//   state(user_number, sample, identity, present, record_number, name,
//         posts, calls, minutes, download_files, download_kb, upload_files,
//         upload_kb)  PRIMARY KEY (user_number, sample), WITHOUT ROWID
//     a user's state from `sample` on, stored only when it differs from the
//     user's previous state. `identity` is the sample in which the user
//     holding this slot first appeared (see sameIdentity). `present` 0
//     marks a user who was no longer read whole; the row keeps the name and
//     counters last read, which a returning user is compared with.
//   latest(user_number INTEGER PRIMARY KEY, the other columns of state)
//     each user's newest row of state (version 2; version 1 had only the
//     two tables above, and gains this one on opening), with an index on
//     `sample` (version 4), so that a ranking reads only the users who
//     changed since its baseline.
//   correction(user_number, sample, identity, the seven counters)
//     PRIMARY KEY (user_number, sample), WITHOUT ROWID (version 3): how far
//     each counter of one identity went down at `sample` (a SysOp's
//     correction); a gain counts on from the corrected value.
//   checked(id INTEGER PRIMARY KEY CHECK (id = 1), digest BLOB)
//     one row, kept by `record` (any version 4 history may lack it): the
//     digest of the main file's bytes as `record` last left it after a
//     whole-file check had passed, but for the digest's own 16 bytes and the
//     header's change counters. A file whose bytes still give that digest
//     is the file that passed, and is not checked whole again (see record).
//   latest_digest(id INTEGER PRIMARY KEY CHECK (id = 1), users BLOB)
//     one row, kept by `record` beside checked: for each user number n, at
//     byte 8n, a 64-bit fingerprint (XXH3, little-endian) of the user's
//     latest row when it is present, 0 when the user has no row or is gone.
//     Trusted only in a file that is byte for byte the one the last record
//     left (the digest in checked matches): there it spares reading every
//     latest row to find who changed.
//
// The state of a user at any sample is the row of the greatest sample number
// not above it: its latest row, or for a user who changed since, one seek in
// the key of state. Neither `record` nor `top` reads every row of the
// history (`record` reads the main file's bytes, as they lie, for its
// digest, and every page only when the digest does not match).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "stats/sqlite_database.h"
#include "ranking/category.h"
#include "stats/error.h"
#include "userbase/user_base.h"

namespace hk::stats {

inline constexpr std::int64_t kSchemaVersion = 4;
inline constexpr std::int64_t kApplicationId = 0x484B5354;  // "HKST"

// A statistic per category, in the order of ranking::kCategories.
using Counters = std::array<std::uint32_t, ranking::kCategoryCount>;

// One user as a sample reads it.
struct UserState {
    userbase::IndexNumber user = 0;
    std::uint16_t recordNumber = 0;
    std::string name;  // code page 437
    Counters counters{};
};

// A user's stored state and the identity it belongs to.
struct StoredState {
    std::int64_t sample = 0;
    std::int64_t identity = 0;
    bool present = false;
    UserState state;
};

struct Sample {
    std::int64_t id = 0;
    platform::UnixSeconds takenAt = 0;
    std::int64_t users = 0;  // users read whole
    bool marked = false;     // read fewer than half of the users known
};

// How far the counters of one identity went down at one sample.
struct Correction {
    userbase::IndexNumber user = 0;
    std::int64_t sample = 0;
    std::int64_t identity = 0;
    Counters drops{};
};

struct RecordSummary {
    std::int64_t sample = 0;
    std::size_t users = 0;
    std::size_t stored = 0;  // rows written: changed, new and vanished users
    bool marked = false;     // fewer than half of `known` were read
    std::size_t known = 0;   // users present before this sample
    std::size_t later = 0;   // samples after this one, derived again
    // Whether SQLite's integrity check read the whole file before the
    // sample was written: false when the file was byte for byte one that
    // had passed it (the digest in table checked).
    bool checkedWhole = false;
};

// Whether the user read now in a slot is the one last known there: the same
// name without regard to ASCII case and blanks (a counter that went down is
// a correction), or another name with no counter below the last known (a
// rename). Another name with a counter gone down is a new user.
bool sameIdentity(const UserState& known, const UserState& now);

class History {
public:
    // Run by record right after its opening checkpoint, before its write
    // transaction: another connection's commit there must still be seen
    // (the tests commit there).
    std::function<void()> afterOpeningCheckpoint;

    enum class Purpose {
        record,  // created when missing
        read,    // must exist
    };

    // Opens the history at `hostPath`, refusing a file that is damaged, not
    // an SQLite database, another program's database or a newer schema;
    // nothing is written to such a file. A history of an older schema is
    // brought up to date. Waits up to `busyMilliseconds` for another hkstats.
    // A run as root is refused a history where another account may change
    // the path (FileSystem::checkPrivatePlace) before anything is looked at.
    // `files` is the host the file lies on: asked what is there, to make a
    // new history private, and whether its file system shares memory.
    static Result<History, StatsError> open(platform::FileSystem& files, const std::string& hostPath,
                                            Purpose purpose, int busyMilliseconds = 60000);

    // Stores one sample taken at `takenAt` of `users` (ascending user
    // numbers, each once): in one transaction, the sample and the state of
    // every user that is new, changed or gone since its last stored state.
    // A time before the newest sample's is refused (Problem::earlierSample)
    // unless `inTimeOrder`: then the sample goes in among the others by its
    // time and every later sample is derived again from its stored users.
    // `insideTransaction` runs after every row is written and before the
    // commit.
    //
    // A damaged file is refused before anything is written: SQLite's
    // integrity check reads every page, unless the main file (every commit
    // of the WAL copied into it first) is byte for byte the file that
    // `record` last left after a check that passed, as the digest in table
    // checked says. After the
    // commit the rows are moved into the main file and the digest of what
    // it then holds is stored (nothing when another program wrote
    // meanwhile or a reader holds the WAL: the next record checks whole).
    Result<RecordSummary, StatsError> record(
        platform::UnixSeconds takenAt, const std::vector<UserState>& users,
        const std::function<void()>& insideTransaction = {}, bool inTimeOrder = false);

    // Every sample, oldest first (by time; equal times as stored).
    Result<std::vector<Sample>, StatsError> samples();

    // Every name the history holds (code page 437), each once.
    Result<std::vector<std::string>, StatsError> names();

    // The corrections after sample `after` up to and including `upTo`.
    Result<std::vector<Correction>, StatsError> correctionsBetween(std::int64_t after, std::int64_t upTo);

    // The state of every user as at sample `at`: for each user with a row at
    // or before it, the latest such row; ascending user numbers. One list
    // per sample asked for, from one read of the latest states.
    Result<std::vector<std::vector<StoredState>>, StatsError> statesAt(const std::vector<std::int64_t>& at);

    // statesAt for the users whose latest row is after sample `after` alone:
    // every other user's state is the same at every sample from `after` on.
    Result<std::vector<std::vector<StoredState>>, StatsError> changedStatesAt(std::int64_t after,
                                                                              const std::vector<std::int64_t>& at);

private:
    // How many users a sample read and how many the history knew present
    // before it, when storeSample is given only the users that differ.
    struct WholeSample {
        std::size_t users = 0;
        std::size_t known = 0;
    };
    // What a sample read that differs from the latest states: the users new
    // or changed, the latest rows of those and of the users not read, in
    // ascending user numbers; and the sample as a whole.
    struct Differences {
        std::vector<UserState> users;
        std::vector<StoredState> latest;
        std::optional<WholeSample> whole;
    };
    // With `trusted`, from the fingerprints alone (the latest rows of the
    // users that differ read one by one); else from every latest row, each
    // one's fingerprint put into `fingerprints`.
    Result<Differences, StatsError> differences(const std::vector<UserState>& users,
                                                std::vector<std::uint64_t>& fingerprints, bool trusted);
    // The fingerprints of table latest_digest (none when it is missing or
    // malformed), and of every latest row read anew.
    std::optional<std::vector<std::uint64_t>> storedFingerprints();
    Result<std::vector<std::uint64_t>, StatsError> fingerprintsOfLatest();

    // open() once the file is known to be a history, an older one or new.
    static Result<History, StatsError> openAdmitted(platform::FileSystem& files, const std::string& hostPath,
                                                    Purpose purpose, int busyMilliseconds);
    // Each user's newest row, ascending user numbers.
    Result<std::vector<StoredState>, StatsError> latestStates();
    // statesAt inside a transaction the caller holds.
    Result<std::vector<std::vector<StoredState>>, StatsError> statesAtHeld(const std::vector<std::int64_t>& at);
    // The same from the latest rows given (ascending user numbers).
    Result<std::vector<std::vector<StoredState>>, StatsError> statesAtHeld(const std::vector<std::int64_t>& at,
                                                                           const std::vector<StoredState>& latest);
    // Brings sample numbers into time order: every sample from the first
    // one out of order on is derived again from the users it read (for
    // `fresh`, `freshUsers`), in one transaction the caller holds.
    // Returns how many samples were derived again; `freshSummary` gets what
    // storing `fresh` did.
    Result<std::size_t, StatsError> renumberFrom(std::int64_t fresh, const std::vector<UserState>& freshUsers,
                                                 RecordSummary* freshSummary);
    // Writes sample `id`'s rows against `latest`, which it brings up to
    // date; `marked` as the sample was judged (none: judge it now). With
    // `whole`, `users` and `latest` hold only what differs (differences()).
    Result<RecordSummary, StatsError> storeSample(std::int64_t id, platform::UnixSeconds takenAt,
                                                  const std::vector<UserState>& users, std::optional<bool> marked,
                                                  std::optional<std::int64_t> usersRead,
                                                  std::vector<StoredState>& latest,
                                                  const std::optional<WholeSample>& whole = std::nullopt);

    // The stored digest, the page that holds it (the only page of table
    // checked) and the file's page size; none when any is missing.
    struct CheckedDigest {
        std::int64_t page = 0;
        std::int64_t pageSize = 0;
        std::string digest;
    };
    std::optional<CheckedDigest> checkedDigest();
    // Outside a transaction: PRAGMA data_version, then every commit copied
    // from the WAL into the main file (a passive checkpoint, which never
    // waits); none when a reader kept some pages in the WAL. Read before
    // the checkpoint, the version changes with any commit of another
    // connection the checkpoint may not have copied.
    std::optional<std::int64_t> mainFileHoldsAll(const std::function<void()>& afterCheckpoint = {});
    // Whether the file is the one whose digest table checked holds (in a
    // write transaction the caller holds): its main file held every commit
    // at data version `allInMainFile` and nobody committed since.
    bool matchesCheckedDigest(std::optional<std::int64_t> allInMainFile);
    // After a commit: the main file brought up to date and its digest
    // stored, unless a connection other than this one committed since
    // PRAGMA data_version gave `dataVersion`. Nothing fails: without the
    // digest the next record checks the file whole.
    void storeCheckedDigest(std::int64_t dataVersion);

    History(SqliteDatabase database, std::string path, platform::FileSystem& files, int busyMilliseconds)
        : database_(std::move(database)), path_(std::move(path)), files_(&files), busyMilliseconds_(busyMilliseconds) {}
    StatsError failure(const SqliteError& error) const;

    SqliteDatabase database_;
    std::string path_;
    platform::FileSystem* files_;
    int busyMilliseconds_;
    // While record stores its rows: each stored row's fingerprint goes in.
    std::vector<std::uint64_t>* fingerprints_ = nullptr;
    bool wal_ = false;  // kept in WAL mode (else with the rollback journal)
};

// Reads the user base as the scan does: IndexNumber 1 up, ending at the
// first index record or user record that does not arrive whole. The files
// are the BBS's, `userDataDir` a DOS path as HK.DAT names it, or with
// `onHost` those in a directory of this host.
Result<std::vector<UserState>, StatsError> readUsers(platform::FileSystem& files, const std::string& userDataDir,
                                                     bool onHost = false);

}  // namespace hk::stats
