#include "platform/win32_clock.h"

#include <windows.h>

#include <string>

namespace hk::platform {

namespace {

using codec::ZoneChange;
using codec::ZoneChangeDay;
using codec::ZoneRule;

// Windows writes a change as week wDay (5 = last) of weekday wDayOfWeek in
// month wMonth, at the local time before it; wMonth 0 means no change.
ZoneChange changeOf(const SYSTEMTIME& at) {
    ZoneChange change;
    change.day = {ZoneChangeDay::Form::weekday, at.wDayOfWeek, at.wDay, at.wMonth};
    change.secondsAfterMidnight = at.wHour * 3600 + at.wMinute * 60 + at.wSecond;
    return change;
}

ZoneRule windowsZone() {
    TIME_ZONE_INFORMATION zone{};
    ZoneRule rule;
    if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return rule;
    // Biases are minutes west of UTC.
    rule.standardOffset = -static_cast<int>(zone.Bias + zone.StandardBias) * 60;
    if (zone.DaylightDate.wMonth == 0 || zone.StandardDate.wMonth == 0 || zone.DaylightDate.wYear != 0) return rule;
    rule.daylight = true;
    rule.daylightOffset = -static_cast<int>(zone.Bias + zone.DaylightBias) * 60;
    rule.daylightStarts = changeOf(zone.DaylightDate);
    rule.daylightEnds = changeOf(zone.StandardDate);
    return rule;
}

ZoneRule hostZone() {
    wchar_t value[256];
    const DWORD got = ::GetEnvironmentVariableW(L"TZ", value, 256);
    if (got > 0 && got < 256) {
        std::string tz;
        for (DWORD i = 0; i < got; ++i) tz.push_back(value[i] < 128 ? static_cast<char>(value[i]) : '?');
        if (const auto rule = codec::parseZoneRule(tz)) return *rule;
    }
    return windowsZone();
}

}  // namespace

UnixSeconds Win32Clock::now() const {
    FILETIME time{};
    ::GetSystemTimeAsFileTime(&time);
    const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<UnixSeconds>(ticks / 10000000) - 11644473600;  // since 1601-01-01
}

Win32LocalCalendar::Win32LocalCalendar() : rule_(hostZone()) {}

CivilTime Win32LocalCalendar::toLocal(UnixSeconds instant) const { return codec::localTimeUnder(rule_, instant); }

UnixSeconds Win32LocalCalendar::startOfLocalDay(const CivilTime& date) const {
    return codec::startOfLocalDayUnder(rule_, date);
}

}  // namespace hk::platform
