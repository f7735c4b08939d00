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
    std::string_view progressText;                          // printed while the category's bulletins are written
    RowLayout rowLayout;
};

inline constexpr std::size_t kCategoryCount = 7;

// In the order the scan offers and the bulletins are written. Defined here,
// so that the scan's decoding sees the offsets as constants.
inline constexpr std::array<Category, kCategoryCount> kCategories = {{
    {"POST", " Top Ten BBS Posters ", userbase::posts, userbase::kPostsOffset, true,
     "          # Posts        Per Call         ", "\nWriting TOPPOST.*, ", RowLayout::postsRow},
    {"CALL", " Top Ten BBS Callers ", userbase::calls, userbase::kCallsOffset, false,
     "                          # Calls         ", "TOPCALL.*, ", RowLayout::callsRow},
    {"TIME", " Top Ten BBS Time Users ", userbase::minutesUsed, userbase::kMinutesUsedOffset, true,
     "           Time Used (mins)  Per Call     ", "TOPTIME.*, ", RowLayout::timeRow},
    {"DLF", " Top Ten BBS Downloaders (# Files) ", userbase::downloadFiles, userbase::kDownloadFilesOffset, true,
     "                # Downloads  Per Call     ", "TOPDLF.*, ", RowLayout::transferRow},
    {"DLK", " Top Ten BBS Downloaders (# Kb) ", userbase::downloadKb, userbase::kDownloadKbOffset, true,
     "                # Kilobytes  Per Call     ", "TOPDLK.*, ", RowLayout::transferRow},
    {"ULF", " Top Ten BBS Uploaders (# Files) ", userbase::uploadFiles, userbase::kUploadFilesOffset, true,
     "                  # Uploads  Per Call     ", "TOPULF.*, ", RowLayout::transferRow},
    {"ULK", " Top Ten BBS Uploaders (# Kb) ", userbase::uploadKb, userbase::kUploadKbOffset, true,
     "                # Kilobytes  Per Call     ", "TOPULK.*.\n", RowLayout::transferRow},
}};

}  // namespace hk::ranking
