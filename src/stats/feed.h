// A period's top lists as text for people, as the JSON feed and as CSV.
#pragma once

#include <string>
#include <string_view>

#include "config/configuration.h"
#include "stats/standings.h"

namespace hk::stats {

// The version of the JSON feed's layout (man hkstats: JSON FEED). A change
// that could break a reader of the feed takes a new version.
inline constexpr int kFeedVersion = 1;

struct Feed {
    const config::Configuration& configuration;
    const Period& period;
    const PeriodGains& gains;
    platform::UnixSeconds generated;
    const Standings& standings;
};

// value / calls with two decimals as the bulletins show it, nothing for a
// category without the figure or a user without calls.
std::optional<std::string> perCallFigure(const ranking::Category& category, const Standing& row);

std::string feedText(const Feed& feed);
std::string feedJson(const Feed& feed);
std::string feedCsv(const Feed& feed);

}  // namespace hk::stats
