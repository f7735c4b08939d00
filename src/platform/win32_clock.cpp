#include "platform/win32_clock.h"

#include <windows.h>

#include <optional>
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

// A zone as Windows keeps it: biases in minutes west of UTC, and the
// yearly changes (the registry's TZI value has this layout).
struct WindowsZoneInformation {
    LONG bias;
    LONG standardBias;
    LONG daylightBias;
    SYSTEMTIME standardDate;
    SYSTEMTIME daylightDate;
};

ZoneRule ruleOf(const WindowsZoneInformation& zone) {
    ZoneRule rule;
    rule.standardOffset = -static_cast<int>(zone.bias + zone.standardBias) * 60;
    // No changes, or changes given for one year alone (wYear set): standard
    // time all year.
    if (zone.daylightDate.wMonth == 0 || zone.standardDate.wMonth == 0 || zone.daylightDate.wYear != 0) return rule;
    rule.daylight = true;
    rule.daylightOffset = -static_cast<int>(zone.bias + zone.daylightBias) * 60;
    rule.daylightStarts = changeOf(zone.daylightDate);
    rule.daylightEnds = changeOf(zone.standardDate);
    return rule;
}

// The zone this Windows is set to.
ZoneRule windowsZone() {
    TIME_ZONE_INFORMATION zone{};
    if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return ZoneRule{};
    return ruleOf({zone.Bias, zone.StandardBias, zone.DaylightBias, zone.StandardDate, zone.DaylightDate});
}

// A Windows zone by its name ("Eastern Standard Time", as tzutil /l lists
// them), from the registry: its rule of today (a zone's changes of past
// years, the registry's "Dynamic DST", are not read). Nothing when no zone
// has that name.
std::optional<ZoneRule> namedWindowsZone(const std::wstring& name) {
    if (name.empty() || name.find(L'\\') != std::wstring::npos) return std::nullopt;
    const std::wstring key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\" + name;
    WindowsZoneInformation zone{};
    DWORD size = sizeof zone;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"TZI", RRF_RT_REG_BINARY, nullptr, &zone, &size) !=
            ERROR_SUCCESS ||
        size != sizeof zone) {
        return std::nullopt;
    }
    return ruleOf(zone);
}

// TZ as a rule, else as the name of a Windows zone, else (unset or neither)
// the zone Windows is set to.
ZoneRule hostZone() {
    wchar_t value[256];
    const DWORD got = ::GetEnvironmentVariableW(L"TZ", value, 256);
    if (got > 0 && got < 256) {
        std::string tz;
        for (DWORD i = 0; i < got; ++i) tz.push_back(value[i] < 128 ? static_cast<char>(value[i]) : '?');
        if (const auto rule = codec::parseZoneRule(tz)) return *rule;
        if (const auto named = namedWindowsZone(std::wstring(value, got))) return *named;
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
