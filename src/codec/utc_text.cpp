/*
 * Formats an instant as UTC text, to the second or to the minute; both forms take their fields
 * from one shared split done with std::chrono.
 */
#include "codec/utc_text.h"

#include <chrono>
#include <cstdio>

namespace hk::codec {

namespace {

// Month and day are unsigned because the chrono types convert to that, hence %02u in the formats.
struct UtcFields {
    int year;
    unsigned month;
    unsigned day;
    int hour;
    int minute;
    int second;
};

UtcFields utcFields(std::int64_t secondsSinceEpoch) {
    using namespace std::chrono;
    const sys_seconds time{seconds{secondsSinceEpoch}};
    // floor rounds toward the past, which keeps the time of day non-negative: -1 is 23:59:59 on
    // 1969-12-31.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
            static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count())};
}

}  // namespace

std::string isoUtcTime(std::int64_t secondsSinceEpoch) {
    const UtcFields t = utcFields(secondsSinceEpoch);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

std::string utcMinuteText(std::int64_t secondsSinceEpoch) {
    const UtcFields t = utcFields(secondsSinceEpoch);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d UTC", t.year, t.month, t.day, t.hour, t.minute);
    return text;
}

}  // namespace hk::codec
