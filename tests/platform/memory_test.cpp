// preferLargePages is a hint: whatever the host makes of it, memory keeps what
// was written to it before and takes what is written after.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace hk {
namespace {

struct LargePageDelete {
    void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{platform::kLargePageBytes}); }
};

std::uint8_t patternAt(std::size_t k) { return static_cast<std::uint8_t>(k * 131 % 251); }

TEST(PreferLargePages, MemoryKeepsWhatItHoldsAndTakesWhatIsWritten) {
    struct Case {
        const char* name;
        std::size_t writtenBefore;  // bytes of the range written before the hint
    };
    constexpr std::size_t kBytes = 2 * platform::kLargePageBytes;
    const Case cases[] = {
        {"untouched", 0},
        {"one byte", 1},
        {"part of the first large page", 4096 * 3 + 17},
        {"past the first large page", platform::kLargePageBytes + 4096},
        {"all of it", kBytes},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<std::uint8_t[], LargePageDelete> memory(static_cast<std::uint8_t*>(
            ::operator new[](kBytes, std::align_val_t{platform::kLargePageBytes})));
        std::uint8_t* const start = memory.get();
        for (std::size_t k = 0; k < c.writtenBefore; ++k) start[k] = patternAt(k);
        platform::preferLargePages(start, kBytes);
        for (std::size_t k = c.writtenBefore; k < kBytes; ++k) start[k] = patternAt(k);
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < kBytes; ++k) wrong += start[k] != patternAt(k) ? 1 : 0;
        EXPECT_EQ(wrong, 0u) << c.name;
    }
}

}  // namespace
}  // namespace hk
