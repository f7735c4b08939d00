/*
 * Parses a POSIX TZ rule and answers which UTC offset, local time or start of day it implies. The
 * parser walks the text once, left to right, and gives up at the first mismatch. For a query, both
 * clock changes are placed in the instant's UTC year as absolute instants and compared with it;
 * local time is then the instant shifted by the offset and split as if it were UTC.
 */
#include "codec/zone_rule.h"

#include <cctype>

namespace hk::codec {

namespace {

// A cursor over the text. A failed take() consumes nothing, so alternatives can be tried in turn,
// but the other parsing methods may stop midway, so their failure has to end the parse. It holds
// only a view: the text must outlive it.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}
    bool atEnd() const { return at_ == text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[at_]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++at_;
        return true;
    }

    // A zone abbreviation: three or more letters, or "<...>" of letters,
    // digits, '+' and '-'.
    bool name() {
        std::size_t length = 0;
        if (take('<')) {
            while (!atEnd() && peek() != '>') {
                const char c = peek();
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') return false;
                ++at_;
                ++length;
            }
            return take('>') && length >= 3;
        }
        while (std::isalpha(static_cast<unsigned char>(peek()))) {
            ++at_;
            ++length;
        }
        return length >= 3;
    }

    // A decimal number from 0 to `most`. The limit is checked after each digit, so a long run of
    // digits is refused before it can overflow.
    std::optional<int> number(int most) {
        if (!std::isdigit(static_cast<unsigned char>(peek()))) return std::nullopt;
        int value = 0;
        while (std::isdigit(static_cast<unsigned char>(peek()))) {
            value = value * 10 + (peek() - '0');
            if (value > most) return std::nullopt;
            ++at_;
        }
        return value;
    }

    // [+-]hh[:mm[:ss]], in seconds; hours up to `mostHours`.
    std::optional<int> time(int mostHours) {
        int sign = 1;
        if (take('-')) {
            sign = -1;
        } else {
            take('+');
        }
        const auto hours = number(mostHours);
        if (!hours) return std::nullopt;
        int seconds = *hours * 3600;
        if (take(':')) {
            const auto minutes = number(59);
            if (!minutes) return std::nullopt;
            seconds += *minutes * 60;
            if (take(':')) {
                const auto rest = number(59);
                if (!rest) return std::nullopt;
                seconds += *rest;
            }
        }
        // The sign covers minutes and seconds too: "-10:30" is -(36000 + 1800) = -37800.
        return sign * seconds;
    }

