// hk_stats_floor: the floors of hkstats' two heavy commands, as processes of
// their own, timed beside hkstats by hk_pairs.
//
//   hk_stats_floor record DB USERDIR ROWS TAKENAT
//     Reads USERIDX.DAT and USER.DAT of USERDIR whole, once, with 256 KiB
//     preads into page-aligned buffers (as the read floor does), then stores
//     in one transaction of the history DB the sample (TAKENAT, the users
//     read) and the rows a `record` of that base stores: one row of `state`
//     and one of `latest` for each user listed in the file ROWS (lines of
//     "user_number identity present", as `record` wrote them for the same
//     base), with the user's record number, name and counters decoded from
//     the blocks just read. The same statements as hkstats, into the same
//     schema; the database is closed as hkstats closes it.
//
//   hk_stats_floor record DB USERDIR ROWS TAKENAT check
//     The same, with the integrity check hkstats makes before it writes
//     (PRAGMA quick_check, inside the transaction): the floor of a record
//     that refuses a damaged history.
//
//   hk_stats_floor top DB SINCE
//     The query a `top` of the period starting at SINCE (seconds since 1970)
//     cannot do without, alone: the baseline sample (the last one taken at
//     or before SINCE), the latest state of every user who changed since it
//     (through an index on latest(sample), which DB must have) and each such
//     user's state as at the baseline (one seek in the key of state). Prints
//     how many users changed since the baseline.
//
// Aborts with a message on any failure.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ranking/category.h"
#include "userbase/user_base.h"

namespace {

using hk::userbase::kIndexRecordSize;
using hk::userbase::kUserRecordSize;

constexpr std::size_t kBlockBytes = 256 * 1024;
constexpr std::size_t kPageBytes = 4096;

[[noreturn]] void fail(const char* what, sqlite3* database = nullptr) {
    std::fprintf(stderr, "hk_stats_floor: %s%s%s\n", what, database ? ": " : "",
                 database ? sqlite3_errmsg(database) : "");
    std::exit(1);
}

void check(int rc, sqlite3* database, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) fail(what, database);
}

std::uint8_t* alignedBuffer(std::size_t bytes) {
    auto* buffer = static_cast<std::uint8_t*>(std::aligned_alloc(kPageBytes, (bytes + kPageBytes - 1) / kPageBytes * kPageBytes));
    if (buffer == nullptr) fail("out of memory");
    return buffer;
}

// One row to store: who, and the state a `record` stores for them.
struct Row {
    std::int64_t user = 0;
    std::int64_t identity = 0;
    bool present = false;
    std::uint16_t recordNumber = 0;
    hk::userbase::UserRecord record{};  // zero for a user who is gone
};

std::vector<Row> readRows(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) fail("cannot open the rows file");
    std::vector<Row> rows;
    Row row;
    int present = 0;
    while (std::fscanf(file, "%" SCNd64 " %" SCNd64 " %d", &row.user, &row.identity, &present) == 3) {
        row.present = present != 0;
        rows.push_back(row);
    }
    std::fclose(file);
    return rows;
}

// Reads DIR/NAME whole with kBlockBytes preads into one reused block, handing
// each block and its file offset to `take`. Returns the file's size.
template <typename Take>
std::size_t readWhole(const char* dir, const char* name, std::uint8_t* block, Take take) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%s", dir, name);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open a user file");
    std::size_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, block, kBlockBytes, static_cast<off_t>(at));
        if (n < 0) fail("cannot read a user file");
        if (n == 0) break;
        take(block, at, static_cast<std::size_t>(n));
        at += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return at;
}

// Copies, from the block [at, at + n) of a file, the part it holds of each
// wanted record (`order` ascending by offsetOf, from `next` on) into
// destinationOf; returns the first record not yet whole.
template <typename OffsetOf, typename DestinationOf>
std::size_t gather(const std::uint8_t* data, std::size_t at, std::size_t n, const std::vector<std::size_t>& order,
                   std::size_t next, std::size_t recordBytes, OffsetOf offsetOf, DestinationOf destinationOf) {
    for (std::size_t i = next; i < order.size(); ++i) {
        const std::size_t offset = offsetOf(order[i]);
        if (offset >= at + n) return i;
        const std::size_t from = std::max(offset, at);
        const std::size_t to = std::min(offset + recordBytes, at + n);
        std::memcpy(destinationOf(order[i]) + (from - offset), data + (from - at), to - from);
        if (offset + recordBytes > at + n) return i;  // the rest is in the next block
    }
    return order.size();
}

