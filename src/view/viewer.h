// hkview's run sequence: from the command line to the exit status.
#pragma once

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/directory_sets.h"
#include "platform/file_system.h"

namespace hk::view {

// What hkview uses of the host, all of it through the platform seam.
struct ViewerHost {
    platform::FileSystem& files;
    platform::ByteOutput& out;  // standard output
    platform::ByteOutput& err;  // standard error: the failures' messages
    const platform::Environment& environment;
    // The zone of the page's time (UTC when null), and where --site
    // publishes (--site fails when null).
    const platform::LocalCalendar* calendar = nullptr;
    platform::DirectorySets* sets = nullptr;
};

// Runs hkview with `arguments` (those after the program's name) and returns
// its exit status. This is the one place that turns a failure into its
// message (on `host.err`) and its exit status (kViewFailureTexts).
//
// Every file is read within bounds (readBounded). Output goes to standard
// output, or with --output or --png to a file replaced through
// FileSystem::createHostReplacement: it is not touched when any input cannot
// be read, and a failed write leaves it as that replacement promises (the
// old file whole, unless it had to be written in place).
int runViewer(ViewerHost& host, const std::vector<std::string>& arguments);

}  // namespace hk::view
