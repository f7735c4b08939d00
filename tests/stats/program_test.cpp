// The hkstats program as a SysOp runs it: its command line and exit codes,
// a record killed in the middle of its transaction, two records at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "stats/stats.h"
#include "stats_fixture.h"
#include "support/host_run.h"

namespace hk {
namespace {

using test::countRows;
using test::DiskBbs;
using test::user;

// What a build without cairo says to chart.
constexpr const char* kNoCharts = "this build of hkstats cannot draw charts (built without cairo)";

// A child running hkstats with the BBS's environment, its standard output
// and standard error gathered in one file.
class Child {
public:
    // `program` is hkstats, or hkstats_paused with its first two arguments
    // (see paused()).
    Child(const DiskBbs& bbs, std::vector<std::string> arguments, std::map<std::string, std::string> extra = {},
          std::vector<std::string> program = {HK_STATS_EXE}, std::optional<unsigned> runAs = std::nullopt)
        : log_(bbs.root() + "/child-" + std::to_string(++count_) + ".log"),
          child_(program.front(), options(bbs, std::move(arguments), extra, program, runAs), log_) {}
    // Waits for the child's end: its exit code, -1 when it did not exit.
    int wait() { return child_.wait(); }
    bool running() { return child_.running(); }
    void kill() { child_.kill(); }
    bool killed() const { return child_.killed(); }
    std::string output() const { return test::readHostFile(log_); }

private:
    static test::HostRunOptions options(const DiskBbs& bbs, std::vector<std::string> arguments,
                                        const std::map<std::string, std::string>& extra,
                                        const std::vector<std::string>& program, std::optional<unsigned> runAs) {
        test::HostRunOptions o;
        o.runAs = runAs;
        o.arguments.assign(program.begin() + 1, program.end());
        o.arguments.insert(o.arguments.end(), arguments.begin(), arguments.end());
        o.environment.insert(bbs.environment.variables.begin(), bbs.environment.variables.end());
        o.environment["HK_STATS_DB"] = bbs.database();
        o.environment["TZ"] = "UTC0";
        for (const auto& [k, v] : extra) o.environment[k] = v;
        return o;
    }

