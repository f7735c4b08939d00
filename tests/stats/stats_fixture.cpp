/*
 * Sets up a small BBS with a configuration record and a user base, then runs hkstats over it
 * inside the test process at a time the test chooses. StatsBbs keeps its files in a fake file
 * system with just the SQLite history on disk, while DiskBbs keeps them all in a temporary
 * directory. Each constructor writes the configuration and a first user base, so a test can call
 * run() at once or replace the users first. Each run gets a fresh clock and fresh streams, but the
 * files, the environment and the history carry over to the next.
 */
#include "stats_fixture.h"

#include <gtest/gtest.h>

#include "support/host_platform.h"
#include "stats/sqlite_database.h"
#include "userbase/user_base.h"

namespace hk::test {

// Days since 1970 times 86400 plus the time of day: 2026-12-23 04:30:00 is 20810 * 86400 + 16200 =
// 1798000200. The time parts are added without a range check, so hour 24 gives the next midnight.
platform::UnixSeconds utcTime(int year, int month, int day, int hour, int minute, int second) {
    return codec::daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

namespace {

// The fake's files, and the disk's beneath one directory (the history's).
class FakeBesideDisk : public platform::FileSystem {
public:
    FakeBesideDisk(platform::FakeFileSystem& fake, const platform::Environment& environment, std::string diskRoot)
        : fake_(fake), disk_(environment), diskRoot_(std::move(diskRoot) + "/") {}

    // Calls that take a DOS path go straight to the fake; on() chooses by host path alone.
    Result<std::unique_ptr<platform::InputFile>, FileError> openForReading(const std::string& dosPath) override {
        return fake_.openForReading(dosPath);
    }
    Result<std::unique_ptr<platform::InputFile>, FileError> openHostFileForReading(const std::string& hostPath) override {
        return on(hostPath).openHostFileForReading(hostPath);
    }
    Result<std::unique_ptr<platform::ReplacementFile>, FileError> createReplacement(
        const std::string& dosPath) override {
        return fake_.createReplacement(dosPath);
    }
    std::string hostPathOf(const std::string& dosPath) override { return fake_.hostPathOf(dosPath); }
    std::string hostPathOfTyped(const std::string& name) override { return fake_.hostPathOfTyped(name); }
    Result<platform::OpenedStream, FileError> openHostStream(const std::string& hostPath) override {
        return on(hostPath).openHostStream(hostPath);
    }
    Result<platform::OpenedStream, FileError> openStandardInput() override { return fake_.openStandardInput(); }
    Result<std::unique_ptr<platform::ReplacementFile>, FileError> createHostReplacement(
        const std::string& hostPath) override {
        return on(hostPath).createHostReplacement(hostPath);
    }
    Result<std::string, FileError> readHostFile(const std::string& hostPath, std::uint64_t limit) override {
        return on(hostPath).readHostFile(hostPath, limit);
    }
    std::optional<std::uint64_t> hostFileSize(const std::string& hostPath) override {
        return on(hostPath).hostFileSize(hostPath);
    }
    bool sameHostFile(const std::string& hostPath, const std::string& otherHostPath) override {
        platform::FileSystem& files = on(hostPath);
        // A file in the fake can never be one on the disk, so paths that on() sends to different
        // file systems differ without asking either.
        return &files == &on(otherHostPath) && files.sameHostFile(hostPath, otherHostPath);
    }
    Status<FileError> checkPrivatePlace(const std::string& hostPath) override {
        return on(hostPath).checkPrivatePlace(hostPath);
    }
    Status<FileError> createDirectories(const std::string& hostPath) override {
        return on(hostPath).createDirectories(hostPath);
    }
    platform::HostFileFacts inspectHostFile(const std::string& hostPath, std::size_t headBytes) override {
        return on(hostPath).inspectHostFile(hostPath, headBytes);
    }
    Result<bool, FileError> createPrivateFile(const std::string& hostPath) override {
        return on(hostPath).createPrivateFile(hostPath);
    }
    Status<FileError> removeHostFile(const std::string& hostPath) override {
        return on(hostPath).removeHostFile(hostPath);
    }
    bool lacksSharedMemory(const std::string& hostPath) override { return on(hostPath).lacksSharedMemory(hostPath); }
    // The copies lie where the files do: the disk's among its temporary
    // files.
    Result<std::string, FileError> copyToPrivateDirectory(const std::vector<std::string>& hostPaths) override {
        // The first path decides for the whole list, so the paths must all lie on the same side.
        // An empty list goes to the fake.
        platform::FileSystem& files = hostPaths.empty() ? fake_ : on(hostPaths.front());
        auto copied = files.copyToPrivateDirectory(hostPaths);
        // The new directory lies among the temporary files, not beneath diskRoot_, so on() could
        // not find its owner later. It is remembered here, on success only, for
        // removePrivateDirectory.
        if (copied && &files == &disk_) onDisk_.insert(copied.value());
        return copied;
    }
    void removePrivateDirectory(const std::string& directory) override {
        // The erase both asks whether the disk made the directory and forgets it. The set belongs
        // to this object, so the directory must be removed through the object that copied it.
        if (onDisk_.erase(directory) != 0) disk_.removePrivateDirectory(directory);
        else fake_.removePrivateDirectory(directory);
    }

private:
    platform::FileSystem& on(const std::string& hostPath) {
        // A plain comparison of text, with the slash the constructor added to the root. With root
        // /tmp/a, /tmp/a/history.sqlite is the disk's, but /tmp/ab/x and /tmp/a itself are the
        // fake's.
        if (hostPath.starts_with(diskRoot_)) return disk_;
        return fake_;
    }

    platform::FakeFileSystem& fake_;
    test::HostFileSystem disk_;
    std::string diskRoot_;
    std::set<std::string> onDisk_;  // the private directories copyToPrivateDirectory made on disk
};

}  // namespace

StatsBbs::StatsBbs() {
    // texts_ must be filled first: the record below is encoded from it, and setUsers takes the
    // data directory from it.
    texts_ = config::Configuration{"Stats Test BBS", "Ann Lee", "C:\\HK\\DATA\\", "C:\\HK\\BULLETIN\\"};
    environment.variables["HK"] = "C:\\HK";
    files.setFile("C:\\HK\\HK.DAT", encodeConfigRecord(texts_));
    setUsers({user("Sysop", 0, 0)});
}

void StatsBbs::setUsers(const std::vector<FixtureUser>& users) {
    FixtureBase base;
    base.users = users;
    // Index and user file come from one build and are written together, so that they describe the
    // same users.
    const UserFiles built = buildUserFiles(base);
    files.setFile(texts_.userDataDir + userbase::kIndexFileName, built.index);
    files.setFile(texts_.userDataDir + userbase::kUserFileName, built.users);
}

int StatsBbs::run(platform::UnixSeconds now, std::vector<std::string> arguments, StatsOutput& output,
                  const platform::LocalCalendar& calendar) {
    FakeBesideDisk besideDisk(files, environment, root());
    platform::FakeClock clock(now);
    platform::FakePlatform fakes;  // the standard streams, console and directory sets
    shell::Host host = fakes.platformOver(besideDisk, environment, clock, calendar);
    // The option goes in front of the test's own arguments, so a single argument reaches runStats
    // as the third.
    arguments.insert(arguments.begin(), {"--db", database()});
    const int exitCode = stats::runStats(host, arguments);
    // Appended, not assigned: several runs given the same StatsOutput gather their text in it.
    output.out += fakes.bytesOut.bytes;
    output.err += fakes.bytesErr.bytes;
    return exitCode;
}

std::string StatsBbs::ok(platform::UnixSeconds now, std::vector<std::string> arguments,
                         const platform::LocalCalendar& calendar) {
    StatsOutput output;
    const int code = run(now, arguments, output, calendar);
    // EXPECT_EQ does not end the test, so the output is returned even after a failure, whose
    // message shows standard error.
    EXPECT_EQ(code, 0) << output.err;
    return output.out;
}

std::optional<std::string> StatsBbs::bulletin(const std::string& name) const {
    return files.contents(bulletinPath(name));
}

std::set<std::string> StatsBbs::bulletinNames() const {
    const std::string directory = platform::FakeFileSystem::keyOf(texts_.bulletinDir);
    std::set<std::string> names;
    for (const std::string& path : files.paths()) {
        const std::string key = platform::FakeFileSystem::keyOf(path);
        if (key.starts_with(directory) && key.find('\\', directory.size()) == std::string::npos) {
            names.insert(path.substr(directory.size()));
        }
    }
    return names;
}

DiskBbs::DiskBbs() {
    texts_ = config::Configuration{"Stats Test BBS", "Ann Lee", "C:\\HK\\DATA\\", "C:\\HK\\BULLETIN\\"};
    environment.variables["HK"] = "C:\\HK";
    // Ties drive C: to the temporary directory, so C:\HK in texts_ means the hk directory written
    // below.
    environment.variables["HK_DRIVE_C"] = root();
    writeHostFile(dir_.path() / "hk" / "hk.dat", encodeConfigRecord(texts_));
    // No bulletin is written at the start, so the empty directory has to be made explicitly.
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

int DiskBbs::run(platform::UnixSeconds now, std::vector<std::string> arguments, StatsOutput& output,
                 const platform::LocalCalendar& calendar) {
    // Made anew for each run, so changes a test makes to environment between runs take effect.
    test::HostFileSystem files(environment);
    platform::FakeClock clock(now);
    platform::FakePlatform fakes;  // the standard streams, console and directory sets
    shell::Host host = fakes.platformOver(files, environment, clock, calendar);
    arguments.insert(arguments.begin(), {"--db", database()});
    // insideRecord is an empty function unless the test has set it.
    const int exitCode = stats::runStats(host, arguments, {{}, insideRecord});
    output.out += fakes.bytesOut.bytes;
    output.err += fakes.bytesErr.bytes;
    return exitCode;
}

std::string DiskBbs::ok(platform::UnixSeconds now, std::vector<std::string> arguments,
                        const platform::LocalCalendar& calendar) {
    StatsOutput output;
    const int code = run(now, arguments, output, calendar);
    EXPECT_EQ(code, 0) << output.err;
    return output.out;
}

// The transfer counters are derived from posts: 7 posts give 14 files and 700 KB down, 3 files and
// 350 KB up. The division rounds down, so a user with 1 post has no uploaded files.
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

// Returns -1 if the database does not open or the query fails, which keeps a failure apart from a
// count of 0.
std::int64_t countRows(const std::string& database, const std::string& sql) {
    auto opened = stats::SqliteDatabase::open(database, stats::SqliteDatabase::Mode::openExisting, 1000);
    if (!opened) return -1;
    const auto value = opened.value().queryInt(sql);
    return value ? value.value() : -1;
}

}  // namespace hk::test

#include <cstdlib>
#include <ctime>

#include "support/host_run.h"

namespace hk::test {

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    // Copied before TZ changes, since the pointer from getenv may not survive the change. If TZ
    // was unset, saved_ stays empty and the destructor passes that on.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setTestEnvironment("TZ", zone);
    // Created after TZ is set, so the calendar never starts out under the old zone.
    calendar_ = std::make_unique<HostCalendar>();
}

ScopedTimeZone::~ScopedTimeZone() {
    // TZ belongs to the whole process, so nested objects must end in reverse order. The tzset call
    // makes the C library take up the restored zone at once.
    setTestEnvironment("TZ", saved_);
#ifndef _WIN32
    ::tzset();
#endif
}

}  // namespace hk::test
