// The BBS's web site: its boards of every period on pages of their own, with
// a navigation between periods and categories, published as one set.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "platform/directory_sets.h"
#include "platform/file_system.h"
#include "view/failures.h"
#include "view/names.h"
#include "view/screen.h"

namespace hk::view {

struct SiteBulletin {
    BulletinName name;
    const Screen& screen;
};

// A picture shown on a board's page, a file of the site.
struct SiteChart {
    Board board;
    std::string fileName;     // "month-activity.svg"
    std::string bytes;        // the file's content
    std::string description;  // the image's text alternative
};

struct SiteContent {
    std::vector<SiteBulletin> bulletins;  // in the order shown within a page
    std::vector<SiteChart> charts;
    std::string asOf;  // the page footer's line, when not empty
};

struct SiteFile {
    std::string name;  // within the site's directory
    std::string bytes;
};

// The page file of `board` in a site whose first board is `first`: the first
// is index.html, every other one its kBoards page.
std::string sitePageName(Board board, Board first);

// The site's files: one page per board that has a bulletin (kBoards order,
// the first of them index.html), and each chart of those boards.
//
// Each page: a viewport for phones; the BBS's name and the lines under it
// (the rows the first bulletin shows above its frame) once, as the page's
// heading, and every bulletin without those rows where they are the same;
// a navigation to every other page and to every category on the page; the
// bulletins in their own colours, each block scaled to the width of the
// page (never wider than 20 pixels a row) and scrolled rather than cut
// where a font is wider than expected; the charts as images; the as-of
// line in the footer. No script. The page's own text is light on black,
// at a contrast of 4.5:1 or more.
std::vector<SiteFile> renderSite(const SiteContent& content);

// The charts of the periods' pages that are in `directory` on the host, as
// hkstats chart draws them: PERIOD-activity.svg and PERIOD-climb.svg for
// each kBoards period. A chart that is not there is left out; one that
// cannot be read fails (ViewReason::inputUnreadable, inputTooLarge).
ViewResult<std::vector<SiteChart>> loadSiteCharts(platform::FileSystem& files, const std::string& directory);

// Publishes `files` as the site at `sitePath`, a symbolic link to the
// current set: the files are written into a new directory beside it
// (sitePath + "." + generation, one more than the current set's), the link
// is swapped to it in one rename, and the set before the previous one is
// removed. The previous set is kept, so that a reader who resolved the link
// before the swap still reads a whole set. On failure the link still names
// the set it named, and the new directory is removed.
// REQUIRES: every file name is one component.
Status<FileError> publishSite(platform::DirectorySets& sets, const std::string& sitePath,
                              const std::vector<SiteFile>& files);

}  // namespace hk::view
