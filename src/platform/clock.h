// The time of day and the local calendar, as the host keeps them.
#pragma once

#include <cstdint>

namespace hk::platform {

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

// The current time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual UnixSeconds now() const = 0;
};

// The host's local time zone (TZ on a POSIX host), daylight saving included.
class LocalCalendar {
public:
    virtual ~LocalCalendar() = default;
    // The local date and time at `instant`.
    virtual CivilTime toLocal(UnixSeconds instant) const = 0;
    // The instant at which the local day `date` (year, month, day; the time
    // fields are ignored) begins: its midnight, or where a clock change
    // skips midnight, the first moment of that day that exists.
    virtual UnixSeconds startOfLocalDay(const CivilTime& date) const = 0;
};

// A clock that shows what it is set to.
class FakeClock : public Clock {
public:
    explicit FakeClock(UnixSeconds now = 0) : now_(now) {}
    UnixSeconds now() const override { return now_; }
    void set(UnixSeconds now) { now_ = now; }

private:
    UnixSeconds now_;
};

// UTC itself: the host's time zone plays no part.
class UtcCalendar : public LocalCalendar {
public:
    CivilTime toLocal(UnixSeconds instant) const override;
    UnixSeconds startOfLocalDay(const CivilTime& date) const override;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(int year, int month, int day);
CivilTime civilFromDays(std::int64_t days);

}  // namespace hk::platform
