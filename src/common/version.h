#pragma once

namespace hk {

// Shown in the banner and in every bulletin's footer.
inline constexpr const char* kVersionText = "1.00";
// Shown in the banner only.
inline constexpr const char* kBuildDateText = "Dec 29 1993";
// The copyright line of the banner and of hkview --version.
inline constexpr const char* kCopyrightText = "Copyright (c) 2026 the HKRanker developers.";
// The licence the programs are released under (the LICENSE file).
inline constexpr const char* kLicenceText = "MIT License";

}  // namespace hk
