/*
 * Gives the host's time and turns instants into local dates and back through the C library. Both
 * conversions load the zone first, since localtime_r need not do so itself.
 */
#include "platform/posix_clock.h"

#include <ctime>

namespace hk::platform {

UnixSeconds PosixClock::now() const { return static_cast<UnixSeconds>(std::time(nullptr)); }

void PosixLocalCalendar::readZone() const {
    if (zoneRead_.load(std::memory_order_acquire)) return;
    ::tzset();
    // The release pairs with the acquire above: a thread that reads true also sees the zone data
    // tzset wrote.
    zoneRead_.store(true, std::memory_order_release);
}

CivilTime PosixLocalCalendar::toLocal(UnixSeconds instant) const {
    readZone();
    const std::time_t t = static_cast<std::time_t>(instant);
    std::tm local{};
    ::localtime_r(&t, &local);
    // tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 1 becomes 2024,
    // month 2.
    return CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min, local.tm_sec};
}

UnixSeconds PosixLocalCalendar::startOfLocalDay(const CivilTime& date) const {
    // mktime settles the offset itself (tm_isdst -1); the day's first moment
    // is searched for from its answer.
    readZone();
    std::tm local{};
    local.tm_year = date.year - 1900;
    local.tm_mon = date.month - 1;
    local.tm_mday = date.day;
    local.tm_isdst = -1;
    const UnixSeconds guess = static_cast<UnixSeconds>(std::mktime(&local));
    return codec::firstInstantOfLocalDay(date, guess, [this](UnixSeconds instant) { return toLocal(instant); });
}

}  // namespace hk::platform
