// The clock and the local calendar of a Windows host.
#pragma once

#include "platform/clock.h"
#include "codec/zone_rule.h"

namespace hk::platform {

class Win32Clock : public Clock {
public:
    UnixSeconds now() const override;
};

// The zone TZ writes as a rule ("EST5EDT,M3.2.0,M11.1.0", read by
// codec::parseZoneRule, so that the same TZ gives the same periods as on a
// POSIX host), or names as a Windows zone ("Eastern Standard Time", its rule
// of today from the registry); where TZ is unset or neither, the zone Windows
// is set to. A Windows zone's yearly changes are a rule of the same kind.
class Win32LocalCalendar : public LocalCalendar {
public:
    Win32LocalCalendar();
    CivilTime toLocal(UnixSeconds instant) const override;
    UnixSeconds startOfLocalDay(const CivilTime& date) const override;

private:
    codec::ZoneRule rule_;
};

}  // namespace hk::platform
