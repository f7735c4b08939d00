/*
 * Builds a static web site in memory and publishes it on the host as one numbered set. renderSite
 * picks the boards that have bulletins, measures the header rows of the first bulletin once and
 * hands both to renderPage for each board, so page names, navigation and the shared heading agree
 * across the pages. loadSiteCharts reads chart files into the records that renderSite takes as
 * part of its content. publishSite writes a list of finished files to a fresh directory and only
 * then points the site's symbolic link at it.
 */
#include "view/site.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>

#include "platform/dos_path.h"
#include "view/input.h"
#include "view/render.h"

namespace hk::view {

namespace {

// Shades, box drawing and blocks: a row with one of them is part of a frame.
bool rowHasFrame(const Screen& screen, int row) {
    for (int c = 0; c < kColumns; ++c) {
        const std::uint8_t character = cellAt(screen, row, c).character;
        if (character >= 0xB0 && character <= 0xDF) return true;
    }
    return false;
}

// The rows a bulletin shows above its frame (the BBS's name, the SysOp's
// line): none when it has no frame at all.
int headerRows(const Screen& screen) {
    // A name on row 0, a SysOp's line on row 1 and a frame from row 2 give 2. A frame on the very
    // first row gives 0, as no frame does, and renderPage treats both alike: there is no header to
    // share.
    for (int r = 0; r < screen.lines; ++r) {
        if (rowHasFrame(screen, r)) return r;
    }
    return 0;
}

// Compares attributes as well as characters, so the same words in another colour count as
// different. Rows that are not stored read as default blanks through cellAt, so the two screens
// may differ in height.
bool sameRows(const Screen& a, const Screen& b, int rows) {
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            if (cellAt(a, r, c) != cellAt(b, r, c)) return false;
        }
    }
    return true;
}

std::string_view withoutBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    // A first non-blank exists here, so the search for the last one succeeds too and the length is
    // at least 1.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "Posters" for " Top Ten BBS Posters ": how the navigation names a category.
std::string_view shortTitle(const ranking::Category& category) {
    std::string_view title = withoutBlanks(category.title);
    // The longer prefix has to be tried first: "Top Ten " also matches "Top Ten BBS Posters" and
    // would leave "BBS Posters".
    for (const std::string_view prefix : {"Top Ten BBS ", "Top Ten "}) {
        if (title.starts_with(prefix)) return title.substr(prefix.size());
    }
    return title;
}

