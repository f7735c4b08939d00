// Running a program as a SysOp's script or cron would, in a child process:
// the one way the tests start a program. One implementation per host
// (posix_host_run.cpp, win32_host_run.cpp), with what else of the host a
// test needs: its own environment.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hk::test {

struct HostRunResult {
    int exitCode = -1;  // -1: the child did not exit normally
    std::string out;    // what it wrote to standard output
    std::string err;    // what it wrote to standard error
};

struct HostRunOptions {
    std::string workingDirectory;                    // empty: the test's own
    std::map<std::string, std::string> environment;  // the child's whole environment
    std::vector<std::string> arguments;
    // RLIMIT_FSIZE for the child, with SIGXFSZ ignored: writes past this
    // size fail with EFBIG, as on a full disk. A POSIX host's alone
    // (hostLimitsFileSizes): Windows has no such limit, and runHostProgram
    // throws there when one is asked for.
    std::optional<unsigned long> fileSizeLimit;
    // The uid (and gid) the child runs as, for a test run by root; a POSIX
    // host's alone, as fileSizeLimit.
    std::optional<unsigned> runAs;
};

// Runs `executable` (a path; no search of PATH) and waits for it. The child
// has only `options.environment`, standard input on /dev/null, standard
// output and error caught apart, and a session of its own, so it has no
// controlling terminal (hkranker's banner then goes to standard error).
// Throws std::runtime_error when the child cannot be started at all; exit
// code 126 means the working directory could not be entered, 127 that the
// executable could not be run.
//
// On Windows the child gets a command line that CommandLineToArgvW reads
// back as `arguments`, no console (the banner goes to standard error),
// standard input on NUL, and the environment given plus SystemRoot, which
// Windows' own libraries need; 126 and 127 mean what they mean on POSIX.
HostRunResult runHostProgram(const std::string& executable, const HostRunOptions& options);

// Runs `script` as `/bin/sh -c` would, in this process's environment and
// directory, and returns its exit status (-1 when it did not exit normally).
// On Windows hk_test_shell (tests/windows/shell/) reads it: the part of the
// shell's language the tests write (quotes, NAME=VALUE, redirections, &&).
int runShellScript(const std::string& script);

// Whether the tests run with the rights of the system's administrator (root).
// Never on Windows, where nothing a test does needs them.
bool runningAsRoot();

// A program left running in a child process, its standard output and error
// both in the file `logPath`, standard input on the null device, the
// environment `options.environment` (SystemRoot added on Windows), no
// terminal.
class HostChild {
public:
    HostChild(const std::string& executable, const HostRunOptions& options, const std::string& logPath);
    ~HostChild();  // ends and waits for a child still running
    HostChild(const HostChild&) = delete;
    HostChild& operator=(const HostChild&) = delete;
    bool running();
    // Waits for the child's end: its exit code, -1 when it did not exit.
    int wait();
    // Ends the child at once, giving it no chance to clean up (SIGKILL;
    // TerminateProcess on Windows).
    void kill();
    // After wait(): whether the child ended by kill().
    bool killed() const { return killed_; }

private:
    long long id_ = -1;  // the process id, or on Windows its handle
    bool done_ = false;
    bool killed_ = false;
    int exitCode_ = -1;
};

// Whether runHostProgram can limit the child's file sizes.
bool hostLimitsFileSizes();

// Sets `name` in this process's own environment (what the platform's
// Environment and the C library read), or removes it when `value` is none.
void setTestEnvironment(const std::string& name, const std::optional<std::string>& value);

}  // namespace hk::test

// A text as each host writes it, POSIX's and Windows' side by side in a
// table (paths, and values quoted for the host's shell).
#ifdef _WIN32
#define HK_ON_HOST(posix, windows) windows
#else
#define HK_ON_HOST(posix, windows) posix
#endif

// Skips the test on a host where what it tests does not exist (signals,
// uids, FIFOs, RLIMIT_FSIZE, a C library that reads TZ rules), saying so;
// each such test names its Windows counterpart where there is one.
#ifdef _WIN32
#define HK_POSIX_ONLY(reason) GTEST_SKIP() << "a fact of POSIX hosts alone: " << (reason)
#else
#define HK_POSIX_ONLY(reason) static_cast<void>(reason)
#endif
