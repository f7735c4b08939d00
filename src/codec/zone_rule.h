// A time zone given as a rule in the form TZ takes on a POSIX host, such as
// "EST5EDT,M3.2.0,M11.1.0" or "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", read
// as code of its own: the C runtime of Windows does not read such rules,
// and a Windows zone's own rule (GetTimeZoneInformation) has the same form.
//
// Pure code: the calendar of a Windows host is built on it, and it is
// tested against the C library of a POSIX host.
#pragma once

#include <optional>
#include <string_view>

#include "codec/calendar.h"

namespace hk::codec {

// The day of a year on which a clock change falls.
struct ZoneChangeDay {
    enum class Form {
        julianNoLeap,  // "Jn": day n (1-365) of the year, February 29 never counted
        zeroBased,     // "n": day n (0-365) of the year, February 29 counted
        weekday,       // "Mm.w.d": weekday d (0 = Sunday) of week w (5 = last) of month m
    };
    Form form = Form::weekday;
    int day = 0;  // n, or d
    int week = 0;
    int month = 0;
};

struct ZoneChange {
    ZoneChangeDay day;
    int secondsAfterMidnight = 7200;  // in the local time in force before the change
};

struct ZoneRule {
    int standardOffset = 0;  // seconds east of UTC (TZ writes it west: "EST5" is -18000)
    bool daylight = false;
    int daylightOffset = 0;  // seconds east of UTC
    ZoneChange daylightStarts;
    ZoneChange daylightEnds;
};

// The rule that `tz` writes; nothing when it is not a rule (empty, a name
// of the time zone database such as "Europe/Berlin", a ":" form, or
// malformed). A daylight name without changes takes the changes of the
// United States since 2007, as the C library does.
std::optional<ZoneRule> parseZoneRule(std::string_view tz);

// Seconds east of UTC in force at `instant`. The changes are placed in the
// year of `instant` in UTC, as the C library places them.
int utcOffsetAt(const ZoneRule& rule, UnixSeconds instant);

// The local date and time at `instant` under `rule`.
CivilTime localTimeUnder(const ZoneRule& rule, UnixSeconds instant);

// The first instant of the local day `date` (its time fields ignored) under
// `rule`: its midnight, or where a change skips midnight, the first moment
// of the day that exists.
UnixSeconds startOfLocalDayUnder(const ZoneRule& rule, const CivilTime& date);

}  // namespace hk::codec
