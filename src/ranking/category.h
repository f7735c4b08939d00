// The seven ranking categories, one fixed table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "userbase/user_base.h"

namespace hk::ranking {

// Which row layout a category's bulletin uses for its ten rows.
enum class RowLayout { postsRow, callsRow, timeRow, transferRow };

struct Category {
    std::string_view code;          // names the bulletin files: "TOP" + code + extension
    std::string_view title;         // the bulletin's title tab, one blank at each end
    std::uint32_t (*counter)(const userbase::UserRecord&);  // the statistic ranked
    std::size_t counterOffset;      // where counter() decodes it: a u32 in the user record
    bool perCall;                   // rows also show value / calls
    std::string_view headingText;   // 42 columns of column heading
    std::string_view progressText;  // printed while the category's bulletins are written
    RowLayout rowLayout;
};

inline constexpr std::size_t kCategoryCount = 7;

// In the order the scan offers and the bulletins are written.
extern const std::array<Category, kCategoryCount> kCategories;

}  // namespace hk::ranking
