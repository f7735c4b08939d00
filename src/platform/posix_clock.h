// The clock and the local calendar of a POSIX host.
#pragma once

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
    // Makes the C library read TZ afresh.
    PosixLocalCalendar();
    CivilTime toLocal(UnixSeconds instant) const override;
    UnixSeconds startOfLocalDay(const CivilTime& date) const override;
};

}  // namespace hk::platform
