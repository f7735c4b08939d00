#include "view/viewer.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "bulletin/bulletins.h"
#include "codec/ascii_case.h"
#include "config/configuration.h"
#include "platform/whole_file.h"
#include "ranking/category.h"
#include "view/command_line.h"
#include "view/decode.h"
#include "view/failures.h"
#include "view/input.h"
#include "view/picture.h"
#include "view/render.h"

namespace hk::view {

namespace {

// One file to show: how messages name it, where it is on the host.
struct Source {
    std::string name;  // as typed, or as HK.DAT names it (DOS form)
    std::string hostPath;
    bool standardInput = false;
    bool ofBbs = false;  // one of the BBS's bulletins (--bbs)
};

struct Loaded {
    Source source;
    Screen screen;
    std::int64_t modifiedSeconds;
};

// The name a file is shown under: the last component of where it was found
// (after either separator, as a DOS path may be kept by the platform).
std::string displayName(const Source& source) {
    if (source.standardInput) return "standard input";
    const auto slash = source.hostPath.find_last_of("/\\");
    return slash == std::string::npos ? source.hostPath : source.hostPath.substr(slash + 1);
}

// The category whose bulletin a file name names ("TOPPOST.ANS", any case,
// any extension), or null.
const ranking::Category* categoryNamed(std::string_view fileName) {
    const std::string_view stem = fileName.substr(0, fileName.rfind('.'));
    const std::size_t prefix = bulletin::kRankerPrefix.size();
    if (stem.size() < prefix || !codec::equalIgnoringCase(stem.substr(0, prefix), bulletin::kRankerPrefix)) {
        return nullptr;
    }
    for (const ranking::Category& category : ranking::kCategories) {
        if (codec::equalIgnoringCase(stem.substr(prefix), category.code)) return &category;
    }
    return nullptr;
}

std::string_view withoutBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A bulletin's heading: its category's title, or for a file of another name
// that name.
std::string headingOf(const Source& source) {
    const std::string name = displayName(source);
    if (const ranking::Category* category = categoryNamed(name)) return std::string(withoutBlanks(category->title));
    return name;
}

// Standard output is named by the message itself; the error keeps only
// what the host said.
ViewError standardOutputFailed(FileError file) {
    file.hostPath.clear();
    return ViewError{ViewReason::standardOutput, "", std::move(file)};
}

class Viewer {
public:
    Viewer(shell::Host& host, const Options& options) : host_(host), options_(options) {}

    int run() {
        auto sources = findSources();
        if (!sources) {
            report(sources.error());
            return exitCode_;
        }
        std::vector<Loaded> loaded;
        for (const Source& source : sources.value()) {
            auto screen = load(source);
            if (!screen) {
                report(screen.error());
                continue;
            }
            loaded.push_back({source, std::move(screen.value().first), screen.value().second});
        }
        // A file is replaced only by output from every input; standard
        // output shows what could be read.
        const bool toFile = options_.output == Output::png || !options_.outputPath.empty();
        if (loaded.empty() || (toFile && exitCode_ != kExitSuccess)) return exitCode_;
        const ViewStatus written = writeOutput(loaded);
        if (!written) report(written.error());
        return exitCode_;
    }

    void report(const ViewError& error) {
        // Nothing more can be done when standard error itself fails.
        (void)host_.err.write(failureMessage(error, host_.environment));
        exitCode_ = std::max(exitCode_, failureText(error.reason).exitCode);
    }

private:
    ViewResult<std::vector<Source>> findSources() {
        std::vector<Source> sources;
        if (!options_.bbs) {
            for (const std::string& name : options_.files) {
                if (name == "-") {
                    sources.push_back({name, "", true});
                } else {
                    sources.push_back({name, host_.files.hostPathOfTyped(name), false});
                }
            }
            return sources;
        }
        // The bulletins as hkranker writes them: HK.DAT found through HK
        // and read as hkranker reads it, the names from its bulletin
        // directory, DOS paths translated and resolved in any case.
        auto configuration = config::loadConfiguration(host_.files, host_.environment);
        if (!configuration) {
            const Error& error = configuration.error();
            const ViewReason reason = error.reason == Reason::configurationShort
                                          ? ViewReason::configurationShort
                                          : ViewReason::configurationMissing;
            return ViewError{reason, error.path, error.file};
        }
        for (const ranking::Category& category : ranking::kCategories) {
            const std::string dosPath =
                bulletin::bulletinPath(configuration.value().bulletinDir, category, *options_.bbs);
            sources.push_back({dosPath, host_.files.hostPathOf(dosPath), false, true});
        }
        return sources;
    }

