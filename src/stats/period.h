// The periods a top list covers: calendar weeks (ISO 8601, Monday first),
// months and years in local time, the whole history, or a range of days.
#pragma once

#include <optional>
#include <string>

#include "platform/clock.h"

namespace hk::stats {

enum class PeriodKind {
    week,
    month,
    year,
    all,
    range,
};

// A local calendar day.
struct Day {
    int year = 1970;
    int month = 1;
    int day = 1;
    friend auto operator<=>(const Day&, const Day&) = default;
};

// What the command line asks for.
struct PeriodRequest {
    PeriodKind kind = PeriodKind::month;
    bool previous = false;     // the last complete period instead of the current one
    std::optional<Day> since;  // kind range: the first day
    std::optional<Day> until;  // kind range: the last day (today when not given)
};

struct Period {
    PeriodKind kind = PeriodKind::month;
    // The first and last local day; none for kind all.
    std::optional<Day> first;
    std::optional<Day> last;
    // [start, end): the instants the days span; none for kind all.
    std::optional<platform::UnixSeconds> start;
    std::optional<platform::UnixSeconds> end;
};

// The period of `request` around `now` in the calendar's zone.
// REQUIRES: for kind range, request.since set and not after request.until.
Period resolvePeriod(const PeriodRequest& request, platform::UnixSeconds now,
                     const platform::LocalCalendar& calendar);

// The ISO 8601 week-numbering year and week of a day.
struct IsoWeek {
    int year;
    int week;
};
IsoWeek isoWeekOf(const Day& day);

// "2026-12-01".
std::string isoDate(const Day& day);
// A date as the command line gives it, "YYYY-MM-DD"; nothing when it is not
// one or names no real day.
std::optional<Day> parseIsoDate(const std::string& text);

// When a sample was taken, as `record --at` gives it: "YYYY-MM-DD" (the
// local day's start), "YYYY-MM-DDTHH:MM[:SS]" in local time, or either
// ending in "Z" for UTC; nothing when it is not one.
std::optional<platform::UnixSeconds> parseSampleTime(const std::string& text,
                                                     const platform::LocalCalendar& calendar);

// How a bulletin title names the period: "December 2026", "Week 52, 2026",
// "2026", "All Time", "1 Dec 2026 - 15 Dec 2026".
std::string periodName(const Period& period);
// "week", "month", "year", "all", "range".
const char* periodKindName(PeriodKind kind);

}  // namespace hk::stats
