#include "stats_fixture.h"

#include <gtest/gtest.h>

#include "platform/posix_platform.h"
#include "platform/sqlite_database.h"

namespace hk::test {

platform::UnixSeconds utcTime(int year, int month, int day, int hour, int minute, int second) {
    return platform::daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

DiskBbs::DiskBbs() {
    texts_ = config::Configuration{"Stats Test BBS", "Ann Lee", "C:\\HK\\DATA\\", "C:\\HK\\BULLETIN\\"};
    environment.variables["HK"] = "C:\\HK";
    environment.variables["HK_DRIVE_C"] = root();
    writeHostFile(dir_.path() / "hk" / "hk.dat", encodeConfigRecord(texts_));
    std::filesystem::create_directories(dir_.path() / "hk" / "bulletin");
    setUsers({user("Sysop", 0, 0)});
}

void DiskBbs::setUsers(const std::vector<FixtureUser>& users) {
    FixtureBase base;
    base.users = users;
    const UserFiles files = buildUserFiles(base);
    writeHostFile(dir_.path() / "hk" / "data" / "useridx.dat", files.index);
    writeHostFile(dir_.path() / "hk" / "data" / "user.dat", files.users);
}

int DiskBbs::run(platform::UnixSeconds now, std::vector<std::string> arguments, stats::StatsOutput& output,
                 const platform::LocalCalendar& calendar) {
    platform::PosixFileSystem files(environment);
    platform::FakeClock clock(now);
    stats::StatsHost host{files, environment, clock, calendar, {}, insideRecord};
    arguments.insert(arguments.begin(), {"--db", database()});
    return stats::runStats(host, arguments, output);
}

std::string DiskBbs::ok(platform::UnixSeconds now, std::vector<std::string> arguments,
                        const platform::LocalCalendar& calendar) {
    stats::StatsOutput output;
    const int code = run(now, arguments, output, calendar);
    EXPECT_EQ(code, 0) << output.err;
    return output.out;
}

FixtureUser user(const std::string& name, std::uint32_t posts, std::uint32_t calls, std::uint32_t minutes) {
    FixtureUser u;
    u.name = name;
    u.counters.posts = posts;
    u.counters.calls = calls;
    u.counters.minutesUsed = minutes;
    u.counters.downloadFiles = posts * 2;
    u.counters.downloadKb = posts * 100;
    u.counters.uploadFiles = posts / 2;
    u.counters.uploadKb = posts * 50;
    return u;
}

std::int64_t countRows(const std::string& database, const std::string& sql) {
    auto opened = platform::SqliteDatabase::open(database, platform::SqliteDatabase::Mode::openExisting, 1000);
    if (!opened) return -1;
    const auto value = opened.value().queryInt(sql);
    return value ? value.value() : -1;
}

}  // namespace hk::test

#include <cstdlib>
#include <ctime>

#include "platform/posix_clock.h"

namespace hk::test {

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    calendar_ = std::make_unique<platform::PosixLocalCalendar>();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (saved_) ::setenv("TZ", saved_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

}  // namespace hk::test
