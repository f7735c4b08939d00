#pragma once

namespace hk {

// Shown in the banner and in every bulletin's footer.
inline constexpr const char* kVersionText = "1.00";
// Shown in the banner only.
inline constexpr const char* kBuildDateText = "Dec 29 1993";

}  // namespace hk
