// The one entry of every program: the process turned into a host and its
// arguments, the program run over them, its exit code returned.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/host.h"

namespace hk::shell {

// A program: from its arguments (those after its own name) and a host to
// its exit code, every message written through the host.
using Program = std::function<int(Host& host, const std::vector<std::string>& arguments)>;

// Runs `program` on this host (platform/native_host.h): signals prepared (a reader that goes
// away or a file-size limit fails a write instead of ending the process; an
// interrupted run leaves no temporary files), standard output in text mode
// flushed at the end. Returns the exit code for main.
int runMain(int argc, char** argv, const Program& program);

}  // namespace hk::shell
