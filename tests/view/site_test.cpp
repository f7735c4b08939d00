// The BBS's site: its pages from the boards (every board there, every link
// leading somewhere, no script, a viewport, our own text readable), and its
// publication as one set, seen by a reader at every step of the swap over
// the in-memory host and by a reader thread on a real directory.
#include "view/site.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "fake/fake_directory_sets.h"
#ifdef _WIN32
#include "platform/win32_directory_sets.h"
#else
#include "platform/posix_directory_sets.h"
#endif
#include "sample_bulletins.h"
#include "support/fixture.h"
#include "view/decode.h"

namespace hk::view {
namespace {

using platform::FakeDirectorySets;

// The sample BBS's seven boards of all time and, under the names hkstats
// gives them, of the month: `boards` says which kinds.
struct Boards {
    std::vector<Screen> screens;
    std::vector<BulletinName> names;

    explicit Boards(std::initializer_list<Board> boards) {
        for (const Board board : boards) {
            for (const ranking::Category& category : ranking::kCategories) {
                const std::string name = "TOP" + std::string(category.code) + ".ANS";
                screens.push_back(decode(test::sampleBulletins().at(name), Rendition::ansi));
                names.push_back({board, &category});
            }
        }
    }
    SiteContent content() const {
        SiteContent content;
        for (std::size_t i = 0; i < screens.size(); ++i) content.bulletins.push_back({names[i], screens[i]});
        content.asOf = "As of 2026-12-25 01:30 UTC+01:00";
        return content;
    }
};

std::map<std::string, std::string> byName(const std::vector<SiteFile>& files) {
    std::map<std::string, std::string> map;
    for (const SiteFile& file : files) map[file.name] = file.bytes;
    return map;
}

std::vector<std::string> allMatches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(Site, EveryBoardOnItsPageAndEveryLinkLeadsToAFileOrAnAnchorThere) {
    struct Case {
        std::vector<Board> boards;
        std::vector<std::string> pages;  // in navigation order
    };
    const Case cases[] = {
        {{Board::allTime, Board::week, Board::month, Board::year, Board::history},
         {"index.html", "week.html", "month.html", "year.html", "history.html"}},
        {{Board::allTime}, {"index.html"}},
        // Without hkranker's boards the first period's page is the index.
        {{Board::month, Board::year}, {"index.html", "year.html"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages.back());
        Boards boards{};
        for (const Board board : c.boards) {
            Boards one{board};
            for (std::size_t i = 0; i < one.screens.size(); ++i) {
                boards.screens.push_back(one.screens[i]);
                boards.names.push_back(one.names[i]);
            }
        }
        const auto files = byName(renderSite(boards.content()));
        std::set<std::string> names;
        for (const auto& [name, bytes] : files) names.insert(name);
        EXPECT_EQ(names, std::set<std::string>(c.pages.begin(), c.pages.end()));
        for (std::size_t p = 0; p < c.pages.size(); ++p) {
            const std::string& page = files.at(c.pages[p]);
            SCOPED_TRACE(c.pages[p]);
            // Its period's title and its own seven boards, each a block.
            EXPECT_NE(page.find("<h2>" + std::string(boardKind(c.boards[p]).title) + "</h2>"), std::string::npos);
            const std::vector<std::string> ids = allMatches(page, "id=\"([^\"]+)\"");
            EXPECT_EQ(ids, (std::vector<std::string>{"post", "call", "time", "dlf", "dlk", "ulf", "ulk"}));
            EXPECT_EQ(count(page, "<div class=\"s\">"), 7u);
            // Every page is reached from every page, the current one marked.
            const std::vector<std::string> links = allMatches(page, "href=\"([^\"#][^\"]*)\"");
            EXPECT_EQ(links, c.pages);
            EXPECT_EQ(allMatches(page, "href=\"([^\"]+)\" aria-current=\"page\""),
                      std::vector<std::string>{c.pages[p]});
            for (const std::string& anchor : allMatches(page, "href=\"#([^\"]+)\"")) {
                EXPECT_NE(std::find(ids.begin(), ids.end(), anchor), ids.end()) << anchor;
            }
            std::string lower = page;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
            EXPECT_EQ(lower.find("<script"), std::string::npos);
            EXPECT_FALSE(std::regex_search(lower, std::regex("<[^>]* on[a-z]+="))) << "an event handler";
            EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
                      std::string::npos);
            EXPECT_NE(page.find("<footer>\n<p>As of 2026-12-25 01:30 UTC+01:00</p>"), std::string::npos);
        }
    }
}

TEST(Site, TheBbsNameAndSysOpLineAreShownOnceAboveTheBoards) {
    const Boards boards{Board::allTime};
    const std::string page = byName(renderSite(boards.content())).at("index.html");
    EXPECT_EQ(count(page, "The Hollyhock Garden BBS"), 2u);  // the title and the heading
    EXPECT_NE(page.find("<title>The Hollyhock Garden BBS - All time</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>The Hollyhock Garden BBS</h1>\n<p>SysOp: Marguerite Quill</p>"), std::string::npos);
    EXPECT_EQ(count(page, "Marguerite Quill</p>"), 1u);
    // Each board starts with its title tab, the first row of its frame.
    for (std::size_t at = page.find("<div class=\"s\">\n<div>"); at != std::string::npos;
         at = page.find("<div class=\"s\">\n<div>", at + 1)) {
        const std::string firstRow = page.substr(at, page.find("</div>", at + 16) - at);
        EXPECT_NE(firstRow.find("┌"), std::string::npos) << firstRow;
    }
}

TEST(Site, ABoardWhoseRowsAboveTheFrameDifferKeepsThem) {
    Boards boards{Board::allTime};
    std::string other = test::sampleBulletins().at("TOPCALL.ANS");
    other.replace(other.find("Hollyhock"), 9, "Sunflower");
    boards.screens[1] = decode(other, Rendition::ansi);
    const std::string page = byName(renderSite(boards.content())).at("index.html");
    EXPECT_EQ(count(page, "Sunflower"), 1u);
    EXPECT_EQ(count(page, "Hollyhock"), 2u);
}

// WCAG's contrast ratio of two colours "#rrggbb".
double luminance(const std::string& hex) {
    double sum = 0;
    const double weights[] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        const double c = std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16) / 255.0;
        sum += weights[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
}
double contrast(const std::string& a, const std::string& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Site, ThePagesOwnTextMeetsTheContrastOfFourAndAHalfToOne) {
    EXPECT_NEAR(contrast("#0000aa", "#000000"), 1.58, 0.01);  // the measure itself: the bulletin's blue
    const Boards boards{Board::allTime};
    const std::string page = byName(renderSite(boards.content())).at("index.html");
    const std::string style = page.substr(page.find("<style>"), page.find("</style>") - page.find("<style>"));
    // Every rule of the page's own (not a screen's cells: .s, .fN, .bN, .k),
    // its colour on its background or the page's.
    const std::regex rule("\\n([^{\\n]+) \\{([^}]*)\\}");
    const std::regex colour("(?:^|[ ;])color: (#[0-9a-f]{6})");
    const std::regex background("background(?:-color)?: (#[0-9a-f]{6})");
    int checked = 0;
    for (auto it = std::sregex_iterator(style.begin(), style.end(), rule); it != std::sregex_iterator(); ++it) {
        const std::string selector = (*it)[1];
        const std::string body = (*it)[2];
        if (std::regex_search(selector, std::regex("^\\.(s|f[0-9]+|b[0-9]|k)\\b"))) continue;
        std::smatch fore, back;
        if (!std::regex_search(body, fore, colour)) continue;
        const std::string behind = std::regex_search(body, back, background) ? back[1].str() : "#000000";
        EXPECT_GE(contrast(fore[1], behind), 4.5) << selector;
        ++checked;
    }
    EXPECT_GE(checked, 7);
}

// ---- Publication ----

std::vector<SiteFile> setOf(const std::string& night) {
    return {{"index.html", "index of " + night}, {"month.html", "month of " + night}, {"a.svg", "chart of " + night}};
}

// What a reader finds at this moment through the link: the night of each
// file of a whole set, or "" for a file not there.
std::vector<std::string> readerSees(const FakeDirectorySets& sets) {
    std::vector<std::string> nights;
    for (const char* name : {"a.svg", "index.html", "month.html"}) {
        const auto bytes = sets.read(std::string("/www/site/") + name);
        nights.push_back(bytes ? bytes->substr(bytes->rfind(' ') + 1) : "");
    }
    return nights;
}

TEST(SitePublication, AReaderSeesTheWholeOldSetOrTheWholeNewOneAtEveryStep) {
    FakeDirectorySets sets;
    sets.addDirectory("/www");
    ASSERT_TRUE(publishSite(sets, "/www/site", setOf("monday")));
    std::vector<std::vector<std::string>> seen;
    sets.afterChange = [&] { seen.push_back(readerSees(sets)); };
    for (const char* night : {"tuesday", "wednesday", "thursday"}) {
        seen.clear();
        ASSERT_TRUE(publishSite(sets, "/www/site/", setOf(night)));
        ASSERT_FALSE(seen.empty());
        const std::vector<std::string> newSet(3, night);
        bool swapped = false;
        for (const auto& view : seen) {
            if (view == newSet) swapped = true;
            else EXPECT_FALSE(swapped) << "a reader saw the old set after the new one";
            EXPECT_TRUE(view == newSet || (view[0] == view[1] && view[1] == view[2] && !view[0].empty()))
                << view[0] << " " << view[1] << " " << view[2];
        }
        EXPECT_TRUE(swapped);
    }
    // The current set and the one before it are kept; the older ones gone.
    EXPECT_EQ(sets.entries(), (std::vector<std::string>{"/www", "/www/site", "/www/site.3", "/www/site.3/a.svg",
                                                        "/www/site.3/index.html", "/www/site.3/month.html",
                                                        "/www/site.4", "/www/site.4/a.svg", "/www/site.4/index.html",
                                                        "/www/site.4/month.html"}));
    EXPECT_EQ(sets.linkTarget("/www/site").value(), "site.4");
}

TEST(SitePublication, AFailureLeavesTheCurrentSetInPlaceAndNoNewDirectory) {
    using Operation = FakeDirectorySets::Operation;
    struct Case {
        const char* what;
        Operation operation;
        std::string path;
    };
    const Case cases[] = {
        {"the link cannot be read", Operation::linkTarget, "/www/site"},
        {"the set's directory cannot be made", Operation::createDirectory, "/www/site.2"},
        {"a page cannot be written", Operation::writeNewFile, "/www/site.2/month.html"},
        {"the link cannot be swapped", Operation::replaceLink, "/www/site"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDirectorySets sets;
        sets.addDirectory("/www");
        ASSERT_TRUE(publishSite(sets, "/www/site", setOf("monday")));
        const std::vector<std::string> before = sets.entries();
        sets.failWhen = [&](Operation operation, const std::string& path) {
            return operation == c.operation && path == c.path;
        };
        const auto published = publishSite(sets, "/www/site", setOf("tuesday"));
        ASSERT_FALSE(published);
        EXPECT_EQ(published.error().hostPath, c.path);
        EXPECT_EQ(sets.entries(), before);
        EXPECT_EQ(readerSees(sets), std::vector<std::string>(3, "monday"));
    }
}

TEST(SitePublication, ALeftoverSetIsReplacedAndADirectoryInTheLinksPlaceIsRefused) {
    FakeDirectorySets sets;
    sets.addDirectory("/www");
    sets.addDirectory("/www/site.1");  // an interrupted first run
    sets.addFile("/www/site.1/stale.html", "stale");
    ASSERT_TRUE(publishSite(sets, "/www/site", setOf("monday")));
    EXPECT_EQ(sets.list("/www/site"), (std::vector<std::string>{"a.svg", "index.html", "month.html"}));

    FakeDirectorySets plain;
    plain.addDirectory("/www");
    plain.addDirectory("/www/site");
    plain.addFile("/www/site/index.html", "by hand");
    const auto published = publishSite(plain, "/www/site", setOf("monday"));
    ASSERT_FALSE(published);
    EXPECT_NE(published.error().detail.find("not a symbolic link"), std::string::npos);
    EXPECT_EQ(plain.read("/www/site/index.html"), "by hand");
}

#ifdef _WIN32
// A Windows host makes no symbolic link for the set: publishing is refused
// with its reason before anything is written, and what was there is left.
TEST(SitePublication, OnWindowsASiteIsRefusedWithItsReasonAndNothingWritten) {
    const hk::test::TempDir dir;
    const std::filesystem::path root = dir.path();
    std::filesystem::create_directories(root / "site.1");
    { std::ofstream(root / "site.1" / "index.html") << "night 0"; }
    platform::Win32DirectorySets sets;
    const std::string site = (root / "site").string();
    const auto published = publishSite(sets, site, setOf("1"));
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error().hostPath, site);
    EXPECT_EQ(published.error().detail, platform::kNoSetsOnWindows);
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        left.insert(std::filesystem::relative(entry.path(), root).generic_string());
    }
    EXPECT_EQ(left, (std::set<std::string>{"site.1", "site.1/index.html"}));
}
#else
// On a real directory (tmpfs where there is one), a reader thread opening
// the site through its link while sets are published one after another:
// each time a whole set of one night, also when the swap comes while it
// reads. A reader is given the time of one publication to finish (nights
// are a day apart): the set it is in is removed only by the publication
// after the next.
TEST(SitePublication, OnARealDirectoryAReaderThreadOnlyEverSeesWholeSets) {
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    const std::filesystem::path root = base / ("hk-site-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    platform::PosixDirectorySets sets;
    const std::string site = (root / "site").string();
    ASSERT_TRUE(publishSite(sets, site, setOf("0")));

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::vector<std::string> mixed;
    std::thread reader([&] {
        while (!done) {
            // The set as a web server finds it: the directory through the
            // link, then each file in it.
            const int dir = ::open(site.c_str(), O_RDONLY | O_DIRECTORY);
            if (dir < 0) {
                mixed.push_back("the link led nowhere");
                continue;
            }
            std::set<std::string> nights;
            for (const char* name : {"a.svg", "index.html", "month.html"}) {
                const int fd = ::openat(dir, name, O_RDONLY);
                if (fd < 0) {
                    nights.insert(std::string("missing ") + name);
                    continue;
                }
                char buffer[64];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                ::close(fd);
                const std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
                nights.insert(text.substr(text.rfind(' ') + 1));
            }
            ::close(dir);
            if (nights.size() != 1 || nights.begin()->starts_with("missing")) {
                mixed.push_back(*nights.begin() + " / " + *nights.rbegin());
            }
            ++reads;
        }
    });
    for (int night = 1; night <= 200; ++night) {
        ASSERT_TRUE(publishSite(sets, site, setOf(std::to_string(night))));
        const int before = reads;
        while (reads < before + 2) std::this_thread::yield();
    }
    done = true;
    reader.join();
    EXPECT_TRUE(mixed.empty()) << mixed.size() << " mixed reads, e.g. " << mixed.front();
    EXPECT_EQ(std::filesystem::read_symlink(site), "site.201");
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(root)) left.insert(entry.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"site", "site.200", "site.201"}));
    std::filesystem::remove_all(root);
}
#endif

}  // namespace
}  // namespace hk::view
