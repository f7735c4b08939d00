// Calendar arithmetic without a host: day counts and dates both ways across
// eras and leap rules, UTC times of day before and after 1970, and the first
// moment of a local day in zones whose clocks skip or repeat midnight.
#include "codec/calendar.h"

#include <gtest/gtest.h>

namespace hk::codec {
namespace {

TEST(Calendar, DaysAndDatesBothWays) {
    struct Case {
        int year, month, day;
        std::int64_t days;
    };
    const Case cases[] = {
        {1970, 1, 1, 0},
        {1969, 12, 31, -1},
        {2000, 2, 29, 11016},  // a leap day of a 400th year
        {2000, 3, 1, 11017},
        {1900, 3, 1, -25508},
        {1900, 2, 28, -25509},  // 1900 no leap year
        {2026, 12, 23, 20810},
        {2024, 12, 31, 20088},
        {1600, 1, 1, -135140},
        {1, 1, 1, -719162},
        {0, 12, 31, -719163},
        {-1, 3, 1, -719834},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
        EXPECT_EQ(daysFromCivil(c.year, c.month, c.day), c.days);
        EXPECT_EQ(civilFromDays(c.days), (CivilTime{c.year, c.month, c.day, 0, 0, 0}));
    }
    // Every day of four centuries, one after the other.
    CivilTime previous = civilFromDays(daysFromCivil(1899, 12, 31));
    for (std::int64_t d = daysFromCivil(1900, 1, 1); d < daysFromCivil(2300, 1, 1); ++d) {
        const CivilTime t = civilFromDays(d);
        ASSERT_EQ(daysFromCivil(t.year, t.month, t.day), d);
        const bool nextDay = t.day == previous.day + 1 && t.month == previous.month && t.year == previous.year;
        const bool nextMonth = t.day == 1 && (t.month == previous.month + 1 || (t.month == 1 && previous.month == 12));
        ASSERT_TRUE(nextDay || nextMonth) << t.year << "-" << t.month << "-" << t.day;
        previous = t;
    }
}

TEST(Calendar, UtcTimesOfDay) {
    struct Case {
        UnixSeconds instant;
        CivilTime time;
    };
    const Case cases[] = {
        {0, {1970, 1, 1, 0, 0, 0}},
        {-1, {1969, 12, 31, 23, 59, 59}},
        {-86400, {1969, 12, 31, 0, 0, 0}},
        {1798000200, {2026, 12, 23, 4, 30, 0}},
        {951782399, {2000, 2, 28, 23, 59, 59}},
        {951782400, {2000, 2, 29, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utcCivil(c.instant), c.time) << c.instant;
        EXPECT_EQ(utcStartOfDay(c.time), c.instant - (c.time.hour * 3600 + c.time.minute * 60 + c.time.second))
            << c.instant;
    }
}

// A zone at UTC+2 whose clocks go from 00:00 to 01:00 (UTC+3) on 2026-03-29,
// so that midnight never comes and the day begins at 01:00, and back from
// 01:00 to 00:00 (UTC+2) on 2026-10-25, so that the hour after midnight comes
// twice.
CivilTime skippingZone(UnixSeconds instant) {
    const UnixSeconds springChange = utcStartOfDay({2026, 3, 29}) - 2 * 3600;
    const UnixSeconds autumnChange = utcStartOfDay({2026, 10, 25}) - 2 * 3600;
    const bool summer = instant >= springChange && instant < autumnChange;
    return utcCivil(instant + (summer ? 3 : 2) * 3600);
}

TEST(Calendar, TheFirstInstantOfALocalDay) {
    struct Case {
        const char* what;
        CivilTime date;
        UnixSeconds guess;
        UnixSeconds first;
    };
    const UnixSeconds spring = utcStartOfDay({2026, 3, 29}) - 2 * 3600;
    const UnixSeconds autumn = utcStartOfDay({2026, 10, 25}) - 3 * 3600;
    const Case cases[] = {
        {"an ordinary day, guessed right", {2026, 1, 10}, utcStartOfDay({2026, 1, 10}) - 2 * 3600, utcStartOfDay({2026, 1, 10}) - 2 * 3600},
        {"an ordinary day, guessed at noon", {2026, 1, 10}, utcStartOfDay({2026, 1, 10}) + 10 * 3600, utcStartOfDay({2026, 1, 10}) - 2 * 3600},
        {"midnight skipped: the day begins at 01:00", {2026, 3, 29}, spring + 3600, spring},
        {"midnight twice: the first of them", {2026, 10, 25}, autumn + 3600 + 1800, autumn},
    };
    for (const Case& c : cases) {
        const UnixSeconds first = firstInstantOfLocalDay(c.date, c.guess, skippingZone);
        EXPECT_EQ(first, c.first) << c.what;
        const CivilTime at = skippingZone(first);
        EXPECT_EQ((CivilTime{at.year, at.month, at.day}), c.date) << c.what;
        const CivilTime before = skippingZone(first - 1);
        EXPECT_NE((CivilTime{before.year, before.month, before.day}), c.date) << c.what;
    }
}

}  // namespace
}  // namespace hk::codec
