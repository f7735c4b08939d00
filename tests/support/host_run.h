// Running the hkranker executable as a SysOp would, in a child process.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hk::testing {

struct HostRunResult {
    int exitCode = -1;  // -1: the child did not exit normally
    std::string out;    // what it wrote to standard output
    std::string err;    // what it wrote to standard error (the banner included)
};

struct HostRunOptions {
    std::string workingDirectory;
    std::map<std::string, std::string> environment;  // the child's whole environment
    std::vector<std::string> arguments;
    // RLIMIT_FSIZE for the child, with SIGXFSZ ignored: writes past this
    // size fail with EFBIG, as on a full disk.
    std::optional<unsigned long> fileSizeLimit;
};

// Runs `executable` with standard input closed and no controlling terminal,
// so the banner's console is standard error, which is caught apart from
// standard output.
HostRunResult runHostProgram(const std::string& executable, const HostRunOptions& options);

}  // namespace hk::testing
