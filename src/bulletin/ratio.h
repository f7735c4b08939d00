// The per-call ratio of a bulletin row.
#pragma once

#include <cstdint>
#include <string>

namespace hk::bulletin {

// Shown when the user has no calls to divide by.
inline constexpr const char* kNoCallsRatio = "n/a";

// value / calls as the bulletins show it: the quotient rounded to a 64-bit
// significand, then to single precision (both to nearest, ties to even), then
// written with two decimals rounded from the single-precision number's exact
// value (ties to even), e.g. "12.34". Done in integer arithmetic, so every
// host gives the same text. kNoCallsRatio when calls is 0.
std::string perCallRatio(std::uint32_t value, std::uint32_t calls);

}  // namespace hk::bulletin