    static inline int count_ = 0;
    std::string log_;
    test::HostChild child_;
};

// hkstats_paused creating `marker` `when` ("before" or "inside") the
// record's write transaction; "inside" then waits until the marker is gone.
std::vector<std::string> paused(const std::string& when, const std::string& marker) {
    return {HK_STATS_PAUSED_EXE, when, marker};
}

bool waitForFile(const std::string& path) {
    for (int i = 0; i < 3000; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Program, CommandLineAndExitCodes) {
    DiskBbs bbs;
    bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 3, 2)});
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: hkstats"},
        {{"--version"}, 0, "hkstats (HKRanker) 1.00"},
        {{}, 2, "no command given"},
        {{"rank"}, 2, "unknown command 'rank'"},
        {{"top", "--period", "fortnight"}, 2, "--period takes week, month, year or all"},
        {{"top", "--top", "0"}, 2, "--top takes a number"},
        {{"top", "--format", "xml"}, 2, "--format takes text, json or csv"},
        {{"top", "--since", "2026-02-30"}, 2, "--since takes a date"},
        {{"top", "--until", "2026-02-01"}, 2, "--until needs --since"},
        {{"top", "--since", "2026-02-02", "--until", "2026-02-01"}, 2, "--until is before --since"},
        {{"top", "--period", "all", "--previous"}, 2, "--previous goes with"},
        {{"top", "--period", "week", "--since", "2026-01-01"}, 2, "cannot be used together"},
        {{"top", "--bogus"}, 2, "unknown option --bogus"},
        {{"record", "--top", "3"}, 2, "record takes no option but --db"},
        {{"bulletins", "--since", "2026-01-01"}, 2, "not --since"},
        {{"bulletins", "-o", "list.txt"}, 2, "not --output"},
        {{"record", "--output", "list.txt"}, 2, "record takes no option but --db"},
        {{"top", "--output="}, 2, "--output needs a file name"},
        {{"top", "-o"}, 2, "--output needs a value"},
        {{"top", "--since", "2999-01-01"}, 2, "--since is after today"},
        {{"top", "--since", "2999-01-01", "--until", "2999-01-31"}, 2, "--since is after today"},
        {{"record", "--at", "last night"}, 2, "--at takes YYYY-MM-DD"},
        {{"record", "--at", "2026-12-01T25:00"}, 2, "--at takes YYYY-MM-DD"},
        {{"record", "--at", "2999-01-01"}, 2, "is in the future"},
        {{"top", "--accept-earlier"}, 2, "are for record"},
        {{"chart", "--what", "pie"}, 2, "--what takes activity or climb"},
        {{"chart", "--format", "gif"}, 2, "--format of chart takes svg or png"},
        {{"top", "--what", "climb"}, 2, "--what goes with chart"},
        {{"top"}, 1, "no history at"},
        // (A build without cairo refuses chart before it looks for the history.)
        {{"chart", "--what", "climb"}, HK_STATS_CHARTS ? 1 : 2, HK_STATS_CHARTS ? "no history at" : kNoCharts},
        {{"record"}, 0, ""},
        {{"record", "--at", "2000-01-01"}, 0, ""},
        {{"record", "--accept-earlier"}, 0, ""},
        {{"chart", "--what", "activity", "--period", "week"}, HK_STATS_CHARTS ? 0 : 2, HK_STATS_CHARTS ? "<svg" : kNoCharts},
        {{"top", "-1", "--period=year", "--format=csv"}, 0, "category,rank,user,name,value,per_call"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        SCOPED_TRACE(shown);
        Child child(bbs, c.arguments);
        EXPECT_EQ(child.wait(), c.exitCode);
        EXPECT_NE(child.output().find(c.says), std::string::npos) << child.output();
    }
    // The BBS cannot be found: exit 1, and no history is made.
    std::filesystem::remove(bbs.database());
    Child lost(bbs, {"record"}, {{"HK", "C:\\NOWHERE"}});
    EXPECT_EQ(lost.wait(), 1);
    EXPECT_NE(lost.output().find("HK.DAT"), std::string::npos) << lost.output();
    EXPECT_FALSE(std::filesystem::exists(bbs.database()));
}

// The per-user state directory of the host: %LOCALAPPDATA% on Windows.
#ifdef _WIN32
constexpr const char* kStateVariable = "LOCALAPPDATA";
constexpr const char* kStateSeparator = "\\";
#else
constexpr const char* kStateVariable = "XDG_STATE_HOME";
constexpr const char* kStateSeparator = "/";
#endif

