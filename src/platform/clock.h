// The time of day and the local calendar, as the host keeps them.
#pragma once

#include "codec/calendar.h"

namespace hk::platform {

using codec::CivilTime;
using codec::UnixSeconds;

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

}  // namespace hk::platform
