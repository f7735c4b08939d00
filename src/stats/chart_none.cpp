// A build without cairo draws no chart: hkstats chart is refused before
// anything is read (Problem::chartsUnavailable), so these are never reached.
#include "stats/chart.h"

namespace hk::stats {

bool chartsAvailable() { return false; }

std::string drawActivity(const ActivityChart&, ChartFormat) { return {}; }

std::string drawClimb(const ClimbChart&, ChartFormat) { return {}; }

}  // namespace hk::stats
