// The TZ rule reader: what a rule says, and what is no rule.
#include "codec/zone_rule.h"

#include <gtest/gtest.h>

namespace hk::codec {
namespace {

// Offsets in the text count west of UTC, so the parser flips the sign: -10:30 becomes 10 * 3600 +
// 30 * 60 = 37800 seconds east.
TEST(ZoneRule, OffsetsAndChangesAsWritten) {
    const auto rule = parseZoneRule("<+1030>-10:30<+11>-11,M10.1.0,J91/3:15:30");
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->standardOffset, 37800);
    ASSERT_TRUE(rule->daylight);
    EXPECT_EQ(rule->daylightOffset, 39600);
    EXPECT_EQ(rule->daylightStarts.day.form, ZoneChangeDay::Form::weekday);
    EXPECT_EQ(rule->daylightStarts.day.month, 10);
    // M10.1.0 names no time, so the change falls at the default 02:00, 7200 seconds.
    EXPECT_EQ(rule->daylightStarts.secondsAfterMidnight, 7200);
    EXPECT_EQ(rule->daylightEnds.day.form, ZoneChangeDay::Form::julianNoLeap);
    EXPECT_EQ(rule->daylightEnds.day.day, 91);
    EXPECT_EQ(rule->daylightEnds.secondsAfterMidnight, 3 * 3600 + 15 * 60 + 30);
}

// Near misses around the limits: a weekday runs 0 to 6, a J day starts at 1, a plain day ends at
// 365, and a change hour ends at 167. Trailing text rejects the whole rule.
TEST(ZoneRule, WhatIsNoRule) {
    // clang-format off
    constexpr const char* kNotRules[] = {
        "", "UTC", "Europe/Berlin", ":Europe/Berlin", "ES5", "EST", "EST+", "EST25", "<A>5", "<EST5",
        "EST5EDT,M3.2.0", "EST5EDT,M13.1.0,M11.1.0", "EST5EDT,M3.6.0,M11.1.0", "EST5EDT,M3.2.7,M11.1.0",
        "EST5EDT,M3.0.0,M11.1.0", "EST5EDT,J0,J100", "EST5EDT,366,100", "EST5EDT,M3.2.0,M11.1.0x",
        "EST5EDT,M3.2.0/168,M11.1.0", "EST5:60", "EST5EDT;M3.2.0,M11.1.0",
    };
    // clang-format on
    for (const char* tz : kNotRules) EXPECT_FALSE(parseZoneRule(tz)) << tz;
}

}  // namespace
}  // namespace hk::codec
