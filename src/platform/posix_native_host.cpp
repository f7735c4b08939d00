/*
 * Builds the host's services on the stack and lends them to the body by reference, so they are
 * valid only until it returns. Signals are prepared before any service exists.
 */
#include "platform/native_host.h"

#include "platform/posix_clock.h"
#include "platform/posix_platform.h"

namespace hk::platform {

int runOnNativeHost(int argc, char** argv, const NativeBody& body) {
    prepareSignals();

    PosixEnvironment environment;
    PosixFileSystem files(environment);
    PosixClock clock;
    PosixLocalCalendar calendar;
    auto out = PosixByteOutput::standardOutput();
    auto err = PosixByteOutput::standardError();
    PosixTextOutput textOut;
    PosixDiagnosticOutput diagnostics(&textOut);
    PosixDirectConsole console(environment);
    const NativeServices services{files, environment, clock, calendar, out, err, textOut, diagnostics, console};

    // With argc 0 there is no program name to skip, and the list is empty.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int exitCode = body(services, arguments);
    textOut.flush();
    return exitCode;
}

}  // namespace hk::platform
