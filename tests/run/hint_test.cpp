// The standard-error line after a failure message: the host path tried and
// the variables that decided it, for every kind of failure; and the run's
// standard output unchanged by it.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "codec/calendar.h"
#include "config/configuration.h"
#include "fake/fake_platform.h"
#include "run/failures.h"
#include "run/hint.h"
#include "run/run.h"
#include "support/fixture.h"

namespace hk {
namespace {

// One table row: a failure, the environment it happened in and the exact line expected. Rows are
// filled by position, so the field order here must match them. The error nests as {reason, DOS
// path, {host path, error number, detail}}.
struct Case {
    const char* name;
    Error error;
    // A name left out of the map counts as unset and is shown as "HK_DRIVE_C unset"; a name
    // present with an empty value is shown as an empty pair of quotes. The two must stay distinct.
    std::map<std::string, std::string, std::less<>> variables;
    // An empty optional stands for a current directory that is not known: a relative host path is
    // then shown as it is. With "/tmp" known, "bbs/hk/HK.DAT" becomes "/tmp/bbs/hk/HK.DAT".
    std::optional<std::string> cwd;
    // The whole line without a line ending. An empty string means there is nothing to tell.
    std::string hint;
};

// The rows fix which variables are named. HK appears for configuration failures but not for user
// files, even when it is set; the drive variable appears when the DOS path has a drive letter. An
// error number gives the reason, with a detail after it in parentheses; where the number is 0 the
// detail stands alone.
TEST(FailureHint, NamesTheHostPathAndTheVariablesThatDecideIt) {
    // Values are quoted so that they can be pasted into the host's shell. For a POSIX shell a
    // backslash is enough to need quotes, and an apostrophe closes them, is escaped and opens them
    // again: /mnt/it's here gives '/mnt/it'\''s here'. The last row stands outside the conditional
    // and runs on both kinds of host.
    const Case cases[] = {
#ifdef _WIN32
        // Windows: drive letters and shares are absolute, "\x" is the
        // current drive's root, values are quoted for cmd.exe.
        {"HK.DAT on a mapped drive",
         {Reason::configurationMissing, "C:\\HK\\HK.DAT", {"D:\\Emu\\C\\HK\\HK.DAT", ENOENT, {}}},
         {{"HK", "C:\\HK"}, {"HK_DRIVE_C", "D:\\Emu\\C"}},
         "C:\\Users\\sysop",
         "hkranker: C:\\HK\\HK.DAT is D:\\Emu\\C\\HK\\HK.DAT (HK=C:\\HK, HK_DRIVE_C=D:\\Emu\\C): "
         "No such file or directory"},
        {"the drive is not mapped: the DOS path is the host's own",
         {Reason::configurationMissing, "C:\\HK\\HK.DAT", {"C:\\HK\\HK.DAT", ENOENT, {}}},
         {{"HK", "C:\\HK"}},
         "C:\\Users\\sysop",
         "hkranker: C:\\HK\\HK.DAT (HK=C:\\HK, HK_DRIVE_C unset): No such file or directory"},
        {"a relative mapping is taken from the current directory",
         {Reason::configurationMissing, "c:\\hk\\HK.DAT", {"bbs\\hk\\HK.DAT", ENOENT, {}}},
         {{"HK", "c:\\hk"}, {"HK_DRIVE_C", "bbs"}},
         "D:\\Emu",
         "hkranker: c:\\hk\\HK.DAT is D:\\Emu\\bbs\\hk\\HK.DAT (HK=c:\\hk, HK_DRIVE_C=bbs): "
         "No such file or directory"},
        {"HK unset",
         {Reason::configurationMissing, "HK.DAT", {"HK.DAT", EACCES, {}}},
         {},
         "C:\\",
         "hkranker: HK.DAT is C:\\HK.DAT (HK unset): Permission denied"},
        {"a user file with no drive letter, current directory unknown",
         {Reason::indexFileMissing, "DATA\\USERIDX.DAT", {"DATA\\USERIDX.DAT", EISDIR, "not a regular file"}},
         {},
         std::nullopt,
         "hkranker: DATA\\USERIDX.DAT: Is a directory (not a regular file)"},
        {"a bulletin that cannot be created, on a share",
         {Reason::bulletinCreate, "D:\\BULL\\TOPPOST.ASC", {"\\\\nas\\it's here & there\\BULL\\TOPPOST.ASC", EROFS, {}}},
         {{"HK_DRIVE_D", "\\\\nas\\it's here & there"}},
         "C:\\",
         "hkranker: D:\\BULL\\TOPPOST.ASC is \\\\nas\\it's here & there\\BULL\\TOPPOST.ASC "
         "(HK_DRIVE_D=\"\\\\nas\\it's here & there\"): Read-only file system"},
        {"a bulletin that cannot be written",
         {Reason::bulletinWrite, "C:\\HK\\BULLETIN\\TOPDLK.AVT", {"\\b\\TOPDLK.AVT", ENOSPC, {}}},
         {{"HK_DRIVE_C", ""}},
         "E:\\Srv",
         "hkranker: C:\\HK\\BULLETIN\\TOPDLK.AVT is E:\\b\\TOPDLK.AVT (HK_DRIVE_C=\"\"): No space left on device"},
        {"only a detail",
         {Reason::userBaseMissingInPass, "USER.DAT", {"C:\\x\\USER.DAT", 0, "failure injected by the test"}},
         {},
         "C:\\",
         "hkranker: USER.DAT is C:\\x\\USER.DAT: failure injected by the test"},
        {"a short HK.DAT",
         {Reason::configurationShort, "C:\\HK\\HK.DAT", {"D:\\Emu\\C\\HK\\HK.DAT", 0, "100 of its 6141 bytes read"}},
         {{"HK", "C:\\HK"}, {"HK_DRIVE_C", "D:\\Emu\\C"}},
         "C:\\",
         "hkranker: C:\\HK\\HK.DAT is D:\\Emu\\C\\HK\\HK.DAT (HK=C:\\HK, HK_DRIVE_C=D:\\Emu\\C): 100 of its 6141 bytes "
         "read"},
#else
        {"HK.DAT on a mapped drive",
         {Reason::configurationMissing, "C:\\HK\\HK.DAT", {"/srv/bbs/HK/HK.DAT", ENOENT, {}}},
         {{"HK", "C:\\HK"}, {"HK_DRIVE_C", "/srv/bbs"}},
         "/home/sysop",
         "hkranker: C:\\HK\\HK.DAT is /srv/bbs/HK/HK.DAT (HK='C:\\HK', HK_DRIVE_C=/srv/bbs): "
         "No such file or directory"},
        {"the drive is not mapped",
         {Reason::configurationMissing, "C:\\HK\\HK.DAT", {"C:/HK/HK.DAT", ENOENT, {}}},
         {{"HK", "C:\\HK"}},
         "/home/sysop",
         "hkranker: C:\\HK\\HK.DAT is /home/sysop/C:/HK/HK.DAT (HK='C:\\HK', HK_DRIVE_C unset): "
         "No such file or directory"},
        {"a relative mapping is taken from the current directory",
         {Reason::configurationMissing, "c:\\hk\\HK.DAT", {"bbs/hk/HK.DAT", ENOENT, {}}},
         {{"HK", "c:\\hk"}, {"HK_DRIVE_C", "bbs"}},
         "/tmp",
         "hkranker: c:\\hk\\HK.DAT is /tmp/bbs/hk/HK.DAT (HK='c:\\hk', HK_DRIVE_C=bbs): "
         "No such file or directory"},
        {"HK unset",
         {Reason::configurationMissing, "HK.DAT", {"HK.DAT", EACCES, {}}},
         {},
         "/",
         "hkranker: HK.DAT is /HK.DAT (HK unset): Permission denied"},
        {"a host-style HK and DOS paths in HK.DAT",
         {Reason::userFileMissing, "C:\\HK\\DATA\\USER.DAT", {"C:/HK/DATA/USER.DAT", ENOENT, {}}},
         {{"HK", "/srv/bbs/hk"}},
         "/srv",
         "hkranker: C:\\HK\\DATA\\USER.DAT is /srv/C:/HK/DATA/USER.DAT (HK_DRIVE_C unset): "
         "No such file or directory"},
        {"a user file with no drive letter, current directory unknown",
         {Reason::indexFileMissing, "DATA\\USERIDX.DAT", {"DATA/USERIDX.DAT", EISDIR, "not a regular file"}},
         {},
         std::nullopt,
         "hkranker: DATA\\USERIDX.DAT is DATA/USERIDX.DAT: Is a directory (not a regular file)"},
        {"a bulletin that cannot be created",
         {Reason::bulletinCreate, "D:\\BULL\\TOPPOST.ASC", {"/mnt/it's here/BULL/TOPPOST.ASC", EROFS, {}}},
         {{"HK_DRIVE_D", "/mnt/it's here"}},
         "/",
         "hkranker: D:\\BULL\\TOPPOST.ASC is /mnt/it's here/BULL/TOPPOST.ASC (HK_DRIVE_D='/mnt/it'\\''s here'): "
         "Read-only file system"},
        {"a bulletin that cannot be written",
         {Reason::bulletinWrite, "C:\\HK\\BULLETIN\\TOPDLK.AVT", {"/b/TOPDLK.AVT", ENOSPC, {}}},
         {{"HK_DRIVE_C", ""}},
         "/",
         "hkranker: C:\\HK\\BULLETIN\\TOPDLK.AVT is /b/TOPDLK.AVT (HK_DRIVE_C=''): No space left on device"},
        {"only a detail",
         {Reason::userBaseMissingInPass, "USER.DAT", {"/x/USER.DAT", 0, "failure injected by the test"}},
         {},
         "/",
         "hkranker: USER.DAT is /x/USER.DAT: failure injected by the test"},
        {"a short HK.DAT",
         {Reason::configurationShort, "C:\\HK\\HK.DAT", {"/srv/bbs/HK/HK.DAT", 0, "100 of its 6141 bytes read"}},
         {{"HK", "C:\\HK"}, {"HK_DRIVE_C", "/srv/bbs"}},
         "/",
         "hkranker: C:\\HK\\HK.DAT is /srv/bbs/HK/HK.DAT (HK='C:\\HK', HK_DRIVE_C=/srv/bbs): 100 of its 6141 bytes read"},
#endif
        {"nothing was tried on the host", {Reason::configurationShort, "HK.DAT", {}}, {}, "/", ""},
    };
    for (const Case& c : cases) {
        // A fresh environment for each row, so that no variable of an earlier row can turn an
        // "unset" into a value.
        platform::FakeEnvironment environment;
        environment.variables = c.variables;
        environment.workingDirectory = c.cwd;
        // Compares the full string, so a stray blank or line ending fails too. A failing row does
        // not stop the ones after it.
        EXPECT_EQ(run::failureHint(c.error, environment), c.hint) << c.name;
    }
}

// Takes the hint through a whole run instead of calling failureHint directly, to check which
// stream each text lands on.
TEST(FailureHint, FollowsTheMessageWhichStaysAsItWas) {
    platform::FakePlatform fake;
    fake.environment.variables = {{"HK", "C:\\HK"}};
    fake.environment.workingDirectory = "/srv";
    shell::Host platform = fake.platform();
    // The fake file system holds no files, so the run ends at HK.DAT; HK only decides which path
    // is tried.
    EXPECT_EQ(run::runRanker(platform, {}), run::kExitConfigOrUserFiles);
    // The table's text has a bare line feed, which standard output turns into CR LF. Nothing
    // follows "properly.", so comparing everything written also shows that the hint did not land
    // here.
    EXPECT_EQ(fake.out.bytes, "Error reading HK.DAT.  Please set the HK environment variable\r\nproperly.");
    // The hint comes first, then the dated line that closes the run. This must be an ASSERT
    // because element 0 is read next.
    ASSERT_EQ(fake.diagnostics.lines.size(), 2u);
#ifdef _WIN32
    // The DOS path is a Windows path of its own: no "is", HK as cmd.exe writes it.
    EXPECT_EQ(fake.diagnostics.lines[0].rfind("hkranker: C:\\HK\\HK.DAT (HK=C:\\HK, HK_DRIVE_C unset): ", 0), 0u)
        << fake.diagnostics.lines[0];
#else
    // rfind with position 0 can match at the very start or not at all, so this is a "starts with"
    // test. The host path and the system's error text after it are left open.
    EXPECT_EQ(fake.diagnostics.lines[0].rfind("hkranker: C:\\HK\\HK.DAT is ", 0), 0u) << fake.diagnostics.lines[0];
    EXPECT_NE(fake.diagnostics.lines[0].find("(HK='C:\\HK', HK_DRIVE_C unset)"), std::string::npos);
#endif
}

// Every run, whatever its outcome, ends with one dated line on standard
// error for the SysOp's log: the time in the host's zone with its offset,
// and how the run ended, in one line (the message's own line break made a
// blank). Standard output is not touched by it.
TEST(RunLogLine, EndsEveryRunWithTheTimeAndTheOutcome) {
    struct Case {
        const char* name;
        // True installs a complete BBS so that the run succeeds; false leaves the file system
        // empty, so that the run fails at HK.DAT.
        bool withBbs;
        int exitCode;
        const char* line;
    };
    // 1798000200 is 2026-12-23 04:30:00 UTC; the calendar is an hour east.
    const Case cases[] = {
        {"done", true, run::kExitSuccess, "hkranker: 2026-12-23 05:30:00 +0100 done: 21 bulletins written, exit 0"},
        {"failed", false, run::kExitConfigOrUserFiles,
         "hkranker: 2026-12-23 05:30:00 +0100 failed, exit 1: Error reading HK.DAT.  Please set the HK environment "
         "variable properly."},
    };
    // A fixed offset without daylight saving keeps the expected line independent of the zone of
    // the machine running the test. The two methods must shift in opposite directions by the same
    // 3600 seconds.
    class HourEast : public platform::LocalCalendar {
    public:
        // Shifts the instant first and then splits it as if it were UTC: 1798000200 + 3600 =
        // 1798003800, which reads 05:30:00 on the same day.
        platform::CivilTime toLocal(platform::UnixSeconds instant) const override {
            return codec::utcCivil(instant + 3600);
        }
        // Local midnight comes an hour before UTC midnight: the local 23 December starts at
        // 1797984000 - 3600 = 1797980400, which is 23:00 UTC on the 22nd.
        platform::UnixSeconds startOfLocalDay(const platform::CivilTime& date) const override {
            return codec::utcStartOfDay(date) - 3600;
        }
    };
    for (const Case& c : cases) {
        // Adds the case name to each failure below, since those checks carry no message of their
        // own.
        SCOPED_TRACE(c.name);
        platform::FakePlatform fake;
        fake.clock.set(1798000200);
        // Declared before the host that is given it, so it is destroyed after that host.
        HourEast calendar;
        if (c.withBbs) {
            const config::Configuration texts{"BBS", "Op", "C:\\BBS\\", "C:\\BUL\\"};
            test::installFixture(fake.files, texts, test::FixtureBase{});
        }
        // Uses the fake's own files, environment and clock, and replaces just the calendar.
        shell::Host host = fake.platformOver(fake.files, fake.environment, fake.clock, calendar);
        const std::string outBefore = fake.out.bytes;
        EXPECT_EQ(run::runRanker(host, {}), c.exitCode);
        // Calling back() on an empty vector is undefined, so the case has to stop here if nothing
        // was written.
        ASSERT_FALSE(fake.diagnostics.lines.empty());
        // Looks at the last line because a failed run writes its hint ahead of it.
        EXPECT_EQ(fake.diagnostics.lines.back(), c.line);
        EXPECT_EQ(fake.out.bytes.find("hkranker: "), std::string::npos);
    }
}

}  // namespace
}  // namespace hk