int record(const char* dbPath, const char* userDir, const char* rowsPath, std::int64_t takenAt, bool checked) {
    std::vector<Row> rows = readRows(rowsPath);
    std::uint8_t* block = alignedBuffer(kBlockBytes);

    // The index: each listed user's record number from its index record.
    std::vector<std::size_t> byUser(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) byUser[k] = k;
    std::sort(byUser.begin(), byUser.end(), [&](std::size_t a, std::size_t b) { return rows[a].user < rows[b].user; });
    std::vector<hk::userbase::UserIndexRecord> indexRecords(rows.size());
    std::size_t nextIndex = 0;
    const std::size_t indexBytes = readWhole(userDir, hk::userbase::kIndexFileName, block,
                                             [&](const std::uint8_t* data, std::size_t at, std::size_t n) {
                                                 nextIndex = gather(
                                                     data, at, n, byUser, nextIndex, kIndexRecordSize,
                                                     [&](std::size_t k) { return static_cast<std::size_t>(rows[k].user) * kIndexRecordSize; },
                                                     [&](std::size_t k) { return indexRecords[k].bytes.data(); });
                                             });
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rows[k].present) rows[k].recordNumber = hk::userbase::userRecordNumber(indexRecords[k]);
    }
    const std::int64_t users = static_cast<std::int64_t>(indexBytes / kIndexRecordSize) - 1;

    // The users: each listed user's record from the blocks that hold it.
    std::vector<std::size_t> byRecord;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rows[k].present) byRecord.push_back(k);
    }
    std::sort(byRecord.begin(), byRecord.end(),
              [&](std::size_t a, std::size_t b) { return rows[a].recordNumber < rows[b].recordNumber; });
    std::size_t nextUser = 0;
    readWhole(userDir, hk::userbase::kUserFileName, block, [&](const std::uint8_t* data, std::size_t at, std::size_t n) {
        nextUser = gather(
            data, at, n, byRecord, nextUser, kUserRecordSize,
            [&](std::size_t k) { return static_cast<std::size_t>(rows[k].recordNumber) * kUserRecordSize; },
            [&](std::size_t k) { return rows[k].record.bytes.data(); });
    });
    if (nextIndex != byUser.size() || nextUser != byRecord.size()) fail("a listed user is not in the base");

    sqlite3* database = nullptr;
    check(sqlite3_open_v2(dbPath, &database, SQLITE_OPEN_READWRITE, nullptr), database, "open");
    sqlite3_busy_timeout(database, 60000);
    check(sqlite3_exec(database, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), database, "WAL");
    check(sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), database, "begin");
    if (checked) {
        sqlite3_stmt* quick = nullptr;
        check(sqlite3_prepare_v2(database, "PRAGMA quick_check", -1, &quick, nullptr), database, "prepare check");
        if (sqlite3_step(quick) != SQLITE_ROW ||
            std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(quick, 0)), "ok") != 0) {
            fail("the history is damaged", database);
        }
        sqlite3_finalize(quick);
    }
    sqlite3_stmt* sample = nullptr;
    check(sqlite3_prepare_v2(database, "INSERT INTO sample (taken_at, users) VALUES (?1, ?2)", -1, &sample, nullptr),
          database, "prepare sample");
    sqlite3_bind_int64(sample, 1, takenAt);
    sqlite3_bind_int64(sample, 2, users);
    check(sqlite3_step(sample), database, "insert sample");
    sqlite3_finalize(sample);
    const std::int64_t sampleId = sqlite3_last_insert_rowid(database);

#define HK_COLUMNS                                                                                          \
    "(user_number, sample, identity, present, record_number, name, posts, calls, minutes, download_files, " \
    "download_kb, upload_files, upload_kb) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"
    sqlite3_stmt* statements[2] = {nullptr, nullptr};
    check(sqlite3_prepare_v2(database, "INSERT INTO state " HK_COLUMNS, -1, &statements[0], nullptr), database,
          "prepare state");
    check(sqlite3_prepare_v2(database, "INSERT OR REPLACE INTO latest " HK_COLUMNS, -1, &statements[1], nullptr),
          database, "prepare latest");
