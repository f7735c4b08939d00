// The history database: samples of the user base in SQLite.
//
// Schema version 2 (PRAGMA user_version 2, PRAGMA application_id 0x484B5354):
//
//   sample(id INTEGER PRIMARY KEY, taken_at INTEGER, users INTEGER)
//     one row per `record`: its time (seconds since 1970, UTC) and how many
//     users it read whole.
//   state(user_number, sample, identity, present, record_number, name,
//         posts, calls, minutes, download_files, download_kb, upload_files,
//         upload_kb)  PRIMARY KEY (user_number, sample), WITHOUT ROWID
//     a user's state from `sample` on, stored only when it differs from the
//     user's previous state. `identity` is the sample in which the user
//     holding this slot first appeared: a slot whose name changes or whose
//     counter goes down is another user from then on. `present` 0 marks a
//     user who was no longer read whole.
//   latest(user_number INTEGER PRIMARY KEY, the other columns of state)
//     each user's newest row of state (version 2; version 1 had only the
//     two tables above, and gains this one on opening).
//
// The state of a user at any sample is the row of the greatest sample number
// not above it: its latest row, or for a user who changed since, one seek in
// the key of state. Neither `record` nor `top` reads the whole history.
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

inline constexpr std::int64_t kSchemaVersion = 2;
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
};

struct RecordSummary {
    std::int64_t sample = 0;
    std::size_t users = 0;
    std::size_t stored = 0;  // rows written: changed, new and vanished users
};

class History {
public:
    enum class Purpose {
        record,  // created when missing
        read,    // must exist
    };

    // Opens the history at `hostPath`, refusing a file that is damaged, not
    // an SQLite database, another program's database or a newer schema;
    // nothing is written to such a file. A history of an older schema is
    // brought up to date. Waits up to `busyMilliseconds` for another hkstats.
    // `files` is the host the file lies on, asked whether it exists yet.
    static Result<History, StatsError> open(platform::FileSystem& files, const std::string& hostPath,
                                            Purpose purpose, int busyMilliseconds = 60000);

    // Stores one sample taken at `takenAt` of `users` (ascending user
    // numbers, each once): in one transaction, the sample and the state of
    // every user that is new, changed or gone since its last stored state.
    // `insideTransaction` runs after every row is written and before the
    // commit.
    Result<RecordSummary, StatsError> record(
        platform::UnixSeconds takenAt, const std::vector<UserState>& users,
        const std::function<void()>& insideTransaction = {});

    // Every sample, oldest first.
    Result<std::vector<Sample>, StatsError> samples();

    // The state of every user as at sample `at`: for each user with a row at
    // or before it, the latest such row; ascending user numbers. One list
    // per sample asked for, from one read of the latest states.
    Result<std::vector<std::vector<StoredState>>, StatsError> statesAt(const std::vector<std::int64_t>& at);

private:
    // Each user's newest row, ascending user numbers.
    Result<std::vector<StoredState>, StatsError> latestStates();

    History(SqliteDatabase database, std::string path)
        : database_(std::move(database)), path_(std::move(path)) {}
    StatsError failure(const SqliteError& error) const;

    SqliteDatabase database_;
    std::string path_;
};

// Reads the user base as the scan does: IndexNumber 1 up, ending at the
// first index record or user record that does not arrive whole.
Result<std::vector<UserState>, StatsError> readUsers(platform::FileSystem& files, const std::string& userDataDir);

}  // namespace hk::stats
