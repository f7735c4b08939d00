// hkview's run sequence: from the command line to the exit status.
#pragma once

#include <string>
#include <vector>

#include "shell/host.h"

namespace hk::view {

// Runs hkview with `arguments` (those after the program's name) and returns
// its exit status. This is the one place that turns a failure into its
// message (on `host.err`) and its exit status (kViewFailureTexts);
// the output goes to `host.out`.
//
// Every file is read within bounds (readBounded). Output goes to standard
// output, or with --output or --png to a file replaced through
// FileSystem::createHostReplacement: it is not touched when any input cannot
// be read, and a failed write leaves it as that replacement promises (the
// old file whole, unless it had to be written in place).
int runViewer(shell::Host& host, const std::vector<std::string>& arguments);

}  // namespace hk::view