    // The file's screen and when it was last modified.
    ViewResult<std::pair<Screen, std::int64_t>> load(const Source& source) {
        auto opened = source.standardInput ? host_.files.openStandardInput()
                                           : host_.files.openHostStream(source.hostPath);
        if (!opened) {
            const ViewReason reason = source.ofBbs ? ViewReason::bulletinUnreadable : ViewReason::inputUnreadable;
            return ViewError{reason, source.name, opened.error()};
        }
        auto bytes = readBounded(*opened.value().stream, source.name);
        if (!bytes) return bytes.error();
        const Rendition format = options_.format.value_or(detectFormat(bytes.value(), source.hostPath));
        return std::pair{decode(bytes.value(), format, options_.windowRows), opened.value().modifiedSeconds};
    }

    ViewStatus writeOutput(const std::vector<Loaded>& loaded) {
        switch (options_.output) {
            case Output::terminal: {
                const bool terminal = options_.outputPath.empty() && host_.out.isTerminal();
                const bool colour = useColour(options_.colour, terminal, host_.environment.lookup("NO_COLOR"),
                                              host_.environment.lookup("TERM"));
                std::string text;
                for (const Loaded& file : loaded) text += toTerminalText(file.screen, colour);
                return emit(text);
            }
            case Output::html: {
                std::vector<std::string> headings;
                for (const Loaded& file : loaded) headings.push_back(headingOf(file.source));
                std::vector<Page> pages;
                for (std::size_t i = 0; i < loaded.size(); ++i) pages.push_back({headings[i], loaded[i].screen});
                std::int64_t newest = 0;
                for (const Loaded& file : loaded) newest = std::max(newest, file.modifiedSeconds);
                const std::string title = pageTitle(loaded);
                const std::string asOf = newest > 0 ? asOfText(newest) : std::string();
                return emit(toHtml(Document{title, asOf, pages}));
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

    // The BBS's name, the first line of its first bulletin, when one of the
    // files is a bulletin; otherwise the files' names.
    static std::string pageTitle(const std::vector<Loaded>& loaded) {
        for (const Loaded& file : loaded) {
            if (categoryNamed(displayName(file.source)) == nullptr) continue;
            if (std::string name = firstLineText(file.screen); !name.empty()) return name;
        }
        std::string title;
        for (const Loaded& file : loaded) {
            if (!title.empty()) title += ", ";
            title += displayName(file.source);
        }
        return title;
    }

    // To the output file, or to standard output.
    ViewStatus emit(std::string_view bytes) {
        if (!options_.outputPath.empty()) return replaceFile(options_.outputPath, bytes);
        if (auto written = host_.out.write(bytes); !written) return standardOutputFailed(written.error());
        return {};
    }

    ViewStatus replaceFile(const std::string& path, std::string_view bytes) {
        if (auto replaced = platform::replaceWholeHostFile(host_.files, path, bytes); !replaced) {
            return ViewError{ViewReason::outputUnwritable, path, replaced.error()};
        }
        return {};
    }

    shell::Host& host_;
    const Options& options_;
    int exitCode_ = kExitSuccess;
};

ViewStatus writeText(platform::ByteOutput& out, const std::string& text) {
    if (auto written = out.write(text); !written) return standardOutputFailed(written.error());
    return {};
}

}  // namespace

int runViewer(shell::Host& host, const std::vector<std::string>& arguments) {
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
