// The calendar of a Windows host: TZ as a rule, TZ as the name of a Windows
// zone (its rule from the registry), and Windows' own zone otherwise.
#include "platform/win32_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "codec/zone_rule.h"
#include "support/host_run.h"

namespace hk::platform {
namespace {

class TimeZoneSet {
public:
    explicit TimeZoneSet(const std::optional<std::string>& zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        test::setTestEnvironment("TZ", zone);
    }
    ~TimeZoneSet() { test::setTestEnvironment("TZ", saved_); }

private:
    std::optional<std::string> saved_;
};

// Hour by hour (and the second before each) over three years, and the start
// of every day: the calendar against the rule's own reading.
void expectSameAsRule(const LocalCalendar& calendar, const char* rule, const std::string& name) {
    const auto parsed = codec::parseZoneRule(rule);
    ASSERT_TRUE(parsed) << rule;
    int mismatches = 0;
    const UnixSeconds from = codec::daysFromCivil(2025, 12, 25) * 86400;
    const UnixSeconds to = codec::daysFromCivil(2029, 1, 5) * 86400;
    for (UnixSeconds t = from; t < to && mismatches < 5; t += 1800) {
        for (const UnixSeconds at : {t - 1, t}) {
            if (calendar.toLocal(at) == codec::localTimeUnder(*parsed, at)) continue;
            ++mismatches;
            ADD_FAILURE() << name << " at " << at << " is not " << rule;
        }
    }
    for (std::int64_t day = codec::daysFromCivil(2026, 1, 1); day < codec::daysFromCivil(2029, 1, 1); ++day) {
        const CivilTime date = codec::civilFromDays(day);
        if (calendar.startOfLocalDay(date) == codec::startOfLocalDayUnder(*parsed, date)) continue;
        if (++mismatches < 5) ADD_FAILURE() << name << ": day " << day << " starts elsewhere than under " << rule;
    }
}

TEST(Win32LocalCalendar, TzAsARule) {
    for (const char* rule : {"EST5EDT,M3.2.0,M11.1.0", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "<-03>3"}) {
        const TimeZoneSet zone(rule);
        const Win32LocalCalendar calendar;
        expectSameAsRule(calendar, rule, rule);
    }
}

TEST(Win32LocalCalendar, TzAsTheNameOfAWindowsZone) {
    struct Case {
        const char* windowsName;
        const char* rule;  // the same zone as a TZ rule
    };
    const Case cases[] = {
        {"Eastern Standard Time", "EST5EDT,M3.2.0,M11.1.0"},
        {"W. Europe Standard Time", "CET-1CEST,M3.5.0,M10.5.0/3"},
        {"AUS Eastern Standard Time", "AEST-10AEDT,M10.1.0,M4.1.0/3"},  // daylight across New Year
        {"India Standard Time", "IST-5:30"},                            // no daylight, half an hour
        {"Tokyo Standard Time", "JST-9"},
    };
    for (const Case& c : cases) {
        const TimeZoneSet zone(c.windowsName);
        const Win32LocalCalendar calendar;
        expectSameAsRule(calendar, c.rule, c.windowsName);
    }
}

TEST(Win32LocalCalendar, WithoutTzOrWithAnUnknownOneWindowsOwnZone) {
    std::optional<Win32LocalCalendar> own;
    {
        const TimeZoneSet zone(std::nullopt);
        own.emplace();
    }
    for (const char* tz : {"", "No Such Standard Time", "Europe/Berlin"}) {
        const TimeZoneSet zone{std::string(tz)};
        const Win32LocalCalendar calendar;
        for (UnixSeconds t = codec::daysFromCivil(2026, 1, 1) * 86400; t < codec::daysFromCivil(2027, 1, 1) * 86400;
             t += 3 * 3600) {
            ASSERT_EQ(calendar.toLocal(t), own->toLocal(t)) << "TZ=" << tz << " at " << t;
        }
    }
}

}  // namespace
}  // namespace hk::platform
