#include "shell/entry.h"

#include "platform/posix_clock.h"
#include "platform/posix_platform.h"

namespace hk::shell {

int runMain(int argc, char** argv, const Program& program) {
    platform::prepareSignals();

    platform::PosixEnvironment environment;
    platform::PosixFileSystem files(environment);
    platform::PosixClock clock;
    platform::PosixLocalCalendar calendar;
    auto out = platform::PosixByteOutput::standardOutput();
    auto err = platform::PosixByteOutput::standardError();
    platform::PosixTextOutput textOut;
    platform::PosixDiagnosticOutput diagnostics;
    platform::PosixDirectConsole console(environment);
    Host host{files, environment, clock, calendar, out, err, textOut, diagnostics, console};

    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int exitCode = program(host, arguments);
    textOut.flush();
    return exitCode;
}

}  // namespace hk::shell
