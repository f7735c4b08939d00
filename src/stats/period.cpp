/*
 * Turns a request for a week, month, year or range into local calendar days and the half-open span
 * of instants they cover, and reads and prints dates. Days are moved about as numbers counted from
 * 1970-01-01, where a week is plus 7 and a month's end is the day before the next first. The
 * calendar is asked just at the edges: to make a local day of an instant, and an instant of a
 * local day.
 */
#include "stats/period.h"

#include <cstdio>

namespace hk::stats {

namespace {

using codec::civilFromDays;
using codec::daysFromCivil;

constexpr const char* kMonthNames[] = {"January", "February", "March", "April", "May", "June",
                                       "July", "August", "September", "October", "November", "December"};

std::int64_t daysOf(const Day& day) { return daysFromCivil(day.year, day.month, day.day); }

Day dayOf(std::int64_t days) {
    const platform::CivilTime civil = civilFromDays(days);
    return Day{civil.year, civil.month, civil.day};
}

// Monday 0 ... Sunday 6; 1970-01-01 was a Thursday.
int weekdayOf(std::int64_t days) { return static_cast<int>(((days % 7) + 7 + 3) % 7); }

platform::UnixSeconds startOf(const Day& day, const platform::LocalCalendar& calendar) {
    return calendar.startOfLocalDay(platform::CivilTime{day.year, day.month, day.day});
}

}  // namespace

IsoWeek isoWeekOf(const Day& day) {
    const std::int64_t days = daysOf(day);
    // 2027-01-01 is a Friday (weekday 4), so its Thursday is days - 4 + 3, which is 2026-12-31.
    // That is day 364 of 2026 counted from 0, and 364 / 7 + 1 gives week 53 of 2026.
    const std::int64_t thursday = days - weekdayOf(days) + 3;  // its year is the week's year
    const Day t = dayOf(thursday);
    const std::int64_t dayOfYear = thursday - daysFromCivil(t.year, 1, 1);
    return IsoWeek{t.year, static_cast<int>(dayOfYear / 7 + 1)};
}

Period resolvePeriod(const PeriodRequest& request, platform::UnixSeconds now,
                     const platform::LocalCalendar& calendar) {
    const platform::CivilTime local = calendar.toLocal(now);
    const Day today{local.year, local.month, local.day};
    Period period;
    period.kind = request.kind;
    switch (request.kind) {
        case PeriodKind::all: return period;
        case PeriodKind::week: {
            const std::int64_t days = daysOf(today);
            std::int64_t monday = days - weekdayOf(days);
            if (request.previous) monday -= 7;
            period.first = dayOf(monday);
            period.last = dayOf(monday + 6);
            break;
        }
        case PeriodKind::month: {
            Day first{today.year, today.month, 1};
            if (request.previous) first = first.month == 1 ? Day{first.year - 1, 12, 1} : Day{first.year, first.month - 1, 1};
            const Day next = first.month == 12 ? Day{first.year + 1, 1, 1} : Day{first.year, first.month + 1, 1};
            period.first = first;
            // Going through the day number takes care of month lengths and leap years: the last of
            // February is 1 March less one day.
            period.last = dayOf(daysOf(next) - 1);
            break;
        }
        case PeriodKind::year: {
            const int year = today.year - (request.previous ? 1 : 0);
            period.first = Day{year, 1, 1};
            period.last = Day{year, 12, 31};
            break;
        }
        case PeriodKind::range:
            period.first = request.since.value_or(today);
            period.last = request.until.value_or(today);
            break;
    }
    // Both days are set by each case that gets this far; kind all has returned above with its days
    // and instants empty.
    period.start = startOf(*period.first, calendar);
    // The end is the local start of the day after the last one. Adding 86400 seconds instead would
    // miss it when the last day has a clock change and is shorter or longer.
    period.end = startOf(dayOf(daysOf(*period.last) + 1), calendar);
    return period;
}

std::string isoDate(const Day& day) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

std::optional<Day> parseIsoDate(const std::string& text) {
    // The length is tested first, so the indexes here and below are in range.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // std::stoi would accept a sign or leading blanks and throw on letters, so nothing but digits
    // may reach it.
    for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    const Day day{std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2))};
    if (day.month < 1 || day.month > 12 || day.day < 1) return std::nullopt;
    // A day that does not exist (30 February) comes back as another one.
    if (dayOf(daysOf(day)) != day) return std::nullopt;
    return day;
}

