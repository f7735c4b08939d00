// The one way the tests run a program: what the child gets and what comes
// back from it.
#include "support/host_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fixture.h"

namespace hk::test {
namespace {

namespace fs = std::filesystem;

HostRunResult shell(const std::string& script, HostRunOptions options = {}) {
    options.arguments = {"-c", script};
    return runHostProgram("/bin/sh", options);
}

TEST(HostRun, ExitCodeAndBothStreamsApart) {
    const HostRunResult result = shell("printf out; printf err >&2; exit 3");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.out, "out");
    EXPECT_EQ(result.err, "err");
}

TEST(HostRun, TheChildHasOnlyTheEnvironmentGiven) {
    HostRunOptions options;
    options.environment = {{"HK", "C:\\HK"}, {"ONLY", "1"}};
    const HostRunResult result = runHostProgram("/usr/bin/env", options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "HK=C:\\HK\nONLY=1\n");
}

TEST(HostRun, NoTerminalAndNothingOnStandardInput) {
    // Fields 1, 6 and 7 of /proc/PID/stat: the process, its session and its
    // controlling terminal (0: none). Then a read of standard input, which
    // finds its end at once (read's status 1).
    const HostRunResult result = shell(
        "read -r pid comm state ppid pgrp session tty rest </proc/$$/stat; echo \"$pid $session $tty\";"
        "read -r line; echo $?");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::size_t blank = result.out.find(' ');
    ASSERT_NE(blank, std::string::npos) << result.out;
    const std::string pid = result.out.substr(0, blank);
    EXPECT_EQ(result.out, pid + " " + pid + " 0\n1\n");  // a session of its own, no terminal
}

TEST(HostRun, WorkingDirectory) {
    TempDir dir;
    HostRunOptions options;
    options.workingDirectory = dir.path().string();
    const HostRunResult result = shell("pwd -P", options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, fs::canonical(dir.path()).string() + "\n");

    options.workingDirectory = (dir.path() / "missing").string();
    EXPECT_EQ(shell("true", options).exitCode, 126);
    EXPECT_EQ(runHostProgram((dir.path() / "no-such-program").string(), {}).exitCode, 127);
}

TEST(HostRun, AChildKilledBySignalHasNoExitCode) {
    EXPECT_EQ(shell("kill -9 $$").exitCode, -1);
}

TEST(HostRun, MuchOnStandardErrorBeforeStandardOutput) {
    // More than a pipe holds on standard error before anything on standard
    // output: a runner that waited for standard output first would stall.
    HostRunOptions options;
    options.environment = {{"PATH", "/usr/bin:/bin"}};
    const HostRunResult result = shell("head -c 300000 /dev/zero >&2; printf done", options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "done");
    EXPECT_EQ(result.err, std::string(300000, '\0'));
}

TEST(HostRun, FileSizeLimitFailsWritesAsAFullDiskWould) {
    TempDir dir;
    HostRunOptions options;
    options.workingDirectory = dir.path().string();
    options.environment = {{"PATH", "/usr/bin:/bin"}};
    options.fileSizeLimit = 10;
    const HostRunResult result = shell("head -c 100 /dev/zero >f", options);
    EXPECT_NE(result.exitCode, 0);   // the write failed ...
    EXPECT_NE(result.exitCode, -1);  // ... without SIGXFSZ killing the child
    EXPECT_EQ(fs::file_size(dir.path() / "f"), 10u);
}

}  // namespace
}  // namespace hk::test
