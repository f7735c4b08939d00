// The charts from a small recorded history: the sums per day and the climb
// per sample (gains between samples, users new or replaced in between), the
// points where the lines are drawn, and both pictures as files.
#include "stats/chart.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "fake/fake_platform.h"
#include "platform/posix_platform.h"
#include "stats_fixture.h"

namespace hk::stats {
namespace {

using test::utcTime;

// Counters in category order: POST, CALL, TIME, DLF, DLK, ULF, ULK.
UserState userState(userbase::IndexNumber number, const char* name, Counters counters) {
    return UserState{number, static_cast<std::uint16_t>(number), name, counters};
}

// Four nights around the start of December 2026 (UTC):
//   30 Nov 23:00  Ann 10 posts 5 calls 100 min 1 dl   Bob 20 posts 8 calls 100 min
//    1 Dec 23:00  Ann 13 6 130 1 dl 2 ul              Bob 20 9 110
//    2 Dec 23:00  Ann 13 6 130                        Bob 27 11 150 3 dl        Cy (new) 4 1 20
//    3 Dec 23:00  Ann 13 6 130                        Dan in Bob's slot 2 1 5   Cy 4 1 20
struct RecordedDecember {
    test::TempDir dir;
    platform::PosixEnvironment environment;
    platform::PosixFileSystem files{environment};
    std::optional<History> history;
    Period month;
    platform::UnixSeconds now = utcTime(2026, 12, 4, 12);