#undef HK_COLUMNS
    // In ascending user numbers, as hkstats stores them.
    for (const std::size_t k : byUser) {
        const Row& row = rows[k];
        const std::string name = row.present ? hk::userbase::userName(row.record) : std::string();
        for (sqlite3_stmt* statement : statements) {
            sqlite3_reset(statement);
            sqlite3_bind_int64(statement, 1, row.user);
            sqlite3_bind_int64(statement, 2, sampleId);
            sqlite3_bind_int64(statement, 3, row.identity);
            sqlite3_bind_int64(statement, 4, row.present ? 1 : 0);
            sqlite3_bind_int64(statement, 5, row.present ? row.recordNumber : 0);
            sqlite3_bind_blob(statement, 6, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
            for (std::size_t c = 0; c < hk::ranking::kCategoryCount; ++c) {
                const std::uint32_t value = row.present ? hk::ranking::kCategories[c].counter(row.record) : 0;
                sqlite3_bind_int64(statement, 7 + static_cast<int>(c), value);
            }
            check(sqlite3_step(statement), database, "insert row");
        }
    }
    for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
    check(sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr), database, "commit");
    check(sqlite3_close(database), nullptr, "close");
    std::free(block);
    return 0;
}

int top(const char* dbPath, std::int64_t since) {
    sqlite3* database = nullptr;
    check(sqlite3_open_v2(dbPath, &database, SQLITE_OPEN_READWRITE, nullptr), database, "open");
    sqlite3_busy_timeout(database, 60000);
    check(sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr), database, "begin");
    sqlite3_stmt* baseline = nullptr;
    check(sqlite3_prepare_v2(database,
                             "SELECT coalesce((SELECT id FROM sample WHERE taken_at <= ?1 ORDER BY taken_at DESC, id "
                             "DESC LIMIT 1), (SELECT min(id) FROM sample))",
                             -1, &baseline, nullptr),
          database, "prepare baseline");
    sqlite3_bind_int64(baseline, 1, since);
    if (sqlite3_step(baseline) != SQLITE_ROW) fail("no sample", database);
    const std::int64_t baselineId = sqlite3_column_int64(baseline, 0);
    sqlite3_finalize(baseline);

#define HK_COLUMNS                                                                                         \
    "user_number, sample, identity, present, record_number, name, posts, calls, minutes, download_files, " \
    "download_kb, upload_files, upload_kb"
    sqlite3_stmt* changed = nullptr;
    check(sqlite3_prepare_v2(database, "SELECT " HK_COLUMNS " FROM latest INDEXED BY latest_by_sample WHERE sample > ?1 ORDER BY user_number",
                             -1, &changed, nullptr),
          database, "prepare changed");
    sqlite3_stmt* seek = nullptr;
    check(sqlite3_prepare_v2(database,
                             "SELECT " HK_COLUMNS
                             " FROM state WHERE user_number = ?1 AND sample <= ?2 ORDER BY sample DESC LIMIT 1",
                             -1, &seek, nullptr),
          database, "prepare seek");
#undef HK_COLUMNS
    sqlite3_bind_int64(changed, 1, baselineId);
    std::int64_t users = 0;
    std::int64_t sum = 0;  // every column looked at, so that none is skipped
    int rc = 0;
    while ((rc = sqlite3_step(changed)) == SQLITE_ROW) {
        ++users;
        for (int c = 0; c < 13; ++c) sum += sqlite3_column_int64(changed, c);
        sum += sqlite3_column_bytes(changed, 5);
        sqlite3_reset(seek);
        sqlite3_bind_int64(seek, 1, sqlite3_column_int64(changed, 0));
        sqlite3_bind_int64(seek, 2, baselineId);
        const int found = sqlite3_step(seek);
        check(found, database, "seek");
        if (found == SQLITE_ROW) {
            for (int c = 0; c < 13; ++c) sum += sqlite3_column_int64(seek, c);
            sum += sqlite3_column_bytes(seek, 5);
        }
    }
    check(rc, database, "changed");
    sqlite3_finalize(seek);
    sqlite3_finalize(changed);
    check(sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr), database, "commit");
    check(sqlite3_close(database), nullptr, "close");
    std::printf("baseline sample %" PRId64 ": %" PRId64 " users changed since (checksum %" PRId64 ")\n", baselineId,
                users, sum);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 6 || (argc == 7 && std::strcmp(argv[6], "check") == 0)) && std::strcmp(argv[1], "record") == 0) {
        return record(argv[2], argv[3], argv[4], std::strtoll(argv[5], nullptr, 10), argc == 7);
    }
    if (argc == 4 && std::strcmp(argv[1], "top") == 0) return top(argv[2], std::strtoll(argv[3], nullptr, 10));
    std::fprintf(stderr,
                 "usage: hk_stats_floor record DB USERDIR ROWS TAKENAT [check]\n"
                 "       hk_stats_floor top DB SINCE\n");
    return 2;
}
