// Periods in local time: ISO weeks, months and years, the previous one, in
// zones on either side of UTC and across clock changes.
#include <gtest/gtest.h>

#include "stats/period.h"
#include "stats_fixture.h"

namespace hk {
namespace {

using stats::Day;
using stats::PeriodKind;
using test::utcTime;

TEST(Period, IsoWeeksAroundTheTurnOfTheYear) {
    struct Case {
        Day day;
        int year;
        int week;
    };
    // clang-format off
    const Case cases[] = {
        {{2026, 12, 23}, 2026, 52}, {{2026, 12, 31}, 2026, 53}, {{2027, 1, 3}, 2026, 53},
        {{2027, 1, 4}, 2027, 1},    {{2024, 12, 30}, 2025, 1},  {{2021, 1, 3}, 2020, 53},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(stats::isoDate(c.day));
        const stats::IsoWeek week = stats::isoWeekOf(c.day);
        EXPECT_EQ(week.year, c.year);
        EXPECT_EQ(week.week, c.week);
    }
}

TEST(Period, KindsAndPreviousInThreeZones) {
    struct Case {
        const char* zone;
        PeriodKind kind;
        bool previous;
        platform::UnixSeconds now;
        Day first, last;
        platform::UnixSeconds start, end;
        const char* name;
    };
    // clang-format off
    const Case cases[] = {
        {"UTC0", PeriodKind::month, false, utcTime(2026, 12, 23, 4, 30), {2026, 12, 1}, {2026, 12, 31},
         utcTime(2026, 12, 1), utcTime(2027, 1, 1), "December 2026"},
        {"UTC0", PeriodKind::month, true, utcTime(2027, 1, 1, 0, 30), {2026, 12, 1}, {2026, 12, 31},
         utcTime(2026, 12, 1), utcTime(2027, 1, 1), "December 2026"},
        {"UTC0", PeriodKind::month, true, utcTime(2027, 3, 1), {2027, 2, 1}, {2027, 2, 28}, utcTime(2027, 2, 1),
         utcTime(2027, 3, 1), "February 2027"},
        {"UTC0", PeriodKind::year, true, utcTime(2027, 1, 1, 4, 30), {2026, 1, 1}, {2026, 12, 31},
         utcTime(2026, 1, 1), utcTime(2027, 1, 1), "2026"},
        {"UTC0", PeriodKind::week, false, utcTime(2026, 12, 23, 4, 30), {2026, 12, 21}, {2026, 12, 27},
         utcTime(2026, 12, 21), utcTime(2026, 12, 28), "Week 52, 2026"},
        {"UTC0", PeriodKind::week, true, utcTime(2027, 1, 4, 4, 30), {2026, 12, 28}, {2027, 1, 3},
         utcTime(2026, 12, 28), utcTime(2027, 1, 4), "Week 53, 2026"},
        // West of UTC: 22:00 on New Year's Eve is still December there.
        {test::kNewYork, PeriodKind::month, false, utcTime(2027, 1, 1, 3), {2026, 12, 1}, {2026, 12, 31},
         utcTime(2026, 12, 1, 5), utcTime(2027, 1, 1, 5), "December 2026"},
        // March holds the change to summer time: it ends at 04:00 UTC.
        {test::kNewYork, PeriodKind::month, true, utcTime(2027, 4, 2), {2027, 3, 1}, {2027, 3, 31},
         utcTime(2027, 3, 1, 5), utcTime(2027, 4, 1, 4), "March 2027"},
        // East of UTC: 12:00 UTC on 31 December is already the new year.
        {test::kAuckland, PeriodKind::year, false, utcTime(2026, 12, 31, 12), {2027, 1, 1}, {2027, 12, 31},
         utcTime(2026, 12, 31, 11), utcTime(2027, 12, 31, 11), "2027"},
        {test::kAuckland, PeriodKind::week, true, utcTime(2027, 1, 3, 12), {2026, 12, 28}, {2027, 1, 3},
         utcTime(2026, 12, 27, 11), utcTime(2027, 1, 3, 11), "Week 53, 2026"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.name);
        test::ScopedTimeZone zone(c.zone);
        const stats::Period period = stats::resolvePeriod({c.kind, c.previous, {}, {}}, c.now, zone.calendar());
        EXPECT_EQ(stats::isoDate(*period.first), stats::isoDate(c.first));
        EXPECT_EQ(stats::isoDate(*period.last), stats::isoDate(c.last));
        EXPECT_EQ(*period.start, c.start);
        EXPECT_EQ(*period.end, c.end);
        EXPECT_EQ(stats::periodName(period), c.name);
    }
}

TEST(Period, ADayWhoseMidnightIsSkippedStartsWhenItsFirstHourDoes) {
    // Clocks went from 00:00 straight to 01:00 on 18 October 2026 here.
    test::ScopedTimeZone zone("BRT3BRST,M10.3.0/0,M2.3.0/0");
    const stats::Period period = stats::resolvePeriod(
        {PeriodKind::range, false, Day{2026, 10, 18}, Day{2026, 10, 18}}, utcTime(2026, 10, 20), zone.calendar());
    EXPECT_EQ(*period.start, utcTime(2026, 10, 18, 3));
    EXPECT_EQ(*period.end, utcTime(2026, 10, 19, 2));
    EXPECT_EQ(stats::periodName(period), "18 Oct 2026 - 18 Oct 2026");
}

TEST(Period, ADayWhoseMidnightComesTwiceStartsAtTheFirst) {
    // Summer time (UTC-2) ends at 01:00 on 21 February 2027, back to 00:00
    // (UTC-3): the day's first midnight is 02:00 UTC, its second 03:00 UTC.
    test::ScopedTimeZone zone("AAA3BBB,M10.3.0/0,M2.3.0/1");
    const stats::Period period = stats::resolvePeriod(
        {PeriodKind::range, false, Day{2027, 2, 21}, Day{2027, 2, 21}}, utcTime(2027, 2, 22, 12), zone.calendar());
    EXPECT_EQ(*period.start, utcTime(2027, 2, 21, 2));
    EXPECT_EQ(*period.end, utcTime(2027, 2, 22, 3));
}

TEST(Period, DatesOnTheCommandLine) {
    EXPECT_EQ(stats::parseIsoDate("2026-02-28"), (Day{2026, 2, 28}));
    EXPECT_EQ(stats::parseIsoDate("2028-02-29"), (Day{2028, 2, 29}));
    for (const char* bad : {"2026-02-29", "2026-13-01", "2026-1-01", "26-01-01", "2026-01-00", "2026/01/01", ""}) {
        EXPECT_FALSE(stats::parseIsoDate(bad)) << bad;
    }
}

}  // namespace
}  // namespace hk
