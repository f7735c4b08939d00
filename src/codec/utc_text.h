// Instants written as UTC times: the host's time zone plays no part.
#pragma once

#include <cstdint>
#include <string>

namespace hk::codec {

// "2026-12-23T15:52:39Z" (ISO 8601) for seconds since 1970-01-01 00:00:00
// UTC, leap seconds not counted.
std::string isoUtcTime(std::int64_t secondsSinceEpoch);

// "2026-12-23 15:52 UTC": to the minute, the seconds dropped (not rounded).
std::string utcMinuteText(std::int64_t secondsSinceEpoch);

}  // namespace hk::codec
