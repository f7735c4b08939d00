// The pictures of the charts, drawn with cairo: an SVG document or a PNG
// file (a build without cairo has stats/chart_none.cpp instead). Cairo and
// fontconfig are opened only when a chart is drawn (loadChartLibraries), so
// that no other command of hkstats loads them and the ~20 libraries they
// need; their headers still give every function its type.
#include "stats/chart.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/library.h"

namespace hk::stats {

bool chartsAvailable() { return true; }

namespace {

// Every function the charts call: the library it is in (a member of
// ChartLibraries) and its name, which is also its name in the table below.
#define HK_CHART_FUNCTIONS(F)                     \
    F(cairo, cairo_create)                        \
    F(cairo, cairo_debug_reset_static_data)       \
    F(cairo, cairo_destroy)                       \
    F(cairo, cairo_fill)                          \
    F(cairo, cairo_image_surface_create)          \
    F(cairo, cairo_line_to)                       \
    F(cairo, cairo_move_to)                       \
    F(cairo, cairo_paint)                         \
    F(cairo, cairo_rectangle)                     \
    F(cairo, cairo_select_font_face)              \
    F(cairo, cairo_set_font_size)                 \
    F(cairo, cairo_set_line_width)                \
    F(cairo, cairo_set_source_rgb)                \
    F(cairo, cairo_show_text)                     \
    F(cairo, cairo_stroke)                        \
    F(cairo, cairo_surface_destroy)               \
    F(cairo, cairo_surface_finish)                \
    F(cairo, cairo_surface_write_to_png_stream)   \
    F(cairo, cairo_svg_surface_create_for_stream) \
    F(cairo, cairo_text_extents)                  \
    F(fontconfig, FcFini)

// The functions as the libraries gave them, each of the type its header
// declares (a changed signature is a compile error here).
struct Drawing {
#define HK_CHART_SLOT(library, name) decltype(&::name) name = nullptr;
    HK_CHART_FUNCTIONS(HK_CHART_SLOT)
#undef HK_CHART_SLOT
};

// Set by loadChartLibraries, for the rest of the process, with the names
// of the libraries they came from.
struct Loaded {
    std::string cairo;
    std::string fontconfig;
    Drawing drawing;
};
std::optional<Loaded>& loaded() {
    static std::optional<Loaded> drawing;
    return drawing;
}

StatsError libraryFailure(const platform::LibraryError& error) {
    return StatsError{Problem::chartLibrary, error.library, platform::reasonWithFunction(error)};
}

// The loaded functions. REQUIRES: loadChartLibraries() succeeded.
const Drawing& drawing() { return loaded()->drawing; }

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

void setColour(cairo_t* cr, const Rgb& c) { drawing().cairo_set_source_rgb(cr, c.r, c.g, c.b); }

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// One drawing on a surface of the format's kind.
class Canvas {
public:
    Canvas(ChartFormat format, double width, double height) : format_(format) {
        surface_ = format == ChartFormat::svg
                       ? drawing().cairo_svg_surface_create_for_stream(appendBytes, &svg_, width, height)
                       : drawing().cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width),
                                                              static_cast<int>(height));
        cr_ = drawing().cairo_create(surface_);
        setColour(cr_, kBackground);
        drawing().cairo_paint(cr_);
        drawing().cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    }
    ~Canvas() {
        if (cr_ != nullptr) drawing().cairo_destroy(cr_);
        if (surface_ != nullptr) drawing().cairo_surface_destroy(surface_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() { return cr_; }

    // `text` with its left edge (align 0), middle (0.5) or right edge (1) at x,
    // its baseline at y.
    void text(const std::string& text, double x, double y, double size, const Rgb& colour, double align = 0) {
        drawing().cairo_set_font_size(cr_, size);
        cairo_text_extents_t extents;
        drawing().cairo_text_extents(cr_, text.c_str(), &extents);
        setColour(cr_, colour);
        drawing().cairo_move_to(cr_, x - align * extents.x_advance, y);
        drawing().cairo_show_text(cr_, text.c_str());
    }

    std::string finish() {
        drawing().cairo_destroy(cr_);
        cr_ = nullptr;
        std::string bytes;
        if (format_ == ChartFormat::png) {
            drawing().cairo_surface_write_to_png_stream(surface_, appendBytes, &bytes);
        } else {
            drawing().cairo_surface_finish(surface_);
            bytes = svg_;
        }
        drawing().cairo_surface_destroy(surface_);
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
    drawing().cairo_debug_reset_static_data();
    drawing().FcFini();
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
        drawing().cairo_set_line_width(cr, 1);
        drawing().cairo_move_to(cr, area.left, std::round(y) + 0.5);
        drawing().cairo_line_to(cr, area.left + area.width, std::round(y) + 0.5);
        drawing().cairo_stroke(cr);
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
            drawing().cairo_rectangle(cr, area.left + slot * (static_cast<double>(b) + 0.15), area.top + area.height - h,
                                      slot * 0.7, h);
        }
        drawing().cairo_fill(cr);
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
        drawing().cairo_move_to(cr, std::round(x) + 0.5, area.top);
        drawing().cairo_line_to(cr, std::round(x) + 0.5, area.top + area.height);
        drawing().cairo_stroke(cr);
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
        drawing().cairo_set_line_width(cr, 2);
        drawing().cairo_move_to(cr, points.front().x, points.front().y);
        for (std::size_t k = 1; k < points.size(); ++k) drawing().cairo_line_to(cr, points[k].x, points[k].y);
        drawing().cairo_stroke(cr);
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

Status<StatsError> loadChartLibraries(const ChartLibraries& libraries) {
    if (loaded() && loaded()->cairo == libraries.cairo && loaded()->fontconfig == libraries.fontconfig) return {};
    auto cairo = platform::openSharedLibrary(libraries.cairo);
    if (!cairo) return libraryFailure(cairo.error());
    auto fontconfig = platform::openSharedLibrary(libraries.fontconfig);
    if (!fontconfig) return libraryFailure(fontconfig.error());
    Drawing drawing;
#define HK_CHART_RESOLVE(library, name)                                         \
    {                                                                           \
        auto found = library.value().function(#name);                           \
        if (!found) return libraryFailure(found.error());                       \
        drawing.name = reinterpret_cast<decltype(drawing.name)>(found.value()); \
    }
    HK_CHART_FUNCTIONS(HK_CHART_RESOLVE)
#undef HK_CHART_RESOLVE
    loaded() = Loaded{libraries.cairo, libraries.fontconfig, drawing};
    return {};
}

Result<std::string, StatsError> drawActivity(const ActivityChart& chart, ChartFormat format) {
    if (auto loaded = loadChartLibraries(); !loaded) return loaded.error();
    return released(drawActivityOnce(chart, format));
}

Result<std::string, StatsError> drawClimb(const ClimbChart& chart, ChartFormat format) {
    if (auto loaded = loadChartLibraries(); !loaded) return loaded.error();
    return released(drawClimbOnce(chart, format));
}

}  // namespace hk::stats
