// The one way the tests run a program, on Windows: what the child gets and
// what comes back from it, and what hk_test_shell reads of a script. The
// child is the real hkranker, whose standard output, standard error and
// hint line show what it was given.
#include "support/host_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fixture.h"
#include "support/lines.h"

namespace hk::test {
namespace {

namespace fs = std::filesystem;

const std::string kNoHkDat = "Error reading HK.DAT.  Please set the HK environment variable\r\nproperly.";

std::string lastLineBeforeTheLog(const std::string& err) {
    // The hint is the line before the run's dated last line.
    const std::string body = withoutRunLogLine(err);
    const std::size_t end = body.find_last_not_of('\n');
    const std::size_t start = body.rfind('\n', end);
    return body.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

TEST(Win32HostRun, ExitCodeAndBothStreamsApart) {
    HostRunOptions options;
    options.arguments = {"--version"};
    const HostRunResult version = runHostProgram(HK_RANKER_EXE, options);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("hkranker (HKRanker) 1.00\n", 0), 0u) << version.out;
    EXPECT_EQ(version.err, "");

    const HostRunResult failed = runHostProgram(HK_RANKER_EXE, {});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, kNoHkDat);
    EXPECT_EQ(failed.err.rfind("HKRanker v1.00 ", 0), 0u) << failed.err;  // no console: the banner
}

TEST(Win32HostRun, TheChildHasOnlyTheEnvironmentGiven) {
    setTestEnvironment("HK_DRIVE_C", "C:\\ELSEWHERE");  // the test's own: not the child's
    HostRunOptions options;
    options.environment = {{"HK", "C:\\HK"}};
    const HostRunResult result = runHostProgram(HK_RANKER_EXE, options);
    setTestEnvironment("HK_DRIVE_C", std::nullopt);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(lastLineBeforeTheLog(result.err),
              "hkranker: C:\\HK\\HK.DAT (HK=C:\\HK, HK_DRIVE_C unset): No such file or directory");
}

TEST(Win32HostRun, WorkingDirectory) {
    TempDir dir;
    HostRunOptions options;
    options.workingDirectory = dir.path().string();
    options.environment = {{"HK", "C:\\HK"}, {"HK_DRIVE_C", "bbs"}};
    const HostRunResult result = runHostProgram(HK_RANKER_EXE, options);
    EXPECT_EQ(result.exitCode, 1);
    const std::string root = fs::canonical(dir.path()).string();
    EXPECT_EQ(lastLineBeforeTheLog(result.err), "hkranker: C:\\HK\\HK.DAT is " + root +
                                                    "\\bbs\\HK\\HK.DAT (HK=C:\\HK, HK_DRIVE_C=bbs): No such file or "
                                                    "directory");

    options.workingDirectory = (dir.path() / "missing").string();
    EXPECT_EQ(runHostProgram(HK_RANKER_EXE, options).exitCode, 126);
    EXPECT_EQ(runHostProgram((dir.path() / "no-such-program.exe").string(), {}).exitCode, 127);
}

TEST(Win32HostRun, FileSizeLimitsAreAPosixHostsAlone) {
    EXPECT_FALSE(hostLimitsFileSizes());
    HostRunOptions options;
    options.fileSizeLimit = 10;
    EXPECT_THROW(runHostProgram(HK_RANKER_EXE, options), std::runtime_error);
}

// hk_test_shell: what each part of a script does, seen in files the script
// writes and in its exit status.
TEST(Win32TestShell, ReadsTheScriptsTheTestsWrite) {
    TempDir dir;
    const std::string d = dir.path().string();
    const std::string exe = std::string("'") + HK_RANKER_EXE + "'";
    struct Case {
        std::string script;
        int status;
        const char* file;  // a file the script writes, under dir
    };
    const Case cases[] = {
        {"exit 3", 3, nullptr},
        {"false && exit 4; exit 5", 5, nullptr},
        {"true && exit 4; exit 5", 4, nullptr},
        {exe + " --version >'" + d + "\\v.txt'", 0, "v.txt"},
        // A variable for one command; a redirection of standard error to
        // standard output, and an append.
        {"HK='C:\\HK' " + exe + " >'" + d + "\\o.txt' 2>&1 </dev/null", 1, "o.txt"},
        {exe + " --version >>'" + d + "\\v.txt'", 0, "v.txt"},
        {"cd '" + d + "' && " + exe + " --version >here.txt", 0, "here.txt"},
        {"env -u HK " + exe + " 2>\"" + d + "\\e.txt\" >/dev/null", 1, "e.txt"},
        {"'" + d + "\\no such program.exe'", 127, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(runShellScript(c.script), c.status);
        if (c.file != nullptr) {
            EXPECT_TRUE(fs::exists(dir.path() / c.file));
        }
    }
    // Written, then appended to: the version twice; in the directory cd
    // entered, once.
    const std::string version = readHostFile(dir.path() / "here.txt");
    EXPECT_EQ(version.rfind("hkranker (HKRanker) 1.00\n", 0), 0u) << version;
    EXPECT_EQ(readHostFile(dir.path() / "v.txt"), version + version);
    const std::string both = readHostFile(dir.path() / "o.txt");
    EXPECT_EQ(both.rfind("HKRanker v1.00 ", 0), 0u) << both;  // standard error first, then standard output
    EXPECT_NE(both.find(kNoHkDat), std::string::npos) << both;
    EXPECT_NE(both.find("(HK=C:\\HK, HK_DRIVE_C unset)"), std::string::npos) << both;  // HK given to it alone
    EXPECT_NE(readHostFile(dir.path() / "e.txt").find("(HK unset)"), std::string::npos);
}

}  // namespace
}  // namespace hk::test
