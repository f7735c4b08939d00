#include "view/viewer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "userbase/bbs_files.h"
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
#include "view/names.h"
#include "view/render.h"
#include "view/site.h"

namespace hk::view {

namespace {

// One file to show: how messages name it, where it is on the host.
struct Source {
    std::string name;  // as typed, or as HK.DAT names it (DOS form)
    std::string hostPath;
    bool standardInput = false;
    bool ofBbs = false;     // one of the BBS's bulletins (--bbs)
    bool optional = false;  // --site --bbs: a board hkstats may not have written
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

// The category whose bulletin a file name names ("TOPPOST.ANS", "MOCALL.AVT",
// any case, any extension), or null.
const ranking::Category* categoryNamed(std::string_view fileName) {
    const auto named = bulletinNamed(fileName);
    return named ? named->category : nullptr;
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
    const auto named = bulletinNamed(name);
    if (!named) return name;
    std::string heading(withoutBlanks(named->category->title));
    if (named->board != Board::allTime) heading = std::string(boardKind(named->board).title) + ": " + heading;
    return heading;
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
            if (!screen && source.optional && screen.error().file.systemError == ENOENT) continue;
            if (!screen) {
                report(screen.error());
                continue;
            }
            loaded.push_back({source, std::move(screen.value().first), screen.value().second});
        }
        // A file is replaced only by output from every input; standard
        // output shows what could be read.
        const bool toFile =
            options_.output == Output::png || options_.output == Output::site || !options_.outputPath.empty();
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
        if (options_.output == Output::site) addPeriodBoards(configuration.value().bulletinDir, sources);
        return sources;
    }

    // hkstats' boards beside hkranker's, those that it wrote.
    void addPeriodBoards(const std::string& bulletinDir, std::vector<Source>& sources) {
        for (const BoardKind& kind : kBoards) {
            if (kind.board == Board::allTime) continue;
            for (const ranking::Category& category : ranking::kCategories) {
                const std::string dosPath = bulletin::bulletinPath(bulletinDir, kind.prefix, category, *options_.bbs);
                sources.push_back({dosPath, host_.files.hostPathOf(dosPath), false, true, true});
            }
        }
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
                const std::string asOf = newest == 0 ? std::string() : asOfText(newest, host_.calendar);
                return emit(toHtml(Document{title, asOf, pages}));
            }
            case Output::site: return publish(loaded);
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

    ViewStatus publish(const std::vector<Loaded>& loaded) {
        SiteContent content;
        std::int64_t newest = 0;
        for (const Loaded& file : loaded) {
            const auto named = bulletinNamed(displayName(file.source));
            if (!named) {
                return ViewError{ViewReason::notABoard, displayName(file.source), {}};
            }
            content.bulletins.push_back({*named, file.screen});
            newest = std::max(newest, file.modifiedSeconds);
        }
        if (newest > 0) {
            content.asOf = asOfText(newest, host_.calendar);
        }
        if (!options_.chartsPath.empty()) {
            auto charts = loadSiteCharts(host_.files, options_.chartsPath);
            if (!charts) return charts.error();
            content.charts = std::move(charts).value();
        }
        if (auto published = publishSite(host_.directorySets, options_.sitePath, renderSite(content)); !published) {
            return ViewError{ViewReason::outputUnwritable, options_.sitePath, published.error()};
        }
        return {};
    }

    // To the output file, or to standard output.
    ViewStatus emit(std::string_view bytes) {
        if (!options_.outputPath.empty()) return replaceFile(options_.outputPath, bytes);
        if (auto written = host_.out.write(bytes); !written) return standardOutputFailed(written.error());
        return {};
    }

    ViewStatus replaceFile(const std::string& path, std::string_view bytes) {
        if (const char* bbs = userbase::bbsFileAt(host_.files, host_.environment, path)) {
            return ViewError{ViewReason::outputIsBbsFile, path, FileError{path, 0, bbs}};
        }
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
