// Instants as UTC texts.
#include "codec/utc_text.h"

#include <gtest/gtest.h>

namespace hk::codec {
namespace {

TEST(UtcText, SecondsAndMinutes) {
    struct Case {
        std::int64_t seconds;
        const char* iso;
        const char* minute;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z", "1970-01-01 00:00 UTC"},
        {1798041159, "2026-12-23T15:52:39Z", "2026-12-23 15:52 UTC"},
        {951782400 + 86399, "2000-02-29T23:59:59Z", "2000-02-29 23:59 UTC"},  // a leap day's last second
        {951868800, "2000-03-01T00:00:00Z", "2000-03-01 00:00 UTC"},
        {4107542400, "2100-03-01T00:00:00Z", "2100-03-01 00:00 UTC"},  // 2100 is no leap year
        {-1, "1969-12-31T23:59:59Z", "1969-12-31 23:59 UTC"},          // before 1970: the day before
        {-86400 * 365 - 59, "1968-12-31T23:59:01Z", "1968-12-31 23:59 UTC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isoUtcTime(c.seconds), c.iso) << c.seconds;
        EXPECT_EQ(utcMinuteText(c.seconds), c.minute) << c.seconds;
    }
}

}  // namespace
}  // namespace hk::codec
