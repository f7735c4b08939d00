// hkranker: ranks the users of a Hollyhock BBS and writes the top-ten
// bulletins. No options; every argument names a user to leave out.
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "run/run.h"

int main(int argc, char** argv) {
    // A reader that goes away (hkranker | head) must not stop the bulletins,
    // nor a file-size limit silence the run; an interrupted run leaves no
    // temporaries.
    hk::platform::prepareSignals();

    hk::platform::PosixEnvironment environment;
    hk::platform::PosixFileSystem files(environment);
    hk::platform::PosixDirectConsole console(environment);
    hk::platform::PosixTextOutput out;
    hk::platform::PosixDiagnosticOutput diagnostics;
    hk::platform::Platform platform{files, console, out, environment, diagnostics};

    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int exitCode = hk::run::runRanker(platform, arguments);
    out.flush();
    return exitCode;
}
