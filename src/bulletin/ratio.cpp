#include "bulletin/ratio.h"

namespace hk::bulletin {

namespace {

// A binary floating-point number significand × 2^exponent.
struct Binary {
    std::uint64_t significand;
    int exponent;
};

// Rounds the exact x to `keptBits` significant bits by dropping its low
// `dropped` bits, to nearest with ties to even.
// REQUIRES: 0 < dropped < 64.
Binary roundToBits(Binary x, int dropped, int keptBits) {
    const std::uint64_t mask = (std::uint64_t{1} << dropped) - 1;
    const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
    const std::uint64_t low = x.significand & mask;
    std::uint64_t kept = x.significand >> dropped;
    if (low > half || (low == half && (kept & 1))) ++kept;
    int exponent = x.exponent + dropped;
    if (kept >> keptBits) {  // carried into a new leading bit
        kept >>= 1;
        ++exponent;
    }
    return {kept, exponent};
}

// value / calls with a 64-bit significand, rounded to nearest, ties to even.
// REQUIRES: value > 0, calls > 0.
Binary extendedQuotient(std::uint32_t value, std::uint32_t calls) {
    // Long division, one bit at a time, until 64 significant bits and one
    // guard bit are known; the remainder then says whether anything follows.
    std::uint64_t significand = value / calls;
    std::uint64_t remainder = value % calls;
    int exponent = 0;
    const auto nextBit = [&]() {
        remainder <<= 1;
        const bool bit = remainder >= calls;
        if (bit) remainder -= calls;
        return bit;
    };
    while (significand < (std::uint64_t{1} << 63)) {
        significand = (significand << 1) | (nextBit() ? 1 : 0);
        --exponent;
    }
    const bool guard = nextBit();
    const bool sticky = remainder != 0;
    if (guard && (sticky || (significand & 1))) {
        ++significand;
        if (significand == 0) {  // 2^64: one more leading bit
            significand = std::uint64_t{1} << 63;
            ++exponent;
        }
    }
    return {significand, exponent};
}

// The number of hundredths in x, rounded to nearest, ties to even.
std::uint64_t hundredths(Binary x) {
    const std::uint64_t scaled = x.significand * 100;  // significand < 2^24
    if (x.exponent >= 0) return scaled << x.exponent;  // x < 2^33, no overflow
    const int shift = -x.exponent;
    if (shift >= 40) return 0;  // x * 100 < 2^31 / 2^40: below half a hundredth
    const std::uint64_t whole = scaled >> shift;
    const std::uint64_t low = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    return whole + ((low > half || (low == half && (whole & 1))) ? 1 : 0);
}

}  // namespace

std::string perCallRatio(std::uint32_t value, std::uint32_t calls) {
    if (calls == 0) return kNoCallsRatio;
    std::uint64_t count = 0;
    if (value != 0) {
        const Binary extended = extendedQuotient(value, calls);
        const Binary single = roundToBits(extended, 64 - 24, 24);
        count = hundredths(single);
    }
    const std::uint64_t cents = count % 100;
    std::string text = std::to_string(count / 100);
    text += '.';
    text += static_cast<char>('0' + cents / 10);
    text += static_cast<char>('0' + cents % 10);
    return text;
}

}  // namespace hk::bulletin
