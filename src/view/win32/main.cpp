// hkview on a Windows host: shows HKRanker's bulletins on a console, as an
// HTML page or as a PNG picture.
#include <string>
#include <vector>

#include "platform/win32_platform.h"
#include "view/viewer.h"

int main() {
    // Binary standard streams (the page and the picture go out as written);
    // an interrupted run leaves no temporary output file behind.
    hk::platform::prepareConsoleEvents();

    hk::platform::Win32Environment environment;
    hk::platform::Win32FileSystem files(environment);
    auto out = hk::platform::Win32ByteOutput::standardOutput();
    auto err = hk::platform::Win32ByteOutput::standardError();
    hk::view::ViewerHost host{files, out, err, environment};

    return hk::view::runViewer(host, hk::platform::win32Arguments());
}
