/*
 * Converts dates to day counts and back, and builds UTC times, day starts and offset texts on that
 * pair. Instants are split by floor division into whole days and leftover seconds, so moments
 * before 1970 work too. Local time comes in from the caller, as a conversion function or an
 * already converted CivilTime.
 */
#include "codec/calendar.h"

#include <cstdio>

namespace hk::codec {

// Howard Hinnant's well-known algorithms for the proleptic Gregorian
// calendar, in eras of 400 years.
std::int64_t daysFromCivil(int year, int month, int day) {
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted by 399 first: year -1 lands in
    // era -1 as its year 399, not in era 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    // Months count from March, which puts the leap day last in the year; (153 * m + 2) / 5 gives
    // the days before month m: 0, 31, 61 and so on.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

CivilTime civilFromDays(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    // Leap days are taken out before dividing by 365: the era's last day, 146096, becomes 145999
    // and gives year 399, not 400.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    CivilTime date;
    date.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    date.year = static_cast<int>(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
    return date;
}

CivilTime utcCivil(UnixSeconds instant) {
    const std::int64_t days = (instant >= 0 ? instant : instant - 86399) / 86400;
    const std::int64_t rest = instant - days * 86400;
    CivilTime time = civilFromDays(days);
    time.hour = static_cast<int>(rest / 3600);
    time.minute = static_cast<int>(rest / 60 % 60);
    time.second = static_cast<int>(rest % 60);
    return time;
}

UnixSeconds utcStartOfDay(const CivilTime& date) { return daysFromCivil(date.year, date.month, date.day) * 86400; }

UnixSeconds firstInstantOfLocalDay(const CivilTime& date, UnixSeconds guess,
                                   const std::function<CivilTime(UnixSeconds)>& toLocal) {
    const auto onDate = [&date](const CivilTime& t) {
        return t.year == date.year && t.month == date.month && t.day == date.day;
    };
    // Back an hour at a time while the hour before is still on that day,
    // then a minute at a time to the day's first minute.
    UnixSeconds start = guess;
    // A clock change can make a local day longer than 24 hours, so more than 24 steps are allowed.
    for (int i = 0; i < 26 && onDate(toLocal(start - 3600)); ++i) start -= 3600;
    while (onDate(toLocal(start - 60))) start -= 60;
    return start;
}

std::string localTimeWithOffset(UnixSeconds instant, const CivilTime& local) {
    const UnixSeconds asUtc = utcStartOfDay(local) + local.hour * 3600 + local.minute * 60 + local.second;
    // Local 04:30:01 at 03:30:01 UTC differs by 3600 seconds, so 60 minutes, printed as +0100.
    const std::int64_t offsetMinutes = (asUtc - instant) / 60;
    const std::int64_t magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %c%02d%02d", local.year, local.month, local.day,
                  local.hour, local.minute, local.second, offsetMinutes < 0 ? '-' : '+',
                  static_cast<int>(magnitude / 60), static_cast<int>(magnitude % 60));
    return text;
}

}  // namespace hk::codec
