#include "stats/chart.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "codec/cp437.h"
#include "stats/feed.h"

namespace hk::stats {

namespace {

using platform::UnixSeconds;

constexpr const char* kMonthAbbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::int64_t daysOf(const Day& day) { return codec::daysFromCivil(day.year, day.month, day.day); }

Day dayOfDays(std::int64_t days) {
    const platform::CivilTime civil = codec::civilFromDays(days);
    return Day{civil.year, civil.month, civil.day};
}

Day localDay(UnixSeconds instant, const platform::LocalCalendar& calendar) {
    const platform::CivilTime local = calendar.toLocal(instant);
    return Day{local.year, local.month, local.day};
}

// Monday 0 ... Sunday 6; 1970-01-01 was a Thursday.
std::int64_t mondayOf(std::int64_t days) { return days - ((days % 7) + 7 + 3) % 7; }

std::string shortDate(const Day& day) { return std::to_string(day.day) + " " + kMonthAbbreviations[day.month - 1]; }

// The samples a period's charts read: its baseline (the last sample at or
// before its start, else the first there is) and every later one up to its
// end.
std::vector<Sample> samplesOf(const std::vector<Sample>& samples, const Period& period) {
    std::vector<Sample> chosen;
    for (const Sample& sample : samples) {
        if (period.end && sample.takenAt > *period.end) break;
        if (period.start && sample.takenAt <= *period.start) {
            chosen.assign(1, sample);
            continue;
        }
        chosen.push_back(sample);
    }
    return chosen;
}

Result<std::vector<std::vector<StoredState>>, StatsError> statesOf(History& history,
                                                                   const std::vector<Sample>& samples) {
    std::vector<std::int64_t> ids;
    for (const Sample& sample : samples) ids.push_back(sample.id);
    return history.statesAt(ids);
}

// What `after` gained over `before` (the same rule as gainsOver): counters
// less those of the same identity before, or whole for a user who was not
// there or was another user then.
Counters gainOf(const StoredState& after, const StoredState* before) {
    Counters gain = after.state.counters;
    if (before != nullptr && before->present && before->identity == after.identity) {
        for (std::size_t c = 0; c < gain.size(); ++c) {
            const std::uint32_t was = before->state.counters[c];
            gain[c] = gain[c] >= was ? gain[c] - was : 0;
        }
    }
    return gain;
}

const StoredState* stateOf(const std::vector<StoredState>& states, userbase::IndexNumber user) {
    const auto found = std::lower_bound(states.begin(), states.end(), user,
                                        [](const StoredState& s, userbase::IndexNumber u) { return s.state.user < u; });
    return found != states.end() && found->state.user == user ? &*found : nullptr;
}

bool byWeek(PeriodKind kind) { return kind == PeriodKind::year || kind == PeriodKind::all; }

}  // namespace

Result<ActivityChart, StatsError> activityOver(History& history, const Period& period,
                                               const platform::LocalCalendar& calendar, UnixSeconds now) {
    const auto listed = history.samples();
    if (!listed) return listed.error();
    const std::vector<Sample> samples = samplesOf(listed.value(), period);

    ActivityChart chart;
    const bool weekly = byWeek(period.kind);
    chart.title = "Activity, " + periodName(period) + (weekly ? ", per week" : ", per day");
    const Day today = localDay(now, calendar);
    Day first = period.first.value_or(samples.empty() ? today : localDay(samples.front().takenAt, calendar));
    Day last = std::min(period.last.value_or(today), today);
    if (last < first) last = first;
    std::int64_t start = daysOf(first);
    if (weekly) start = mondayOf(start);
    const std::int64_t step = weekly ? 7 : 1;
    const std::size_t buckets = static_cast<std::size_t>((daysOf(last) - start) / step + 1);
    for (std::size_t b = 0; b < buckets; ++b) {
        chart.labels.push_back(shortDate(dayOfDays(start + static_cast<std::int64_t>(b) * step)));
    }
    for (auto& values : chart.values) values.assign(buckets, 0);
    if (samples.size() < 2) return chart;

    const auto states = statesOf(history, samples);
    if (!states) return states.error();
    for (std::size_t k = 1; k < samples.size(); ++k) {
        const std::int64_t days = daysOf(localDay(samples[k].takenAt, calendar));
        if (days < start) continue;
        const auto bucket = static_cast<std::size_t>((days - start) / step);
        if (bucket >= buckets) continue;
        for (const StoredState& after : states.value()[k]) {
            if (!after.present) continue;
            const Counters gain = gainOf(after, stateOf(states.value()[k - 1], after.state.user));
            // POST, CALL, TIME, DLF, DLK, ULF, ULK: files both ways.
            chart.values[0][bucket] += gain[1];
            chart.values[1][bucket] += gain[0];
            chart.values[2][bucket] += gain[2];
            chart.values[3][bucket] += std::uint64_t{gain[3]} + gain[5];
        }
    }
    return chart;
}

Result<ClimbChart, StatsError> climbOver(History& history, const Period& period, const CategoryStandings& top,
                                         const platform::LocalCalendar& calendar, UnixSeconds now) {
    const auto listed = history.samples();
    if (!listed) return listed.error();
    const std::vector<Sample> samples = samplesOf(listed.value(), period);

    ClimbChart chart;
    chart.title = std::string(top.category->valueHeading) + " gained by the top " +
                  std::to_string(top.rows.size()) + ", " + periodName(period);
    if (samples.empty()) return chart;
    chart.from = period.start.value_or(samples.front().takenAt);
    chart.to = std::max(std::min(period.end.value_or(now), now), samples.back().takenAt);
    if (chart.to <= chart.from) chart.to = chart.from + 86400;

    // The days marked: each of a week; every seventh of a month; the first
    // of each month of a year; some eight of the whole history.
    const Day first = localDay(chart.from, calendar);
    const Day last = localDay(chart.to, calendar);
    const std::int64_t span = daysOf(last) - daysOf(first);
    for (std::int64_t d = daysOf(first); d <= daysOf(last); ++d) {
        const Day day = dayOfDays(d);
        const bool marked = period.kind == PeriodKind::week || period.kind == PeriodKind::range
                                ? span <= 14 || (d - daysOf(first)) % 7 == 0
                            : period.kind == PeriodKind::month ? (day.day - 1) % 7 == 0 && day.day < 29
                            : period.kind == PeriodKind::year  ? day.day == 1
                                                               : (d - daysOf(first)) % std::max<std::int64_t>(1, span / 7) == 0;
        if (!marked) continue;
        const UnixSeconds begins = calendar.startOfLocalDay(platform::CivilTime{day.year, day.month, day.day});
        if (begins >= chart.from && begins <= chart.to) chart.ticks.emplace_back(begins, shortDate(day));
    }

    const auto states = statesOf(history, samples);
    if (!states) return states.error();
    const std::size_t c = static_cast<std::size_t>(top.category - ranking::kCategories.data());
    for (const Standing& row : top.rows) {
        ClimbLine line{codec::cp437TextToUtf8(row.name), {}};
        const StoredState* base = stateOf(states.value()[0], row.user);
        // The user ranked is the one holding the slot at the end: before
        // that identity began, another user's climb is not its own.
        const StoredState* last = stateOf(states.value().back(), row.user);
        const std::int64_t identity = last != nullptr ? last->identity : -1;
        line.points.emplace_back(chart.from, 0);
        for (std::size_t k = 1; k < samples.size(); ++k) {
            const StoredState* at = stateOf(states.value()[k], row.user);
            const bool same = at != nullptr && at->present && at->identity == identity;
            line.points.emplace_back(samples[k].takenAt, same ? gainOf(*at, base)[c] : 0);
        }
        chart.lines.push_back(std::move(line));
    }
    return chart;
}

PlotArea activityPlot(std::size_t panel) { return PlotArea{72, 48 + 150.0 * static_cast<double>(panel) + 24, 860, 90}; }

double niceCeiling(double value) {
    if (value <= 1) return 1;
    double power = std::pow(10.0, std::floor(std::log10(value)));
    for (;;) {
        for (const double m : {1.0, 2.0, 5.0}) {
            if (m * power >= value) return m * power;
        }
        power *= 10;
    }
}

std::vector<Point> linePoints(const std::vector<std::pair<double, double>>& data, const PlotArea& area, double from,
                              double to, double top) {
    std::vector<Point> points;
    for (const auto& [x, y] : data) {
        points.push_back(Point{area.left + (x - from) / (to - from) * area.width,
                               area.top + area.height - y / top * area.height});
    }
    return points;
}

namespace {

struct Rgb {
    double r, g, b;
};
constexpr Rgb kBackground{0, 0, 0};
constexpr Rgb kText{0xaa / 255.0, 0xaa / 255.0, 0xaa / 255.0};
constexpr Rgb kTitle{1, 1, 1};
constexpr Rgb kGrid{0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0};
// Light colours, each at 4.5:1 or more on black.
constexpr Rgb kInk[] = {
    {0x55 / 255.0, 1, 1},
    {1, 1, 0x55 / 255.0},
    {0x55 / 255.0, 1, 0x55 / 255.0},
    {1, 0x55 / 255.0, 1},
    {1, 0x55 / 255.0, 0x55 / 255.0},
    {0xaa / 255.0, 0xaa / 255.0, 1},
    {1, 1, 1},
    {0xaa / 255.0, 0xaa / 255.0, 0xaa / 255.0},
    {1, 0xaa / 255.0, 0x55 / 255.0},
    {0xaa / 255.0, 1, 0xaa / 255.0},
};

void setColour(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// One drawing on a surface of the format's kind.
class Canvas {
public:
    Canvas(ChartFormat format, double width, double height) : format_(format) {
        surface_ = format == ChartFormat::svg
                       ? cairo_svg_surface_create_for_stream(appendBytes, &svg_, width, height)
                       : cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width),
                                                    static_cast<int>(height));
        cr_ = cairo_create(surface_);
        setColour(cr_, kBackground);
        cairo_paint(cr_);
        cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    }
    ~Canvas() {
        if (cr_ != nullptr) cairo_destroy(cr_);
        if (surface_ != nullptr) cairo_surface_destroy(surface_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() { return cr_; }

    // `text` with its left edge (align 0), middle (0.5) or right edge (1) at x,
    // its baseline at y.
    void text(const std::string& text, double x, double y, double size, const Rgb& colour, double align = 0) {
        cairo_set_font_size(cr_, size);
        cairo_text_extents_t extents;
        cairo_text_extents(cr_, text.c_str(), &extents);
        setColour(cr_, colour);
        cairo_move_to(cr_, x - align * extents.x_advance, y);
        cairo_show_text(cr_, text.c_str());
    }

    std::string finish() {
        cairo_destroy(cr_);
        cr_ = nullptr;
        std::string bytes;
        if (format_ == ChartFormat::png) {
            cairo_surface_write_to_png_stream(surface_, appendBytes, &bytes);
        } else {
            cairo_surface_finish(surface_);
            bytes = svg_;
        }
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        return bytes;
    }

private:
    ChartFormat format_;
    std::string svg_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
};

// Cairo and fontconfig keep the fonts they loaded for the life of the
// process; a picture is drawn once a run, so they are let go after it.
std::string released(std::string bytes) {
    cairo_debug_reset_static_data();
    FcFini();
    return bytes;
}

std::string countText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

// The value axis: lines across the area at each tick, their values left of it.
void drawValueAxis(Canvas& canvas, const PlotArea& area, double top) {
    cairo_t* cr = canvas.cr();
    // top is 1, 2 or 5 times a power of ten: steps of a fifth, a quarter or
    // a fifth of it.
    const double power = std::pow(10.0, std::floor(std::log10(top) + 1e-9));
    const int count = std::lround(top / power) == 2 ? 4 : 5;
    for (int i = 0; i <= count; ++i) {
        const double value = top * i / count;
        const double y = area.top + area.height - value / top * area.height;
        setColour(cr, i == 0 ? kText : kGrid);
        cairo_set_line_width(cr, 1);
        cairo_move_to(cr, area.left, std::round(y) + 0.5);
        cairo_line_to(cr, area.left + area.width, std::round(y) + 0.5);
        cairo_stroke(cr);
        canvas.text(countText(value), area.left - 8, y + 4, 12, kText, 1);
    }
}

}  // namespace

namespace {

std::string drawActivityOnce(const ActivityChart& chart, ChartFormat format) {
    const double height = activityPlot(kActivityMeasures - 1).top + activityPlot(0).height + 40;
    Canvas canvas(format, kActivityWidth, height);
    cairo_t* cr = canvas.cr();
    canvas.text(chart.title, kActivityWidth / 2, 28, 18, kTitle, 0.5);
    const std::size_t n = chart.labels.size();
    const std::size_t labelStep = std::max<std::size_t>(1, (n + 9) / 10);
    for (std::size_t m = 0; m < kActivityMeasures; ++m) {
        const PlotArea area = activityPlot(m);
        const std::vector<std::uint64_t>& values = chart.values[m];
        const std::uint64_t most = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
        const double top = std::max(5.0, niceCeiling(static_cast<double>(most)));
        canvas.text(kActivityNames[m], area.left, area.top - 8, 14, kInk[m]);
        drawValueAxis(canvas, area, top);
        if (n == 0) continue;
        const double slot = area.width / static_cast<double>(n);
        setColour(cr, kInk[m]);
        for (std::size_t b = 0; b < n; ++b) {
            const double h = static_cast<double>(values[b]) / top * area.height;
            cairo_rectangle(cr, area.left + slot * (static_cast<double>(b) + 0.15), area.top + area.height - h,
                            slot * 0.7, h);
        }
        cairo_fill(cr);
        for (std::size_t b = 0; b < n; b += labelStep) {
            canvas.text(chart.labels[b], area.left + slot * (static_cast<double>(b) + 0.5),
                        area.top + area.height + 16, 11, kText, 0.5);
        }
    }
    return canvas.finish();
}

std::string drawClimbOnce(const ClimbChart& chart, ChartFormat format) {
    Canvas canvas(format, kClimbWidth, kClimbHeight);
    cairo_t* cr = canvas.cr();
    const PlotArea& area = kClimbPlot;
    canvas.text(chart.title, kClimbWidth / 2, 28, 18, kTitle, 0.5);

    std::uint64_t most = 0;
    for (const ClimbLine& line : chart.lines) {
        for (const auto& point : line.points) most = std::max(most, point.second);
    }
    const double top = std::max(5.0, niceCeiling(static_cast<double>(most)));
    drawValueAxis(canvas, area, top);
    const double from = static_cast<double>(chart.from);
    const double to = static_cast<double>(chart.to);
    for (const auto& [when, label] : chart.ticks) {
        const double x = area.left + (static_cast<double>(when) - from) / (to - from) * area.width;
        setColour(cr, kGrid);
        cairo_move_to(cr, std::round(x) + 0.5, area.top);
        cairo_line_to(cr, std::round(x) + 0.5, area.top + area.height);
        cairo_stroke(cr);
        canvas.text(label, x, area.top + area.height + 18, 12, kText, 0.5);
    }

    // The lines, then each one's name at its end, moved apart where two
    // would overlap.
    struct End {
        double y;
        std::size_t line;
    };
    std::vector<End> ends;
    for (std::size_t i = 0; i < chart.lines.size(); ++i) {
        const ClimbLine& line = chart.lines[i];
        std::vector<std::pair<double, double>> data;
        for (const auto& [when, gained] : line.points) data.emplace_back(static_cast<double>(when), static_cast<double>(gained));
        const std::vector<Point> points = linePoints(data, area, from, to, top);
        if (points.empty()) continue;
        setColour(cr, kInk[i % std::size(kInk)]);
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, points.front().x, points.front().y);
        for (std::size_t k = 1; k < points.size(); ++k) cairo_line_to(cr, points[k].x, points[k].y);
        cairo_stroke(cr);
        ends.push_back({points.back().y, i});
    }
    std::sort(ends.begin(), ends.end(), [](const End& a, const End& b) { return a.y < b.y; });
    constexpr double kSpacing = 15;
    for (std::size_t k = 1; k < ends.size(); ++k) ends[k].y = std::max(ends[k].y, ends[k - 1].y + kSpacing);
    const double bottom = area.top + area.height + 4;
    for (std::size_t k = ends.size(); k-- > 0;) {
        if (ends[k].y > bottom) ends[k].y = bottom;
        if (k + 1 < ends.size()) ends[k].y = std::min(ends[k].y, ends[k + 1].y - kSpacing);
    }
    for (const End& end : ends) {
        const ClimbLine& line = chart.lines[end.line];
        canvas.text(line.name + " " + countText(static_cast<double>(line.points.back().second)),
                    area.left + area.width + 8, end.y + 4, 12, kInk[end.line % std::size(kInk)]);
    }
    return canvas.finish();
}

}  // namespace

std::string drawActivity(const ActivityChart& chart, ChartFormat format) {
    return released(drawActivityOnce(chart, format));
}

std::string drawClimb(const ClimbChart& chart, ChartFormat format) { return released(drawClimbOnce(chart, format)); }

}  // namespace hk::stats
