// Charts of the history: the BBS's activity through a period (calls, posts,
// minutes and transfers per day or week) and the top users' climb (each
// one's gain so far at every sample), drawn as SVG or PNG.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/clock.h"
#include "stats/history.h"
#include "stats/period.h"
#include "stats/standings.h"

namespace hk::stats {

enum class ChartKind {
    activity,
    climb,
};
enum class ChartFormat {
    svg,
    png,
};

// What the activity chart shows, one panel each, in this order.
inline constexpr std::size_t kActivityMeasures = 4;
inline constexpr std::array<const char*, kActivityMeasures> kActivityNames = {"Calls", "Posts", "Minutes online",
                                                                              "Files transferred"};

struct ActivityChart {
    std::string title;                // "Activity, December 2026, per day"
    std::vector<std::string> labels;  // one a bucket: "21 Dec" (a day, or a week's Monday)
    // Per measure, one sum a bucket: the gains between consecutive samples,
    // each counted in the bucket of the later sample's local day.
    std::array<std::vector<std::uint64_t>, kActivityMeasures> values;
};

struct ClimbLine {
    std::string name;  // UTF-8
    // (when, the gain since the period's baseline), one a sample.
    std::vector<std::pair<platform::UnixSeconds, std::uint64_t>> points;
};

struct ClimbChart {
    std::string title;  // "Top posters' climb, December 2026"
    platform::UnixSeconds from = 0;
    platform::UnixSeconds to = 0;
    // Days marked on the time axis: where each begins, and "21 Dec".
    std::vector<std::pair<platform::UnixSeconds, std::string>> ticks;
    std::vector<ClimbLine> lines;  // in rank order
};

// Buckets of a day for a week or a month, of a week (Monday first) for a
// year or the whole history; from the period's first day (the first
// sample's for the whole history) to its last, or to today if sooner.
Result<ActivityChart, StatsError> activityOver(History& history, const Period& period,
                                               const platform::LocalCalendar& calendar, platform::UnixSeconds now);

// The climb of the users of `top` (a category's standings) in that
// category: at the baseline 0, then at every sample of the period the gain
// since it (the same rule as gainsOver: a user who was another user at the
// baseline gains from nothing).
Result<ClimbChart, StatsError> climbOver(History& history, const Period& period, const CategoryStandings& top,
                                         const platform::LocalCalendar& calendar, platform::UnixSeconds now);

// The drawing's geometry, in pixels of the picture.
struct PlotArea {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// The climb chart: 960 x 480, its plot area here.
inline constexpr double kClimbWidth = 960;
inline constexpr double kClimbHeight = 480;
inline constexpr PlotArea kClimbPlot{72, 56, 640, 360};
// The activity chart: 960 wide, a panel of 150 each, its plot areas from
// activityPlot.
inline constexpr double kActivityWidth = 960;
PlotArea activityPlot(std::size_t panel);

// The smallest of 1, 2, 5 times a power of ten that is at least `value`
// (1 for 0 or less): the top of a value axis.
double niceCeiling(double value);

// Where the points of a line fall in `area`: x from `from` (left edge) to
// `to` (right edge), y from 0 (bottom) to `top` (top edge).
std::vector<Point> linePoints(const std::vector<std::pair<double, double>>& data, const PlotArea& area, double from,
                              double to, double top);

// Whether this build draws pictures (with cairo; a Windows build has none).
// Without it, drawActivity and drawClimb are never called: chart is refused
// first (Problem::chartsUnavailable).
bool chartsAvailable();

// The libraries the pictures are drawn with, by the names the host knows
// them by.
struct ChartLibraries {
    const char* cairo;
    const char* fontconfig;
};
inline constexpr ChartLibraries kChartLibraries{"libcairo.so.2", "libfontconfig.so.1"};

// Opens the drawing libraries and finds every function the pictures use,
// which the pictures then draw with; a later call with the same names does
// nothing. Until the first, no command loads them. Fails with Problem::chartLibrary (the library, what
// the host said) when a library or one of its functions cannot be had, and
// with Problem::chartsUnavailable in a build without charts; the functions
// loaded before, if any, are then kept.
Status<StatsError> loadChartLibraries(const ChartLibraries& libraries = kChartLibraries);

// The picture, an SVG document or a PNG file. Text in DejaVu Sans (the
// host's sans-serif); light on black, as the site is. Loads the drawing
// libraries first (loadChartLibraries) and fails as it does.
Result<std::string, StatsError> drawActivity(const ActivityChart& chart, ChartFormat format);
Result<std::string, StatsError> drawClimb(const ClimbChart& chart, ChartFormat format);

}  // namespace hk::stats
