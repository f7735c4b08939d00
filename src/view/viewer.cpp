#include "view/viewer.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "view/command_line.h"
#include "view/decode.h"
#include "view/failures.h"
#include "view/picture.h"
#include "view/render.h"

namespace hk::view {

namespace {

// One file to show: how messages name it, where it is on the host.
struct Source {
    std::string name;  // as typed
    std::string hostPath;
    bool standardInput = false;
};

// The whole of `stream`.
Result<std::string, FileError> readAll(platform::InputStream& stream) {
    std::string bytes;
    std::array<std::uint8_t, 1 << 16> buffer{};
    for (;;) {
        auto got = stream.read(buffer);
        if (!got) return got.error();
        if (got.value() == 0) return bytes;
        bytes.append(reinterpret_cast<const char*>(buffer.data()), got.value());
    }
}

struct Loaded {
    Source source;
    std::string heading;
    Screen screen;
};

// The name a file is shown under: the last component of where it was found.
std::string displayName(const Source& source) {
    if (source.standardInput) return "standard input";
    const auto slash = source.hostPath.find_last_of('/');
    return slash == std::string::npos ? source.hostPath : source.hostPath.substr(slash + 1);
}

class Viewer {
public:
    Viewer(ViewerHost& host, const Options& options) : host_(host), options_(options) {}

    int run() {
        std::vector<Loaded> loaded;
        for (const Source& source : findSources()) {
            auto screen = load(source);
            if (!screen) {
                report(screen.error());
                continue;
            }
            loaded.push_back({source, displayName(source), std::move(screen.value())});
        }
        if (loaded.empty()) return exitCode_;
        const ViewStatus written = writeOutput(loaded);
        if (!written) report(written.error());
        return exitCode_;
    }

    void report(const ViewError& error) {
        // Nothing more can be done when standard error itself fails.
        (void)host_.err.write(failureMessage(error));
        exitCode_ = std::max(exitCode_, failureText(error.reason).exitCode);
    }

private:
    std::vector<Source> findSources() {
        std::vector<Source> sources;
        for (const std::string& name : options_.files) sources.push_back({name, name, name == "-"});
        return sources;
    }

    ViewResult<Screen> load(const Source& source) {
        auto opened = source.standardInput ? host_.files.openStandardInput()
                                           : host_.files.openHostStream(source.hostPath);
        if (!opened) return ViewError{ViewReason::inputUnreadable, source.name, opened.error()};
        auto bytes = readAll(*opened.value().stream);
        if (!bytes) return ViewError{ViewReason::inputUnreadable, source.name, bytes.error()};
        const Format format = options_.format.value_or(detectFormat(bytes.value(), source.hostPath));
        return decode(bytes.value(), format, options_.windowRows);
    }

    ViewStatus writeOutput(const std::vector<Loaded>& loaded) {
        switch (options_.output) {
            case Output::terminal: {
                const bool terminal = host_.out.isTerminal();
                const bool colour = useColour(options_.colour, terminal, host_.environment.lookup("NO_COLOR"),
                                              host_.environment.lookup("TERM"));
                std::string text;
                for (const Loaded& file : loaded) text += toTerminalText(file.screen, colour);
                return emit(text);
            }
            case Output::html: {
                std::vector<Page> pages;
                for (const Loaded& file : loaded) pages.push_back({file.heading, file.screen});
                return emit(toHtml(pages));
            }
            case Output::png: {
                const Loaded& file = loaded.front();
                if (file.screen.lines == 0) return ViewError{ViewReason::nothingToDraw, file.source.name, {}};
                auto picture = drawPicture(toAnsiStream(file.screen));
                if (!picture) return picture.error();
                return replaceFile(options_.pngPath, picture.value());
            }
        }
        return {};
    }

    ViewStatus emit(std::string_view bytes) {
        if (auto written = host_.out.write(bytes); !written) {
            return ViewError{ViewReason::standardOutput, "", written.error()};
        }
        return {};
    }

    ViewStatus replaceFile(const std::string& path, std::string_view bytes) {
        auto file = host_.files.createHostReplacement(path);
        if (!file) return ViewError{ViewReason::outputUnwritable, path, file.error()};
        if (auto written = file.value()->write(bytes); !written) {
            return ViewError{ViewReason::outputUnwritable, path, written.error()};
        }
        if (auto committed = file.value()->commit(); !committed) {
            return ViewError{ViewReason::outputUnwritable, path, committed.error()};
        }
        return {};
    }

    ViewerHost& host_;
    const Options& options_;
    int exitCode_ = kExitSuccess;
};

ViewStatus writeText(platform::ByteOutput& out, const std::string& text) {
    if (auto written = out.write(text); !written) return ViewError{ViewReason::standardOutput, "", written.error()};
    return {};
}

}  // namespace

int runViewer(ViewerHost& host, const std::vector<std::string>& arguments) {
    const Options none;
    Viewer reporter(host, none);
    const auto parsed = parseCommandLine(arguments);
    if (!parsed) {
        reporter.report(ViewError{ViewReason::usage, parsed.error().message, {}});
        return failureText(ViewReason::usage).exitCode;
    }
    const Options& options = parsed.value();
    ViewStatus shown;
    switch (options.action) {
        case Action::help: shown = writeText(host.out, helpText(picturesAvailable())); break;
        case Action::version: shown = writeText(host.out, versionText()); break;
        case Action::view:
            if (options.output == Output::png && !picturesAvailable()) {
                reporter.report(ViewError{ViewReason::picturesUnavailable, "", {}});
                return failureText(ViewReason::picturesUnavailable).exitCode;
            }
            return Viewer(host, options).run();
    }
    if (!shown) {
        reporter.report(shown.error());
        return failureText(shown.error().reason).exitCode;
    }
    return kExitSuccess;
}

}  // namespace hk::view
