// The seven ranking categories, one fixed table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "userbase/user_base.h"

namespace hk::ranking {

// Which row layout a category's bulletin uses for its ten rows.
enum class RowLayout {
    postsRow,
    callsRow,
    timeRow,
    transferRow,
};

struct Category {
    std::string_view code;                                  // names the bulletin files: "TOP" + code + extension
    std::string_view title;                                 // the bulletin's title tab, one blank at each end
    std::uint32_t (*counter)(const userbase::UserRecord&);  // the statistic ranked
    std::size_t counterOffset;                              // where counter() decodes it: a u32 in the user record
    bool perCall;                                           // rows also show value / calls
    std::string_view headingText;                           // 42 columns of column heading
    RowLayout rowLayout;
    std::string_view boardTitle;     // hkstats' name of its top lists: "Posters" ("Top Ten Posters, December 2026")
    std::string_view valueHeading;   // hkstats' heading of the value column: "Posts"
    std::string_view historyColumn;  // hkstats' history column of the statistic, in tables state and latest
};

// In the order the scan offers and the bulletins are written. Defined here,
// so that the scan's decoding sees the offsets as constants.
//
// A new row is a new category everywhere: hkranker's bulletins, hkview's
// headings, hkstats' feeds and period bulletins. Its history column must
// also be added to the tables state and latest of existing histories: a
// schema migration step in src/stats/history.cpp. Rows are only ever added
// at the end, so that the columns of stored histories keep their order.
inline constexpr auto kCategories = std::to_array<Category>({
    {"POST", " Top Ten BBS Posters ", userbase::posts, userbase::kPostsOffset, true,
     "          # Posts        Per Call         ", RowLayout::postsRow, "Posters", "Posts", "posts"},
    {"CALL", " Top Ten BBS Callers ", userbase::calls, userbase::kCallsOffset, false,
     "                          # Calls         ", RowLayout::callsRow, "Callers", "Calls", "calls"},
    {"TIME", " Top Ten BBS Time Users ", userbase::minutesUsed, userbase::kMinutesUsedOffset, true,
     "           Time Used (mins)  Per Call     ", RowLayout::timeRow, "Time Users", "Minutes", "minutes"},
    {"DLF", " Top Ten BBS Downloaders (# Files) ", userbase::downloadFiles, userbase::kDownloadFilesOffset, true,
     "                # Downloads  Per Call     ", RowLayout::transferRow, "Downloaders (# Files)", "Files",
     "download_files"},
    {"DLK", " Top Ten BBS Downloaders (# Kb) ", userbase::downloadKb, userbase::kDownloadKbOffset, true,
     "                # Kilobytes  Per Call     ", RowLayout::transferRow, "Downloaders (# Kb)", "Kb", "download_kb"},
    {"ULF", " Top Ten BBS Uploaders (# Files) ", userbase::uploadFiles, userbase::kUploadFilesOffset, true,
     "                  # Uploads  Per Call     ", RowLayout::transferRow, "Uploaders (# Files)", "Files", "upload_files"},
    {"ULK", " Top Ten BBS Uploaders (# Kb) ", userbase::uploadKb, userbase::kUploadKbOffset, true,
     "                # Kilobytes  Per Call     ", RowLayout::transferRow, "Uploaders (# Kb)", "Kb", "upload_kb"},
});

inline constexpr std::size_t kCategoryCount = kCategories.size();

// The index in kCategories of the category with `code`; no such category
// does not compile where a constant is asked for.
consteval std::size_t categoryIndex(std::string_view code) {
    for (std::size_t c = 0; c < kCategories.size(); ++c) {
        if (kCategories[c].code == code) return c;
    }
    throw "no category has this code";
}

// The category whose counter is every user's number of calls: the divisor of
// the per-call figures.
inline constexpr std::size_t kCallsCategory = categoryIndex("CALL");

}  // namespace hk::ranking
