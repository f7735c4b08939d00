// hkstats's failure table: every problem's exact message and exit code.
// This is the one place in the tests that spells the texts out.
#include "stats/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "fake/fake_platform.h"
#include "support/host_platform.h"
#include "run/failures.h"
#include "run/run.h"
#include "shell/failure_table.h"
#include "stats_fixture.h"

namespace hk::stats {
namespace {

// Renders one error per problem under a fixed fake environment and compares the whole text, the
// "hkstats: " prefix and the final newline included, then looks up the exit code by the problem
// alone. The check after the loop makes a problem without a row fail too, so a new problem needs a
// new row here.
TEST(StatsFailures, EveryProblemHasItsMessageAndExitCode) {
    struct Case {
        // Filled by position: the problem, its subject, a detail, what the host said (path, errno,
        // remark) and last the time of the newest sample, which only the earlierSample row gives.
        // Subject and detail are both text, so a swapped pair still compiles and shows up only as
        // a wrong message.
        StatsError error;
        // 2 goes with requests that cannot be carried out as given, such as a wrong option or a
        // chart from a build without cairo; 1 with files, databases and output that fail; 3 only
        // with a period that holds no sample. Scripts can tell these apart, so a changed number is
        // a changed interface.
        int exitCode;
        std::string message;
    };
    // A std::string and not a literal, because the rows build their texts with +, and two string
    // literals cannot be added.
    const std::string db = "/var/lib/hk/history.sqlite";
    // clang-format off
    const Case cases[] = {
        {{Problem::usage, {}, "unknown option --x"}, 2,
         "hkstats: unknown option --x\nTry 'hkstats --help' for more information.\n"},
        {{Problem::noDatabase, {}, {}}, 2,
         "hkstats: no database: give --db FILE, or set HK_STATS_DB or HOME\n"},
        {{Problem::bulletinsForRange, {}, {}}, 2,
         "hkstats: bulletins are written for a week, month, year or all, not for a range of days\n"},
#ifdef _WIN32
        // Windows: drive letters absolute, values quoted for cmd.exe.
        {{Problem::configurationMissing, "C:\\HK\\HK.DAT", {}, {"C:\\HK\\HK.DAT", ENOENT, {}}}, 1,
         "hkstats: cannot read the BBS configuration: C:\\HK\\HK.DAT "
         "(HK=C:\\HK, HK_DRIVE_C unset): No such file or directory\n"},
        {{Problem::configurationShort, "D:\\HK\\HK.DAT", {}, {"E:\\D\\HK\\HK.DAT", 0, "6000 of its 6141 bytes read"}}, 1,
         "hkstats: the BBS configuration is shorter than its record: D:\\HK\\HK.DAT is E:\\D\\HK\\HK.DAT "
         "(HK=C:\\HK, HK_DRIVE_D=E:\\D)\n"},
        {{Problem::userBase, "D:\\DATA\\USER.DAT", {}, {"E:\\D\\DATA\\USER.DAT", EACCES, {}}}, 1,
         "hkstats: cannot read the user base: D:\\DATA\\USER.DAT is E:\\D\\DATA\\USER.DAT (HK_DRIVE_D=E:\\D): "
         "Permission denied\n"},
#else
        {{Problem::configurationMissing, "C:\\HK\\HK.DAT", {}, {"C:/HK/HK.DAT", ENOENT, {}}}, 1,
         "hkstats: cannot read the BBS configuration: C:\\HK\\HK.DAT is /home/sysop/C:/HK/HK.DAT "
         "(HK='C:\\HK', HK_DRIVE_C unset): No such file or directory\n"},
        {{Problem::configurationShort, "D:\\HK\\HK.DAT", {}, {"/srv/d/HK/HK.DAT", 0, "6000 of its 6141 bytes read"}}, 1,
         "hkstats: the BBS configuration is shorter than its record: D:\\HK\\HK.DAT is /srv/d/HK/HK.DAT "
         "(HK='C:\\HK', HK_DRIVE_D=/srv/d)\n"},
        {{Problem::userBase, "D:\\DATA\\USER.DAT", {}, {"/srv/d/DATA/USER.DAT", EACCES, {}}}, 1,
         "hkstats: cannot read the user base: D:\\DATA\\USER.DAT is /srv/d/DATA/USER.DAT (HK_DRIVE_D=/srv/d): "
         "Permission denied\n"},
#endif
        {{Problem::backupFiles, "/srv/backup/1201/USER.DAT", {}, {"/srv/backup/1201/USER.DAT", ENOENT, {}}}, 1,
         "hkstats: cannot read the restored user files: /srv/backup/1201/USER.DAT: No such file or directory\n"},
        {{Problem::noHistory, db, {}}, 1,
         "hkstats: no history at " + db + " yet; run 'hkstats record' first\n"},
        {{Problem::notHistory, db, "file is not a database"}, 1,
         "hkstats: " + db + " is damaged or not an hkstats history (file is not a database); it was left as it is\n"},
        {{Problem::notSqliteFile, db, {}}, 1,
         "hkstats: " + db + " is damaged or not an hkstats history (not an SQLite database); it was left as it is\n"},
        {{Problem::notRegularFile, "/dev/null", {}}, 1,
         "hkstats: /dev/null is damaged or not an hkstats history (not a regular file: a device, FIFO, socket or "
         "directory); it was left as it is\n"},
        {{Problem::damagedHistory, db, "Page 2: never used"}, 1,
         "hkstats: " + db + " is damaged or not an hkstats history (damaged: Page 2: never used); it was left as it "
         "is\n"},
        {{Problem::foreignDatabase, db, {}}, 1,
         "hkstats: " + db + " is another program's SQLite database, not an hkstats history; it was left as it is\n"},
        {{Problem::noSchemaVersion, db, {}}, 1,
         "hkstats: " + db + " is damaged or not an hkstats history (no schema version); it was left as it is\n"},
        {{Problem::newerHistory, db, "7"}, 1,
         "hkstats: " + db + " was written by a newer hkstats (schema version 7); it was left as it is\n"},
        {{Problem::historyBusy, db, "database is locked"}, 1,
         "hkstats: " + db + " stayed locked by another program (database is locked)\n"},
        {{Problem::historyFailed, db, "disk I/O error"}, 1,
         "hkstats: cannot use the history " + db + " (disk I/O error)\n"},
        {{Problem::stateDirectory, "/s/hkranker/", "/s: Not a directory"}, 1,
         "hkstats: cannot create the directory /s/hkranker/ for the history (/s: Not a directory)\n"},
        {{Problem::historyIsBbsFile, db, "USER.DAT"}, 1,
         "hkstats: the history " + db + " is the BBS's USER.DAT; give --db or HK_STATS_DB another file\n"},
        {{Problem::historyPlace, "/srv/bbs/hk/history.db", "uid 1001 controls /srv/bbs/hk"}, 1,
         "hkstats: the history /srv/bbs/hk/history.db is where another account may change it (uid 1001 controls "
         "/srv/bbs/hk); a run as root keeps its history in root's own directories: give --db or HK_STATS_DB a file "
         "in one, such as /var/lib/hkranker/history.sqlite\n"},
        {{Problem::excludeNames, "optout.txt", "optout.txt: No such file or directory"}, 1,
         "hkstats: cannot read the list of names optout.txt (optout.txt: No such file or directory)\n"},
        {{Problem::bulletinCreate, "C:\\HK\\BULLETIN\\MOPOST.ASC", "/b/MOPOST.ASC: No such file or directory"}, 1,
         "hkstats: cannot create the bulletin C:\\HK\\BULLETIN\\MOPOST.ASC (/b/MOPOST.ASC: No such file or "
         "directory)\n"},
        {{Problem::bulletinWrite, "C:\\HK\\BULLETIN\\WKCALL.ANS", "/b/WKCALL.ANS: No space left on device"}, 1,
         "hkstats: cannot write the bulletin C:\\HK\\BULLETIN\\WKCALL.ANS (/b/WKCALL.ANS: No space left on device)\n"},
        {{Problem::outputFile, "month.json", {}}, 1, "hkstats: cannot write month.json\n"},
        {{Problem::outputIsBbsFile, "/srv/d/DATA/userIdx.dat", "USERIDX.DAT"}, 1,
         "hkstats: cannot write /srv/d/DATA/userIdx.dat: it is the BBS's USERIDX.DAT, which is never written\n"},
        {{Problem::standardOutput, {}, {}, {"", EPIPE, {}}}, 1, "hkstats: cannot write to standard output: Broken pipe\n"},
        {{Problem::futureSample, {}, "2999-01-01"}, 2,
         "hkstats: --at 2999-01-01 is in the future\nTry 'hkstats --help' for more information.\n"},
        {{Problem::sinceAfterToday, {}, "2026-12-23"}, 2,
         "hkstats: --since is after today, 2026-12-23\nTry 'hkstats --help' for more information.\n"},
        {{Problem::earlierSample, db, "1980-01-01T00:00:00Z", {}, "2026-12-10T04:30:00Z"}, 1,
         "hkstats: not recorded in " + db + ": 1980-01-01T00:00:00Z is before the newest sample, "
         "2026-12-10T04:30:00Z; check the clock, or give --accept-earlier to store it in time order\n"},
        {{Problem::emptyPeriod, "November 2026", {}}, 3,
         "hkstats: no sample of the history falls in November 2026; the bulletins were left as they were\n"},
        {{Problem::chartsUnavailable, {}, {}}, 2,
         "hkstats: this build of hkstats cannot draw charts (built without cairo)\n"},
        {{Problem::chartLibrary, "libcairo.so.2", "cannot open shared object file: No such file or directory"}, 1,
         "hkstats: cannot draw the chart: libcairo.so.2: cannot open shared object file: No such file or directory\n"},
    };
    // clang-format on
    platform::FakeEnvironment environment;
#ifdef _WIN32
    // C: is left unmapped on purpose, so that its row must say "HK_DRIVE_C unset", while D: leads
    // to E:\D. D:\HK\HK.DAT thus becomes E:\D\HK\HK.DAT and the text names both paths;
    // C:\HK\HK.DAT is the host's path as well and is named once.
    environment.variables = {{"HK", "C:\\HK"}, {"HK_DRIVE_D", "E:\\D"}};
    environment.workingDirectory = "C:\\Users\\sysop";
#else
    // C: stays unmapped here too, and D:\HK\HK.DAT becomes /srv/d/HK/HK.DAT. The expected texts
    // quote HK's value, which holds a backslash, and leave /srv/d bare. The configuration rows
    // show HK and the drive variable, the user base row the drive variable alone.
    environment.variables = {{"HK", "C:\\HK"}, {"HK_DRIVE_D", "/srv/d"}};
    // An unmapped drive gives a relative host path. The message makes it absolute from this
    // directory: C:/HK/HK.DAT is shown as /home/sysop/C:/HK/HK.DAT, which tells the reader where
    // the program really looked.
    environment.workingDirectory = "/home/sysop";
#endif
    // A set, so that two rows for one problem count once and cannot hide another problem that has
    // no row.
    std::set<Problem> seen;
    for (const Case& c : cases) {
        // The host's remark does not always reach the reader: configurationShort carries "6000 of
        // its 6141 bytes read", yet its expected text ends after the variables. The byte counts
        // turning up in the message would fail here.
        EXPECT_EQ(failureMessage(c.error, environment), c.message);
        EXPECT_EQ(failureText(c.error.problem).exitCode, c.exitCode) << c.message;
        seen.insert(c.error.problem);
    }
    EXPECT_EQ(seen.size(), shell::kReasonCountOf<Problem>);
}

// Warnings have no exit code, so only their texts are checked. The parts are keyed by letter, and
// each kind of warning has its own set: t, u and k for a marked sample, f, l and n for a line of
// the list of names.
TEST(StatsFailures, EveryWarningHasItsText) {
    // The undecodedName row passes the name under 'n', but the expected text does not repeat it,
    // since its bytes are not UTF-8. That name is written as two literals because a hex escape
    // takes in each hex digit after it: "\xfce" would be one character, not \xfc and an e.
    struct Case {
        Warning warning;
        // An initializer_list only refers to its elements. They live as long as the cases array
        // because the rows are initialized in place; a Case copied out of the test's scope would
        // point at elements that are gone.
        std::initializer_list<std::pair<char, std::string_view>> parts;
        std::string message;
    };
    // clang-format off
    const Case cases[] = {
        {Warning::markedSample, {{'t', "2026-12-05T04:30:00Z"}, {'u', "1"}, {'k', "4"}},
         "hkstats: the sample of 2026-12-05T04:30:00Z read 1 users of the 4 known (USERIDX.DAT cut short?): stored "
         "and marked, nobody taken as gone\n"},
        {Warning::unmatchedName, {{'f', "optout.txt"}, {'l', "3"}, {'n', "Zed?[2J"}},
         "hkstats: optout.txt line 3: no user has had the name 'Zed?[2J'; it leaves nobody out\n"},
        {Warning::undecodedName, {{'f', "optout.txt"}, {'l', "1"}, {'n', "Cy D\xfc" "e"}},
         "hkstats: optout.txt line 1: not UTF-8 text, and no user's name as bytes; it leaves nobody out\n"},
    };
    // clang-format on
    std::set<Warning> seen;
    for (const Case& c : cases) {
        EXPECT_EQ(warningMessage(c.warning, c.parts), c.message);
        seen.insert(c.warning);
    }
    // Warning::count is used as the number of warnings, which holds while it stands last in the
    // enumeration and the values before it run from 0 without gaps.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(Warning::count));
}

// Pins how a path, an errno and a remark are joined. With an errno its text follows the path and
// the remark goes in parentheses; with errno 0 the remark takes the place of the error text.
TEST(StatsFailures, WhatTheHostSaidReadsAsTheOtherProgramsWordIt) {
    EXPECT_EQ(systemErrorText({"/s", ENOTDIR, {}}), "/s: Not a directory");
    EXPECT_EQ(systemErrorText({"/x/USER.DAT", EACCES, "owned by uid 1001"}),
              "/x/USER.DAT: Permission denied (owned by uid 1001)");
    EXPECT_EQ(systemErrorText({"/x/HK.DAT", 0, "a FIFO, not a regular file"}), "/x/HK.DAT: a FIFO, not a regular file");
    // With nothing from the host the result is empty, without a stray colon.
    EXPECT_EQ(systemErrorText({}), "");
    // A subject holding "%s" is shown as it is, not filled in again.
    EXPECT_EQ(failureMessage({Problem::outputFile, "%s%d.json", {}}, platform::FakeEnvironment{}),
              "hkstats: cannot write %s%d.json\n");
}

// The same mistake on the same BBS, as hkranker (on standard error, after
// its fixed message) and hkstats word it: the file, where it was looked for
// and the variable to fix.
TEST(StatsFailures, TheSameMistakeReadsAsHkrankerSaysIt) {
    // A row breaks one thing on a working BBS and gives the text both programs must then share.
    // What hkstats alone puts in front is kept apart, because hkranker's line goes without it.
    struct Case {
        const char* name;
        std::function<void(test::DiskBbs&)> make;
        const char* hkstatsSays;
        // %R stands for the BBS's directory, known only at run time. On a POSIX host the file
        // removed is hk/hk.dat, yet the text says %R/hk/HK.DAT: directories that were found appear
        // as they are on disk, the missing file as the BBS spells it.
        std::string where;  // relative to the BBS's root
    };
    const Case cases[] = {
#ifdef _WIN32
        // Windows: C:\HK\HK.DAT is a path of the host's own when C: is not
        // mapped; the case of the names is the file system's to ignore.
        {"the drive variable unset", [](test::DiskBbs& bbs) { bbs.environment.variables.erase("HK_DRIVE_C"); },
         "cannot read the BBS configuration: ", "C:\\HK\\HK.DAT (HK=C:\\HK, HK_DRIVE_C unset)"},
        {"HK.DAT missing", [](test::DiskBbs& bbs) { std::filesystem::remove(bbs.root() + "/hk/hk.dat"); },
         "cannot read the BBS configuration: ", "C:\\HK\\HK.DAT is %R\\HK\\HK.DAT (HK=C:\\HK, HK_DRIVE_C=%R)"},
        {"USER.DAT missing", [](test::DiskBbs& bbs) { std::filesystem::remove(bbs.root() + "/hk/data/user.dat"); },
         "cannot read the user base: ", "C:\\HK\\DATA\\USER.DAT is %R\\HK\\DATA\\USER.DAT (HK_DRIVE_C=%R)"},
#else
        {"the drive variable unset", [](test::DiskBbs& bbs) { bbs.environment.variables.erase("HK_DRIVE_C"); },
         "cannot read the BBS configuration: ", "C:\\HK\\HK.DAT is %R/C:/HK/HK.DAT (HK='C:\\HK', HK_DRIVE_C unset)"},
        {"HK.DAT missing", [](test::DiskBbs& bbs) { std::filesystem::remove(bbs.root() + "/hk/hk.dat"); },
         "cannot read the BBS configuration: ", "C:\\HK\\HK.DAT is %R/hk/HK.DAT (HK='C:\\HK', HK_DRIVE_C=%R)"},
        {"USER.DAT missing", [](test::DiskBbs& bbs) { std::filesystem::remove(bbs.root() + "/hk/data/user.dat"); },
         "cannot read the user base: ", "C:\\HK\\DATA\\USER.DAT is %R/hk/data/USER.DAT (HK_DRIVE_C=%R)"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::DiskBbs bbs;
        // The case with the drive variable unset needs this: its relative path C:/HK/HK.DAT is
        // then shown beneath the BBS's directory, as the row expects with %R/C:/HK/HK.DAT.
        bbs.environment.workingDirectory = bbs.root();
        c.make(bbs);
        // Built once and used for both programs below, so the two cannot drift apart. The ending
        // is the same for the three cases because each leads to a file that is not there.
        const std::string where = shell::fillIn(c.where, {{'R', bbs.root()}}) + ": No such file or directory";

        test::StatsOutput output;
        EXPECT_EQ(bbs.run(test::kSomeNight, {"record"}, output), kExitFailure);
        EXPECT_EQ(output.err, "hkstats: " + std::string(c.hkstatsSays) + where + "\n");

        // hkranker reads the same files on disk, through the same variables, as hkstats just did.
        // Only the clock, the calendar and the place its diagnostics go are fakes.
        test::HostFileSystem files(bbs.environment);
        platform::FakePlatform fake;
        shell::Host host = fake.platformOver(files, bbs.environment, fake.clock, fake.calendar);
        EXPECT_EQ(run::runRanker(host, {}), run::kExitConfigOrUserFiles);
        // An ASSERT, because the next line takes the first element and would read past the end of
        // an empty list.
        ASSERT_EQ(fake.diagnostics.lines.size(), 2u);  // the hint, then the run's log line
        EXPECT_EQ(fake.diagnostics.lines[0], "hkranker: " + where);
    }
}

}  // namespace
}  // namespace hk::stats
