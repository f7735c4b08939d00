// A build without cairo draws no chart: hkstats chart is refused before
// anything is read (Problem::chartsUnavailable), so the pictures are never
// asked for.
#include "stats/chart.h"

namespace hk::stats {

bool chartsAvailable() { return false; }

Status<StatsError> loadChartLibraries(const ChartLibraries&) { return StatsError{Problem::chartsUnavailable, {}, {}}; }

Result<std::string, StatsError> drawActivity(const ActivityChart&, ChartFormat) {
    return StatsError{Problem::chartsUnavailable, {}, {}};
}

Result<std::string, StatsError> drawClimb(const ClimbChart&, ChartFormat) {
    return StatsError{Problem::chartsUnavailable, {}, {}};
}

}  // namespace hk::stats
