// Running a program as a SysOp's script or cron would, in a child process:
// the one way the tests start a program.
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
    // size fail with EFBIG, as on a full disk.
    std::optional<unsigned long> fileSizeLimit;
};

// Runs `executable` (a path; no search of PATH) and waits for it. The child
// has only `options.environment`, standard input on /dev/null, standard
// output and error caught apart, and a session of its own, so it has no
// controlling terminal (hkranker's banner then goes to standard error).
// Throws std::runtime_error when the child cannot be started at all; exit
// code 126 means the working directory could not be entered, 127 that the
// executable could not be run.
HostRunResult runHostProgram(const std::string& executable, const HostRunOptions& options);

}  // namespace hk::test
