// hkview: shows HKRanker's bulletins on a terminal, as an HTML page or as a
// PNG picture.
#include <string>
#include <vector>

#include "platform/posix_clock.h"
#include "platform/posix_directory_sets.h"
#include "platform/posix_platform.h"
#include "view/viewer.h"

int main(int argc, char** argv) {
    // A reader that goes away (hkview | head) or a file-size limit ends the
    // output with an error instead of a signal; an interrupted run leaves no
    // temporary output file behind.
    hk::platform::prepareSignals();

    hk::platform::PosixEnvironment environment;
    hk::platform::PosixFileSystem files(environment);
    auto out = hk::platform::PosixByteOutput::standardOutput();
    auto err = hk::platform::PosixByteOutput::standardError();
    hk::platform::PosixLocalCalendar calendar;
    hk::platform::PosixDirectorySets sets;
    hk::view::ViewerHost host{files, out, err, environment, &calendar, &sets};

    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return hk::view::runViewer(host, arguments);
}