    RecordedDecember() {
        auto opened = History::open(files, (dir.path() / "h.sqlite").string(), History::Purpose::record);
        EXPECT_TRUE(opened) << opened.error().detail;
        history.emplace(std::move(opened).value());
        const std::vector<std::pair<platform::UnixSeconds, std::vector<UserState>>> nights = {
            {utcTime(2026, 11, 30, 23),
             {userState(1, "Ann", {10, 5, 100, 1, 50, 0, 0}), userState(2, "Bob", {20, 8, 100, 0, 0, 0, 0})}},
            {utcTime(2026, 12, 1, 23),
             {userState(1, "Ann", {13, 6, 130, 1, 50, 2, 9}), userState(2, "Bob", {20, 9, 110, 0, 0, 0, 0})}},
            {utcTime(2026, 12, 2, 23),
             {userState(1, "Ann", {13, 6, 130, 1, 50, 2, 9}), userState(2, "Bob", {27, 11, 150, 3, 70, 0, 0}),
              userState(3, "Cy", {4, 1, 20, 0, 0, 0, 0})}},
            {utcTime(2026, 12, 3, 23),
             {userState(1, "Ann", {13, 6, 130, 1, 50, 2, 9}), userState(2, "Dan", {2, 1, 5, 0, 0, 0, 0}),
              userState(3, "Cy", {4, 1, 20, 0, 0, 0, 0})}},
        };
        for (const auto& [when, users] : nights) EXPECT_TRUE(history->record(when, users));
        month = resolvePeriod(PeriodRequest{}, now, platform::UtcCalendar{});
    }
};

TEST(Chart, ActivityIsTheSumOfGainsBetweenSamplesPerDay) {
    RecordedDecember december;
    const auto chart = activityOver(*december.history, december.month, platform::UtcCalendar{}, december.now);
    ASSERT_TRUE(chart) << chart.error().detail;
    EXPECT_EQ(chart.value().title, "Activity, December 2026, per day");
    // 1 Dec to today; the night before the month is only its baseline.
    EXPECT_EQ(chart.value().labels, (std::vector<std::string>{"1 Dec", "2 Dec", "3 Dec", "4 Dec"}));
    using V = std::vector<std::uint64_t>;
    EXPECT_EQ(chart.value().values[0], (V{2, 3, 1, 0}));    // calls: Cy new, Dan from nothing
    EXPECT_EQ(chart.value().values[1], (V{3, 11, 2, 0}));   // posts
    EXPECT_EQ(chart.value().values[2], (V{40, 60, 5, 0}));  // minutes
    EXPECT_EQ(chart.value().values[3], (V{2, 3, 0, 0}));    // files down and up
}

TEST(Chart, ActivityOfAYearIsPerWeekFromItsFirstMonday) {
    RecordedDecember december;
    PeriodRequest request;
    request.kind = PeriodKind::year;
    const Period year = resolvePeriod(request, december.now, platform::UtcCalendar{});
    const auto chart = activityOver(*december.history, year, platform::UtcCalendar{}, december.now);
    ASSERT_TRUE(chart);
    // 1 Jan 2026 was a Thursday: the weeks begin on 29 Dec 2025; the last
    // one, of 30 Nov 2026, holds all three nights.
    EXPECT_EQ(chart.value().labels.front(), "29 Dec");
    EXPECT_EQ(chart.value().labels.back(), "30 Nov");
    EXPECT_EQ(chart.value().labels.size(), 49u);
    EXPECT_EQ(chart.value().values[1].back(), 16u);
    EXPECT_EQ(chart.value().values[1][47], 0u);
}

TEST(Chart, TheClimbFollowsEachRankedUserFromTheBaseline) {
    RecordedDecember december;
    auto gains = gainsOver(*december.history, december.month);
    ASSERT_TRUE(gains);
    const Standings standings = rankGains(gains.value().users, 10, {});
    const auto chart = climbOver(*december.history, december.month, standings[0], platform::UtcCalendar{},
                                 december.now);
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart.value().title, "Posts gained by the top 3, December 2026");
    EXPECT_EQ(chart.value().from, utcTime(2026, 12, 1));
    EXPECT_EQ(chart.value().to, december.now);
    using P = std::vector<std::pair<platform::UnixSeconds, std::uint64_t>>;
    const platform::UnixSeconds n1 = utcTime(2026, 12, 1, 23), n2 = utcTime(2026, 12, 2, 23),
                                n3 = utcTime(2026, 12, 3, 23), from = chart.value().from;
    ASSERT_EQ(chart.value().lines.size(), 3u);
    EXPECT_EQ(chart.value().lines[0].name, "Cy");
    EXPECT_EQ(chart.value().lines[0].points, (P{{from, 0}, {n1, 0}, {n2, 4}, {n3, 4}}));
    EXPECT_EQ(chart.value().lines[1].name, "Ann");
    EXPECT_EQ(chart.value().lines[1].points, (P{{from, 0}, {n1, 3}, {n2, 3}, {n3, 3}}));
    // Dan holds Bob's slot only on the last night: Bob's 7 posts are not his.
    EXPECT_EQ(chart.value().lines[2].name, "Dan");
    EXPECT_EQ(chart.value().lines[2].points, (P{{from, 0}, {n1, 0}, {n2, 0}, {n3, 2}}));
    EXPECT_EQ(chart.value().ticks, (std::vector<std::pair<platform::UnixSeconds, std::string>>{{from, "1 Dec"}}));
}

TEST(Chart, NiceCeilings) {
    const std::pair<double, double> cases[] = {{0, 1}, {1, 1}, {1.5, 2}, {3, 5}, {5, 5}, {7, 10}, {11, 20}, {38, 50}, {50, 50}, {51, 100}, {999, 1000}, {1001, 2000}};
    for (const auto& [value, ceiling] : cases) EXPECT_EQ(niceCeiling(value), ceiling) << value;
}

// The points of every stroked line of an SVG as cairo writes it: "M x y L x y ...".
std::vector<std::vector<Point>> svgLines(const std::string& svg) {
    std::vector<std::vector<Point>> lines;
    const std::regex path("<path style=\"fill:none;stroke-width:2;[^\"]*\" d=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator(); ++it) {
        std::istringstream d((*it)[1].str());
        std::vector<Point> points;
        std::string command;
        Point p;
        while (d >> command >> p.x >> p.y) points.push_back(p);
        lines.push_back(points);
    }
    return lines;
}

TEST(Chart, TheClimbsLinesGoThroughTheirValuesInThePlotArea) {
    ClimbChart chart;
    chart.title = "t";
    chart.from = 0;
    chart.to = 4 * 3600;
    chart.lines = {{"Ann", {{0, 0}, {3600, 10}, {7200, 30}, {4 * 3600, 40}}}, {"Bob", {{0, 0}, {4 * 3600, 5}}}};
    const auto drawn = drawClimb(chart, ChartFormat::svg);
    ASSERT_TRUE(drawn) << drawn.error().detail;
    const std::string& svg = drawn.value();
    // 40 is the top of the axis (40 goes to 50): the plot area is 72 + 640
    // wide and 56 + 360 high, its bottom at y 416.
    const auto y = [](double value) { return 416 - value / 50 * 360; };
    const std::vector<std::vector<Point>> expected = {
        {{72, y(0)}, {232, y(10)}, {392, y(30)}, {712, y(40)}},
        {{72, y(0)}, {712, y(5)}},
    };
    const auto lines = svgLines(svg);
    ASSERT_EQ(lines.size(), expected.size()) << svg.substr(0, 2000);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), expected[i].size());
        for (std::size_t k = 0; k < lines[i].size(); ++k) {
            EXPECT_NEAR(lines[i][k].x, expected[i][k].x, 0.01) << i << "," << k;
            EXPECT_NEAR(lines[i][k].y, expected[i][k].y, 0.01) << i << "," << k;
        }
    }
    EXPECT_EQ(linePoints({{1, 10}, {3, 50}}, kClimbPlot, 1, 3, 50), (std::vector<Point>{{72, 344}, {712, 56}}));
}