#ifndef _WIN32  // the system's history and these directory names are a POSIX host's
TEST(Program, TheDefaultHistoryIsTheSystemsWhereverItIsKeptOrForRoot) {
    // A root cron job and the SysOp's shell find the one history: the
    // system's, once its directory is there (the package's, or one the
    // SysOp made); a named file, HK_STATS_DB or a state directory named on
    // purpose wins.
    struct Case {
        const char* name;
        std::optional<std::string> option;
        std::map<std::string, std::string> variables;
        bool systemDirectory;
        bool root;
        std::optional<std::string> expected;
    };
    const std::string sys = stats::kSystemHistory;
    const std::map<std::string, std::string> shell = {{"HOME", "/home/sysop"}};
    const std::map<std::string, std::string> ownState = {{"HOME", "/home/sysop"}, {"XDG_STATE_HOME", "/home/sysop/st"}};
    const Case cases[] = {
        {"--db wins", "/srv/h.sqlite", shell, true, true, "/srv/h.sqlite"},
        {"HK_STATS_DB wins", {}, {{"HK_STATS_DB", "/srv/e.sqlite"}, {"HOME", "/root"}}, true, true, "/srv/e.sqlite"},
        {"an empty HK_STATS_DB is unset", {}, {{"HK_STATS_DB", ""}}, true, false, sys},
        {"the SysOp's shell, the system's directory there", {}, shell, true, false, sys},
        {"root's cron, the system's directory there", {}, {{"HOME", "/root"}}, true, true, sys},
        {"root's cron, no system directory yet", {}, {{"HOME", "/root"}}, false, true, sys},
        {"root with its own state directory named", {}, {{"XDG_STATE_HOME", "/root/st"}}, false, true, "/root/st/hkranker/history.sqlite"},
        {"an account's shell, no system directory", {}, shell, false, false, "/home/sysop/.local/state/hkranker/history.sqlite"},
        {"a state directory of one's own named", {}, ownState, true, false, "/home/sysop/st/hkranker/history.sqlite"},
        {"a relative XDG_STATE_HOME is left aside", {}, {{"XDG_STATE_HOME", "st"}, {"HOME", "/home/sysop"}}, false, false, "/home/sysop/.local/state/hkranker/history.sqlite"},
        {"nothing to go by", {}, {}, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        platform::FakeEnvironment environment;
        for (const auto& [name, value] : c.variables) environment.variables[name] = value;
        environment.runAsAdministrator = c.root;
        platform::FakeFileSystem files;
        if (c.systemDirectory) {
            ASSERT_TRUE(files.createDirectories(stats::kSystemHistoryDirectory));
        }
        EXPECT_EQ(stats::databasePath(c.option, environment, files), c.expected) << c.name;
    }
}

TEST(Program, ABackupDirectoryIsAPathOfTheHostAndItsFileNamesAnyCase) {
    // `record --at TIME DIR` reads DIR/USER.DAT and DIR/USERIDX.DAT where
    // DIR is on the host, as written: no drive letter, no backslash read as
    // a separator.
    struct Case {
        const char* name;
        const char* dir;  // beneath the test's root
        const char* userFile;
        const char* indexFile;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"names in capitals", "/backup/1201", "USER.DAT", "USERIDX.DAT", 0, ""},
        {"names in any case", "/backup/1202", "User.Dat", "useridx.dat", 0, ""},
        {"a backslash in a directory's name", "/backup/night\\1203", "USER.DAT", "USERIDX.DAT", 0, ""},
        {"a name like a drive", "/backup/C:", "user.dat", "USERIDX.DAT", 0, ""},
        {"the index missing", "/backup/1205", "USER.DAT", nullptr, 1,
         "hkstats: cannot read the restored user files: {dir}/USERIDX.DAT: No such file or directory\n"},
    };
    int day = 1;
    for (const Case& c : cases) {
        DiskBbs bbs;
        bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 5, 5)});  // the BBS's own, not read
        test::FixtureBase base;
        base.users = {user("Sysop", 0, 0), user("Ann Lee", 300 + day, 200)};
        const test::UserFiles files = test::buildUserFiles(base);
        const std::string dir = bbs.root() + c.dir;
        std::filesystem::create_directories(dir);
        test::writeHostFile(dir + "/" + c.userFile, files.users);
        if (c.indexFile) test::writeHostFile(dir + "/" + c.indexFile, files.index);
        test::StatsOutput output;
        const std::string at = "2026-12-0" + std::to_string(day);
        EXPECT_EQ(bbs.run(test::kSomeNight, {"record", "--at", at, dir}, output), c.exitCode) << c.name << output.err;
        std::string says = c.says;
        if (const auto place = says.find("{dir}"); place != std::string::npos) says.replace(place, 5, dir);
        EXPECT_EQ(output.err, says) << c.name;
        if (c.exitCode == 0) {
            EXPECT_EQ(countRows(bbs.database(), "SELECT posts FROM latest WHERE user_number = 1"), 300 + day) << c.name;
        } else {
            EXPECT_FALSE(std::filesystem::exists(bbs.database())) << c.name;
        }
        ++day;
    }
}
#endif

TEST(Program, TheDefaultDatabaseLivesInTheStateDirectory) {
    DiskBbs bbs;
    const std::string state = bbs.root() + "/state";
    Child child(bbs, {"record"}, {{"HK_STATS_DB", ""}, {kStateVariable, state}});
    EXPECT_EQ(child.wait(), 0) << child.output();
    EXPECT_TRUE(std::filesystem::exists(state + "/hkranker/history.sqlite"));
}

