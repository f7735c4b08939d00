// The clock and the local calendar of a POSIX host.
#pragma once

#include <mutex>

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
    void readZone() const;
    mutable std::once_flag zoneRead_;
};

}  // namespace hk::platform