std::optional<platform::UnixSeconds> parseSampleTime(const std::string& text,
                                                     const platform::LocalCalendar& calendar) {
    const auto day = parseIsoDate(text.substr(0, 10));
    if (!day) return std::nullopt;
    // substr(10) throws on a shorter text; the date was accepted, so ten characters are there.
    std::string rest = text.substr(10);
    const bool utc = !rest.empty() && (rest.back() == 'Z' || rest.back() == 'z');
    if (utc) rest.pop_back();
    int fields[3] = {0, 0, 0};
    if (!rest.empty()) {
        // "THH:MM" or " HH:MM", then ":SS" if given.
        if ((rest.size() != 6 && rest.size() != 9) || (rest[0] != 'T' && rest[0] != 't' && rest[0] != ' ')) {
            return std::nullopt;
        }
        // Field f starts at f * 3 + 1: six characters give hours at 1 and minutes at 4 and leave
        // the seconds 0, nine add the seconds at 7.
        for (std::size_t f = 0; f * 3 + 1 < rest.size(); ++f) {
            const std::size_t at = f * 3 + 1;
            if (f > 0 && rest[at - 1] != ':') return std::nullopt;
            if (rest[at] < '0' || rest[at] > '9' || rest[at + 1] < '0' || rest[at + 1] > '9') return std::nullopt;
            fields[f] = (rest[at] - '0') * 10 + (rest[at + 1] - '0');
        }
        if (fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return std::nullopt;
    }
    const platform::UnixSeconds seconds = fields[0] * 3600 + fields[1] * 60 + fields[2];
    if (utc) return daysOf(*day) * 86400 + seconds;
    if (rest.empty()) return calendar.startOfLocalDay({day->year, day->month, day->day});
    // The local day's start, the time of day added, then set right by the
    // local time found there (a clock change within the day).
    platform::UnixSeconds instant = calendar.startOfLocalDay({day->year, day->month, day->day}) + seconds;
    const platform::CivilTime local = calendar.toLocal(instant);
    // Local seconds since the asked day's midnight. With clocks put forward an hour in the night,
    // 12:00 is tried as start + 43200, which shows 13:00, or 46800, so the return takes 3600 off.
    // The day difference keeps this right when the shown time has slipped past midnight: 23:30
    // shows as 00:30 of the next day, 88200 against 84600.
    const platform::UnixSeconds shown =
        (daysFromCivil(local.year, local.month, local.day) - daysOf(*day)) * 86400 + local.hour * 3600 +
        local.minute * 60 + local.second;
    return instant + (seconds - shown);
}

std::string periodName(const Period& period) {
    switch (period.kind) {
        case PeriodKind::all: return "All Time";
        case PeriodKind::week: {
            // The year is the week's own, not that of its Monday: the week from 2025-12-29 is
            // "Week 1, 2026".
            const IsoWeek week = isoWeekOf(*period.first);
            return "Week " + std::to_string(week.week) + ", " + std::to_string(week.year);
        }
        case PeriodKind::month:
            return std::string(kMonthNames[period.first->month - 1]) + " " + std::to_string(period.first->year);
        case PeriodKind::year: return std::to_string(period.first->year);
        case PeriodKind::range: {
            const auto shortDate = [](const Day& d) {
                return std::to_string(d.day) + " " + std::string(kMonthNames[d.month - 1]).substr(0, 3) + " " +
                       std::to_string(d.year);
            };
            return shortDate(*period.first) + " - " + shortDate(*period.last);
        }
    }
    return {};
}

const char* periodKindName(PeriodKind kind) {
    switch (kind) {
        case PeriodKind::week: return "week";
        case PeriodKind::month: return "month";
        case PeriodKind::year: return "year";
        case PeriodKind::all: return "all";
        case PeriodKind::range: return "range";
    }
    return "";
}

}  // namespace hk::stats
