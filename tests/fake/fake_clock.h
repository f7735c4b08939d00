// A clock that shows what it is set to, and UTC as a local calendar: the
// time and the zone of a test, whatever the host's are.
#pragma once

#include "codec/calendar.h"
#include "platform/clock.h"

namespace hk::platform {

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
    CivilTime toLocal(UnixSeconds instant) const override { return codec::utcCivil(instant); }
    UnixSeconds startOfLocalDay(const CivilTime& date) const override { return codec::utcStartOfDay(date); }
};

}  // namespace hk::platform