// The PNG's width and height from its header.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& png) {
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t{static_cast<std::uint8_t>(png[at])} << 24 |
               std::uint32_t{static_cast<std::uint8_t>(png[at + 1])} << 16 |
               std::uint32_t{static_cast<std::uint8_t>(png[at + 2])} << 8 | static_cast<std::uint8_t>(png[at + 3]);
    };
    return {u32(16), u32(20)};
}

TEST(Chart, BothPicturesAsSvgAndPng) {
    RecordedDecember december;
    const auto activity = activityOver(*december.history, december.month, platform::UtcCalendar{}, december.now);
    ASSERT_TRUE(activity);
    ClimbChart climb;
    climb.title = "t";
    climb.to = 1;
    for (const ChartFormat format : {ChartFormat::svg, ChartFormat::png}) {
        const auto drawnActivity = drawActivity(activity.value(), format);
        const auto drawnClimb = drawClimb(climb, format);
        ASSERT_TRUE(drawnActivity && drawnClimb);
        const std::string& a = drawnActivity.value();
        const std::string& c = drawnClimb.value();
        if (format == ChartFormat::svg) {
            EXPECT_EQ(a.rfind("<?xml", 0), 0u);
            EXPECT_NE(a.find("width=\"960pt\""), std::string::npos) << a.substr(0, 300);
            EXPECT_EQ(a.substr(a.size() - 7), "</svg>\n");
            EXPECT_NE(c.find("width=\"960pt\" height=\"480pt\""), std::string::npos) << c.substr(0, 300);
        } else {
            EXPECT_EQ(a.substr(0, 8), "\x89PNG\r\n\x1a\n");
            EXPECT_EQ(pngSize(a), (std::pair<std::uint32_t, std::uint32_t>{960, 652}));
            EXPECT_EQ(pngSize(c), (std::pair<std::uint32_t, std::uint32_t>{960, 480}));
        }
    }
}

// The drawing libraries are the host's: one that cannot be opened, or that
// lacks a function the pictures use, fails the chart with the library's
// name and what the host said, and is not taken for loaded; the host's own
// libraries then still load.
TEST(Chart, ADrawingLibraryThatCannotBeHadFailsWithTheHostsReason) {
    struct Case {
        ChartLibraries libraries;
        std::string library;  // the one the failure names
        std::string said;     // what the host said, at its start
    };
    const Case cases[] = {
        {{"libhk-absent-cairo.so.2", "libfontconfig.so.1"}, "libhk-absent-cairo.so.2", "cannot open shared object file: No such file or directory"},
        {{"libcairo.so.2", "libhk-absent-fontconfig.so.1"}, "libhk-absent-fontconfig.so.1", "cannot open shared object file: No such file or directory"},
        // A real library, but not cairo: its first function is missing.
        {{"libm.so.6", "libfontconfig.so.1"}, "libm.so.6", "undefined symbol: cairo_create"},
        {{"libcairo.so.2", "libm.so.6"}, "libm.so.6", "undefined symbol: FcFini"},
    };
    platform::FakeEnvironment environment;
    for (const Case& c : cases) {
        const auto loaded = loadChartLibraries(c.libraries);
        ASSERT_FALSE(loaded) << c.library;
        const StatsError& error = loaded.error();
        EXPECT_EQ(error.problem, Problem::chartLibrary);
        EXPECT_EQ(error.subject, c.library);
        EXPECT_EQ(error.detail.substr(0, c.said.size()), c.said) << error.detail;
        const std::string message = failureMessage(error, environment);
        EXPECT_EQ(message.rfind("hkstats: cannot draw the chart: " + c.library + ": " + c.said, 0), 0u) << message;
        EXPECT_EQ(failureText(error.problem).exitCode, kExitFailure);
    }
    ASSERT_TRUE(loadChartLibraries());
    const auto drawn = drawClimb(ClimbChart{"t", 0, 1, {}, {}}, ChartFormat::png);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn.value().substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Other names are opened even once the host's are loaded, and their
    // failure leaves the host's in use.
    EXPECT_FALSE(loadChartLibraries({"libhk-absent-cairo.so.2", "libfontconfig.so.1"}));
    EXPECT_TRUE(drawClimb(ClimbChart{"t", 0, 1, {}, {}}, ChartFormat::png));
}

}  // namespace
}  // namespace hk::stats
