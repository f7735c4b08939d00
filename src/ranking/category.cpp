/*
 * Holds the data that sets the seven rankings apart, with no logic of its own. Row order matters
 * beyond the ranking order: the strings after the headings, joined from first row to last, read as
 * one progress sentence that opens on a new line and ends with a full stop.
 */
#include "ranking/category.h"

namespace hk::ranking {

// A row names its counter twice, as a decoding function and as that field's offset, so both must
// change together. CALL alone has the per-call flag off, since calls divided by calls would show
// 1.
const std::array<Category, kCategoryCount> kCategories = {{
    {"POST", " Top Ten BBS Posters ", userbase::posts, userbase::kPostsOffset,
     true,
     "          # Posts        Per Call         ", "\nWriting TOPPOST.*, ", RowLayout::postsRow},
    {"CALL", " Top Ten BBS Callers ", userbase::calls, userbase::kCallsOffset,
     false,
     "                          # Calls         ", "TOPCALL.*, ", RowLayout::callsRow},
    {"TIME", " Top Ten BBS Time Users ", userbase::minutesUsed, userbase::kMinutesUsedOffset,
     true,
     "           Time Used (mins)  Per Call     ", "TOPTIME.*, ", RowLayout::timeRow},
    {"DLF", " Top Ten BBS Downloaders (# Files) ", userbase::downloadFiles, userbase::kDownloadFilesOffset,
     true,
     "                # Downloads  Per Call     ", "TOPDLF.*, ", RowLayout::transferRow},
    {"DLK", " Top Ten BBS Downloaders (# Kb) ", userbase::downloadKb, userbase::kDownloadKbOffset,
     true,
     "                # Kilobytes  Per Call     ", "TOPDLK.*, ", RowLayout::transferRow},
    {"ULF", " Top Ten BBS Uploaders (# Files) ", userbase::uploadFiles, userbase::kUploadFilesOffset,
     true,
     "                  # Uploads  Per Call     ", "TOPULF.*, ", RowLayout::transferRow},
    {"ULK", " Top Ten BBS Uploaders (# Kb) ", userbase::uploadKb, userbase::kUploadKbOffset,
     true,
     "                # Kilobytes  Per Call     ", "TOPULK.*.\n", RowLayout::transferRow},
}};

}  // namespace hk::ranking