#ifndef _WIN32  // owners and root are facts of POSIX hosts
// A root run whose default place is in another account's directory (sudo
// keeping the SysOp's HOME): refused before a directory is made there.
TEST(Program, ARootRunMakesNoStateDirectoryWhereAnotherAccountMayChangeIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "another account's directory (chown) needs root";
    DiskBbs bbs;
    const std::string home = bbs.root() + "/home";
    std::filesystem::create_directory(home);
    ASSERT_EQ(::chown(home.c_str(), 4242, 4242), 0);
    Child child(bbs, {"record"}, {{"HK_STATS_DB", ""}, {"XDG_STATE_HOME", home + "/.local/state"}});
    EXPECT_EQ(child.wait(), 1);
    EXPECT_NE(child.output().find("hkstats: the history " + home +
                                  "/.local/state/hkranker/history.sqlite is where another account may change it "
                                  "(uid 4242 controls " +
                                  home + ")"),
              std::string::npos)
        << child.output();
    EXPECT_TRUE(std::filesystem::is_empty(home));
}
#endif

TEST(Program, TopWritesItsOutputFileWholeOrNotAtAll) {
    test::StatsBbs bbs;  // the BBS in memory, the output file on disk
    bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 3, 2)});
    bbs.ok(test::kSomeNight - 86400, {"record"});
    bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 7, 4)});
    bbs.ok(test::kSomeNight, {"record"});
    const std::string shown = bbs.ok(test::kSomeNight, {"top", "--format", "json"});
    ASSERT_FALSE(shown.empty());

    const std::string file = bbs.root() + "/month.json";
    test::writeHostFile(file, "last month's\n");
    EXPECT_EQ(bbs.ok(test::kSomeNight, {"top", "--format", "json", "-o", file}), "");
    EXPECT_EQ(test::readHostFile(file), shown);
    EXPECT_EQ(bbs.ok(test::kSomeNight, {"top", "--output=-"}), bbs.ok(test::kSomeNight, {"top"}));

    // A place it cannot be written: exit 1, the reason, nothing left behind.
    const std::string lost = bbs.root() + "/no/such/dir/month.json";
    test::StatsOutput output;
    EXPECT_EQ(bbs.run(test::kSomeNight, {"top", "--output", lost}, output), 1);
    EXPECT_EQ(output.out, "");
    EXPECT_NE(output.err.find("hkstats: cannot write " + lost), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("No such file or directory"), std::string::npos) << output.err;
    EXPECT_FALSE(std::filesystem::exists(bbs.root() + "/no"));
}

TEST(Program, ChartWritesItsPictureToItsFileOrStandardOutput) {
    DiskBbs bbs;
    bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 3, 2)});
    bbs.ok(test::kSomeNight - 86400, {"record"});
    bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 7, 4)});
    bbs.ok(test::kSomeNight, {"record"});
    const std::string file = bbs.root() + "/month-climb.png";
    if (!HK_STATS_CHARTS) {
        // A build without cairo: refused, with its reason, and nothing written.
        Child child(bbs, {"chart", "--what", "climb", "--format", "png", "-o", file});
        EXPECT_EQ(child.wait(), 2);
        EXPECT_EQ(child.output(), std::string("hkstats: ") + kNoCharts + "\n");
        EXPECT_FALSE(std::filesystem::exists(file));
        return;
    }
    EXPECT_EQ(bbs.ok(test::kSomeNight, {"chart", "--what", "climb", "--format", "png", "-o", file}), "");
    EXPECT_EQ(test::readHostFile(file).substr(0, 8), "\x89PNG\r\n\x1a\n");
    const std::string svg = bbs.ok(test::kSomeNight, {"chart", "--what=activity", "--period=year"});
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    // The one user's climb: one line.
    const std::string climb = bbs.ok(test::kSomeNight, {"chart", "--what", "climb", "--period", "week"});
    std::size_t lines = 0;
    for (auto at = climb.find("stroke-width:2;"); at != std::string::npos; at = climb.find("stroke-width:2;", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u);
}

TEST(Program, ADefaultStateDirectoryThatCannotBeMadeSaysWhy) {
    DiskBbs bbs;
    const std::string blocker = bbs.root() + "/state";
    test::writeHostFile(blocker, "x");
    Child child(bbs, {"record"}, {{"HK_STATS_DB", ""}, {kStateVariable, blocker}});
    EXPECT_EQ(child.wait(), 1);
    const std::string directory = blocker + kStateSeparator + "hkranker" + kStateSeparator;
    EXPECT_NE(child.output().find("cannot create the directory " + directory + " for the history (" + blocker +
                                  ": Not a directory)"),
              std::string::npos)
        << child.output();
}