    std::optional<ZoneChange> change() {
        ZoneChange result;
        if (take('J')) {
            const auto day = number(365);
            if (!day || *day < 1) return std::nullopt;
            result.day = {ZoneChangeDay::Form::julianNoLeap, *day, 0, 0};
        } else if (take('M')) {
            const auto month = number(12);
            if (!month || *month < 1 || !take('.')) return std::nullopt;
            const auto week = number(5);
            if (!week || *week < 1 || !take('.')) return std::nullopt;
            const auto weekday = number(6);
            if (!weekday) return std::nullopt;
            result.day = {ZoneChangeDay::Form::weekday, *weekday, *week, *month};
        } else {
            const auto day = number(365);
            if (!day) return std::nullopt;
            result.day = {ZoneChangeDay::Form::zeroBased, *day, 0, 0};
        }
        if (take('/')) {
            // The local variable hides the method of the same name, so this-> is needed. Signed
            // times up to 167 hours let a change fall on another day than the one named: "/-1"
            // means 23:00 the day before.
            const auto time = this->time(167);
            if (!time) return std::nullopt;
            result.secondsAfterMidnight = *time;
        }
        return result;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

bool leapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days since 1970-01-01 of the day of `year` that `day` names.
std::int64_t dayOfChange(int year, const ZoneChangeDay& day) {
    const std::int64_t january1 = daysFromCivil(year, 1, 1);
    switch (day.form) {
        case ZoneChangeDay::Form::julianNoLeap:
            // J60 is March 1 in every year. In a leap year February 29 takes that place in the
            // count, so days from 60 on move up by one.
            return january1 + day.day - 1 + (leapYear(year) && day.day >= 60 ? 1 : 0);
        case ZoneChangeDay::Form::zeroBased:
            return january1 + day.day;
        case ZoneChangeDay::Form::weekday:
            break;
    }
    const std::int64_t first = daysFromCivil(year, day.month, 1);
    // 1970-01-01 was a Thursday (weekday 4).
    const int firstWeekday = static_cast<int>(((first % 7) + 7 + 4) % 7);
    // The first such weekday of the month, then whole weeks on. Week 5 may overshoot and is pulled
    // back below: for M10.5.0 in 2026, October 1 is a Thursday, the first Sunday is the 4th, 28
    // days later is November 1, and one week back gives October 25.
    std::int64_t result = first + (day.day - firstWeekday + 7) % 7 + 7 * (day.week - 1);
    const int nextMonth = day.month == 12 ? 1 : day.month + 1;
    const std::int64_t end = daysFromCivil(day.month == 12 ? year + 1 : year, nextMonth, 1);
    while (result >= end) result -= 7;
    return result;
}

// A change is written in the local time in force before it, so that offset is subtracted to reach
// UTC.
UnixSeconds instantOfChange(int year, const ZoneChange& change, int offsetBefore) {
    return dayOfChange(year, change.day) * 86400 + change.secondsAfterMidnight - offsetBefore;
}

CivilTime civilOf(UnixSeconds seconds) {
    // Floors toward the past, so the remainder stays within 0 to 86399 for negative values too.
    const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const std::int64_t rest = seconds - days * 86400;
    CivilTime time = civilFromDays(days);
    time.hour = static_cast<int>(rest / 3600);
    time.minute = static_cast<int>(rest / 60 % 60);
    time.second = static_cast<int>(rest % 60);
    return time;
}

}  // namespace

std::optional<ZoneRule> parseZoneRule(std::string_view tz) {
    Reader reader(tz);
    ZoneRule rule;
    if (!reader.name()) return std::nullopt;
    const auto standard = reader.time(24);
    if (!standard) return std::nullopt;
    // TZ counts hours west of UTC as positive, the rule counts east, so the sign flips: "EST5"
    // becomes -18000.
    rule.standardOffset = -*standard;
    if (reader.atEnd()) return rule;
    if (!reader.name()) return std::nullopt;
    rule.daylight = true;
    // Daylight time is an hour ahead of standard time unless the text gives its own offset.
    rule.daylightOffset = rule.standardOffset + 3600;
    if (!reader.atEnd() && reader.peek() != ',') {
        const auto daylight = reader.time(24);
        if (!daylight) return std::nullopt;
        rule.daylightOffset = -*daylight;
    }
    if (reader.atEnd()) {
        // The initialisers run weekday, week, month, the reverse of the "Mm.w.d" text: this is
        // M3.2.0 and the next M11.1.0, both at 02:00.
        rule.daylightStarts = {{ZoneChangeDay::Form::weekday, 0, 2, 3}, 7200};
        rule.daylightEnds = {{ZoneChangeDay::Form::weekday, 0, 1, 11}, 7200};
        return rule;
    }
    if (!reader.take(',')) return std::nullopt;
    const auto starts = reader.change();
    if (!starts || !reader.take(',')) return std::nullopt;
    const auto ends = reader.change();
    // Text left over after the second change makes the whole rule invalid.
    if (!ends || !reader.atEnd()) return std::nullopt;
    rule.daylightStarts = *starts;
    rule.daylightEnds = *ends;
    return rule;
}

int utcOffsetAt(const ZoneRule& rule, UnixSeconds instant) {
    if (!rule.daylight) return rule.standardOffset;
    const int year = civilOf(instant).year;
    // Each change uses the offset it ends. For EST5EDT in 2026, daylight time starts on March 8 at
    // 07:00 UTC and ends on November 1 at 06:00 UTC.
    const UnixSeconds starts = instantOfChange(year, rule.daylightStarts, rule.standardOffset);
    const UnixSeconds ends = instantOfChange(year, rule.daylightEnds, rule.daylightOffset);
    // When the start comes later in the year than the end, as with M10.1.0 and M4.1.0, daylight
    // time spans the new year, so only the stretch between end and start is standard time.
    const bool daylight = starts < ends ? (instant >= starts && instant < ends) : !(instant >= ends && instant < starts);
    return daylight ? rule.daylightOffset : rule.standardOffset;
}

CivilTime localTimeUnder(const ZoneRule& rule, UnixSeconds instant) {
    return civilOf(instant + utcOffsetAt(rule, instant));
}

UnixSeconds startOfLocalDayUnder(const ZoneRule& rule, const CivilTime& date) {
    const auto onDate = [&](UnixSeconds instant) {
        const CivilTime local = localTimeUnder(rule, instant);
        return local.year == date.year && local.month == date.month && local.day == date.day;
    };
    const UnixSeconds midnight = daysFromCivil(date.year, date.month, date.day) * 86400;
    // Offsets lie within a day of UTC: the day's first moment is within a
    // day and a half of its midnight in UTC. Local time only moves forward
    // between changes, so the first instant on the date is found by
    // stepping from before it, an hour and then a second at a time.
    UnixSeconds at = midnight - 2 * 86400;
    while (!onDate(at) && at < midnight + 2 * 86400) at += 3600;
    // No step landed on the date, so the answer falls back to its midnight by the standard offset.
    if (!onDate(at)) return midnight - rule.standardOffset;
    while (onDate(at - 60)) at -= 60;
    while (onDate(at - 1)) at -= 1;
    return at;
}

}  // namespace hk::codec