// Serves both the navigation's links and the ids of the sections, which must match exactly. Only
// ASCII A to Z are lowered, whatever the locale.
std::string anchorOf(const ranking::Category& category) {
    std::string anchor(category.code);
    std::transform(anchor.begin(), anchor.end(), anchor.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return anchor;
}

// The page's own text: light on black, every pair at 4.5:1 or more
// (#aaaaaa on black is 9.0:1, #55ffff 15.9:1, black on #aaaaaa 9.0:1).
constexpr std::string_view kSiteStyle =
    "html { background: #000000; }\n"
    "body { background: #000000; color: #aaaaaa; margin: 0 auto; padding: 8px 12px 16px; max-width: 1000px;"
    " font: 16px/1.5 \"DejaVu Sans Mono\", \"Liberation Mono\", monospace; }\n"
    "h1 { color: #ffffff; background: #000000; font-size: 1.4em; margin: 8px 0 0; }\n"
    "header p { color: #aaaaaa; background: #000000; margin: 0 0 8px; }\n"
    "h2 { color: #ffff55; background: #000000; font-size: 1.2em; margin: 16px 0 8px; }\n"
    "nav ul { list-style: none; margin: 4px 0; padding: 0; display: flex; flex-wrap: wrap; gap: 4px 8px; }\n"
    "nav a { color: #55ffff; background: #000000; text-decoration: underline; padding: 2px 4px;"
    " display: inline-block; }\n"
    "nav a[aria-current] { color: #000000; background: #aaaaaa; text-decoration: none; }\n"
    "footer { color: #aaaaaa; background: #000000; margin: 24px 0 0; }\n"
    "figcaption { color: #aaaaaa; background: #000000; }\n"
    ".vh { position: absolute; width: 1px; height: 1px; overflow: hidden; clip-path: inset(50%);"
    " white-space: nowrap; }\n"
    // The block is as wide as 80 cells of its font: 49em holds 80 cells of
    // any monospace font of 0.6em, so the font is sized from the width of
    // the board (cqi), at most 20 pixels a row; a wider font scrolls.
    "section.board { container-type: inline-size; margin: 0 0 24px; }\n"
    ".s { font-size: min(20px, calc(100cqi / 49)); line-height: 1em; overflow-x: auto; overflow-y: hidden;"
    " width: 100%; }\n"
    "figure { margin: 0 0 24px; }\n"
    "figure img { display: block; width: 100%; height: auto; max-width: 960px; background: #ffffff; }\n";

// `categories` has one entry for each bulletin of the current page, in the page's order, and its
// pointers are used unchecked, so none may be null. Board titles and page names are appended as
// they are and must hold no HTML markup characters, unlike category titles, which are escaped.
void appendNavigation(std::string& out, const std::vector<Board>& boards, Board current,
                      const std::vector<const ranking::Category*>& categories, bool charts) {
    out += "<nav aria-label=\"Periods\"><ul>";
    for (const Board board : boards) {
        out += "<li><a href=\"" + sitePageName(board, boards.front()) + "\"";
        if (board == current) out += " aria-current=\"page\"";
        out += ">";
        out += boardKind(board).title;
        out += "</a></li>";
    }
    out += "</ul></nav>\n<nav aria-label=\"Categories\"><ul>";
    for (const ranking::Category* category : categories) {
        out += "<li><a href=\"#" + anchorOf(*category) + "\">";
        appendHtmlText(out, shortTitle(*category));
        out += "</a></li>";
    }
    if (charts) out += "<li><a href=\"#charts\">Charts</a></li>";
    out += "</ul></nav>\n";
}

// `first` is the bulletin on which `sharedRows` was measured, and it may belong to another board
// than the one drawn here. With `sharedRows` 0 the period stands in as the heading and every
// screen is written whole.
std::string renderPage(const SiteContent& content, const std::vector<Board>& boards, Board board,
                       const Screen& first, int sharedRows) {
    std::vector<const SiteBulletin*> bulletins;
    std::vector<const ranking::Category*> categories;
    for (const SiteBulletin& bulletin : content.bulletins) {
        if (bulletin.name.board != board) continue;
        bulletins.push_back(&bulletin);
        categories.push_back(bulletin.name.category);
    }
    std::vector<const SiteChart*> charts;
    for (const SiteChart& chart : content.charts) {
        if (chart.board == board) charts.push_back(&chart);
    }
    // The name comes from row 0 alone. Where that row is blank the title holds just the period,
    // though a later header row can still become the h1.
    const std::string bbsName = sharedRows > 0 ? rowText(first, 0) : std::string();
    const std::string_view period = boardKind(board).title;

    std::string out =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>";
    if (!bbsName.empty()) {
        appendHtmlText(out, bbsName);
        out += " - ";
    }
    out += period;
    out += "</title>\n<style>\n";
    out += kSiteStyle;
    appendScreenStyle(out, "1em");
    out += "</style>\n</head>\n<body>\n<header>\n";
    // The rows above the first bulletin's frame, once: its first line the
    // page's heading, the others under it.
    bool headed = false;
    for (int r = 0; r < sharedRows; ++r) {
        const std::string text = rowText(first, r);
        // A blank row is passed over without setting `headed`, so with row 0 blank and text on row
        // 1, row 1 becomes the h1.
        if (text.empty()) continue;
        out += headed ? "<p>" : "<h1>";
        appendHtmlText(out, text);
        out += headed ? "</p>\n" : "</h1>\n";
        headed = true;
    }
    if (!headed) {
        out += "<h1>";
        out += period;
        out += "</h1>\n";
    }
    // The Charts link depends on the same condition as the section with the id "charts" further
    // down, so it has a target whenever it is written.
    appendNavigation(out, boards, board, categories, !charts.empty());
    out += "</header>\n<main>\n<h2>";
    out += period;
    out += "</h2>\n";
    for (const SiteBulletin* bulletin : bulletins) {
        const Screen& screen = bulletin->screen;
        // The header is left out only where it has the same height and the same cells as the
        // shared one. With 2 shared rows, a bulletin whose frame starts at row 3 keeps all its
        // rows, since cutting 2 would leave a piece of its header behind.
        const int skip = sharedRows > 0 && headerRows(screen) == sharedRows && sameRows(screen, first, sharedRows)
                             ? sharedRows
                             : 0;
        out += "<section class=\"board\" id=\"" + anchorOf(*bulletin->name.category) + "\">\n";
        // The bulletin's own title tab names it on the screen: the heading
        // is for screen readers and the outline.
        out += "<h3 class=\"vh\">";
        appendHtmlText(out, withoutBlanks(bulletin->name.category->title));
        out += "</h3>\n";
        appendHtmlScreen(out, screen, skip);
        out += "</section>\n";
    }
    if (!charts.empty()) {
        out += "<section id=\"charts\">\n<h2>Charts</h2>\n";
        for (const SiteChart* chart : charts) {
            out += "<figure><img src=\"";
            appendHtmlText(out, chart->fileName);
            out += "\" alt=\"";
            appendHtmlText(out, chart->description);
            out += "\"></figure>\n";
        }
        out += "</section>\n";
    }
    out += "</main>\n<footer>\n";
    if (!content.asOf.empty()) {
        out += "<p>";
        appendHtmlText(out, content.asOf);
        out += "</p>\n";
    }
    out += "</footer>\n</body>\n</html>\n";
    return out;
}

}  // namespace

