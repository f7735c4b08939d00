// A BBS on disk and hkstats run over it in-process at a time the test sets.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake/fake_clock.h"
#include "fake/fake_platform.h"
#include "stats/stats.h"
#include "support/fixture.h"

namespace hk::test {

// What a run of hkstats wrote.
struct StatsOutput {
    std::string out;  // standard output
    std::string err;  // standard error
};

// 2026-12-23 04:30:00 UTC, a Wednesday.
inline constexpr platform::UnixSeconds kSomeNight = 1798000200;

platform::UnixSeconds utcTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// A BBS in memory (a FakeFileSystem holding C:\HK\HK.DAT, its user base and
// bulletin directory) and hkstats run over it in-process at a time the test
// sets. The history alone is a real SQLite file, in a temporary directory
// (root()); every host path beneath that directory is the disk's, every
// other path the fake's.
class StatsBbs {
public:
    StatsBbs();
    // Writes the user base: users[k] is IndexNumber k (k = 0 is never read).
    void setUsers(const std::vector<FixtureUser>& users);
    // Runs hkstats with --db set to database(), the clock at `now`.
    int run(platform::UnixSeconds now, std::vector<std::string> arguments, StatsOutput& output,
            const platform::LocalCalendar& calendar = platform::UtcCalendar{});
    // As run(), failing the test unless it exits 0; returns standard output.
    std::string ok(platform::UnixSeconds now, std::vector<std::string> arguments,
                   const platform::LocalCalendar& calendar = platform::UtcCalendar{});

    // The directory on disk that holds the history.
    std::string root() const { return dir_.path().string(); }
    std::string database() const { return root() + "/history.sqlite"; }
    // The bytes of the bulletin `name` in the BBS's bulletin directory.
    std::optional<std::string> bulletin(const std::string& name) const;
    std::string bulletinPath(const std::string& name) const { return texts_.bulletinDir + name; }
    // The names in the bulletin directory.
    std::set<std::string> bulletinNames() const;
    const config::Configuration& texts() const { return texts_; }
    platform::FakeFileSystem files;
    platform::FakeEnvironment environment;

private:
    TempDir dir_;
    config::Configuration texts_;
};

// A BBS on disk, for hkstats run as a process of its own.
class DiskBbs {
public:
    DiskBbs();
    // Writes the user base: users[k] is IndexNumber k (k = 0 is never read).
    void setUsers(const std::vector<FixtureUser>& users);
    // Runs hkstats with --db set to database(), the clock at `now`.
    int run(platform::UnixSeconds now, std::vector<std::string> arguments, StatsOutput& output,
            const platform::LocalCalendar& calendar = platform::UtcCalendar{});
    // As run(), failing the test unless it exits 0; returns standard output.
    std::string ok(platform::UnixSeconds now, std::vector<std::string> arguments,
                   const platform::LocalCalendar& calendar = platform::UtcCalendar{});

    std::string root() const { return dir_.path().string(); }
    std::string database() const { return root() + "/history.sqlite"; }
    std::string bulletinDir() const { return root() + "/HK/BULLETIN/"; }
    const config::Configuration& texts() const { return texts_; }
    platform::FakeEnvironment environment;
    // Called inside record's write transaction once its rows are written.
    std::function<void()> insideRecord;

private:
    TempDir dir_;
    config::Configuration texts_;
};

// A user with the given counters (posts, calls, minutes: the rest follow
// from posts).
FixtureUser user(const std::string& name, std::uint32_t posts, std::uint32_t calls, std::uint32_t minutes = 0);

// Rows of one table of the database, through the SQLite wrapper.
std::int64_t countRows(const std::string& database, const std::string& sql);

}  // namespace hk::test

namespace hk::test {

// TZ set to `zone` (a POSIX rule needs no time zone database) for the
// object's life, and a calendar that reads it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
    const platform::LocalCalendar& calendar() const { return *calendar_; }

private:
    std::optional<std::string> saved_;
    std::unique_ptr<platform::LocalCalendar> calendar_;
};

inline constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
inline constexpr const char* kAuckland = "NZST-12NZDT,M9.5.0,M4.1.0/3";

}  // namespace hk::test
