// The per-call ratio: extended quotient, single precision, two decimals.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "bulletin/ratio.h"

namespace hk {
namespace {

TEST(PerCallRatio, Vectors) {
    struct Case {
        std::uint32_t value;
        std::uint32_t calls;
        const char* text;
    };
    const Case cases[] = {
        {1234, 100, "12.34"},
        {40, 8, "5.00"},  // a whole number shows two zero decimals
        {1, 3, "0.33"},
        {2, 3, "0.67"},
        {1, 8, "0.12"},  // exactly halfway: to the even hundredth
        {3, 8, "0.38"},
        {5, 8, "0.62"},
        {7, 8, "0.88"},
        {0, 5, "0.00"},
        {100000, 10, "10000.00"},           // longer than the field: kept whole
        {4294967295u, 1, "4294967296.00"},  // unsigned, and single precision
        {16777217, 1, "16777216.00"},       // the single-precision step shows
        {1, 4294967295u, "0.00"},
        {4294967295u, 4294967295u, "1.00"},
        {2147483648u, 3, "715827904.00"},  // 2^31 / 3 in single precision
        // Printing the quotient itself would give 0.13: 0.125 + 2^-30 rounds
        // to 0.125 in single precision, which is halfway and goes to 0.12.
        {134217729, 1073741824, "0.12"},
        // Going through double would give 0.12: the quotient lies just above
        // the midpoint between 0.125 and the next single, closer to it than
        // half a double's step, so double rounds it onto the midpoint and
        // single precision then breaks the tie toward 0.125.
        {270532624, 2164260863u, "0.13"},
        {272629776, 2181038078u, "0.13"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bulletin::perCallRatio(c.value, c.calls), c.text) << c.value << "/" << c.calls;
    }
}

TEST(PerCallRatio, NoCallsShowsAShortTextInsteadOfANumber) {
    for (const std::uint32_t value : {0u, 1u, 4294967295u}) {
        const std::string text = bulletin::perCallRatio(value, 0);
        EXPECT_EQ(text, bulletin::kNoCallsRatio);
        EXPECT_LE(text.size(), 7u);
    }
}

// Where the host's long double is the 64-bit-significand format, the
// hardware route must agree with the integer one for any operands.
TEST(PerCallRatio, AgreesWithExtendedPrecisionHardware) {
    if (std::numeric_limits<long double>::digits != 64) GTEST_SKIP() << "no extended precision here";
    std::mt19937 random(1993);
    std::uniform_int_distribution<std::uint32_t> any;
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t value = any(random);
        std::uint32_t calls = any(random);
        if (i % 4 == 1) value >>= any(random) % 32;
        if (i % 4 == 2) calls >>= any(random) % 32;
        if (calls == 0) calls = 1;
        const long double quotient = static_cast<long double>(value) / static_cast<long double>(calls);
        const float single = static_cast<float>(quotient);
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%4.2f", static_cast<double>(single));
        ASSERT_EQ(bulletin::perCallRatio(value, calls), buffer) << value << "/" << calls;
    }
}

}  // namespace
}  // namespace hk
