// This host's own implementation of every platform interface, built once for
// the process: what a program's entry runs over. Each host has its own file
// that defines runOnNativeHost (posix_native_host.cpp; a second host beside
// it), so nothing above the platform names a host.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace hk::platform {

struct NativeServices {
    FileSystem& files;
    const Environment& environment;
    const Clock& clock;
    const LocalCalendar& calendar;
    ByteOutput& out;                // standard output, the bytes as given
    ByteOutput& err;                // standard error, the bytes as given
    TextOutput& textOut;            // standard output in text mode
    DiagnosticOutput& diagnostics;  // standard error, lines after the text output
    DirectConsole& console;
};

using NativeBody = std::function<int(const NativeServices& services, const std::vector<std::string>& arguments)>;

// Prepares the process (a reader that goes away or a file-size limit fails a
// write instead of ending the process; an interrupted run leaves no temporary
// files), builds the host's services and the arguments after the program's
// own name (as the host passes them, in UTF-8), runs `body` over them, flushes
// the text output and returns body's exit code.
int runOnNativeHost(int argc, char** argv, const NativeBody& body);

}  // namespace hk::platform
