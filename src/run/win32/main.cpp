// hkranker on a Windows host: ranks the users of a Hollyhock BBS and writes
// the top-ten bulletins. No options; every argument names a user to leave
// out.
#include <string>
#include <vector>

#include "platform/win32_platform.h"
#include "run/run.h"

int main() {
    // Binary standard streams; Ctrl-C, Ctrl-Break or a closed console leaves
    // no temporaries.
    hk::platform::prepareConsoleEvents();

    hk::platform::Win32Environment environment;
    hk::platform::Win32FileSystem files(environment);
    hk::platform::Win32DirectConsole console(environment);
    hk::platform::Win32TextOutput out;
    hk::platform::Win32DiagnosticOutput diagnostics;
    hk::platform::Platform platform{files, console, out, environment, diagnostics};

    const int exitCode = hk::run::runRanker(platform, hk::platform::win32Arguments());
    out.flush();
    return exitCode;
}