TEST(Program, AHistoryPathThatIsABbsFileIsRefusedAndTheFileLeftAsItIs) {
    DiskBbs bbs;
    const std::string data = bbs.root() + "/hk/data/";
    std::filesystem::create_hard_link(data + "user.dat", bbs.root() + "/linked.dat");
    // (A symbolic link needs a right Windows does not give by default, and
    // wine makes none: a POSIX host's row.)
#ifndef _WIN32
    std::filesystem::create_symlink(data + "useridx.dat", bbs.root() + "/pointer.dat");
#endif
    struct Case {
        std::string database;
        const char* command;
        std::string bbsFile;  // the file the path really is, on the host
        const char* named;
    };
    const Case cases[] = {
        {bbs.root() + "/hk/./hk.dat", "record", bbs.root() + "/hk/hk.dat", "HK.DAT"},
        {bbs.root() + "/linked.dat", "record", data + "user.dat", "USER.DAT"},
#ifndef _WIN32
        {bbs.root() + "/pointer.dat", "record", data + "useridx.dat", "USERIDX.DAT"},
#endif
        {bbs.root() + "/linked.dat", "top", data + "user.dat", "USER.DAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.database + " " + c.command);
        const std::string before = test::readHostFile(c.bbsFile);
        Child child(bbs, {c.command}, {{"HK_STATS_DB", c.database}});
        EXPECT_EQ(child.wait(), 1);
        EXPECT_NE(child.output().find("the history " + c.database + " is the BBS's " + c.named),
                  std::string::npos)
            << child.output();
        EXPECT_EQ(test::readHostFile(c.bbsFile), before);
        EXPECT_FALSE(std::filesystem::exists(c.bbsFile + "-wal"));
    }
    // An empty USER.DAT (an empty user base) named by mistake stays empty.
    std::filesystem::resize_file(data + "user.dat", 0);
    Child empty(bbs, {"record"}, {{"HK_STATS_DB", bbs.root() + "/linked.dat"}});
    EXPECT_EQ(empty.wait(), 1) << empty.output();
    EXPECT_EQ(std::filesystem::file_size(data + "user.dat"), 0u);
}

TEST(Program, ARecordKilledInItsTransactionLeavesTheHistoryAsItWas) {
    DiskBbs bbs;
    bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 3, 2), user("Bob Ray", 1, 1)});
    Child first(bbs, {"record"});
    ASSERT_EQ(first.wait(), 0) << first.output();
    // Enough new users that the transaction does not fit SQLite's page
    // cache: some of its pages are in the write-ahead log when it dies.
    std::vector<test::FixtureUser> grown{user("Sysop", 0, 0), user("Ann Lee", 9, 5), user("Bob Ray", 1, 1)};
    for (int k = 0; k < 15000; ++k) grown.push_back(user(std::string(200, 'N') + std::to_string(k), 1, 1));
    bbs.setUsers(grown);

    const std::string marker = bbs.root() + "/paused";
    const auto walSize = [&] {
        std::error_code ignored;
        const auto size = std::filesystem::file_size(bbs.database() + "-wal", ignored);
        return ignored ? 0 : size;
    };
    const auto walBefore = walSize();
    Child doomed(bbs, {"record"}, {}, paused("inside", marker));
    ASSERT_TRUE(waitForFile(marker)) << doomed.output();
    // Its rows are written, in part to the log, and not committed.
    EXPECT_GT(walSize(), walBefore + 1000000);
    doomed.kill();
    EXPECT_EQ(doomed.wait(), -1);
    ASSERT_TRUE(doomed.killed());
    std::filesystem::remove(marker);

    EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM sample"), 1);
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM state"), 2);
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
    // And the next record goes on from there.
    Child next(bbs, {"record"});
    EXPECT_EQ(next.wait(), 0) << next.output();
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM sample"), 2);
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM state"), 2 + 1 + 15000);
}

