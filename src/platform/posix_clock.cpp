#include "platform/posix_clock.h"

#include <ctime>

namespace hk::platform {

UnixSeconds PosixClock::now() const { return static_cast<UnixSeconds>(std::time(nullptr)); }

PosixLocalCalendar::PosixLocalCalendar() { ::tzset(); }

CivilTime PosixLocalCalendar::toLocal(UnixSeconds instant) const {
    const std::time_t t = static_cast<std::time_t>(instant);
    std::tm local{};
    ::localtime_r(&t, &local);
    return CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min, local.tm_sec};
}

UnixSeconds PosixLocalCalendar::startOfLocalDay(const CivilTime& date) const {
    // mktime settles the offset itself (tm_isdst -1). Where a clock change
    // skips midnight or shows it twice, its answer need not be the day's
    // first moment, so that is searched for from there.
    std::tm local{};
    local.tm_year = date.year - 1900;
    local.tm_mon = date.month - 1;
    local.tm_mday = date.day;
    local.tm_isdst = -1;
    const UnixSeconds guess = static_cast<UnixSeconds>(std::mktime(&local));
    // The first instant whose local date is `date`: step back an hour at a
    // time while the hour before is still on that day.
    UnixSeconds start = guess;
    for (int i = 0; i < 26; ++i) {
        const CivilTime before = toLocal(start - 3600);
        if (before.year != date.year || before.month != date.month || before.day != date.day) break;
        start -= 3600;
    }
    // Then forward to the day's first second (offsets are whole minutes
    // in every zone in use, a minute at a time is enough).
    while (true) {
        const CivilTime before = toLocal(start - 60);
        if (before.year != date.year || before.month != date.month || before.day != date.day) break;
        start -= 60;
    }
    return start;
}

}  // namespace hk::platform
