// The clock and the local calendar of a POSIX host.
#pragma once

#include <atomic>

#include "platform/clock.h"

namespace hk::platform {

class PosixClock : public Clock {
public:
    UnixSeconds now() const override;
};

// The zone TZ names (the system's default when TZ is unset), as the C
// library reads it: a zone name of the time zone database or a POSIX rule
// such as "EST5EDT,M3.2.0,M11.1.0".
class PosixLocalCalendar : public LocalCalendar {
public:
    // The C library reads TZ afresh at the calendar's first question, not
    // before: a run that asks none (--version) reads no zone file.
    CivilTime toLocal(UnixSeconds instant) const override;
    UnixSeconds startOfLocalDay(const CivilTime& date) const override;

private:
    // tzset, once (two threads asking first may both call it: it is
    // thread-safe, and reads the same TZ).
    void readZone() const;
    mutable std::atomic<bool> zoneRead_{false};
};

}  // namespace hk::platform
