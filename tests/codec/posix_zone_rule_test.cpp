// The rule calendar against a POSIX C library's reading of the same TZ, hour
// by hour over a decade and day by day for the starts of days. (The C
// runtime of Windows reads no such rules, which is why the reader exists:
// there tools/windows/check.sh holds hkstats' periods in these zones to the
// Linux build's.)
#include "codec/zone_rule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/posix_clock.h"
#include "support/host_run.h"

namespace hk::codec {
namespace {

class TimeZoneSet {
public:
    explicit TimeZoneSet(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        test::setTestEnvironment("TZ", zone);
        ::tzset();
    }
    ~TimeZoneSet() {
        test::setTestEnvironment("TZ", saved_);
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

// clang-format off
constexpr const char* kRules[] = {
    "EST5EDT,M3.2.0,M11.1.0",                  // North America
    "EST5EDT",                                 // daylight named, changes left to the default
    "CET-1CEST,M3.5.0,M10.5.0/3",              // Europe: last Sundays, the end at 03:00
    "AEST-10AEDT,M10.1.0,M4.1.0/3",            // southern hemisphere: daylight across New Year
    "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",    // quoted names, half an hour of change
    "NZST-12NZDT,M9.5.0,M4.1.0/3",             // week 5 of a month with four of that weekday
    "IST-5:30",                                // no daylight, minutes in the offset
    "<-03>3",                                  // west of UTC, quoted name
    "XXX3YYY,J60/1,J300/25",                   // days that skip February 29, a time past 24:00
    "ZZZ-2WWW,59/-1,300/26",                   // zero-based days, a negative time
    "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",         // changes at and before midnight
};
// clang-format on

TEST(ZoneRule, LocalTimeAsTheCLibraryReadsTheSameRule) {
    const UnixSeconds from = daysFromCivil(2019, 12, 25) * 86400;
    const UnixSeconds to = daysFromCivil(2030, 1, 5) * 86400;
    for (const char* tz : kRules) {
        const auto rule = parseZoneRule(tz);
        ASSERT_TRUE(rule) << tz;
        const TimeZoneSet zone(tz);
        const platform::PosixLocalCalendar expected;
        int mismatches = 0;
        // Every half hour, and the second either side, catches each change.
        for (UnixSeconds t = from; t < to && mismatches < 5; t += 1800) {
            for (const UnixSeconds at : {t - 1, t}) {
                if (localTimeUnder(*rule, at) == expected.toLocal(at)) continue;
                ++mismatches;
                const CivilTime a = localTimeUnder(*rule, at);
                const CivilTime b = expected.toLocal(at);
                ADD_FAILURE() << tz << " at " << at << ": " << a.year << "-" << a.month << "-" << a.day << " "
                              << a.hour << ":" << a.minute << ":" << a.second << ", C library " << b.year << "-"
                              << b.month << "-" << b.day << " " << b.hour << ":" << b.minute << ":" << b.second;
            }
        }
    }
}

TEST(ZoneRule, DaysStartAsTheCLibrarySays) {
    for (const char* tz : kRules) {
        const auto rule = parseZoneRule(tz);
        ASSERT_TRUE(rule) << tz;
        const TimeZoneSet zone(tz);
        const platform::PosixLocalCalendar expected;
        int mismatches = 0;
        for (std::int64_t day = daysFromCivil(2020, 1, 1); day < daysFromCivil(2027, 1, 1) && mismatches < 5; ++day) {
            const CivilTime date = civilFromDays(day);
            const UnixSeconds got = startOfLocalDayUnder(*rule, date);
            const UnixSeconds want = expected.startOfLocalDay(date);
            if (got == want) continue;
            ++mismatches;
            ADD_FAILURE() << tz << " " << date.year << "-" << date.month << "-" << date.day << ": " << got
                          << ", C library " << want;
        }
    }
}

}  // namespace
}  // namespace hk::codec
