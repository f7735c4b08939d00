// hkview: shows HKRanker's bulletins on a terminal, as an HTML page or as a
// PNG picture.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "view/command_line.h"
#include "view/decode.h"
#include "view/host.h"
#include "view/picture.h"
#include "view/render.h"

namespace {

using namespace hk::view;

struct Loaded {
    std::string name;
    Screen screen;
};

void complain(const std::string& message) { std::cerr << "hkview: " << message << '\n'; }

// The name a file is shown under: its last path component.
std::string displayName(const std::string& path) {
    if (path == "-") return "standard input";
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int view(const Options& options) {
    int exitCode = kExitSuccess;
    std::vector<Loaded> loaded;
    for (const std::string& path : options.files) {
        std::string error;
        const auto bytes = readHostFile(path, error);
        if (!bytes) {
            complain("cannot read " + path + ": " + error);
            exitCode = kExitFileError;
            continue;
        }
        const Format format = options.format.value_or(detectFormat(*bytes, path));
        loaded.push_back({displayName(path), decode(*bytes, format, options.windowRows)});
    }
    if (loaded.empty()) return exitCode;

    switch (options.output) {
        case Output::terminal: {
            const bool colour = useColour(options.colour, standardOutputIsTerminal(),
                                          environmentValue("NO_COLOR"), environmentValue("TERM"));
            for (const Loaded& file : loaded) {
                if (!writeStandardOutput(toTerminalText(file.screen, colour))) {
                    complain("cannot write to standard output");
                    return kExitFileError;
                }
            }
            break;
        }
        case Output::html: {
            std::vector<Page> pages;
            for (const Loaded& file : loaded) pages.push_back({file.name, file.screen});
            if (!writeStandardOutput(toHtml(pages))) {
                complain("cannot write to standard output");
                return kExitFileError;
            }
            break;
        }
        case Output::png: {
            const Screen& screen = loaded.front().screen;
            if (screen.lines == 0) {
                complain(options.files.front() + " shows nothing to draw");
                return kExitFileError;
            }
            if (const auto failure = writePicture(toAnsiStream(screen), options.pngPath)) {
                complain(*failure);
                return kExitFileError;
            }
            break;
        }
    }
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away (hkview | head) ends the output with an error
    // instead of a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto parsed = parseCommandLine(arguments);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        complain(usage->message);
        std::cerr << "Try 'hkview --help' for more information.\n";
        return kExitUsageError;
    }
    const Options& options = std::get<Options>(parsed);
    switch (options.action) {
        case Action::help:
            return writeStandardOutput(helpText(picturesAvailable())) ? kExitSuccess : kExitFileError;
        case Action::version:
            return writeStandardOutput(versionText()) ? kExitSuccess : kExitFileError;
        case Action::view: break;
    }
    if (options.output == Output::png && !picturesAvailable()) {
        complain(*writePicture("", options.pngPath));
        return kExitUsageError;
    }
    return view(options);
}
