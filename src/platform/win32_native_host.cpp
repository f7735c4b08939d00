#include "platform/native_host.h"

#include "platform/win32_clock.h"
#include "platform/win32_directory_sets.h"
#include "platform/win32_platform.h"

namespace hk::platform {

// argv is the C runtime's reading of the command line in the ANSI code
// page; the arguments are read again from the UTF-16 command line, so that a
// name in any script arrives as typed. Only argc is taken from the caller:
// how many of the last arguments it passes on.
int runOnNativeHost(int argc, char**, const NativeBody& body) {
    prepareConsoleEvents();

    Win32Environment environment;
    Win32FileSystem files(environment);
    Win32Clock clock;
    Win32LocalCalendar calendar;
    auto out = Win32ByteOutput::standardOutput();
    auto err = Win32ByteOutput::standardError();
    Win32TextOutput textOut;
    Win32DiagnosticOutput diagnostics(&textOut);
    Win32DirectConsole console(environment);
    Win32DirectorySets directorySets;
    const NativeServices services{files, environment, clock, calendar, out,
                                  err, textOut, diagnostics, console, directorySets};

    const std::vector<std::string> arguments = win32Arguments(argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
    const int exitCode = body(services, arguments);
    textOut.flush();
    return exitCode;
}

}  // namespace hk::platform