// renderSite and appendNavigation both pass the front of the same board list as `first`, which is
// what makes the links match the names of the files.
std::string sitePageName(Board board, Board first) {
    return board == first ? "index.html" : std::string(boardKind(board).page);
}

std::vector<SiteFile> renderSite(const SiteContent& content) {
    std::vector<Board> boards;
    // Walking kBoards rather than the bulletins puts the pages in the table's order, however the
    // bulletins are sorted.
    for (const BoardKind& kind : kBoards) {
        const bool present = std::any_of(content.bulletins.begin(), content.bulletins.end(),
                                         [&](const SiteBulletin& b) { return b.name.board == kind.board; });
        if (present) boards.push_back(kind.board);
    }
    std::vector<SiteFile> files;
    // A board gets into the list only through a bulletin, so past this point front() is valid.
    // Without bulletins there are no files at all, not even charts.
    if (boards.empty()) return files;
    const Screen& first = content.bulletins.front().screen;
    const int sharedRows = headerRows(first);
    for (const Board board : boards) {
        files.push_back({sitePageName(board, boards.front()), renderPage(content, boards, board, first, sharedRows)});
    }
    for (const SiteChart& chart : content.charts) {
        // A chart whose board has no page is dropped, as nothing would show it.
        if (std::find(boards.begin(), boards.end(), chart.board) != boards.end()) {
            files.push_back({chart.fileName, chart.bytes});
        }
    }
    return files;
}