TEST(Program, ASecondRecordWaitsForTheFirst) {
    DiskBbs bbs;
    bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 3, 2)});
    const std::string marker = bbs.root() + "/paused";
    const std::string reached = bbs.root() + "/reached";
    // Both start on a history that does not exist yet.
    Child first(bbs, {"record"}, {}, paused("inside", marker));
    ASSERT_TRUE(waitForFile(marker)) << first.output();
    Child second(bbs, {"record"}, {}, paused("before", reached));
    // The second is about to ask for the write lock the first holds; had it
    // not to wait, it would be done well within this time.
    ASSERT_TRUE(waitForFile(reached)) << second.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(second.running()) << second.output();  // waiting for the write lock
    std::filesystem::remove(marker);
    EXPECT_EQ(first.wait(), 0) << first.output();
    EXPECT_EQ(second.wait(), 0) << second.output();
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM sample"), 2);
    EXPECT_EQ(countRows(bbs.database(), "SELECT count(*) FROM state"), 1);  // unchanged the second time
}

// A FAT image mounted through FUSE (fusefat) for the test's life: there is
// no shared memory for SQLite's WAL on it.
class FatMount {
public:
    explicit FatMount(const std::string& base) : image_(base + "/fat.img"), path_(base + "/fat") {
        std::filesystem::create_directory(path_);
        if (quietly("truncate -s 16M '" + image_ + "' && mkfs.vfat '" + image_ + "'") != 0) return;
        mounted_ = quietly("fusefat -o rw+,allow_other,attr_timeout=0,entry_timeout=0 '" + image_ + "' '" + path_ + "'") == 0;
    }
    ~FatMount() {
        if (mounted_) quietly("fusermount -u '" + path_ + "' || umount '" + path_ + "'");
    }
    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }

private:
    static int quietly(const std::string& command) { return test::runShellScript(command + " >/dev/null 2>&1"); }
    std::string image_;
    std::string path_;
    bool mounted_ = false;
};

TEST(Program, RecordTopAndBulletinsWorkOnAFatImage) {
    HK_POSIX_ONLY("a FAT image mounted through fusefat, and a run as another user");
    if (!test::runningAsRoot()) GTEST_SKIP() << "mounting a FAT image for another user needs root";
    DiskBbs bbs;
    bbs.setUsers({user("Sysop", 0, 0), user("Ann Lee", 3, 2), user("Bob Ray", 1, 1)});
    // nobody passes through the test's directory to the mount.
    std::filesystem::permissions(bbs.root(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    FatMount fat(bbs.root());
    if (!fat.mounted()) GTEST_SKIP() << "fusefat cannot mount a FAT image here";
    // FAT keeps no modes: copied as cp copies, the modes left to the mount.
    ASSERT_EQ(test::runShellScript("cp -R '" + bbs.root() + "/hk' '" + fat.path() + "/'"), 0);
    const std::pair<const char*, std::optional<unsigned>> runners[] = {{"root", std::nullopt}, {"nobody", 65534}};
    for (const auto& [who, uid] : runners) {
        SCOPED_TRACE(who);
        const std::string db = fat.path() + "/" + who + ".sqlite";
        const std::map<std::string, std::string> on = {{"HK_DRIVE_C", fat.path()}, {"HK_STATS_DB", db}};
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"record"}, {"record"}, {"top", "--format", "csv"}, {"bulletins"}}) {
            Child child(bbs, arguments, on, {HK_STATS_EXE}, uid);
            EXPECT_EQ(child.wait(), 0) << arguments[0] << ": " << child.output();
        }
        EXPECT_EQ(countRows(db, "SELECT count(*) FROM sample"), 2);
        EXPECT_EQ(test::readHostFile(db).substr(18, 2), std::string("\x01\x01"));  // the rollback journal
        for (const char* side : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(std::filesystem::exists(db + side)) << side;
        EXPECT_TRUE(std::filesystem::exists(fat.path() + "/hk/bulletin/mopost.ans") ||
                    std::filesystem::exists(fat.path() + "/hk/bulletin/MOPOST.ANS"));
    }
}

}  // namespace
}  // namespace hk
