// The proleptic Gregorian calendar as arithmetic: dates from day counts and
// back, UTC times of day, and the first moment of a local day found from any
// zone's conversion. Pure: the host gives only the time and the zone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace hk::codec {

// Seconds since 1970-01-01 00:00:00 UTC, leap seconds not counted.
using UnixSeconds = std::int64_t;

// A date and time of day on the proleptic Gregorian calendar.
struct CivilTime {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(int year, int month, int day);
CivilTime civilFromDays(std::int64_t days);

// The UTC date and time at `instant`, and the instant UTC midnight of `date`
// (its time fields ignored) falls on.
CivilTime utcCivil(UnixSeconds instant);
UnixSeconds utcStartOfDay(const CivilTime& date);

// "2026-12-25 04:30:01 +0100": `local`, the local date and time at
// `instant`, with the zone's offset from UTC that the two imply.
std::string localTimeWithOffset(UnixSeconds instant, const CivilTime& local);

// The first instant whose local date, as `toLocal` gives it, is `date`,
// searched from `guess` (an instant on that day, such as the host's own
// answer for its midnight): where a clock change skips midnight or shows it
// twice, the host's answer need not be the day's first moment. Offsets are
// whole minutes in every zone in use; the answer is exact to the minute.
UnixSeconds firstInstantOfLocalDay(const CivilTime& date, UnixSeconds guess,
                                   const std::function<CivilTime(UnixSeconds)>& toLocal);

}  // namespace hk::codec