ViewResult<std::vector<SiteChart>> loadSiteCharts(platform::FileSystem& files, const std::string& directory) {
    static constexpr std::pair<const char*, const char*> kChartKinds[] = {
        {"activity", "The BBS's calls, posts, minutes and transfers"},
        {"climb", "The top users' climb"},
    };
    std::vector<SiteChart> charts;
    for (const BoardKind& kind : kBoards) {
        // The period is the start of the chart's file name, so a board with an empty one has no
        // charts to look for.
        if (kind.period.empty()) continue;
        for (const auto& [what, description] : kChartKinds) {
            const std::string name = std::string(kind.period) + "-" + what + ".svg";
            const std::string path = directory + "/" + name;
            auto opened = files.openHostStream(path);
            // Only a missing file is passed over. Another error, such as a denied permission, ends
            // the whole load, so that an unreadable chart is not taken for one that was never
            // drawn.
            if (!opened && opened.error().systemError == ENOENT) continue;
            if (!opened) return ViewError{ViewReason::inputUnreadable, path, opened.error()};
            auto bytes = readBounded(*opened.value().stream, path);
            if (!bytes) return bytes.error();
            // The title follows a comma in the description, hence the small first letter: a title
            // "Week" would give "The top users' climb, week". The cast to unsigned char is needed
            // because tolower is undefined for negative values other than EOF.
            std::string period(kind.title);
            period[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(period[0])));
            charts.push_back({kind.board, name, std::move(bytes).value(), std::string(description) + ", " + period});
        }
    }
    return charts;
}

// With the link "site" naming site.7, a run fills site.8, swaps the link to it, keeps site.7 and
// removes site.6. The number is read before the swap, so runs for the same site must not overlap:
// both would choose the same new directory.
Status<FileError> publishSite(platform::DirectorySets& sets, const std::string& sitePath,
                              const std::vector<SiteFile>& files) {
    // Trailing slashes go first, since the last component is the base of every set's name:
    // "/srv/site/" becomes "/srv/site". A lone "/" is kept.
    std::string link = sitePath;
    while (link.size() > 1 && link.back() == '/') link.pop_back();
    const auto [directory, base] = platform::splitDirectory(link);

    // An error stops the run before anything is changed. An empty target is no error: the
    // generation stays 0 and the first set gets number 1.
    auto current = sets.linkTarget(link);
    if (!current) return current.error();
    // The current set's generation, from the name the link holds.
    std::uint64_t generation = 0;
    if (const auto& target = current.value(); target && target->starts_with(base + ".")) {
        const std::string_view number = std::string_view(*target).substr(base.size() + 1);
        std::uint64_t parsed = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed);
        // The digits must run to the end of the name: "site.7" gives 7, while "site.7b", "site."
        // and a number too large for 64 bits leave 0.
        if (error == std::errc{} && end == number.data() + number.size()) generation = parsed;
    }
    const auto setName = [&base](std::uint64_t n) { return base + "." + std::to_string(n); };
    const std::string next = setName(generation + 1);
    // `directory` is joined without a separator, so it has to bring its own. `next` stays a bare
    // name because the link stores it relative to its own directory, the form the starts_with test
    // above recognises on the next run.
    const std::string nextPath = directory + next;

    // A directory of that name is what an interrupted run left: no link
    // names it.
    if (auto removed = sets.removeDirectory(nextPath); !removed) return removed.error();
    if (auto made = sets.createDirectory(nextPath); !made) return made.error();
    for (const SiteFile& file : files) {
        // The result of the cleanup is discarded so that the caller gets the error of the write,
        // which is the cause.
        if (auto written = sets.writeNewFile(nextPath + "/" + file.name, file.bytes); !written) {
            (void)sets.removeDirectory(nextPath);
            return written.error();
        }
    }
    // This comes after the last write, because from here on readers who follow the link land in
    // the new set.
    if (auto swapped = sets.replaceLink(link, next); !swapped) {
        (void)sets.removeDirectory(nextPath);
        return swapped.error();
    }
    // The previous set stays for the readers inside it; the one before goes.
    if (generation >= 2) {
        // `generation` is still the number read before the swap, so one less is two behind the new
        // set. At 1 there is nothing older to remove, as numbering starts at 1.
        if (auto removed = sets.removeDirectory(directory + setName(generation - 1)); !removed) {
            return removed.error();
        }
    }
    return {};
}

}  // namespace hk::view
